// open.cc: opening the DOS text streams, by name or over a descriptor.
//
// The whole of what decides whether a file opens lies here: the mode, the
// DOS name's host path (dosname.cc), the host's open, and the sharing rule
// that keeps a file being read from being written and a file being
// written from being opened again, within this run (the stream table,
// streams.h) and against other runs (the host's lock). The buffers of an
// open stream are stream.cc's.

#include "streams.h"

#include <array>
#include <cstring>

#include "dos.h"
#include "host.h"

namespace tlk {

using streams::pool;

namespace {

constexpr int pathsize = 4096;

int lastfail = 0;  // why the last topen() failed

// Parses a C-style open mode, "x" after "w" included. Returns false for
// anything else.
bool parsemode(const char *mode, host::how *h, bool *plus, bool *text) {
    if (mode == nullptr)
        return false;
    *plus = false;
    *text = true;
    bool fresh = false;
    for (const char *p = mode + 1; *mode != '\0' && *p != '\0'; p++) {
        if (*p == '+')
            *plus = true;
        else if (*p == 'b')
            *text = false;
        else if (*p == 'x' && mode[0] == 'w')
            fresh = true;
        else if (*p != 't')
            return false;
    }
    switch (mode[0]) {
    case 'r':
        *h = host::how::read;
        return true;
    case 'w':
        *h = fresh ? host::how::fresh : host::how::write;
        return true;
    case 'a':
        *h = host::how::append;
        return true;
    default:
        return false;
    }
}

// The streams that read, or the ones that write.
enum class use { reading, writing };

// True when some stream of that use holds the file id, open as fd (or
// nofile). Files are known by what they are, so every name of one
// (another spelling, a link) is the same file; one that could not be told
// counts as held by every stream on a file, since it may be any of them.
bool heldby(const host::ident &id, host::file fd, use u) {
    if (!id.known && !id.unsure)
        return false;
    bool writing = u == use::writing;
    // A stream open for update writes its file, whichever way it goes now.
    for (size_t i = 0; i < streams::high; i++) {
        const tstream &s = pool[i];
        if (s.used && (s.writing || s.update) == writing && host::same(s.id, s.fd, id, fd))
            return true;
    }
    return false;
}

// Why a file at path that the host refused as held by another program is
// refused: tbeingread or tbeingwritten when it is one of this run's own
// (so that a file being written, named for reading, is looked for behind
// the search directories as on a host that holds files later), tinuse
// when it is another program's.
int heldhere(const char *path, bool writing) {
    host::ident id = host::identify(path);
    if (writing && heldby(id, host::nofile, use::reading))
        return tbeingread;
    if (heldby(id, host::nofile, use::writing))
        return tbeingwritten;
    return tinuse;
}

// Whether an open that can write the file at the host path path may go
// on. The installation (the folder that the DOS root names, and all below
// it) holds the suite's own files, which every run of every user reads:
// no run writes there, whatever name leads in, so the real folder of the
// file is compared, not the name. Gives 0 when the open may go on,
// tinstalled when the file lies in the installation, and tinuse when
// where it lies could not be learnt.
int intoinstallation(const char *path) {
    const char *root = dosroot();
    if (root[0] == '\0')
        return 0;
    switch (host::within(path, root)) {
    case host::lies::outside:
        return 0;
    case host::lies::inside:
        return tinstalled;
    default:
        return tinuse;
    }
}

// What hold() gives for a file whose name no longer shows it.
constexpr int unnamed = -1;

// Applies the sharing rule to the file just opened as fd by path: 0 when
// it is held, else why it is refused, with *busy set when another
// program holds it; unnamed when the name was given to another file, or
// removed, between the open and the hold.
int hold(host::file fd, const char *path, host::how h, host::ways ways, host::whose owner,
         const host::ident &id, bool *busy) {
    // "+" writes the file too, also after "r".
    bool writing = h != host::how::read || ways == host::ways::both;
    *busy = false;
    if (writing && heldby(id, fd, use::reading))
        return tbeingread;
    if (heldby(id, fd, use::writing))
        return tbeingwritten;
    host::fail locked = host::lock(fd, h, ways, owner);
    if (locked != host::fail::none) {
        *busy = locked == host::fail::busy;
        return tinuse;
    }
    // Held now, so no other run of the kit moves it from here on.
    if (writing && h != host::how::append && !host::named(fd, path))
        return unnamed;
    if (h == host::how::write && !host::empty(fd))
        return tinuse;
    return 0;
}

bool kitfiles = false;  // the opens are the kit's own (tkitfiles())

// A stream for topen(), with its buffer; null, with the reason in
// lastfail, when there is none.
tstream *newslot() {
    tstream *s = streams::slot(kitfiles);
    if (s == nullptr)
        lastfail = ttoomany;
    else if (!streams::buffer(s))
        lastfail = tinuse;
    else
        return s;
    return nullptr;
}

tstream *openname(const char *name, const char *mode);

}  // namespace

void tkitfiles(bool on) {
    kitfiles = on;
}

int topenfail() {
    return lastfail;
}

// The kit's own file that finds no file left to open takes one of the
// host's reserve, for the look at its folder and its open, and the
// reserve is taken back as far as a file is left for it.
tstream *topen(const char *name, const char *mode) {
    tstream *s = openname(name, mode);
    if (s != nullptr || !kitfiles || lastfail != ttoomany || !host::usespare())
        return s;
    s = openname(name, mode);
    host::keepspare();
    return s;
}

namespace {

tstream *openname(const char *name, const char *mode) {
    lastfail = tnotopen;
    host::how h;
    bool plus;
    bool text;
    if (!parsemode(mode, &h, &plus, &text))
        return nullptr;
    tstream *s = newslot();
    if (s == nullptr)
        return nullptr;
    lastfail = tnotopen;
    std::array<char, pathsize> path;
    if (!dosname(name, path.data(), path.size()) || path[0] == '\0') {
        if (dostoomany())
            lastfail = ttoomany;
        else if (dosunknown())
            lastfail = tunknown;
        return nullptr;
    }
    // "+" writes the file too, also after "r".
    bool writing = h != host::how::read || plus;
    if (writing) {
        if (int why = intoinstallation(path.data()); why != 0) {
            lastfail = why;
            return nullptr;
        }
    }
    const char *root = dosroot();
    size_t rlen = strlen(root);
    host::whose owner = rlen > 0 && strncmp(path.data(), root, rlen) == 0
                            ? host::whose::installation
                            : host::whose::user;
    // A file opened for writing is not emptied by the open: which file it
    // is is asked of the open file, and only then is it emptied. Asked of
    // the name before the open, a link switched in between would let a
    // file being read be emptied. Writing a file being read would destroy
    // what is still to be read; writing again a file being written would
    // put one stream's bytes over the other's; reading a file being
    // written could read back what this run writes, without end. The rule
    // is checked against this run's streams first, then against other
    // runs (host::lock()). A file that the open has just created and that
    // is refused all the same (it could not be looked at, held or
    // emptied) is removed again, so a refusal never leaves a new file
    // behind; but not one that another run holds: two runs that create
    // one file at once both open it, and the one that holds it first
    // writes it. A file written is held by its name: one that another
    // program removed or replaced between the open and the hold (a run
    // that made it and was refused) is opened again, as what is written
    // to a file without a name would be lost.
    host::ways ways = plus ? host::ways::both : host::ways::one;
    host::opened o;
    host::ident id;
    int refused = 0;
    bool busy = false;
    for (int tries = 0;; tries++) {
        o = host::open(path.data(), h, ways, owner);
        if (o.f == host::nofile) {
            // A host that holds files at the open refuses this run's own
            // streams' files there too: the reason is then this run's.
            if (o.why == host::fail::busy)
                lastfail = heldhere(path.data(), writing);
            else if (o.why == host::fail::unsure)
                lastfail = tinuse;
            else if (o.why == host::fail::many)
                lastfail = ttoomany;
            return nullptr;
        }
        // The open may have made a file that dosname() found missing before.
        if (writing)
            dosnamechanged();
        id = host::identify(o.f);
        refused = hold(o.f, path.data(), h, ways, owner, id, &busy);
        if (refused != unnamed)
            break;
        host::close(o.f);
        if (tries == 2) {
            lastfail = tinuse;
            return nullptr;
        }
    }
    host::file fd = o.f;
    if (refused != 0) {
        if (o.made && !busy)
            host::unmake(fd, path.data());
        else
            host::close(fd);
        lastfail = refused;
        return nullptr;
    }
    lastfail = 0;
    streams::attach(s, fd, h != host::how::read, text, id, plus);
    s->whole = h == host::how::write || h == host::how::fresh;
    if (!writing) {
        s->byname = true;
        s->atopen = host::inspect(fd);
    }
    return s;
}

}  // namespace

tstream *tfdopen(int fd, const char *mode) {
    host::how h;
    bool plus;
    bool text;
    if (fd < 0 || !parsemode(mode, &h, &plus, &text))
        return nullptr;
    tstream *s = streams::slot(false);
    if (s == nullptr || !streams::buffer(s))
        return nullptr;
    host::file f = host::fromfd(fd);
    if (f == host::nofile)
        return nullptr;
    return streams::attach(s, f, h != host::how::read, text, host::identify(f), plus);
}

}  // namespace tlk
