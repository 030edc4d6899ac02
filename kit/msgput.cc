// msgput.cc: reporting messages and ending the program.

#include <cstring>

#include "kit.h"

namespace tlk {

namespace {

constexpr size_t lastcol = 77;  // an argument past this column goes below

char prefix(int sev) {
    if (sev <= sevprompt)
        return '-';
    if (sev <= sevnote)
        return '*';
    if (sev <= sevwarning)
        return '?';
    return fatal(sev) ? '!' : '#';
}

}  // namespace

namespace {

// Writes one report on o, as msgput() lays it out.
void report(tstream *o, const char *owner, int number, int sev, const char *arg) {
    tputc(o, prefix(sev));
    tputc(o, ' ');
    // The column is a fixed-step estimate for the prefix and the label;
    // only text lines add their real length.
    size_t col = 1;
    if (sev > sevprompt && state::labellevel > 0) {
        tputs(o, number < 0 ? "tlk" : state::progname.data());
        col += 8;
        if (state::labellevel > 1) {
            tputc(o, '/');
            tputs(o, owner);
            col += 7;
        }
        tputs(o, ": ");
    }
    bool found = false;
    if (state::msgready && number >= msglowest && number <= INT16_MAX) {
        msgfind(owner, static_cast<int16_t>(number));
        if (msgcur != msgnone) {
            found = true;
            for (bool first = true; msgline(nullptr, linesize); first = false) {
                if (!first) {
                    tputc(o, '\n');
                    col = 0;
                }
                tputs(o, msgtext.data());
                col += strlen(msgtext.data());
            }
        }
    }
    if (!found) {
        tputs(o, owner);
        tputs(o, " message #");
        tputnum(o, number);
        tputc(o, '\n');
        col = 0;
    }
    // Any argument, an empty one too, brings its separator: a blank, or a
    // line end when it would pass the last column. Only null is none.
    if (arg != nullptr) {
        tputc(o, col + strlen(arg) > lastcol ? '\n' : ' ');
        tputs(o, arg);
    }
    if (sev == sevprompt)
        tputs(o, "?:");
    tputc(o, '\n');
}

}  // namespace

void msgput(const char *owner, int number, int sev, const char *arg) {
    tstream *o = state::msgstream != nullptr ? state::msgstream : tstderr();
    if (sev > state::worstsev)
        state::worstsev = sev;
    report(o, owner, number, sev, arg);
    // A report that the log could not take is the first on standard error.
    if (msglost()) {
        o = state::msgstream;
        report(o, owner, number, sev, arg);
    }
    tflush(o);
    if (fatal(sev))
        fatalexit();
}

bool msglost() {
    tstream *o = state::msgstream;
    if (o == nullptr || o == tstderr() || o == tstdout() || tflush(o) == 0)
        return false;
    state::msgstream = tstderr();
    tclose(o);
    return true;
}

bool fatal(int sev) {
    return sev >= sevfatal || (sev >= sevserious && state::argmode != modeconsole);
}

int sevstatus(int sev) {
    if (sev < sevwarning)
        return 0;
    if (sev < sevserious)
        return 1;
    if (sev < sevfatal)
        return 2;
    return 4;
}

namespace {

// Ends the run with status. Standard output is closed first, so that a
// failure that shows only at its close (a file system that writes late)
// is reported, on standard error when the messages went there, and ends
// the run with status 4 as any write error does.
[[noreturn]] void endrun(int status) {
    if (tendout() != 0) {
        if (state::msgstream == tstdout())
            state::msgstream = tstderr();
        msgfatal("sevexit", -1, "CON");
    }
    texit(status);
}

}  // namespace

void sevexit() {
    endrun(sevstatus(state::worstsev));
}

void fatalexit() {
    endrun(4);
}

void msgfatal(const char *owner, int number, const char *arg) {
    msgput(owner, number, sevfatal, arg);
    // msgput() has ended the program already; this says so to the
    // compiler.
    fatalexit();
}

}  // namespace tlk
