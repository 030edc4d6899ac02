// state.cc: every item of kit state, defined once, and the reset that
// gives each its value from before start-up. Start-up calls the reset
// first, so the values below are the ones a run begins with.

#include <cstdlib>
#include <cstring>

#include "kit.h"

namespace tlk {

std::array<char, progsize> progname;
int16_t argmode;
char **argvec;
int16_t argcount;
int16_t argnext;
tstream *respfile;
tstream *conin;
tstream *msgstream;
int16_t worstsev;
bool msgready;
int16_t labellevel;
std::array<char, dirssize> searchdirs;
std::array<char, namesize> tempdir;
char cfgopt4;
char cfgopt5;
nameent *nametab;
int16_t namecap;
int16_t namecount;

void kitreset() {
    dosnamechanged();  // a new run has looked in no folder yet
    msgclose();
    msginit();
    if (respfile != nullptr)
        tclose(respfile);
    progname[0] = '\0';
    argmode = modestartup;
    argvec = nullptr;
    argcount = 0;
    argnext = 0;
    respfile = nullptr;
    conin = nullptr;
    // A log is closed; standard output (where --help writes) stays open.
    if (msgstream != nullptr && msgstream != tstderr() && msgstream != tstdout())
        tclose(msgstream);
    msgstream = tstderr();
    worstsev = 0;
    msgready = false;
    labellevel = 0;
    searchdirs.fill('\0');
    memcpy(searchdirs.data(), "\\tolvane\\", sizeof "\\tolvane\\");
    tempdir[0] = '\0';
    cfgopt4 = 'y';
    cfgopt5 = 'n';
    std::free(nametab);
    nametab = nullptr;
    namecap = 0;
    namecount = 0;
}

}  // namespace tlk
