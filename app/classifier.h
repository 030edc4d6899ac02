// classifier.h: the entry classifier. Reads an entry file, gives every
// line's key a two-letter class code, and writes the annotated copy.
#pragma once

#include <array>
#include <cstdint>

#include <tlk/tlk.h>

// ---- keyclass.cc: sign classes and the key classifier.

// The sign classes of North American Braille ASCII cells.
enum : int16_t {
    cinvalid = 0,   // control bytes, 0x7F and 0x80-0xFF
    cblank = 1,     // the terminator and the space
    cprefix = 2,    // " # . @ ^ _ ` ~
    ccapital = 3,   // ,
    cletter = 4,    // ;
    cordinary = 5,  // every other byte from 0x21 to 0x7E
};

// The class of every byte value.
constexpr std::array<int16_t, 256> signclass = [] {
    std::array<int16_t, 256> t{};
    for (size_t b = 0; b < 256; b++) {
        if (b == 0x00 || b == 0x20)
            t[b] = cblank;
        else if (b < 0x20 || b >= 0x7F)
            t[b] = cinvalid;
        else if (b == '"' || b == '#' || b == '.' || b == '@' || b == '^' || b == '_' || b == '`' ||
                 b == '~')
            t[b] = cprefix;
        else if (b == ',')
            t[b] = ccapital;
        else if (b == ';')
            t[b] = cletter;
        else
            t[b] = cordinary;
    }
    return t;
}();

// Gives the class code of a key (a terminated string of up to 300 bytes):
// "nv", "ge", "gw", "au", "aw", "sc", "sm", "sl", "sw" or "sq".
const char *keyclass(const char *key);

// The code's two letters for a key of valid bytes only (none of them
// invalid or a blank) that is followed by at least four zero bytes and
// lies in at least 17 readable bytes: a key of up to 16 characters in
// four steps whatever its length, so that no branch depends on it.
std::array<char, 2> quickclass(const char *key);

// ---- annotate.cc: the annotation pass.

extern std::array<char, tlk::entrysize> entryline;  // the current line, no newline
extern int16_t entrylen;                            // its length, zero bytes included
extern std::array<char, tlk::entrysize> curkey;     // its key
extern std::array<char, tlk::entrysize> prevkey;    // the key of the line before
extern int16_t restpos;                             // where the remainder begins
extern std::array<char, 3> classcode;               // the current line's code

// The pass takes the short plain lines where they lie in the input
// stream's buffer (true, the default); false sends every line through
// readln() and keysplit(). The tests run both ways.
extern bool quickpass;

// Splits entryline, of entrylen characters, into curkey and restpos. A
// zero byte ends the key as a blank does; in the remainder it is a byte
// like any other.
void keysplit();

// Annotates every line of in onto out; returns at the end of in, or soon
// after a write to out has failed (terror()), so that an input without
// end onto a full disk or a dead pipe ends too.
void annotate(tlk::tstream *in, tlk::tstream *out);
