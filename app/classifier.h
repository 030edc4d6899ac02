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

// The classifier's tables of four signs a step (keyclass.cc says how they
// are made), which the annotation pass walks where it splits a line. The
// signs of a key's bytes: 0 for its end, and the valid classes as 1
// prefix, 2 capital sign, 3 letter sign, 4 ordinary. A state of the
// machine is a number times keyinputs, and the input of the four signs
// a, b, c and d is a * 125 + b * 25 + c * 5 + d.
constexpr size_t keyinputs = 625;
constexpr size_t keystates = 24;
// The state after four signs, at a state plus their input.
extern const std::array<uint16_t, keystates * keyinputs> keystep;
// The code, at a state plus the input of four signs that end the key.
extern const std::array<std::array<char, 2>, keystates * keyinputs> keycode;
// The state after four signs from the state of the empty key, by their
// input: a key from its first byte on.
extern const std::array<uint16_t, keyinputs> keyopen;
// The first step of quickclass(), of five signs: the state after them at
// the first one's sign times keyinputs plus the input of the other four.
extern const std::array<uint16_t, 5 * keyinputs> keyfirst;
// By the byte: its sign times keyinputs.
extern const std::array<uint16_t, 256> keysign625;
// By two bytes, the first in the low byte: a * 5 + b of their signs, and
// that times 25.
extern const std::array<uint8_t, 65536> keypair;
extern const std::array<uint16_t, 65536> keypair25;

// The input of the four signs of p[0] to p[3], by two look-ups of two
// bytes each.
[[gnu::always_inline]] inline size_t keyinput(const unsigned char *p) {
    auto pair = [](const unsigned char *q) { return size_t{q[0]} | size_t{q[1]} << 8; };
    return size_t{keypair25[pair(p)]} + keypair[pair(p + 2)];
}

// quickclass() itself, for a caller that takes it inline.
[[gnu::always_inline]] inline std::array<char, 2> quickwalk(const char *key) {
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    size_t at = keyfirst[keysign625[k[0]] + keyinput(k + 1)];
    at = keystep[at + keyinput(k + 5)];
    at = keystep[at + keyinput(k + 9)];
    if (k[16] == 0)
        return keycode[at + keyinput(k + 13)];
    at = keystep[at + keyinput(k + 13)];
    for (size_t i = 17;; i += 4) {
        if (k[i + 3] == 0)
            return keycode[at + keyinput(k + i)];
        at = keystep[at + keyinput(k + i)];
    }
}

// ---- annotate.cc: the annotation pass.

extern std::array<char, tlk::entrysize> entryline;  // the current line, no newline
extern int16_t entrylen;                            // its length, zero bytes included
extern std::array<char, tlk::entrysize> curkey;     // its key
extern std::array<char, tlk::entrysize> prevkey;    // the key of the line before
extern size_t prevlen;                              // its length
extern int16_t restpos;                             // where the remainder begins
extern std::array<char, 3> classcode;               // the current line's code

// The pass takes the short plain lines where they lie in the input
// stream's buffer (true, the default); false sends every line through
// readln() and keysplit(). The tests run both ways.
extern bool quickpass;

// Whether the processor has AVX2, with which the quick path then goes
// (quickwide, true by default where it has); without, it takes the vector
// helpers that every processor of its kind has. The tests run both ways.
extern const bool haswide;
extern bool quickwide;

// The state of one pass: the line being annotated and the key before it.
// The program's own thread takes the globals above; a worker that
// annotates a task of a split pass (split.cc) has a state of its own.
struct passstate {
    std::array<char, tlk::entrysize> &entryline;
    int16_t &entrylen;
    std::array<char, tlk::entrysize> &curkey;
    std::array<char, tlk::entrysize> &prevkey;
    size_t &prevlen;  // the length of the key in prevkey
    int16_t &restpos;
    std::array<char, 3> &classcode;
};

// Output built in memory: the next byte to write. The caller gives room
// enough for everything written.
struct memsink {
    char *at;
};

// Splits entryline, of entrylen characters, into curkey and restpos. A
// zero byte ends the key as a blank does; in the remainder it is a byte
// like any other.
void keysplit();

// Annotates every line of in onto out; returns at the end of in, or soon
// after a write to out has failed (terror()), so that an input without
// end onto a full disk or a dead pipe ends too.
void annotate(tlk::tstream *in, tlk::tstream *out);

// annotate() in two steps, for a pass that takes part of the input
// otherwise: annotatemark() begins the pass (no key before, the mark of
// UTF-8 written when the input has one); annotaterest() annotates the
// rest of in with the key before the one that keepkey() set.
void annotatemark(tlk::tstream *in, tlk::tstream *out);
void annotaterest(tlk::tstream *in, tlk::tstream *out);
void keepkey(const char *key, size_t n);

// ---- split.cc: the pass split over the processors.

// Annotates in onto out as annotate() does. An entry file on a disk of
// 8 MiB or more, on a host that gives the process three processors or
// more, is annotated by the split pass (not on Windows); anything else
// by annotate().
void annotatefast(tlk::tstream *in, tlk::tstream *out);

// The split pass itself: the text of in cut into tasks of whole lines of
// about tasksize bytes (at most 128 KiB, at least a line), annotated by
// that many workers (at most three), written in order onto out. The same
// bytes as annotate(); annotate() itself when no worker can be started,
// and from the line on that is too long for a task.
void annotatesplit(tlk::tstream *in, tlk::tstream *out, size_t tasksize, size_t workers);

// For a task of the split pass: makes st's key before one that no key
// equals, so that its first line is classified as if no key came before.
void blankkey(passstate &st);

// Annotates the text of the n bytes at p onto out, as a text stream of
// them would deliver it (CR LF a line end, a lone CR a byte, no Ctrl-Z
// among them). The bytes behind p[n], up to tviewpad, must be readable.
void annotatetext(passstate &st, const char *p, size_t n, memsink *out);
