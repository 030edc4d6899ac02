// annotate.cc: the annotation pass. Each entry line is written again as
// "=", its key (dollar signs doubled), its class code and its remainder.
//
// Most entry lines are short and plain, and the pass is built for them:
// quicklines() takes such lines where they lie in the input stream's
// buffer, splits each one from masks of a window of its first 32 bytes
// (see load32()), without a loop, classifies its key in a fixed number of
// steps of the classifier's tables, walked inside the loop, and builds
// the annotated line in the output stream's buffer: a third of the time a
// line in memory on the corpus that reading every line out with readln()
// and writing it in pieces takes (kelmo_bench). Every other line (a zero
// byte in it among them) goes the general way, a piece of at most 300
// characters at a time: readlen() into entryline, keysplit(), keyclass().

#include <bit>
#include <cstring>
#include <type_traits>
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
#if defined(KELMO_WIDE)
const bool haswide = avx2::usable();
#else
const bool haswide = false;
#endif
bool quickwide = haswide;

// Behind the key in prevkey, prevkey holds zeros up to its 32nd byte, so
// that a key of fewer than 32 bytes, with zeros behind it, equals it
// exactly when their 32 bytes do.
size_t prevlen;

namespace {

// The pass of the program's own thread, over the globals above.
passstate serial{entryline, entrylen, curkey, prevkey, prevlen, restpos, classcode};

void keepkey(passstate &st, const char *key, size_t n) {
    memcpy(st.prevkey.data(), key, n);
    if (n < 32)
        memset(st.prevkey.data() + n, 0, 32 - n);
    st.prevkey[n] = '\0';
    st.prevlen = n;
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
void split(passstate &st, parts *p) {
    const char *e = st.entryline.data();
    auto &curkey = st.curkey;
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
    size_t end = static_cast<size_t>(st.entrylen);
    while (r < end && e[r] != '$')
        r++;
    st.restpos = static_cast<int16_t>(r);
    p->end = end;
}

// The lines of a task, built in memory: the room is the rest of the
// buffer, whose size the caller makes large enough for the task.
char *troom(memsink *m, size_t) {
    return m->at;
}

void tcommit(memsink *m, char *end) {
    m->at = end;
}

void tendln(memsink *m, char *end) {
    end[0] = '\r';
    end[1] = '\n';
    m->at = end + 2;
}

// Annotates the line in entryline.
template <class sink>
void slowline(passstate &st, sink *out) {
    parts p;
    split(st, &p);
    bool dup = p.keylen == st.prevlen && memcmp(st.curkey.data(), st.prevkey.data(), p.keylen) == 0;
    memcpy(st.classcode.data(), dup ? "dp" : keyclass(st.curkey.data()), 3);
    const auto &classcode = st.classcode;
    const char *e = st.entryline.data();
    size_t formlen = p.keyend - p.keypos;
    size_t rest = static_cast<size_t>(st.restpos);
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
    keepkey(st, st.curkey.data(), p.keylen);
}

// The most that quicklines() writes for a line, with the bytes that its
// 32-byte moves write behind it. Its room holds many such lines.
constexpr size_t quickmax = 1 + 31 + 4 + 64;
static_assert(quickmax <= troommax);

// How far quicklines() reads behind the n bytes that it is given. Its
// windows lie within them: it takes one only where more than 32 or 64
// bytes are left, and a line only when its LF lies within them. What goes
// furthest is the 32-byte move of the remainder, which begins at the
// latest at the line's end, the LF or the CR before it, and so reads at
// most 31 bytes behind the LF; the second move of a remainder longer than
// 32 bytes ends before that. The key's move, from byte 0 or 1 of a line
// with more than 32 bytes behind its start, and the two bytes at the
// line's end lie within them.
constexpr size_t quickpast = 32 - 1;
static_assert(quickpast <= tviewpad);

// CR LF as a word.
constexpr uint16_t crlf = std::endian::native == std::endian::little ? 0x0A0D : 0x0D0A;

// The place of the lowest bit set, in a mask that has one.
inline size_t lowbit(uint64_t m) {
    return static_cast<uint32_t>(__builtin_ctzll(m));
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

// The two ways of the pass's quick path: base, with the helpers that
// scan.h chose for every processor of its kind (SSE2 on x86-64), and
// wide, with AVX2. A way gives the masks of a window and takes each
// line's key: its code, "dp" when it repeats the key before, and the key
// becomes the one before. It begins with the key before the first line,
// the 32 bytes of prevkey, and keep() puts the last one back there.
struct baseway {
    // The key, with zeros behind it for the 32-byte comparison with the
    // key before and the look-ahead of quickwalk(). Two of them, taken in
    // turn: the one of the line before is the previous key, which so need
    // not be copied for each line (4% off the pass a line, kelmo_bench).
    alignas(16) std::array<std::array<char, 48>, 2> keys{};
    char *cur = keys[0].data();
    char *prev = keys[1].data();

    explicit baseway(const char *before) {
        memcpy(prev, before, 32);
    }

    [[gnu::always_inline]] static masks masksof(const char *p) {
        bytes32 v = load32(p);
        return {maskout32(v, 0x20, 0xFF), mask32(v, '$'), maskout32(v, 0x21, 0x7E)};
    }

    [[gnu::always_inline]] std::array<char, 2> take(const char *key, size_t n) {
        bytecut(cur, key, n);
        bool dup = memcmp(cur, prev, 32) == 0;
        std::array<char, 2> code = {'d', 'p'};
        if (!dup)
            code = quickwalk(cur);
        std::swap(cur, prev);
        return code;
    }

    [[gnu::always_inline]] static void copy32(char *to, const char *from) {
        memcpy(to, from, 32);
    }

    void keep(char *to) const {
        memcpy(to, prev, 32);
    }
};

#if defined(KELMO_WIDE)
// The wide way takes the signs of a key's bytes from the window of 32
// bytes that holds the key, all at once, rather than a look-up of every
// pair of bytes, makes the inputs of the classifier's steps from them at
// once too, and holds the key before and its constants in registers.
struct wideway {
    // The sign of each byte of a window, as classifier.h numbers them, for
    // the bytes valid in a key (what the others give does not count): the
    // prefixes and the capital sign from a look-up of the byte's low half
    // and one of its high half, whose bits, anded, say which of the groups
    // below holds it, then a look-up of the sign by those bits; the letter
    // sign is 4 for ordinary less one.
    //
    //   bit  high halves  low halves  bytes
    //   1    2            2 3 E       " # .
    //   2    4 6          0           @ `
    //   4    5 7          E F         ^ _ ~ (and 0x7F, not valid)
    //   8    2            C           ,
    static constexpr std::array<char, 16> lowbits = {2, 0, 1, 1, 0, 0, 0, 0,
                                                     0, 0, 0, 0, 8, 0, 5, 4};
    static constexpr std::array<char, 16> highbits = {0, 0, 9, 0, 2, 4, 2, 4,
                                                      0, 0, 0, 0, 0, 0, 0, 0};
    static constexpr std::array<char, 16> signbybits = {4, 1, 1, 1, 1, 1, 1, 1,
                                                        2, 1, 1, 1, 1, 1, 1, 1};

    static constexpr int signat(unsigned char b) {
        int bits = lowbits[b & 15] & highbits[b >> 4];
        return signbybits[static_cast<size_t>(bits)] - (b == ';' ? 1 : 0);
    }

    static constexpr bool signsright() {
        for (int b = 0x21; b <= 0x7E; b++) {
            int sign = 4;
            switch (signclass[static_cast<size_t>(b)]) {
            case cprefix:
                sign = 1;
                break;
            case ccapital:
                sign = 2;
                break;
            case cletter:
                sign = 3;
                break;
            default:
                break;
            }
            if (signat(static_cast<unsigned char>(b)) != sign)
                return false;
        }
        return true;
    }

    [[KELMO_WIDE_TARGET]] static __m256i table(const std::array<char, 16> &t) {
        __m128i half = _mm_loadu_si128(reinterpret_cast<const __m128i *>(t.data()));
        return avx2::opaque(_mm256_broadcastsi128_si256(half));
    }

    // The constants, each made once.
    avx2::range ctrl = avx2::outside(0x20, 0xFF);
    avx2::range bad = avx2::outside(0x21, 0x7E);
    __m256i dollar = avx2::spread('$');
    __m256i letter = avx2::spread(';');
    __m256i low = avx2::spread(0x0F);
    __m256i lows = table(lowbits);
    __m256i highs = table(highbits);
    __m256i signs = table(signbybits);
    // The weights of the four signs of an input, 125, 25, 5 and 1 from the
    // low byte, and of the two halves of an input, 1 and 1.
    __m256i weights = avx2::opaque(_mm256_set1_epi32(0x0105197D));
    __m256i halves = avx2::opaque(_mm256_set1_epi16(1));
    __m256i prev;

    [[KELMO_WIDE_TARGET]] explicit wideway(const char *before)
        : prev(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(before))) {}

    [[KELMO_WIDE_TARGET]] masks masksof(const char *p) const {
        avx2::bytes32 v = avx2::load32(p);
        return {avx2::maskout32(v, ctrl), avx2::mask32(v, dollar), avx2::maskout32(v, bad)};
    }

    [[KELMO_WIDE_TARGET, gnu::always_inline]] __m256i signsof(__m256i v) const {
        __m256i lo = _mm256_shuffle_epi8(lows, _mm256_and_si256(v, low));
        __m256i hi = _mm256_shuffle_epi8(highs, _mm256_and_si256(_mm256_srli_epi16(v, 4), low));
        __m256i sign = _mm256_shuffle_epi8(signs, _mm256_and_si256(lo, hi));
        return _mm256_add_epi8(sign, _mm256_cmpeq_epi8(v, letter));
    }

    // The code's letters of the key of n bytes (at most 31, all valid) at
    // the start of v, whose bytes from n on upto cuts: the inputs of the
    // classifier's steps, four signs each, made from the signs at once,
    // then four steps for a key of up to 15 bytes and eight for a longer
    // one. Each step is three instructions: the input taken out of the
    // register (the compiler reads the array from there), an addition and
    // a load.
    [[KELMO_WIDE_TARGET, gnu::always_inline]] uint16_t walk(__m256i v, __m256i upto,
                                                            size_t n) const {
        __m256i s = _mm256_and_si256(signsof(v), upto);
        __m256i inputs = _mm256_madd_epi16(_mm256_maddubs_epi16(s, weights), halves);
        alignas(32) std::array<uint32_t, 8> in;
        _mm256_store_si256(reinterpret_cast<__m256i *>(in.data()), inputs);
        size_t at = keyopen[in[0]];
        at = keystep[at + in[1]];
        at = keystep[at + in[2]];
        size_t last = 3;
        if (n >= 16) {
            at = keystep[at + in[3]];
            at = keystep[at + in[4]];
            at = keystep[at + in[5]];
            at = keystep[at + in[6]];
            last = 7;
        }
        uint16_t letters;
        memcpy(&letters, keycode[at + in[last]].data(), 2);
        return letters;
    }

    [[KELMO_WIDE_TARGET]] std::array<char, 2> take(const char *key, size_t n) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(key));
        __m256i upto = avx2::first(n);
        __m256i cur = _mm256_and_si256(v, upto);
        __m256i differ = _mm256_xor_si256(cur, prev);
        bool dup = _mm256_testz_si256(differ, differ) != 0;
        prev = cur;
        uint16_t letters = walk(v, upto, n);
        std::array<char, 2> code = {'d', 'p'};
        if (!dup)
            memcpy(code.data(), &letters, 2);
        return code;
    }

