// keyclass.cc: the key classifier. A small state machine divides a key
// into signs (segments) from left to right with one character of
// look-ahead; the state in which the last segment closes, and whether
// there was more than one, give the code.
//
// The machine runs from a table that takes four characters a step, so
// that a key of up to 16 characters is done in four steps whatever its
// length, and no branch depends on where the key ends: a branch that goes
// either way from key to key costs more than the steps it would spare
// (kelmo_bench: stopping at the step that meets the end made quickclass()
// take 1.8 times as long a key, and the pass 1.4 times as long a line).
// The table is made here, at compile time, from the transitions as they
// are written in step(): every reachable pair of a machine state and the
// one character whose step is still to come, merged where no input can
// tell two of them apart. An invalid byte or a blank makes any key
// invalid, wherever it stands, so the table knows only the end of the key
// and the four valid classes; the invalid bytes are found apart from it.

#include <cstring>

#include "classifier.h"

using namespace tlk;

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
constexpr size_t nsigns = 5;
constexpr std::array<int, nsigns> signclasses = {cblank, cprefix, ccapital, cletter, cordinary};

// The sign of every byte value; 0 (the end) also for the bytes that make
// a key invalid, which bad() tells.
constexpr std::array<uint8_t, 256> signof = [] {
    std::array<uint8_t, 256> t{};
    for (size_t b = 0; b < 256; b++)
        for (size_t s = 1; s < nsigns; s++)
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
constexpr row advance(row r, size_t cur, size_t next) {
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
    size_t pending = 0;
};

constexpr pendstate take(pendstate q, size_t sign) {
    return {advance(q.r, q.pending, sign), sign};
}

// Every pendstate has a number: its row's state (0 to 5, 51 to 58 or 99
// as 0 to 14), whether later, and its pending sign.
constexpr size_t npend = 15 * 2 * nsigns;

constexpr size_t number(pendstate q) {
    int s = q.r.state < closed ? q.r.state : q.r.state == invalid ? 14 : q.r.state - 51 + 6;
    return (static_cast<size_t>(s) * 2 + (q.r.later ? 1 : 0)) * nsigns + q.pending;
}

constexpr pendstate unnumber(size_t n) {
    pendstate q;
    q.pending = n % nsigns;
    q.r.later = n / nsigns % 2 == 1;
    size_t s = n / nsigns / 2;
    q.r.state = static_cast<int16_t>(s < 6 ? s : s == 14 ? invalid : s - 6 + 51);
    return q;
}

// What a state gives when the signs stop there: its code when no
// character is pending, otherwise nothing yet.
constexpr const char *outof(size_t n) {
    pendstate q = unnumber(n);
    return q.pending == 0 ? codeof(q.r) : "";
}

constexpr bool same(const char *a, const char *b) {
    for (; *a == *b; a++, b++)
        if (*a == '\0')
            return true;
    return false;
}

constexpr size_t unreached = npend;  // the group of a state never reached

// The machine a sign at a time, cut down to the states that can be
// reached from the start, each group of states that no input tells apart
// made one.
struct machine {
    size_t count = 0;                   // states after merging
    std::array<size_t, npend> group{};  // of each pendstate, or unreached
    std::array<size_t, npend> first{};  // a member of each group
    std::array<size_t, npend * nsigns> next{};
};

// Marks the pendstates that some key reaches from the start.
constexpr std::array<bool, npend> reach(const machine &m) {
    std::array<bool, npend> seen{};
    std::array<size_t, npend> todo{};
    size_t ntodo = 0;
    for (size_t p = 0; p < nsigns; p++) {
        seen[number({row{}, p})] = true;
        todo[ntodo++] = number({row{}, p});
    }
    while (ntodo > 0) {
        size_t n = todo[--ntodo];
        for (size_t c = 0; c < nsigns; c++) {
            size_t to = m.next[n * nsigns + c];
            if (!seen[to]) {
                seen[to] = true;
                todo[ntodo++] = to;
            }
        }
    }
    return seen;
}

// The first grouping: the reached states by what they give.
constexpr void groupbyoutput(machine &m, const std::array<bool, npend> &seen) {
    m.count = 0;
    for (size_t n = 0; n < npend; n++) {
        m.group[n] = unreached;
        if (!seen[n])
            continue;
        size_t k = 0;
        while (k < m.count && !same(outof(m.first[k]), outof(n)))
            k++;
        if (k == m.count)
            m.first[m.count++] = n;
        m.group[n] = k;
    }
}

// Splits each group by the groups that its states' signs lead to.
// Returns true when no group split, so that the grouping is the coarsest
// one that no input can tell apart.
constexpr bool refine(machine &m, const std::array<bool, npend> &seen) {
    std::array<size_t, npend> h{};
    std::array<size_t, npend> firsth{};
    size_t counth = 0;
    for (size_t n = 0; n < npend; n++) {
        h[n] = unreached;
        if (!seen[n])
            continue;
        size_t k = 0;
        for (; k < counth; k++) {
            size_t f = firsth[k];
            bool alike = m.group[f] == m.group[n];
            for (size_t c = 0; alike && c < nsigns; c++)
                alike = m.group[m.next[f * nsigns + c]] == m.group[m.next[n * nsigns + c]];
            if (alike)
                break;
        }
        if (k == counth)
            firsth[counth++] = n;
        h[n] = k;
    }
    bool stable = counth == m.count;
    m.group = h;
    m.first = firsth;
    m.count = counth;
    return stable;
}

// The machine with the fewest states that gives every key's code:
// unreachable states dropped, then states split by what they give and
// again and again by where their signs lead, until no group splits.
constexpr machine build() {
    machine m;
    for (size_t n = 0; n < npend; n++)
        for (size_t c = 0; c < nsigns; c++)
            m.next[n * nsigns + c] = number(take(unnumber(n), c));
    std::array<bool, npend> seen = reach(m);
    groupbyoutput(m, seen);
    while (!refine(m, seen)) {
    }
    return m;
}

constexpr machine built = build();
constexpr size_t nstates = built.count;

// The merged machine a sign at a time, and two signs at a time.
constexpr std::array<size_t, nstates *nsigns> once = [] {
    std::array<size_t, nstates * nsigns> t{};
    for (size_t k = 0; k < nstates; k++)
        for (size_t c = 0; c < nsigns; c++)
            t[k * nsigns + c] = built.group[built.next[built.first[k] * nsigns + c]];
    return t;
}();

constexpr std::array<size_t, nstates *nsigns *nsigns> twice = [] {
    std::array<size_t, nstates * nsigns * nsigns> t{};
    for (size_t k = 0; k < nstates; k++)
        for (size_t c = 0; c < nsigns; c++)
            for (size_t d = 0; d < nsigns; d++)
                t[(k * nsigns + c) * nsigns + d] = once[once[k * nsigns + c] * nsigns + d];
    return t;
}();

// Four signs a step: at state * ninputs + input, where the input of the
// signs a, b, c and d is a * 125 + b * 25 + c * 5 + d, the next state
// times ninputs, so that a step is one addition and one load.
constexpr size_t ninputs = nsigns * nsigns * nsigns * nsigns;

constexpr std::array<uint16_t, nstates *ninputs> quad = [] {
    std::array<uint16_t, nstates * ninputs> t{};
    constexpr size_t pairs = nsigns * nsigns;
    for (size_t k = 0; k < nstates; k++)
        for (size_t ab = 0; ab < pairs; ab++) {
            size_t mid = twice[k * pairs + ab];
            for (size_t cd = 0; cd < pairs; cd++)
                t[k * ninputs + ab * pairs + cd] =
                    static_cast<uint16_t>(twice[mid * pairs + cd] * ninputs);
        }
    return t;
}();

// Where a key begins, by the sign of its first character, times ninputs.
constexpr std::array<uint16_t, nsigns> start = [] {
    std::array<uint16_t, nsigns> t{};
    for (size_t p = 0; p < nsigns; p++)
        t[p] = static_cast<uint16_t>(built.group[number({row{}, p})] * ninputs);
    return t;
}();

// The code of a key that ends in a state, by the state.
constexpr std::array<const char *, nstates> codes = [] {
    std::array<const char *, nstates> t{};
    for (size_t k = 0; k < nstates; k++)
        t[k] = outof(built.first[k]);
    return t;
}();

// The signs of two characters at once, by their bytes, the first one in
// the low byte: a * 5 + b. Two bytes a look-up take 30% off the time of
// quickclass() a key, and 6% off the pass a line (kelmo_bench).
constexpr std::array<uint8_t, 65536> pairsign = [] {
    std::array<uint8_t, 65536> t{};
    for (size_t i = 0; i < t.size(); i++)
        t[i] = static_cast<uint8_t>(signof[i & 255] * 5 + signof[i >> 8]);
    return t;
}();

// The same times 25, for the first two of four characters: with it a
// step of quickclass() takes two look-ups and two additions, which takes
// 2% off the pass a line (kelmo_bench).
constexpr std::array<uint16_t, 65536> pairsign25 = [] {
    std::array<uint16_t, 65536> t{};
    for (size_t i = 0; i < t.size(); i++)
        t[i] = static_cast<uint16_t>(pairsign[i] * 25);
    return t;
}();

// The first step of quickclass(), from the start: at the first
// character's sign times ninputs plus the input of the next four, the
// state after them, as quad gives it. It spares the look-up of the start;
// with final, below, it takes 8% off the pass a line (kelmo_bench).
constexpr std::array<uint16_t, nsigns *ninputs> first = [] {
    std::array<uint16_t, nsigns * ninputs> t{};
    for (size_t p = 0; p < nsigns; p++)
        for (size_t in = 0; in < ninputs; in++)
            t[p * ninputs + in] = quad[start[p] + in];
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
        const char *code = codes[quad[i] / ninputs];
        if (code[0] != '\0')
            t[i] = {code[0], code[1]};
    }
    return t;
}();

