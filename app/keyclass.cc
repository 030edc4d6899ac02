// keyclass.cc: the key classifier. A small state machine divides a key
// into signs (segments) from left to right with one character of
// look-ahead; the state in which the last segment closes, and whether
// there was more than one, give the code.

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

// The transitions as one table, indexed by (state * 6 + cur) * 6 + next.
constexpr std::array<int16_t, 6 * 6 * 6> transitions = [] {
    std::array<int16_t, 6 * 6 * 6> t{};
    for (int s = 0; s < 6; s++)
        for (int c = 0; c < 6; c++)
            for (int n = 0; n < 6; n++)
                t[static_cast<size_t>((s * 6 + c) * 6 + n)] = step(s, c, n);
    return t;
}();

static_assert(signclass[0] == cblank && signclass[' '] == cblank);
static_assert(signclass['\t'] == cinvalid && signclass[0x7F] == cinvalid &&
              signclass[0xFF] == cinvalid);
static_assert(signclass[','] == ccapital && signclass[';'] == cletter);
static_assert(signclass['~'] == cprefix && signclass['$'] == cordinary);
static_assert(transitions[(0 * 6 + ccapital) * 6 + cordinary] == 2);

// Codes of a key of one segment, by closing state 51 to 58.
constexpr const char *single[] = {"ge", "gw", "au", "aw", "sc", "aw", "sm", "sl"};

}  // namespace

const char *keyclass(const char *key) {
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    if (k[0] == 0)
        return "nv";
    bool multisign = false;
    int pos = 0;
    int16_t state;
    for (;;) {
        state = 0;
        while (k[pos] != 0 && state < closed) {
            int cur = signclass[k[pos]];
            int next = signclass[k[pos + 1]];
            state = transitions[static_cast<size_t>((state * 6 + cur) * 6 + next)];
            pos++;
        }
        // The key ran out inside a segment of prefixes.
        if (state < closed)
            state = state == 1 ? 52 : 54;
        if (state == invalid)
            return "nv";
        if (k[pos] == 0)
            break;
        multisign = true;
    }
    if (!multisign)
        return single[state - 51];
    return state == 52 || state == 54 || state == 56 ? "sw" : "sq";
}