    // One load and one store, where a memcpy() of 32 bytes makes two of
    // each here.
    [[KELMO_WIDE_TARGET]] static void copy32(char *to, const char *from) {
        avx2::store32(to, avx2::load32(from));
    }

    [[KELMO_WIDE_TARGET]] void keep(char *to) const {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(to), prev);
    }
};

static_assert(wideway::signsright());
#endif

// Annotates, onto out, the lines at the start of the n bytes at p, as the
// input stream holds them (see tview()), for as long as they are plain: a
// line whose first 32 bytes hold its LF, or whose first 64 do, which lie
// within the n bytes with a byte behind them, with no control byte before
// the LF but a CR right before it, a key of at most 31 bytes with no "$$"
// and only valid bytes in it. Returns how many bytes it took.
//
// The windows may hold bytes of the next lines behind the LF; every mask
// is cut at the line's end. The moves of 32 bytes that copy the key and
// the remainder read as far as quickpast bytes past the n bytes, which
// tview() allows (tviewpad); what they copy from behind the line's end is
// written over by the bytes that follow it or lies behind the line's end
// in the output, which commits only what comes before it.
template <class way, class sink>
size_t quicklines(passstate &st, const char *p, size_t n, sink *out) {
    if (n <= 32)
        return 0;
    const char *line = p;
    const char *last = p + n;
    // A line is taken while more than 32 bytes are left from its start,
    // and more than 96 for a line longer than 32 bytes (see below).
    const char *stop = last - 32;
    way keys(st.prevkey.data());
    size_t keylen = st.prevlen;
    char *w = troom(out, troommax);
    char *full = w + troommax - quickmax;
    // Annotates the line at line from its masks m, of its first 32 bytes
    // or, when two is true, of its first 64, whose first 32 hold no
    // control byte; false when the line is not plain. Its remainder is
    // longer than 32 bytes only when the line is, so the line's one test
    // of its length, which chose the masks, also chooses the moves of the
    // remainder: a second one for every such line.
    auto take = [&](masks m, auto two) __attribute__((always_inline)) {
        // The line ends at its first control byte: a LF, or a CR right
        // before a LF. Any other one (NUL, Ctrl-Z, a lone CR, a tab) goes
        // the general way. Both bytes lie within the n bytes, which go on
        // behind the window.
        size_t end = lowbit(m.ctrl);
        uint16_t ending;
        memcpy(&ending, line + end, 2);
        bool crlfend = ending == crlf;
        if (!crlfend && line[end] != '\n')
            return false;
        size_t lf = end + (crlfend ? 1 : 0);
        uint64_t endbit = uint64_t{1} << end;
        // A first "=" is not part of the key. Bit 0 of the stops cannot be
        // set when it is there, since the "=" is valid in a key and not a
        // dollar sign, so the stops need no cutting. The line's end is
        // among the invalid bytes, so the stops are never all zero.
        size_t from = line[0] == '=' ? 1 : 0;
        size_t keyend = lowbit(m.dollar | m.bad);
        // The key ends at a blank (most keys), the line's end or a lone
        // dollar sign, a set bit of the dollar signs' mask with a clear one
        // above it; anything else is an invalid byte in it, or "$$".
        if (line[keyend] != ' ' && keyend != end && (m.dollar >> keyend & 3) != 1)
            return false;
        if (keyend - from >= 32)
            return false;
        keylen = keyend - from;
        // No dollar sign lies before the key's end, which is the first of
        // them, so the remainder begins at the first dollar sign of all.
        size_t rest = lowbit(m.dollar | endbit);

        std::array<char, 2> code = keys.take(line + from, keylen);

        *w = '=';
        way::copy32(w + 1, line + from);
        w += 1 + keylen;
        // The code between two blanks, put together in a word: 5% off the
        // pass a line against four stores of a byte (kelmo_bench).
        uint16_t letters;
        memcpy(&letters, code.data(), 2);
        // (The letters lie in the middle bytes in either byte order.)
        uint32_t blanked = 0x20000020U | uint32_t{letters} << 8;
        memcpy(w, &blanked, 4);
        w += 4;
        way::copy32(w, line + rest);
        if (two)
            way::copy32(w + 32, line + rest + 32);
        w += end - rest;
        memcpy(w, &crlf, 2);
        w += 2;
        line += lf + 1;
        return true;
    };
    while (line < stop) {
        masks m = keys.masksof(line);
        if (m.ctrl != 0) {
            if (!take(m, std::false_type{}))
                break;
        } else {
            // A longer line (in the corpus, one in sixty) takes a second
            // window instead of the general way, which takes 2% off the
            // pass a line (kelmo_bench). Its second move of 32 bytes of the
            // remainder reads as far as 63 bytes behind the line's end,
            // which lies within the first 64 bytes; so 96 bytes must be
            // left for it to stay within quickpast bytes of the n.
            if (last - line <= 96)
                break;
            masks hi = keys.masksof(line + 32);
            if (hi.ctrl == 0)
                break;  // 64 bytes or more
            m = {hi.ctrl << 32, m.dollar | hi.dollar << 32, m.bad | hi.bad << 32};
            if (!take(m, std::true_type{}))
                break;
        }
        if (w > full) {
            tcommit(out, w);
            w = troom(out, troommax);
            full = w + troommax - quickmax;
        }
    }
    tcommit(out, w);
    if (line != p) {
        st.prevlen = keylen;
        keys.keep(st.prevkey.data());
        st.prevkey[st.prevlen] = '\0';
    }
    return static_cast<size_t>(line - p);
}