// 24 states of 625 entries of two bytes: 30 KB, within the first-level
// cache.
static_assert(nstates == keystates && ninputs == keyinputs);
static_assert(signclass[0] == cblank && signclass[' '] == cblank);
static_assert(signclass['\t'] == cinvalid && signclass[0x7F] == cinvalid &&
              signclass[0xFF] == cinvalid);
static_assert(signclass[','] == ccapital && signclass[';'] == cletter);
static_assert(signclass['~'] == cprefix && signclass['$'] == cordinary);
static_assert(step(0, ccapital, cordinary) == 2);
// The signs as classifier.h gives them.
static_assert(signof[0] == 0 && signof['#'] == 1 && signof[','] == 2 && signof[';'] == 3 &&
              signof['a'] == 4);

// The state of the empty key, times ninputs.
constexpr size_t empty = built.group[number({row{}, 0})] * ninputs;

}  // namespace

constexpr std::array<uint16_t, keystates *keyinputs> keystep = quad;
constexpr std::array<std::array<char, 2>, keystates *keyinputs> keycode = final;
constexpr std::array<uint16_t, keyinputs> keyopen = [] {
    std::array<uint16_t, keyinputs> t{};
    for (size_t in = 0; in < keyinputs; in++)
        t[in] = quad[empty + in];
    return t;
}();
constexpr std::array<uint16_t, 5 *keyinputs> keyfirst = first;
constexpr std::array<uint16_t, 256> keysign625 = times625;
constexpr std::array<uint8_t, 65536> keypair = pairsign;
constexpr std::array<uint16_t, 65536> keypair25 = pairsign25;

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
        at = keystep[at + keyinput(k + i)];
    if (i <= n) {
        std::array<unsigned char, 4> tail{};
        memcpy(tail.data(), k + i, n - i);
        at = keystep[at + keyinput(tail.data())];
    }
    return invalidkey ? "nv" : codes[at / ninputs];
}

std::array<char, 2> quickclass(const char *key) {
    return quickwalk(key);
}
