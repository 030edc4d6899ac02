// config_fuzz.cc: start-up over arbitrary configuration files and
// environment values.
//
// Input: the bytes of TLPRLS.TLR, then optionally a NUL byte and more
// TOLSPEC entries, then optionally a NUL byte and the value of TOLTEMP
// (unset when the input does not reach it). TOLSPEC always begins with
// the scratch folder, where the configuration file and the kit's message
// file are, so that start-up finds both; the input's entries follow.
//
// tlkini runs as the utility runs it, with the words "kelmo" and ":". A
// section-101 header with a capacity out of range ends the process with
// the fatal message -7 while the file is being read; the harness turns
// that end into a return (harness.h), so those inputs are fuzzed too, and
// their state is checked as well.
//
// Checked: the exit, if any, has status 4; the name table's count is
// within its capacity, the capacity within its bounds, every entry's name
// and value terminated, the names distinct without regard to case and
// the priorities 0 or -128; searchdirs ends with an empty entry inside
// its 200 bytes; tempdir is terminated inside its 65 bytes.

#include <cstdlib>
#include <cstring>

#include "harness.h"

void fuzz::prepare() {
    fuzz::shipfile("TLK.ERM");
    fuzz::shipfile("kelmo.ERM");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin();
    std::vector<std::string> parts = fuzz::split(data, size, 3);
    fuzz::putfile("TLPRLS.TLR", parts[0]);
    std::string dirs = fuzz::scratch();
    if (parts.size() > 1)
        dirs += ";" + parts[1];
    setenv("TOLSPEC", dirs.c_str(), 1);
    if (parts.size() > 2)
        setenv("TOLTEMP", parts[2].c_str(), 1);
    else
        unsetenv("TOLTEMP");

    support::cmdline cmd({":"});
    char **argv = cmd.argv();
    int status = 0;
    bool ended =
        fuzz::guarded([&] { tlkini("kelmo", "1;2", 1992, 1992, cmd.argc(), argv); }, &status);
    fuzz::need(!ended || status == 4, "start-up ended with a status other than 4");

    fuzz::need(state::namecap >= 0 && state::namecap <= namecapmax,
               "the name table's capacity is out of bounds");
    fuzz::need(state::namecount >= 0 && state::namecount <= state::namecap,
               "the name table holds more than it can");
    fuzz::need(state::namecap == 0 || state::nametab != nullptr,
               "a name table with a capacity has no entries");
    for (int i = 0; i < state::namecount; i++) {
        const nameent &e = state::nametab[i];
        fuzz::need(memchr(e.name.data(), 0, e.name.size()) != nullptr, "a name is not terminated");
        fuzz::need(memchr(e.value.data(), 0, e.value.size()) != nullptr,
                   "a value is not terminated");
        fuzz::need(e.prio == 0 || e.prio == -128, "an entry has a priority of neither kind");
        for (int j = 0; j < i; j++)
            fuzz::need(nocasecmp(state::nametab[j].name.data(), e.name.data()) != 0,
                       "a name is in the table twice");
    }
    bool listend = state::searchdirs[0] == '\0';
    for (size_t i = 0; !listend && i + 1 < state::searchdirs.size(); i++)
        listend = state::searchdirs[i] == '\0' && state::searchdirs[i + 1] == '\0';
    fuzz::need(listend, "searchdirs has no empty entry to end it");
    fuzz::need(memchr(state::tempdir.data(), 0, state::tempdir.size()) != nullptr,
               "tempdir is not terminated");
    fuzz::finish(ended);
    return 0;
}
