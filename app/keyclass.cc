// keyclass.cc: the key classifier. A small state machine divides a key
// into signs (segments) from left to right with one character of
// look-ahead; the state in which the last segment closes, and whether
// there was more than one, give the code.
//
// The machine runs from tables, over the whole key at once: a closing
// state goes on to the next segment by itself, and the rows remember
// whether a segment has closed before, so that no branch depends on the
// state. It takes two characters a step, which halves the chain of
// look-ups that each wait for the one before.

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

// The rows of the key machine: the open states 0 to 5 and the closing
// states 51 to 58 of the first segment, the same for a later segment, and
// one row for an invalid key, which stays invalid.
constexpr int bank = 14;
constexpr int invalidrow = 2 * bank;
constexpr int rows = invalidrow + 1;
constexpr int rowsize = 6 * 6;  // a row, indexed by cur * 6 + next

constexpr int rowof(int state, bool later) {
    if (state == invalid)
        return invalidrow;
    return (later ? bank : 0) + (state < closed ? state : state - 51 + 6);
}

// The key machine: the row that follows a row on a character of class cur
// with a next character of class next, at row * rowsize + cur * 6 + next.
constexpr std::array<uint8_t, (rows * rowsize)> machine = [] {
    std::array<uint8_t, rows * rowsize> t{};
    for (int r = 0; r < rows; r++)
        for (int c = 0; c < 6; c++)
            for (int n = 0; n < 6; n++) {
                int to = invalidrow;
                if (r != invalidrow) {
                    int s = r % bank;
                    bool later = r >= bank;
                    if (s < 6)
                        to = rowof(step(s, c, n), later);
                    else  // a segment closed here: the next one begins
                        to = rowof(step(0, c, n), true);
                }
                t[static_cast<size_t>(r * rowsize + c * 6 + n)] = static_cast<uint8_t>(to);
            }
    return t;
}();

// The machine two characters at a time: for the classes a, b and c of
// two characters and the one after them, at row * pairsize + a * 36 +
// b * 6 + c, the row after both, times pairsize. Taking two characters a
// step halves the chain of look-ups that each depend on the one before,
// and the entries come multiplied, so that no multiplication adds to it.
constexpr int pairsize = 6 * 6 * 6;
constexpr std::array<uint16_t, (rows * pairsize)> twice = [] {
    std::array<uint16_t, rows * pairsize> t{};
    for (int r = 0; r < rows; r++)
        for (int a = 0; a < 6; a++)
            for (int b = 0; b < 6; b++)
                for (int c = 0; c < 6; c++) {
                    int mid = machine[static_cast<size_t>(r * rowsize + a * 6 + b)];
                    int to = machine[static_cast<size_t>(mid * rowsize + b * 6 + c)];
                    t[static_cast<size_t>(r * pairsize + a * 36 + b * 6 + c)] =
                        static_cast<uint16_t>(to * pairsize);
                }
    return t;
}();

// Codes of a key of one segment, by closing state 51 to 58.
constexpr const char *single[] = {"ge", "gw", "au", "aw", "sc", "aw", "sm", "sl"};

// The code of a key by the row in which the machine ends it. A key that
// runs out inside a segment of prefixes closes it: state 1 as 52, state 2
// as 54. The empty key ends in the first row.
constexpr std::array<const char *, rows> codes = [] {
    std::array<const char *, rows> t{};
    for (int r = 0; r < rows; r++) {
        int s = r % bank;
        bool later = r >= bank;
        int state = s < 6 ? (s == 1 ? 52 : 54) : s - 6 + 51;
        if (r == invalidrow || r == 0)
            t[static_cast<size_t>(r)] = "nv";
        else if (!later)
            t[static_cast<size_t>(r)] = single[state - 51];
        else
            t[static_cast<size_t>(r)] = state == 52 || state == 54 || state == 56 ? "sw" : "sq";
    }
    return t;
}();

static_assert(signclass[0] == cblank && signclass[' '] == cblank);
static_assert(signclass['\t'] == cinvalid && signclass[0x7F] == cinvalid &&
              signclass[0xFF] == cinvalid);
static_assert(signclass[','] == ccapital && signclass[';'] == cletter);
static_assert(signclass['~'] == cprefix && signclass['$'] == cordinary);
static_assert(step(0, ccapital, cordinary) == 2);
// After a closed segment, a capital sign that ends the key closes as 56.
static_assert(machine[rowof(51, false) * rowsize + ccapital * 6 + cblank] == rowof(56, true));

}  // namespace

const char *keyclass(const char *key) {
    const auto *k = reinterpret_cast<const unsigned char *>(key);
    auto cls = [k](size_t i) { return static_cast<size_t>(signclass[k[i]]); };
    size_t at = 0;  // the row, times pairsize
    size_t a = cls(0);
    size_t i = 0;
    for (; k[i] != 0 && k[i + 1] != 0; i += 2) {
        size_t c = cls(i + 2);
        at = twice[at + a * 36 + cls(i + 1) * 6 + c];
        a = c;
    }
    // One character may be left before the terminator. Its step is taken
    // in any case and kept only then, which spares a branch that would go
    // either way from key to key.
    size_t row = at / pairsize;
    size_t last = machine[row * rowsize + a * 6 + cblank];
    return codes[k[i] != 0 ? last : row];
}
