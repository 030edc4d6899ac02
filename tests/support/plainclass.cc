// plainclass.cc: the key classifier and the split of an entry line as
// their rules state them, written apart from the table machine of
// app/keyclass.cc and the split of app/annotate.cc, for the tests and the
// fuzz targets to compare them with.

#include "support.h"

#include "classifier.h"

namespace support {

// Classifies a key with a small state machine, and takes apart or builds an entry line.
// plainclass() reads one sign per round of its outer loop, looking one character ahead; the state
// in which the last sign ends, and whether others came before it, choose the answer. plainsplit()
// turns each "$$" of the key into "$", and plainline() doubles it again.
std::string plainclass(const std::string &whole) {
    // A zero byte ends the key, as the terminator does.
    const std::string key = whole.substr(0, whole.find('\0'));
    if (key.empty())
        return "nv";
    // Past the end reads as cblank, so looking ahead needs no bounds check and a run of capitals
    // or letters closes on the key's last character.
    auto cls = [&](size_t i) {
        return i < key.size() ? int{signclass[static_cast<unsigned char>(key[i])]} : int{cblank};
    };
    size_t pos = 0;
    bool multisign = false;
    int state = 0;
    for (;;) {
        state = 0;
        // States from 50 up end a sign. Capital, capital, letter goes through 0, 3, 4 and 57,
        // which gives "sm".
        while (pos < key.size() && state < 50) {
            int cur = cls(pos);
            int next = cls(pos + 1);
            switch (state) {
            case 0:
                if (cur == cordinary)
                    state = 51;
                else if (cur == cprefix)
                    state = 1;
                else if (cur == cletter)
                    state = next == cletter ? 5 : 58;
                else if (cur == ccapital)
                    state = next == cblank     ? 56
                            : next == ccapital ? 3
                            : next == cletter  ? 4
                            : next == cinvalid ? 99
                                               : 2;
                else
                    state = 99;
                break;
            case 1:
            // States 1 and 2 stay open until an ordinary character closes them; further prefixes,
            // letters and capitals change nothing.
            case 2:
                if (cur == cordinary)
                    state = state == 1 ? 51 : 53;
                else if (cur == cinvalid || cur == cblank)
                    state = 99;
                break;
            case 3:
                state = next == cletter ? 4 : next == ccapital ? 3 : 55;
                break;
            case 4:
                state = next == cletter ? 4 : 57;
                break;
            case 5:
                state = next == cletter ? 5 : 58;
                break;
            }
            pos++;
        }
        // Only the key's end can leave state 1 or 2 open here, so these are signs without their
        // ordinary character.
        if (state == 1)
            state = 52;
        else if (state == 2)
            state = 54;
        if (state == 99)
            return "nv";
        if (pos == key.size())
            break;
        multisign = true;
    }
    if (multisign)
        return state == 52 || state == 54 || state == 56 ? "sw" : "sq";
    switch (state) {
    case 51:
        return "ge";
    case 52:
        return "gw";
    case 53:
        return "au";
    case 54:
    case 56:
        return "aw";
    case 55:
        return "sc";
    case 57:
        return "sm";
    default:
        return "sl";
    }
}

// The rest starts at the first "$" after the key, or is empty without one: "=a$$b xx $c$" gives
// key "a$b" and rest "$c$". A single "$" also ends the key.
void plainsplit(const std::string &line, std::string *key, std::string *rest) {
    size_t len = line.size();
    size_t r = len > 0 && line[0] == '=' ? 1 : 0;
    key->clear();
    while (r < len && line[r] != ' ' && line[r] != '\0') {
        if (line[r] == '$') {
            if (r + 1 == len || line[r + 1] != '$')
                break;
            r++;
        }
        *key += line[r++];
    }
    while (r < len && line[r] != '$')
        r++;
    *rest = line.substr(r);
}

std::string plainline(const std::string &key, const std::string &code, const std::string &rest) {
    std::string out = "=";
    for (char c : key)
        out += c == '$' ? "$$" : std::string(1, c);
    return out + " " + code + " " + rest + "\r\n";
}

}  // namespace support
