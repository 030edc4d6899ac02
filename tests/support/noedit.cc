// noedit.cc: a library that the terminal tests put before libedit
// (LD_PRELOAD), so that the line editor fails to start as it does for
// want of memory, and the tests see what the program does then.
// KELMO_NOEDIT names the call that fails:
//   el_init       sets the terminal up as it always does, then gives null,
//                 as a failure late in it would: the terminal's modes are
//                 then libedit's own, not the ones the program found
//   history_init  gives null
// Every other call, and these without KELMO_NOEDIT, go to libedit.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <histedit.h>

namespace {

bool fails(const char *call) {
    const char *what = getenv("KELMO_NOEDIT");
    return what != nullptr && strcmp(what, call) == 0;
}

template <typename fn>
fn real(const char *name) {
    return reinterpret_cast<fn>(dlsym(RTLD_NEXT, name));
}

// The editor that a failing el_init() made is kept, not lost.
EditLine *kept = nullptr;

}  // namespace

extern "C" EditLine *el_init(const char *prog, FILE *in, FILE *out, FILE *err) {
    using fn = EditLine *(*)(const char *, FILE *, FILE *, FILE *);
    EditLine *e = real<fn>("el_init")(prog, in, out, err);
    if (!fails("el_init"))
        return e;
    kept = e;
    return nullptr;
}

extern "C" History *history_init() {
    if (fails("history_init"))
        return nullptr;
    using fn = History *(*)();
    return real<fn>("history_init")();
}