template <class sink>
size_t quickbase(passstate &st, const char *p, size_t n, sink *out) {
    return quicklines<baseway>(st, p, n, out);
}

#if defined(KELMO_WIDE)
// Compiled for AVX2 as a whole, what quicklines() calls taken into it.
template <class sink>
[[KELMO_WIDE_TARGET, gnu::flatten]] size_t quickwidely(passstate &st, const char *p, size_t n,
                                                       sink *out) {
    return quicklines<wideway>(st, p, n, out);
}
#endif

template <class sink>
size_t quick(passstate &st, const char *p, size_t n, sink *out) {
#if defined(KELMO_WIDE)
    return quickwide ? quickwidely(st, p, n, out) : quickbase(st, p, n, out);
#else
    return quickbase(st, p, n, out);
#endif
}

// What readlen() at entrysize stores of the text at p[*at] to p[n]: a
// piece of a line, CR LF taken as its end, a lone CR kept; -1 at the end.
int piece(std::array<char, entrysize> &buf, const char *p, size_t n, size_t *at) {
    size_t i = *at;
    if (i >= n)
        return -1;
    constexpr size_t want = entrysize - 1;
    size_t k = 0;
    auto lineend = [&](size_t j) {
        return p[j] == '\n' ? 1 : p[j] == '\r' && j + 1 < n && p[j + 1] == '\n' ? 2 : 0;
    };
    for (; k < want && i < n; k++) {
        if (size_t e = static_cast<size_t>(lineend(i)); e != 0) {
            *at = i + e;
            buf[k] = '\0';
            return static_cast<int>(k);
        }
        buf[k] = p[i++];
    }
    // A full piece: a line end right behind it still ends the line.
    if (k == want && i < n)
        i += static_cast<size_t>(lineend(i));
    *at = i;
    buf[k] = '\0';
    return static_cast<int>(k);
}

}  // namespace

