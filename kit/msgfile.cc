// msgfile.cc: finding numbered messages in the message files.
//
// Negative numbers are the kit's, in TLK.ERM; the others are the
// program's, in its own .ERM file. One file is open at a time and stays
// open, so lookups made in file order read each line once; a search that
// starts inside the file goes on to its end and then once through the
// whole file again.

#include <cstdio>
#include <cstring>

#include "kit.h"

namespace tlk {

namespace {

enum which { nofile, kitfile, progfile };

constexpr int pendsize = 15;  // a pending key line keeps 14 characters

tstream *file;                          // the open message file, or null
which open;                             // which one it is
bool pending;                           // a key line ended the last text
std::array<char, pendsize> pendline;    // ... and this is its start
std::array<char, linesize> sought;      // the key line being sought
std::array<char, progsize + 4> progfn;  // the program's message file name

void shut() {
    if (file != nullptr)
        tclose(file);
    file = nullptr;
    open = nofile;
}

}  // namespace

int msgcur = msgnone;
std::array<char, linesize> msgtext;

void msginit() {
    file = nullptr;
    open = nofile;
    pending = false;
    msgcur = msgnone;
}

void msgclose() {
    shut();
    pending = false;
    msgcur = msgnone;
}

bool msgkey(std::array<char, linesize> &key, const char *owner, int16_t number) {
    int n = snprintf(key.data(), key.size(), ">%s %d", owner, number);
    if (n < 0 || static_cast<size_t>(n) >= key.size()) {
        key[0] = '\0';
        return false;
    }
    return true;
}

void msgfind(const char *owner, int16_t number) {
    if (!msgkey(sought, owner, number)) {
        msgcur = msgnone;
        return;
    }
    bool reopen = true;
    which want = number < 0 ? kitfile : progfile;
    const char *name = "TLK.ERM";
    if (want == progfile) {
        snprintf(progfn.data(), progfn.size(), "%s.ERM", state::progname.data());
        name = progfn.data();
    }
    if (open != want) {
        if (open != nofile) {
            shut();
            pending = false;
        }
        file = kitopen(name, "r", nullptr);
        if (file != nullptr)
            open = want;
    }
    while (file != nullptr) {
        if (pending) {
            strbcpy(msgtext, pendline.data());
            pending = false;
        } else if (readln(msgtext, file) == nullptr) {
            shut();
            if (reopen) {
                reopen = false;
                file = kitopen(name, "r", nullptr);
                if (file != nullptr)
                    open = want;
            }
            continue;
        }
        if (strcmp(msgtext.data(), sought.data()) == 0) {
            msgcur = msgfound;
            return;
        }
    }
    msgcur = msgnone;
}

bool msgline(char *dst, int size) {
    if (msgcur != msgfound || file == nullptr)
        return false;
    for (;;) {
        if (readln(msgtext, file) == nullptr) {
            shut();
            pending = false;
            msgcur = msgnone;
            return false;
        }
        if (msgtext[0] == ';')
            continue;
        if (msgtext[0] == '>') {
            strbcpy(pendline, msgtext.data());
            pending = true;
            msgcur = msgnone;
            return false;
        }
        if (dst != nullptr)
            strbcpy(dst, msgtext.data(), size);
        return true;
    }
}

}  // namespace tlk
