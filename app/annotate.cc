// annotate.cc: the annotation pass. Each entry line is written again as
// "=", its key (dollar signs doubled), its class code and its remainder.
//
// Most entry lines are short and plain, and the pass is built for them:
// quicklines() takes such lines where they lie in the input stream's
// buffer, splits each one from masks of a window of its first 32 bytes
// (see load32()), without a loop, classifies its key in a fixed number of
// steps (quickclass()) and builds the annotated line in the output
// stream's buffer: a third of the time a line in memory on the corpus
// that reading every line out with readln() and writing it in pieces
// takes (kelmo_bench). Every other line (a zero byte in it among them) goes the general
// way, a piece of at most 300 characters at a time: readlen() into
// entryline, keysplit(), keyclass().

#include <bit>
#include <cstring>
#include <utility>

#include "classifier.h"
#include "scan.h"

using namespace tlk;

std::array<char, entrysize> entryline;
int16_t entrylen;
std::array<char, entrysize> curkey;
std::array<char, entrysize> prevkey;
int16_t restpos;
std::array<char, 3> classcode;
bool quickpass = true;

namespace {

// The length of the key in prevkey. Behind it, prevkey holds zeros up to
// its 32nd byte, so that a key of fewer than 32 bytes, with zeros behind
// it, equals it exactly when their 32 bytes do.
size_t prevlen;

void keepkey(const char *key, size_t n) {
    memcpy(prevkey.data(), key, n);
    if (n < 32)
        memset(prevkey.data() + n, 0, 32 - n);
    prevkey[n] = '\0';
    prevlen = n;
}

// Where the parts of the split line lie in entryline, besides restpos:
// the key's entry form from keypos to keyend, and the end of the line.
struct parts {
    size_t keypos;
    size_t keyend;
    size_t keylen;  // of curkey
    size_t end;
};

// Splits entryline into curkey and restpos. The line is the entrylen
// bytes that readlen() stored, zero bytes among them: one ends the key as
// a blank does, and the separator and the remainder run to the line's
// stored end, not to its first zero byte.
void split(parts *p) {
    const char *e = entryline.data();
    size_t r = e[0] == '=' ? 1 : 0;
    size_t k = 0;
    p->keypos = r;
    while (e[r] != '\0' && e[r] != ' ') {
        if (e[r] == '$') {
            if (e[r + 1] != '$')
                break;  // a lone dollar sign ends the key
            r++;        // "$$" stands for one dollar sign
        }
        curkey[k++] = e[r++];
    }
    curkey[k] = '\0';
    p->keyend = r;
    p->keylen = k;
    size_t end = static_cast<size_t>(entrylen);
    while (r < end && e[r] != '$')
        r++;
    restpos = static_cast<int16_t>(r);
    p->end = end;
}

// Annotates the line in entryline.
void slowline(tstream *out) {
    parts p;
    split(&p);
    bool dup = p.keylen == prevlen && memcmp(curkey.data(), prevkey.data(), p.keylen) == 0;
    memcpy(classcode.data(), dup ? "dp" : keyclass(curkey.data()), 3);
    const char *e = entryline.data();
    size_t formlen = p.keyend - p.keypos;
    size_t rest = static_cast<size_t>(restpos);
    // "=", the key's entry form and the remainder are disjoint parts of a
    // line of at most 300 characters; then the code between two blanks,
    // and the CR LF that tendln() adds.
    constexpr size_t slowmax = 1 + (entrysize - 1) + 4 + 2;
    static_assert(slowmax <= troommax);
    char *w = troom(out, slowmax);
    *w++ = '=';
    memcpy(w, e + p.keypos, formlen);
    w += formlen;
    *w++ = ' ';
    *w++ = classcode[0];
    *w++ = classcode[1];
    *w++ = ' ';
    memcpy(w, e + rest, p.end - rest);
    tendln(out, w + (p.end - rest));
    keepkey(curkey.data(), p.keylen);
}

// The most that quicklines() writes for a line, with the bytes that its
// 32-byte moves write behind it. Its room holds many such lines.
constexpr size_t quickmax = 1 + 31 + 4 + 64;
static_assert(quickmax <= troommax);

// How far quicklines() reads behind the n bytes that it is given. Its
// windows lie within them: it takes one only where 32 or 64 bytes are
// left, and a line only when its LF lies within them. What goes furthest
// is the 32-byte move of the remainder, which begins at the latest at the
// line's end, the LF or the CR before it, and so reads at most 31 bytes
// behind the LF; the second move of a remainder longer than 32 bytes ends
// before that. The key's move, from byte 0 or 1 of a line with 32 bytes
// behind its start, and the look at the byte after a CR read at most one
// byte behind.
constexpr size_t quickpast = 32 - 1;
static_assert(quickpast <= tviewpad);

// CR LF as a word.
constexpr uint16_t crlf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;

// The place of the lowest bit set.
inline size_t lowbit(uint64_t m) {
    return static_cast<uint32_t>(std::countr_zero(m));
}

// The masks of a line that quicklines() splits, bit i for byte i of the
// line's first 32 or 64 bytes. Three are enough: the line ends at its
// first control byte, and its key at its first dollar sign or byte that
// is not valid in a key: the pass takes a sixth less time a line in
// memory so than with five masks (LF; NUL, Ctrl-Z and CR; "$"; "$" and
// blank; invalid bytes).
struct masks {
    uint64_t ctrl;    // bytes below 0x20
    uint64_t dollar;  // "$"
    uint64_t bad;     // the bytes not valid in a key: blanks among them
};

[[gnu::always_inline]] inline masks masksof(const bytes32 &v) {
    return {maskout32(v, 0x20, 0xFF), mask32(v, '$'), maskout32(v, 0x21, 0x7E)};
}

// Annotates, onto out, the lines at the start of the n bytes at p, as the
// input stream holds them (see tview()), for as long as they are plain: a
// line whose first 32 bytes hold its LF, or whose first 64 do, which lie
// within the n bytes, with no control byte before the LF but a CR right
// before it, a key of at most 31 bytes with no "$$" and only valid bytes
// in it. Returns how many bytes it took.
//
// The windows may hold bytes of the next lines behind the LF; every mask
// is cut at the line's end. The moves of 32 bytes that copy the key and
// the remainder read as far as quickpast bytes past the n bytes, which
// tview() allows (tviewpad); what they copy from behind the line's end is
// written over by the bytes that follow it or lies behind the line's end
// in the output, which commits only what comes before it.
size_t quicklines(const char *p, size_t n, tstream *out) {
    const char *line = p;
    const char *last = p + n;
    // The key, with zeros behind it for the 32-byte comparison with
    // prevkey and the look-ahead of quickclass().
    // Two of them, taken in turn: the one of the line before is the
    // previous key, which so need not be copied for each line (4% off the
    // pass a line, kelmo_bench).
    alignas(16) std::array<std::array<char, 48>, 2> keys{};
    memcpy(keys[1].data(), prevkey.data(), 32);
    char *key = keys[0].data();
    char *prev = keys[1].data();
    size_t keylen = prevlen;
    char *w = troom(out, troommax);
    char *full = w + troommax - quickmax;
    while (last - line >= 32) {
        masks m = masksof(load32(line));
        if (m.ctrl == 0) {
            // A longer line (in the corpus, one in sixty) takes a second
            // window instead of the general way, which takes 2% off the
            // pass a line (kelmo_bench).
            if (last - line < 64)
                break;
            masks hi = masksof(load32(line + 32));
            if (hi.ctrl == 0)
                break;  // 64 bytes or more
            m = {hi.ctrl << 32, m.dollar | hi.dollar << 32, m.bad | hi.bad << 32};
        }
        // The line ends at its first control byte: a LF, or a CR right
        // before a LF that lies within the n bytes. Any other one (NUL,
        // Ctrl-Z, a lone CR, a tab) goes the general way.
        size_t end = lowbit(m.ctrl);
        size_t lfat = end;
        if (line[end] != '\n') {
            if (line[end] != '\r' || line[end + 1] != '\n' ||
                end + 1 >= static_cast<size_t>(last - line))
                break;
            lfat = end + 1;
        }
        uint64_t endbit = uint64_t{1} << end;
        // A first "=" is not part of the key. Bit 0 of the stops cannot be
        // set when it is there, since the "=" is valid in a key and not a
        // dollar sign, so the stops need no cutting. The line's end is
        // among the invalid bytes, so the stops are never all zero.
        size_t from = line[0] == '=' ? 1 : 0;
        size_t keyend = lowbit(m.dollar | m.bad);
        // The key ends at a blank, a lone dollar sign or the line's end;
        // anything else is an invalid byte in it, or "$$".
        if (keyend != end) {
            if (line[keyend] == '$') {
                if (line[keyend + 1] == '$')
                    break;
            } else if (line[keyend] != ' ') {
                break;
            }
        }
        if (keyend - from >= 32)
            break;
        keylen = keyend - from;
        // No dollar sign lies before the key's end, which is the first of
        // them, so the remainder begins at the first dollar sign of all.
        size_t rest = lowbit(m.dollar | endbit);

        bytecut(key, line + from, keylen);
        bool dup = memcmp(key, prev, 32) == 0;
        std::array<char, 2> code = {'d', 'p'};
        if (!dup)
            code = quickclass(key);
        std::swap(key, prev);

        *w = '=';
        memcpy(w + 1, line + from, 32);
        w += 1 + keylen;
        // The code between two blanks, put together in a word: 5% off the
        // pass a line against four stores of a byte (kelmo_bench).
        uint16_t letters;
        memcpy(&letters, code.data(), 2);
        // (The letters lie in the middle bytes in either byte order.)
        uint32_t blanked = 0x20000020U | uint32_t{letters} << 8;
        memcpy(w, &blanked, 4);
        w += 4;
        memcpy(w, line + rest, 32);
        if (end - rest > 32)
            memcpy(w + 32, line + rest + 32, 32);
        w += end - rest;
        memcpy(w, &crlf, 2);
        w += 2;
        line += lfat + 1;
        if (w > full) {
            tcommit(out, w);
            w = troom(out, troommax);
            full = w + troommax - quickmax;
        }
    }
    tcommit(out, w);
    prevlen = keylen;
    memcpy(prevkey.data(), prev, 32);
    prevkey[prevlen] = '\0';
    return static_cast<size_t>(line - p);
}

}  // namespace

void keysplit() {
    parts p;
    split(&p);
}

void annotate(tstream *in, tstream *out) {
    keepkey("", 0);
    // An entry file saved with the mark of UTF-8 gives an annotated file
    // with it, which the same editors then read as UTF-8 too.
    if (tmark(in) == tmarkutf8)
        twrite(out, "\xEF\xBB\xBF", 3);
    bool quick = quickpass && tlines(out);
    // Once a write to out has failed, the annotated file cannot be had
    // whole, and the pass stops: reading on would only fail a write a
    // block, and an input without end (a device, a pipe, a FIFO) would
    // never let the run go. It is asked once for every block of input
    // taken, on either path, which costs the lines nothing.
    size_t taken = 0;
    for (;;) {
        if (taken >= tblock) {
            if (terror(out))
                return;
            taken = 0;
        }
        if (quick) {
            const char *p;
            size_t n = tview(in, &p);
            size_t took = quicklines(p, n, out);
            tskip(in, static_cast<int>(took));
            taken += took;
        }
        int len = readlen(entryline, in);
        if (len < 0)
            return;
        entrylen = static_cast<int16_t>(len);
        slowline(out);
        taken += static_cast<size_t>(len) + 1;
    }
}
