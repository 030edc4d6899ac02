// keyclass.cc: the key classifier. A small state machine divides a key
// into signs (segments) from left to right with one character of
// look-ahead; the state in which the last segment closes, and whether
// there was more than one, give the code.
//
// The machine runs from a table that takes four characters a step, so
// that a key of up to 16 characters is done in four steps whatever its
// length, and no branch depends on where the key ends: a branch that goes
// either way from key to key costs more than the steps it would spare
// (kelmo_bench: quickclass() 2.5 ns a key and the pass 11.7 ns a line;
// stopping at the step that meets the end, 4.4 and 15.9).
// The table is made here, at compile time, from the transitions as they
// are written in step(): every reachable pair of a machine state and the
// one character whose step is still to come, merged where no input can
// tell two of them apart. An invalid byte or a blank makes any key
// invalid, wherever it stands, so the table knows only the end of the key
// and the four valid classes; the invalid bytes are found apart from it.

#include <cstring>

#include "classifier.h"

namespace {

constexpr int16_t closed = 50;  // states from here on end a segment
constexpr int16_t invalid = 99;

// The next state from an open state, the current character's class and
// the next character's class.
constexpr int16_t step(int state, int cur, int next) {
    switch (state) {
    case 0:  // segment start
        switch (cur) {
        case cordinary:
            return 51;
        case cprefix:
            return 1;
        case cletter:
            return next == cletter ? 5 : 58;
        case ccapital:
            switch (next) {
            case cblank:
                return 56;
            case ccapital:
                return 3;
            case cletter:
                return 4;
            case cprefix:
            case cordinary:
                return 2;
            default:
                return invalid;
            }
        default:
            return invalid;
        }
    case 1:  // after a prefix
    case 2:  // after a capital sign and a prefix or ordinary character
        if (cur == cordinary)
            return state == 1 ? 51 : 53;
        if (cur == cprefix || cur == ccapital || cur == cletter)
            return static_cast<int16_t>(state);
        return invalid;
    case 3:  // a run of capital signs
        return next == cletter ? 4 : next == ccapital ? 3 : 55;
    case 4:  // capital signs, then letter signs
        return next == cletter ? 4 : 57;
    default:  // 5: a run of letter signs
        return next == cletter ? 5 : 58;
    }
}

// The signs the table knows: the end of the key and the four valid
// classes.
constexpr int nsigns = 5;
constexpr int signclasses[nsigns] = {cblank, cprefix, ccapital, cletter, cordinary};

// The sign of every byte value; 0 (the end) also for the bytes that make
// a key invalid, which bad() tells.
constexpr std::array<uint8_t, 256> signof = [] {
    std::array<uint8_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        for (int s = 1; s < nsigns; s++)
            if (signclass[b] == signclasses[s])
                t[b] = static_cast<uint8_t>(s);
    return t;
}();

constexpr bool bad(unsigned char b) {
    return signclass[b] == cinvalid || signclass[b] == cblank;
}

// The machine's state between two characters: the state of the segment
// (a closed state stays until the next character begins a new segment)
// and whether a segment has closed before it.
struct row {
    int16_t state = 0;
    bool later = false;
};

// One step on the character of sign cur with a next character of sign
// next. At the end of the key nothing changes any more.
constexpr row advance(row r, int cur, int next) {
    if (cur == 0 || r.state == invalid)
        return r;
    if (r.state >= closed)
        r = {0, true};
    r.state = step(r.state, signclasses[cur], signclasses[next]);
    return r;
}

// Codes of a key of one segment, by closing state 51 to 58.
constexpr const char *single[] = {"ge", "gw", "au", "aw", "sc", "aw", "sm", "sl"};

// The code of a key that ended in r. A key that runs out inside a segment
// of prefixes closes it: state 1 as 52, state 2 as 54. The empty key ends
// in the first state.
constexpr const char *codeof(row r) {
    int s = r.state;
    if (s == invalid || (s == 0 && !r.later))
        return "nv";
    if (s < closed)
        s = s == 1 ? 52 : 54;
    if (!r.later)
        return single[s - 51];
    return s == 52 || s == 54 || s == 56 ? "sw" : "sq";
}

// A state of the table is a row and the sign of the character whose step
// is still to come, since that step needs the character after it. One
// more sign takes that step and becomes the pending one.
struct pendstate {
    row r;
    int pending = 0;
};

constexpr pendstate take(pendstate q, int sign) {
    return {advance(q.r, q.pending, sign), sign};
}

// Every pendstate has a number: its row's state (0 to 5, 51 to 58 or 99
// as 0 to 14), whether later, and its pending sign.
constexpr int npend = 15 * 2 * nsigns;

constexpr int number(pendstate q) {
    int s = q.r.state < closed ? q.r.state : q.r.state == invalid ? 14 : q.r.state - 51 + 6;
    return (s * 2 + (q.r.later ? 1 : 0)) * nsigns + q.pending;
}

constexpr pendstate unnumber(int n) {
    pendstate q;
    q.pending = n % nsigns;
    q.r.later = n / nsigns % 2 == 1;
    int s = n / nsigns / 2;
    q.r.state = static_cast<int16_t>(s < 6 ? s : s == 14 ? invalid : s - 6 + 51);
    return q;
}

// What a state gives when the signs stop there: its code when no
// character is pending, otherwise nothing yet.
constexpr const char *outof(int n) {
    pendstate q = unnumber(n);
    return q.pending == 0 ? codeof(q.r) : "";
}

constexpr bool same(const char *a, const char *b) {
    for (; *a == *b; a++, b++)
        if (*a == '\0')
            return true;
    return false;
}

constexpr size_t at(int i) {
    return static_cast<size_t>(i);
}

// The machine a sign at a time, cut down to the states that can be
// reached from the start, each group of states that no input tells apart
// made one: the states are split by what they give, then again and again
// by the group that each sign leads to, until no group splits.
struct machine {
    int count = 0;                   // states after merging
    std::array<int, npend> group{};  // of each pendstate, -1 unreached
    std::array<int, npend> first{};  // a member of each group
    std::array<int, npend * nsigns> next{};
};

constexpr machine build() {
    machine m;
    for (int n = 0; n < npend; n++)
        for (int c = 0; c < nsigns; c++)
            m.next[at(n * nsigns + c)] = number(take(unnumber(n), c));
    std::array<bool, npend> seen{};
    std::array<int, npend> todo{};
    int ntodo = 0;
    for (int p = 0; p < nsigns; p++) {
        seen[at(number({row{}, p}))] = true;
        todo[at(ntodo++)] = number({row{}, p});
    }
    while (ntodo > 0) {
        int n = todo[at(--ntodo)];
        for (int c = 0; c < nsigns; c++) {
            int to = m.next[at(n * nsigns + c)];
            if (!seen[at(to)]) {
                seen[at(to)] = true;
                todo[at(ntodo++)] = to;
            }
        }
    }
    std::array<int, npend> g{};
    int count = 0;
    for (int n = 0; n < npend; n++) {
        g[at(n)] = -1;
        if (!seen[at(n)])
            continue;
        int k = 0;
        while (k < count && !same(outof(m.first[at(k)]), outof(n)))
            k++;
        if (k == count)
            m.first[at(count++)] = n;
        g[at(n)] = k;
    }
    for (;;) {
        std::array<int, npend> h{};
        std::array<int, npend> firsth{};
        int counth = 0;
        for (int n = 0; n < npend; n++) {
            h[at(n)] = -1;
            if (!seen[at(n)])
                continue;
            int k = 0;
            for (; k < counth; k++) {
                int f = firsth[at(k)];
                bool alike = g[at(f)] == g[at(n)];
                for (int c = 0; alike && c < nsigns; c++)
                    alike = g[at(m.next[at(f * nsigns + c)])] == g[at(m.next[at(n * nsigns + c)])];
                if (alike)
                    break;
            }
            if (k == counth)
                firsth[at(counth++)] = n;
            h[at(n)] = k;
        }
        bool stable = counth == count;
        g = h;
        m.first = firsth;
        count = counth;
        if (stable)
            break;
    }
    m.group = g;
    m.count = count;
    return m;
}

constexpr machine built = build();
constexpr int nstates = built.count;

// The merged machine a sign at a time, and two signs at a time.
constexpr std::array<int, nstates *nsigns> once = [] {
    std::array<int, nstates * nsigns> t{};
    for (int k = 0; k < nstates; k++)
        for (int c = 0; c < nsigns; c++)
            t[at(k * nsigns + c)] =
                built.group[at(built.next[at(built.first[at(k)] * nsigns + c)])];
    return t;
}();

constexpr std::array<int, nstates *nsigns *nsigns> twice = [] {
    std::array<int, nstates * nsigns * nsigns> t{};
    for (int k = 0; k < nstates; k++)
        for (int c = 0; c < nsigns; c++)
            for (int d = 0; d < nsigns; d++)
                t[at((k * nsigns + c) * nsigns + d)] =
                    once[at(once[at(k * nsigns + c)] * nsigns + d)];
    return t;
}();

// Four signs a step: at state * ninputs + input, where the input of the
// signs a, b, c and d is a * 125 + b * 25 + c * 5 + d, the next state
// times ninputs, so that a step is one addition and one load.
constexpr int ninputs = nsigns * nsigns * nsigns * nsigns;

constexpr std::array<uint16_t, nstates *ninputs> quad = [] {
    std::array<uint16_t, nstates * ninputs> t{};
    constexpr int pairs = nsigns * nsigns;
    for (int k = 0; k < nstates; k++)
        for (int ab = 0; ab < pairs; ab++) {
            int mid = twice[at(k * pairs + ab)];
            for (int cd = 0; cd < pairs; cd++)
                t[at(k * ninputs + ab * pairs + cd)] =
                    static_cast<uint16_t>(twice[at(mid * pairs + cd)] * ninputs);
        }
    return t;
}();

// Where a key begins, by the sign of its first character, times ninputs.
constexpr std::array<uint16_t, nsigns> start = [] {
    std::array<uint16_t, nsigns> t{};
    for (int p = 0; p < nsigns; p++)
        t[at(p)] = static_cast<uint16_t>(built.group[at(number({row{}, p}))] * ninputs);
    return t;
}();

// The code of a key that ends in a state, by the state.
constexpr std::array<const char *, nstates> codes = [] {
    std::array<const char *, nstates> t{};
    for (int k = 0; k < nstates; k++)
        t[at(k)] = outof(built.first[at(k)]);
    return t;
}();

// The input of four characters, from their signs.
constexpr std::array<uint16_t, 256> times125 = [] {
    std::array<uint16_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        t[b] = static_cast<uint16_t>(signof[b] * 125);
    return t;
}();

constexpr std::array<uint8_t, 256> times25 = [] {
    std::array<uint8_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        t[b] = static_cast<uint8_t>(signof[b] * 25);
    return t;
}();

constexpr std::array<uint8_t, 256> times5 = [] {
    std::array<uint8_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        t[b] = static_cast<uint8_t>(signof[b] * 5);
    return t;
}();

// The signs of two characters at once, by their bytes, the first one in
// the low byte: a * 5 + b. Two bytes a look-up take quickclass() from 3.4
// to 2.4 ns a key, and the pass from 12.5 to 11.7 ns a line (kelmo_bench).
constexpr std::array<uint8_t, 65536> pairsign = [] {
    std::array<uint8_t, 65536> t{};
    for (size_t i = 0; i < t.size(); i++)
        t[i] = static_cast<uint8_t>(signof[i & 255] * 5 + signof[i >> 8]);
    return t;
}();

// The same times 25, for the first two of four characters: with it a
// step of quickclass() takes two look-ups and two additions, and the pass
// 9.6 ns a line against 9.8 (kelmo_bench).
constexpr std::array<uint16_t, 65536> pairsign25 = [] {
    std::array<uint16_t, 65536> t{};
    for (size_t i = 0; i < t.size(); i++)
        t[i] = static_cast<uint16_t>(pairsign[i] * 25);
    return t;
}();

inline size_t pairat(const unsigned char *k) {
    return size_t{k[0]} | size_t{k[1]} << 8;
}

inline size_t pairinput(const unsigned char *k) {
    return size_t{pairsign25[pairat(k)]} + pairsign[pairat(k + 2)];
}

inline size_t input(const unsigned char *k) {
    return size_t{times125[k[0]]} + times25[k[1]] + times5[k[2]] + signof[k[3]];
}

// The first step of quickclass(), from the start: at the first
// character's sign times ninputs plus the input of the next four, the
// state after them, as quad gives it. It spares the look-up of the start;
// with final, below, it takes the pass from 14.5 to 13.3 ns a line.
constexpr std::array<uint16_t, nsigns *ninputs> first = [] {
    std::array<uint16_t, nsigns * ninputs> t{};
    for (size_t p = 0; p < size_t{nsigns}; p++)
        for (size_t in = 0; in < size_t{ninputs}; in++)
            t[p * size_t{ninputs} + in] = quad[start[p] + in];
    return t;
}();

// The first character's sign times ninputs, for the look-up in first.
constexpr std::array<uint16_t, 256> times625 = [] {
    std::array<uint16_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        t[b] = static_cast<uint16_t>(signof[b] * ninputs);
    return t;
}();

// The last step of quickclass(): at a state times ninputs plus the input
// of four signs of which the last is the end of the key, the key's code
// itself, without the look-up of the state's code and of its letters.
constexpr std::array<std::array<char, 2>, nstates *ninputs> final = [] {
    std::array<std::array<char, 2>, nstates * ninputs> t{};
    for (size_t i = 0; i < t.size(); i++) {
        // A state with a character still pending (the input did not end
        // the key) has no code.
        const char *code = codes[static_cast<size_t>(quad[i] / ninputs)];
        if (code[0] != '\0')
            t[i] = {code[0], code[1]};
    }
    return t;
}();

// 24 states of 625 entries of two bytes: 30 KB, within the first-level
// cache.
static_assert(nstates <= 32);
static_assert(signclass[0] == cblank && signclass[' '] == cblank);
static_assert(signclass['\t'] == cinvalid && signclass[0x7F] == cinvalid &&
              signclass[0xFF] == cinvalid);
static_assert(signclass[','] == ccapital && signclass[';'] == cletter);
static_assert(signclass['~'] == cprefix && signclass['$'] == cordinary);
static_assert(step(0, ccapital, cordinary) == 2);

}  // namespace

const char *keyclass(const char *key) {
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    size_t n = strlen(key);
    bool invalidkey = n == 0;
    for (size_t i = 0; i < n; i++)
        invalidkey |= bad(k[i]);
    // Four signs a step while there are four (the terminator the last of
    // them), then what is left, with the end of the key behind it.
    size_t at = start[signof[k[0]]];
    size_t i = 1;
    for (; i + 3 <= n; i += 4)
        at = quad[at + input(k + i)];
    if (i <= n) {
        std::array<unsigned char, 4> tail{};
        memcpy(tail.data(), k + i, n - i);
        at = quad[at + input(tail.data())];
    }
    return invalidkey ? "nv" : codes[at / ninputs];
}

std::array<char, 2> quickclass(const char *key) {
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    size_t at = first[times625[k[0]] + pairinput(k + 1)];
    at = quad[at + pairinput(k + 5)];
    at = quad[at + pairinput(k + 9)];
    if (k[16] == 0)
        return final[at + pairinput(k + 13)];
    at = quad[at + pairinput(k + 13)];
    for (size_t i = 17;; i += 4) {
        if (k[i + 3] == 0)
            return final[at + pairinput(k + i)];
        at = quad[at + pairinput(k + i)];
    }
}
