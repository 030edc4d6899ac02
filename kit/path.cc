// path.cc: opening a file by name, then along the search directories.

#include <cstring>

#include "kit.h"

namespace tlk {

namespace {

int failed = tnotopen;  // why the last pathopen() gave null
bool conread = false;   // "CON" was given out as a file to read
bool conwrite = false;  // and as one to write

// Whether "CON" may be given out for reading or writing. Standard input
// and a standard stream that the run writes on one regular file (kelmo
// CON CON < y >> y) would have the run read back what it writes there,
// without end, until the disk is full; so the second of the two is
// refused as in use, as a named file being written is, before anything
// is read. Standard error counts from the start, since the messages go
// there; standard output once it is given out for writing.
bool conshared(bool writing) {
    if (writing)
        return conread && tstdsame(0, 1);
    return tstdsame(0, 2) || (conwrite && tstdsame(0, 1));
}

}  // namespace

bool newonly(const char *mode, std::array<char, 8> &out) {
    size_t mlen = strlen(mode);
    if (mlen + 2 > out.size())
        return false;
    memcpy(out.data(), mode, mlen + 1);
    bool plus = strchr(mode, '+') != nullptr;
    if (mode[0] == 'r')
        return !plus;
    // Anything else is no mode, and stays one that opens nothing.
    if (mode[0] != 'w' && (mode[0] != 'a' || strspn(mode + 1, "bt+") != mlen - 1))
        return true;
    // A new file is empty: appending to it writes what writing it does.
    out[0] = 'w';
    out[mlen] = 'x';
    out[mlen + 1] = '\0';
    return true;
}

tstream *kitopen(const char *name, const char *mode, foundname *found) {
    tkitfiles(true);
    tstream *s = pathopen(name, mode, found);
    tkitfiles(false);
    return s;
}

int pathfail() {
    return failed;
}

void pathreset() {
    failed = tnotopen;
    conread = false;
    conwrite = false;
}

tstream *pathopen(const char *name, const char *mode, foundname *found) {
    failed = tnotopen;
    // The console is the kit's own: only "w" and "wb" mean its output.
    if (nocasecmp(name, "CON") == 0) {
        if (found != nullptr)
            strbcpy(*found, name);
        bool writing = strcmp(mode, "w") == 0 || strcmp(mode, "wb") == 0;
        if (conshared(writing)) {
            failed = tbeingwritten;
            return nullptr;
        }
        (writing ? conwrite : conread) = true;
        return writing ? tstdout() : tstdin();
    }
    size_t len = strlen(name);
    // Until a file opens, the found name is empty.
    if (found != nullptr)
        (*found)[0] = '\0';
    // The found name is the name as given, never a part of it: a name
    // that the buffer cannot hold whole is not opened.
    if (found != nullptr && len >= found->size())
        return nullptr;
    if (tstream *s = topen(name, mode)) {
        if (found != nullptr)
            memcpy(found->data(), name, len + 1);
        return s;
    }
    // Only a name that does not open for its own sake (nothing there, a
    // folder, no access) is looked for behind the search directories. The
    // file named is there and in use, by this run (read, or written
    // already) or by another program or run, or it may be so (it opened
    // but could not be looked at, or its open failed on the way), or its
    // folder could not be read for its letter case, or no file opens at
    // all (as many are open as the host allows): written behind a
    // search directory instead, it would leave a stray copy there that
    // later runs would find in its place, and read from there, it would
    // be another file than the one meant. A name that leads into the
    // installation, which no run writes, is refused as that: the user
    // named the suite's own folder, and a file made elsewhere in its place
    // would not be where the user looks for it.
    bool writing = mode[0] != 'r' || strchr(mode, '+') != nullptr;
    int why = topenfail();
    if (why == tbeingread || why == tinuse || why == tunknown || why == tinstalled ||
        why == ttoomany || (writing && why == tbeingwritten)) {
        failed = why;
        return nullptr;
    }
    // Behind a search directory a file is written only when it is new
    // there (newonly()). A search directory in the installation (the
    // default one, "\tolvane\") is passed by, as topen() refuses it; a
    // write with no other search directory to go to fails as a name that
    // cannot be opened.
    std::array<char, 8> there;
    if (!newonly(mode, there))
        return nullptr;
    mode = there.data();
    std::array<char, filesize> joined;
    const char *end = state::searchdirs.data() + state::searchdirs.size();
    for (const char *dir = state::searchdirs.data(); dir < end && *dir != '\0';) {
        size_t dlen = strnlen(dir, static_cast<size_t>(end - dir));
        const char *entry = dir;
        dir += dlen + 1;
        if (dlen + len >= filesize)
            continue;
        memcpy(joined.data(), entry, dlen);
        memcpy(joined.data() + dlen, name, len + 1);
        if (tstream *s = topen(joined.data(), mode)) {
            if (found != nullptr)
                memcpy(found->data(), joined.data(), dlen + len + 1);
            return s;
        }
    }
    return nullptr;
}

}  // namespace tlk
