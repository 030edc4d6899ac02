// dosname.cc: DOS file names on the host. A DOS name is mapped onto a
// host path: a backslash separates folders, a leading backslash is the
// installation's root, and on a host whose file system minds letter case
// each component that is not there as written is matched case-blind.

#include <array>
#include <cstring>

#include "dos.h"
#include "host.h"

namespace tlk {

namespace {

constexpr int pathsize = 4096;

std::array<char, pathsize> rootdir;
bool rootset = false;
std::array<char, pathsize> argv0;

// Whether name begins with a drive prefix: a letter and a colon.
bool hasdrive(const char *name) {
    bool letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
    return letter && name[1] == ':';
}

// Whether a and b are the same name but for the case of ASCII letters.
bool sameletters(const char *a, const char *b) {
    for (;; a++, b++) {
        if (asciilower(*a) != asciilower(*b))
            return false;
        if (*a == '\0')
            return true;
    }
}

// Components that matched no entry of their folder, case-blind. A run
// that reports many messages looks for its message files in the current
// folder at every report; reading the folder each time made two million
// reports take a minute, and longer in a folder of many files. So a miss
// is remembered with its folder's stamp, and holds while the folder
// stands as it stood then: another program that makes the file in other
// letter case meanwhile changes the folder, and the next look reads it
// again. A folder that changed too lately to tell a later change by its
// times is not remembered. A file that this run creates forgets every
// miss (dosnamechanged()); the table is small and the oldest entry makes
// room for a new one.
struct miss {
    std::array<char, 1024> dir;  // the folder as looked in, "." for the current one
    std::array<char, 256> name;  // the component as it was asked for
    host::stamp at;              // the folder as it stood at the look
};
constexpr size_t missmax = 16;
std::array<miss, missmax> misses;
size_t missused = 0;  // entries in use
size_t missnext = 0;  // the entry that the next miss takes

bool samestamp(const host::stamp &a, const host::stamp &b) {
    return a.vol == b.vol && a.idx == b.idx && a.mtime == b.mtime && a.ctime == b.ctime;
}

bool missed(const char *dir, const char *name) {
    for (size_t i = 0; i < missused; i++) {
        if (strcmp(misses[i].dir.data(), dir) != 0 || !sameletters(misses[i].name.data(), name))
            continue;
        host::stamp now;
        if (host::folderstamp(dir, &now) && samestamp(now, misses[i].at))
            return true;
        // The folder has changed: this miss, and any other of it, is
        // looked for again, and the entry is left to be taken.
        misses[i].dir[0] = '\0';
        return false;
    }
    return false;
}

void remember(const char *dir, const char *name, const host::stamp &at) {
    size_t dn = strlen(dir);
    size_t nn = strlen(name);
    miss &m = misses[missnext];
    if (dn >= m.dir.size() || nn >= m.name.size())
        return;
    memcpy(m.dir.data(), dir, dn + 1);
    memcpy(m.name.data(), name, nn + 1);
    m.at = at;
    missnext = (missnext + 1) % missmax;
    if (missused < missmax)
        missused++;
}

// Appends n bytes of src to out at *len, bounded by size. False on overflow.
bool append(char *out, size_t size, size_t *len, const char *src, size_t n) {
    if (*len + n + 1 > size)
        return false;
    memcpy(out + *len, src, n);
    *len += n;
    out[*len] = '\0';
    return true;
}

// The search of matchcase(): the component wanted, and the best entry of
// its folder so far.
struct match {
    std::array<char, 256> want;
    std::array<char, 256> best;
    bool found = false;
};

void consider(const char *name, void *ctx) {
    match *m = static_cast<match *>(ctx);
    if (!sameletters(name, m->want.data()))
        return;
    if (!m->found || strcmp(name, m->best.data()) < 0) {
        size_t n = strlen(name);
        if (n >= m->best.size())
            return;
        memcpy(m->best.data(), name, n + 1);
        m->found = true;
    }
}

bool lookfailed = false;  // why the last dosname() gave false
bool lookmany = false;    // and that for want of files

// What matchcase() made of a component.
enum class matched { same, replaced, unknown };

// Replaces the component that begins at out[start] (ending at the end of
// out) by the one entry of its directory that matches it case-blind; of
// several, the first in byte order, so the choice does not depend on the
// directory's order. Gives replaced when it replaced the component, same
// when it is kept, and unknown when the directory could not be read, so
// that whether there is a match is not known.
matched matchcase(char *out, size_t start) {
    std::array<char, pathsize> dir;
    match m;
    size_t clen = strlen(out + start);
    if (clen >= m.want.size())
        return matched::same;
    memcpy(m.want.data(), out + start, clen + 1);
    if (start == 0) {
        dir[0] = '.';
        dir[1] = '\0';
    } else {
        memcpy(dir.data(), out, start);
        dir[start] = '\0';
    }
    if (missed(dir.data(), m.want.data()))
        return matched::same;
    // The stamp is taken before the folder is read, so that a change made
    // while it is read shows at the next look.
    host::stamp at;
    bool stamped = host::folderstamp(dir.data(), &at) && !at.recent;
    // A folder that could not be read is not remembered: that may pass.
    if (!host::list(dir.data(), consider, &m, &lookmany))
        return matched::unknown;
    if (!m.found) {
        if (stamped)
            remember(dir.data(), m.want.data(), at);
        return matched::same;
    }
    memcpy(out + start, m.best.data(), clen + 1);
    return matched::replaced;
}

}  // namespace

void dosnamechanged() {
    missused = 0;
    missnext = 0;
}

void dosroot(const char *dir) {
    size_t n = strlen(dir);
    if (n >= rootdir.size())
        n = rootdir.size() - 1;
    memcpy(rootdir.data(), dir, n);
    rootdir[n] = '\0';
    rootset = true;
}

const char *dosroot() {
    if (rootset)
        return rootdir.data();
    rootset = true;
    std::array<char, pathsize> exe;
    rootdir[0] = '\0';
    if (!host::ownpath(argv0[0] != '\0' ? argv0.data() : nullptr, exe.data(), exe.size()))
        return rootdir.data();
    char *slash = strrchr(exe.data(), host::sep);
    if (slash == nullptr)
        return rootdir.data();
    *slash = '\0';
    const char tail[] = "/../share/tlk";
    size_t len = 0;
    if (!append(rootdir.data(), rootdir.size(), &len, exe.data(), strlen(exe.data())) ||
        !append(rootdir.data(), rootdir.size(), &len, tail, sizeof tail - 1)) {
        rootdir[0] = '\0';
        return rootdir.data();
    }
    for (size_t i = len - (sizeof tail - 1); i < len; i++)
        if (rootdir[i] == '/')
            rootdir[i] = host::sep;
    return rootdir.data();
}

void dosself(const char *name) {
    if (name == nullptr)
        name = "";
    size_t n = strlen(name);
    if (n >= argv0.size())
        n = argv0.size() - 1;
    memcpy(argv0.data(), name, n);
    argv0[n] = '\0';
}

bool doscolons(const char *name) {
    bool drive = hasdrive(name);
    return strchr(drive ? name + 2 : name, ':') == nullptr;
}

bool dosunknown() {
    return lookfailed;
}

bool dostoomany() {
    return lookfailed && lookmany;
}

bool dosname(const char *name, char *out, size_t size) {
    lookfailed = false;
    lookmany = false;
    if (size == 0)
        return false;
    out[0] = '\0';
    // Where a colon means more than a drive it is kept to that: a search
    // directory joined to a name that has a drive puts the drive's colon
    // behind the directory, and names no file either.
    if (host::drives && !doscolons(name))
        return false;
    // A drive names a real drive where the host has them, and a backslash
    // behind it is then that drive's root; elsewhere the drive goes and
    // the name is read as if it had none.
    bool drive = hasdrive(name);
    size_t len = 0;
    if (drive && host::drives) {
        if (!append(out, size, &len, name, 2))
            return false;
    }
    if (drive)
        name += 2;
    // Two backslashes in a row make no DOS path; a search directory in
    // front of a name that begins with one gives such a name. Where the
    // host takes "/" as a separator too (Windows), two separators of
    // either kind in a row would name a share or a device ("//host/x",
    // "/\.\COM1"), which a response file or a configuration file in
    // the current folder could then make the program open: no such name
    // is a file.
    if (strstr(name, "\\\\") != nullptr)
        return false;
    if (host::sep == '\\')
        for (const char *p = name; *p != '\0'; p++)
            if ((p[0] == '\\' || p[0] == '/') && (p[1] == '\\' || p[1] == '/'))
                return false;
    if (name[0] == '\\' && !(drive && host::drives)) {
        const char *root = dosroot();
        if (!append(out, size, &len, root, strlen(root)))
            return false;
    }
    size_t base = len;
    if (!append(out, size, &len, name, strlen(name)))
        return false;
    if (host::sep != '\\')
        for (size_t i = base; i < len; i++)
            if (out[i] == '\\')
                out[i] = host::sep;
    if (len == 0 || host::caseblind || host::exists(out))
        return true;
    // Not there as written: find each component case-blind, from the
    // first one that the root (which is ours, not the user's) does not
    // contain.
    size_t i = base;
    // Whether a component has been replaced by its case-blind match; until
    // one has, out is the path that does not exist, so its last component
    // needs no look of its own.
    bool changed = false;
    while (i < len) {
        while (i < len && out[i] == '/')
            i++;
        if (i == len)
            break;
        size_t end = i;
        while (end < len && out[end] != '/')
            end++;
        char keep = out[end];
        out[end] = '\0';
        bool last = end == len;
        if ((last && !changed) || !host::exists(out)) {
            if (strcmp(out + i, ".") != 0 && strcmp(out + i, "..") != 0) {
                matched got = matchcase(out, i);
                // Without a look at the folder, the name as written could
                // be a second file beside the one meant: no path results.
                if (got == matched::unknown) {
                    out[0] = '\0';
                    lookfailed = true;
                    return false;
                }
                changed = got == matched::replaced || changed;
            }
        }
        out[end] = keep;
        if (last)
            break;
        i = end;
    }
    return true;
}

}  // namespace tlk
