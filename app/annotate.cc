// annotate.cc: the annotation pass. Each entry line is written again as
// "=", its key (dollar signs doubled), its class code and its remainder.
//
// Most entry lines are short, and the pass is built for them: a line that
// ends within its first 32 bytes is split with masks of those bytes (see
// bytemask()), without a loop, and the annotated line is built where the
// output stream writes it from. The key's entry form is the key with its
// dollar signs doubled, so it is copied to the output as it stands. Other
// lines are split a byte at a time.

#include <bit>
#include <cstring>

#include "classifier.h"
#include "scan.h"

std::array<char, entrysize> entryline;
std::array<char, entrysize> curkey;
std::array<char, entrysize> prevkey;
int16_t restpos;
std::array<char, 3> classcode;

namespace {

// Where the parts of the split line lie in entryline, besides restpos:
// the key's entry form from keypos to keyend, and the end of the line.
struct parts {
    size_t keypos;
    size_t keyend;
    size_t keylen;  // of curkey
    size_t end;
};

// Splits a line that ends within the first 32 bytes of entryline and whose
// key holds no dollar sign. Gives false, having changed nothing, for any
// other line.
bool quicksplit(parts *p) {
    const char *e = entryline.data();
    uint32_t zero = bytemask(e, '\0');
    uint32_t dollar = bytemask(e, '$');
    if (zero == 0)
        return false;
    size_t from = e[0] == '=' ? 1 : 0;
    uint32_t stops = (zero | dollar | bytemask(e, ' ')) >> from << from;
    size_t keyend = static_cast<size_t>(std::countr_zero(stops));
    if ((dollar >> keyend & 3) == 3)
        return false;  // "$$" in the key
    p->keypos = from;
    p->keyend = keyend;
    p->keylen = keyend - from;
    p->end = static_cast<size_t>(std::countr_zero(zero));
    bytecut(curkey.data(), e + from, p->keylen);
    restpos = static_cast<int16_t>(std::countr_zero((dollar | zero) >> keyend << keyend));
    return true;
}

// Splits any line, a byte at a time.
void slowsplit(parts *p) {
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
    while (e[r] != '$' && e[r] != '\0')
        r++;
    restpos = static_cast<int16_t>(r);
    p->end = r + strlen(e + r);
}

// Splits entryline into curkey and restpos.
void split(parts *p) {
    if (!quicksplit(p))
        slowsplit(p);
}

// True when 31 bytes more than n may be read or written from position at
// of one of the line and key buffers.
bool slack(size_t at, size_t n) {
    return at + n + 31 <= entrysize;
}

// Copies n bytes from src to dst. When room says that 31 bytes more may be
// read at src and written at dst, it copies in fixed moves of 32 bytes,
// which the compiler does inline; for the few dozen bytes of a usual line
// a call of memcpy costs more than the copying itself.
void copy(char *dst, const char *src, size_t n, bool room) {
    if (!room) {
        memcpy(dst, src, n);
        return;
    }
    for (size_t i = 0; i < n; i += 32)
        memcpy(dst + i, src + i, 32);
}

}  // namespace

void keysplit() {
    parts p;
    split(&p);
}

void annotate(tstream *in, tstream *out) {
    // The most that an annotated line takes before its line end: "=", the
    // key's entry form and the remainder, which are disjoint parts of a
    // line of at most 300 characters, the code between two blanks, and the
    // bytes that copy() may write behind the remainder.
    constexpr size_t linemax = 1 + (entrysize - 1) + 4 + 31;
    static_assert(linemax <= troommax);
    prevkey[0] = '\0';
    size_t prevlen = 0;
    while (readln(entryline, in) != nullptr) {
        parts p;
        split(&p);
        bool dup = p.keylen == prevlen && memcmp(curkey.data(), prevkey.data(), p.keylen) == 0;
        memcpy(classcode.data(), dup ? "dp" : keyclass(curkey.data()), 3);
        const char *e = entryline.data();
        size_t formlen = p.keyend - p.keypos;
        size_t rest = static_cast<size_t>(restpos);
        size_t restlen = p.end - rest;
        char *w = troom(out, linemax);
        *w++ = '=';
        copy(w, e + p.keypos, formlen, slack(p.keypos, formlen));
        w += formlen;
        *w++ = ' ';
        *w++ = classcode[0];
        *w++ = classcode[1];
        *w++ = ' ';
        copy(w, e + rest, restlen, slack(rest, restlen));
        tendln(out, w + restlen);
        copy(prevkey.data(), curkey.data(), p.keylen + 1, slack(0, p.keylen + 1));
        prevlen = p.keylen;
    }
}