void keysplit() {
    parts p;
    split(serial, &p);
}

void blankkey(passstate &st) {
    memset(st.prevkey.data(), ' ', st.prevkey.size());
    st.prevlen = entrysize - 1;
    st.prevkey[st.prevlen] = '\0';
}

void annotatetext(passstate &st, const char *p, size_t n, memsink *out) {
    size_t at = 0;
    for (;;) {
        if (quickpass)
            at += quick(st, p + at, n - at, out);
        int len = piece(st.entryline, p, n, &at);
        if (len < 0)
            return;
        st.entrylen = static_cast<int16_t>(len);
        slowline(st, out);
    }
}

void keepkey(const char *key, size_t n) {
    keepkey(serial, key, n);
}

void annotatemark(tstream *in, tstream *out) {
    keepkey(serial, "", 0);
    // An entry file saved with the mark of UTF-8 gives an annotated file
    // with it, which the same editors then read as UTF-8 too.
    if (tmark(in) == tmarkutf8)
        twrite(out, "\xEF\xBB\xBF", 3);
}

void annotate(tstream *in, tstream *out) {
    annotatemark(in, out);
    annotaterest(in, out);
}

void annotaterest(tstream *in, tstream *out) {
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
            size_t took = ::quick(serial, p, n, out);
            tskip(in, static_cast<int>(took));
            taken += took;
        }
        int len = readlen(entryline, in);
        if (len < 0)
            return;
        entrylen = static_cast<int16_t>(len);
        slowline(serial, out);
        taken += static_cast<size_t>(len) + 1;
    }
}
