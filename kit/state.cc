// state.cc: every item of kit state, defined once, and the reset that
// gives each its value from before start-up. Start-up calls the reset
// first, so the values below are the ones a run begins with.

#include <cstdlib>
#include <cstring>

#include "kit.h"

namespace tlk {

std::array<char, progsize> state::progname;
int16_t state::argmode;
char **state::argvec;
int16_t state::argcount;
int16_t state::argnext;
tstream *state::respfile;
tstream *state::conin;
tstream *state::msgstream;
int state::worstsev;
bool state::msgready;
int16_t state::labellevel;
std::array<char, dirssize> state::searchdirs;
std::array<char, namesize> state::tempdir;
char state::cfgopt4;
char state::cfgopt5;
nameent *state::nametab;
int16_t state::namecap;
int16_t state::namecount;

void kitreset() {
    dosnamechanged();  // a new run has looked in no folder yet
    pathreset();
    msgclose();
    msginit();
    if (state::respfile != nullptr)
        tclose(state::respfile);
    state::progname[0] = '\0';
    state::argmode = modestartup;
    state::argvec = nullptr;
    state::argcount = 0;
    state::argnext = 0;
    state::respfile = nullptr;
    state::conin = nullptr;
    // A log is closed; standard output (where --help writes) stays open.
    if (state::msgstream != nullptr && state::msgstream != tstderr() &&
        state::msgstream != tstdout())
        tclose(state::msgstream);
    state::msgstream = tstderr();
    state::worstsev = 0;
    state::msgready = false;
    state::labellevel = 0;
    state::searchdirs.fill('\0');
    memcpy(state::searchdirs.data(), "\\tolvane\\", sizeof "\\tolvane\\");
    state::tempdir[0] = '\0';
    state::cfgopt4 = 'y';
    state::cfgopt5 = 'n';
    std::free(state::nametab);
    state::nametab = nullptr;
    state::namecap = 0;
    state::namecount = 0;
}

// What a program reads of the state.
const char *progname() {
    return state::progname.data();
}
int argmode() {
    return state::argmode;
}
char **argvec() {
    return state::argvec;
}
int argcount() {
    return state::argcount;
}
int argnext() {
    return state::argnext;
}
tstream *respfile() {
    return state::respfile;
}
tstream *conin() {
    return state::conin;
}
tstream *msgstream() {
    return state::msgstream;
}
int worstsev() {
    return state::worstsev;
}
bool msgready() {
    return state::msgready;
}
int labellevel() {
    return state::labellevel;
}
const char *searchdirs() {
    return state::searchdirs.data();
}
const char *tempdir() {
    return state::tempdir.data();
}
char cfgopt4() {
    return state::cfgopt4;
}
char cfgopt5() {
    return state::cfgopt5;
}
int namecap() {
    return state::namecap;
}
int namecount() {
    return state::namecount;
}

}  // namespace tlk
