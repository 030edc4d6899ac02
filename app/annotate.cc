// annotate.cc: the annotation pass. Each entry line is written again as
// "=", its key (dollar signs doubled), its class code and its remainder.

#include <cstring>

#include "classifier.h"

std::array<char, entrysize> entryline;
std::array<char, entrysize> curkey;
std::array<char, entrysize> prevkey;
int16_t restpos;
std::array<char, 3> classcode;

void keysplit() {
    const char *e = entryline.data();
    int r = e[0] == '=' ? 1 : 0;
    int k = 0;
    while (e[r] != '\0' && e[r] != ' ') {
        if (e[r] == '$') {
            if (e[r + 1] != '$')
                break;  // a lone dollar sign ends the key
            r++;        // "$$" stands for one dollar sign
        }
        curkey[static_cast<size_t>(k++)] = e[r++];
    }
    curkey[static_cast<size_t>(k)] = '\0';
    while (e[r] != '$' && e[r] != '\0')
        r++;
    restpos = static_cast<int16_t>(r);
}

void annotate(tstream *in, tstream *out) {
    // One annotated line at most: "=", a key of 300 dollar signs written
    // as 600, " xx ", a remainder of 300 and the newline.
    std::array<char, 1 + 2 * (entrysize - 1) + 4 + (entrysize - 1) + 1> line;
    prevkey[0] = '\0';
    while (readln(entryline, in) != nullptr) {
        keysplit();
        const char *code =
            strcmp(curkey.data(), prevkey.data()) == 0 ? "dp" : keyclass(curkey.data());
        memcpy(classcode.data(), code, 3);
        char *w = line.data();
        *w++ = '=';
        for (const char *k = curkey.data(); *k != '\0'; k++) {
            if (*k == '$')
                *w++ = '$';
            *w++ = *k;
        }
        *w++ = ' ';
        *w++ = classcode[0];
        *w++ = classcode[1];
        *w++ = ' ';
        size_t rest = strlen(entryline.data() + restpos);
        memcpy(w, entryline.data() + restpos, rest);
        w += rest;
        *w++ = '\n';
        twrite(out, line.data(), static_cast<size_t>(w - line.data()));
        memcpy(prevkey.data(), curkey.data(), strlen(curkey.data()) + 1);
    }
}
