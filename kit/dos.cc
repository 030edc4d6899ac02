// dos.cc: DOS text streams and DOS file names over the host's own calls.
//
// The kit was written for DOS, whose C library translated line ends and
// stopped at Ctrl-Z, and whose file system ignored letter case. This unit
// gives the rest of the program that world on any host: buffered streams
// of our own over the host's files, and a mapping of DOS names onto host
// paths. The raw calls are the host's (host.h).

#include "dos.h"

#include <array>
#include <cstdlib>
#include <cstring>

#include "host.h"

namespace {

constexpr int bufsize = 1 << 16;
constexpr size_t maxstreams = 16;
constexpr int pathsize = 4096;

}  // namespace

struct tstream {
    host::file fd = host::nofile;
    bool used = false;
    bool writing = false;  // else reading
    bool text = true;      // translate line ends and honour Ctrl-Z
    bool isstd = false;    // a standard stream: flushed, never closed
    bool tty = false;      // output to a terminal: written out at once
    bool err = false;      // a read or write has failed
    bool ended = false;    // no more input will come from fd
    bool carry = false;    // a CR held back until the next byte is known
    host::ident id;        // the file, for the sharing rule
    int pos = 0;           // next character to read
    int len = 0;           // translated characters in buf (reading),
                           // or bytes waiting to be written
    std::array<char, bufsize + 1> buf;
};

namespace {

std::array<tstream, maxstreams> pool;
bool stdready = false;
int lastfail = 0;  // why the last topen() failed
std::array<char, pathsize> rootdir;
bool rootset = false;
std::array<char, pathsize> argv0;

void setupstd() {
    if (stdready)
        return;
    stdready = true;
    // Before anything is opened: a dead pipe is a write error like any
    // other, and a missing standard file stays missing to the program
    // instead of becoming the first file it opens.
    host::nopipesignal();
    for (int i = 0; i < 3; i++)
        host::standin(i);
    for (size_t i = 0; i < 3; i++) {
        tstream *s = &pool[i];
        s->fd = host::stdfile(static_cast<int>(i));
        s->used = true;
        s->isstd = true;
        s->tty = i != 0 && s->fd != host::nofile && host::isconsole(s->fd);
        s->writing = i != 0;
        if (s->fd != host::nofile)
            s->id = host::identify(s->fd);
    }
}

// Parses a C-style open mode. Returns false for anything else.
bool parsemode(const char *mode, host::how *h, bool *plus, bool *text) {
    if (mode == nullptr)
        return false;
    *plus = false;
    *text = true;
    for (const char *p = mode + 1; *mode != '\0' && *p != '\0'; p++) {
        if (*p == '+')
            *plus = true;
        else if (*p == 'b')
            *text = false;
        else if (*p != 't')
            return false;
    }
    switch (mode[0]) {
    case 'r':
        *h = host::how::read;
        return true;
    case 'w':
        *h = host::how::write;
        return true;
    case 'a':
        *h = host::how::append;
        return true;
    default:
        return false;
    }
}

tstream *slot() {
    setupstd();
    for (size_t i = 3; i < maxstreams; i++)
        if (!pool[i].used)
            return &pool[i];
    return nullptr;
}

tstream *attach(tstream *s, host::file fd, bool writing, bool text) {
    s->fd = fd;
    s->used = true;
    s->writing = writing;
    s->text = text;
    s->isstd = false;
    s->err = false;
    s->ended = false;
    s->carry = false;
    s->id = host::identify(fd);
    s->pos = 0;
    s->len = 0;
    return s;
}

// True when some stream that reads (writing false) or writes (writing
// true) holds the file id. Files are known by what they are, so every
// name of one (another spelling, a link) is the same file.
bool heldby(const host::ident &id, bool writing) {
    if (!id.known)
        return false;
    for (const tstream &s : pool)
        if (s.used && s.writing == writing && s.id.known && s.id.vol == id.vol &&
            s.id.idx == id.idx)
            return true;
    return false;
}

// Refills the read buffer and translates it. Returns the characters now
// available, 0 at the end of the input.
int fill(tstream *s) {
    // Before the console is read, what was written for the user to see
    // (a prompt, the annotated lines so far) must be out.
    if (s == &pool[0]) {
        tflush(&pool[1]);
        tflush(&pool[2]);
    }
    s->pos = 0;
    s->len = 0;
    while (s->len == 0) {
        if (s->ended)
            return 0;
        int have = 0;
        if (s->carry) {
            s->buf[0] = '\r';
            s->carry = false;
            have = 1;
        }
        long n = s->fd == host::nofile
                     ? 0
                     : host::read(s->fd, s->buf.data() + have, static_cast<size_t>(bufsize - have));
        if (n < 0)
            s->err = true;
        if (n <= 0) {
            // The end of the input: a held-back CR was a lone one.
            s->ended = true;
            s->len = have;
            return s->len;
        }
        int total = have + static_cast<int>(n);
        char *b = s->buf.data();
        if (!s->text) {
            s->len = total;
            return total;
        }
        // Ctrl-Z ends the text; nothing behind it is ever delivered.
        if (const void *z = memchr(b + have, 0x1A, static_cast<size_t>(n))) {
            total = static_cast<int>(static_cast<const char *>(z) - b);
            s->ended = true;
        }
        // Drop the CR of every CR LF pair, moving whole runs at a time.
        int w = 0;
        int r = 0;
        while (r < total) {
            const void *cr = memchr(b + r, '\r', static_cast<size_t>(total - r));
            int end = cr ? static_cast<int>(static_cast<const char *>(cr) - b) : total;
            if (w != r)
                memmove(b + w, b + r, static_cast<size_t>(end - r));
            w += end - r;
            r = end;
            if (r == total)
                break;
            if (r + 1 < total && b[r + 1] == '\n')
                r++;  // the LF is copied with the next run
            else
                b[w++] = b[r++];
        }
        // A CR at the very end may still pair with the first byte of the
        // next read, so it waits for it.
        if (w > 0 && b[w - 1] == '\r' && !s->ended) {
            s->carry = true;
            w--;
        }
        s->len = w;
    }
    return s->len;
}

void put(tstream *s, const char *p, size_t n) {
    while (n > 0) {
        if (s->len == bufsize)
            tflush(s);
        size_t room = static_cast<size_t>(bufsize - s->len);
        size_t m = n < room ? n : room;
        memcpy(s->buf.data() + s->len, p, m);
        s->len += static_cast<int>(m);
        p += m;
        n -= m;
    }
}

bool sameletters(const char *a, const char *b) {
    for (;; a++, b++) {
        unsigned char x = static_cast<unsigned char>(*a);
        unsigned char y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z')
            x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z')
            y = static_cast<unsigned char>(y + 32);
        if (x != y)
            return false;
        if (x == 0)
            return true;
    }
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

// Replaces the component that begins at out[start] (ending at the end of
// out) by the one entry of its directory that matches it case-blind; of
// several, the first in byte order, so the choice does not depend on the
// directory's order.
void matchcase(char *out, size_t start) {
    std::array<char, pathsize> dir;
    match m;
    size_t clen = strlen(out + start);
    if (clen >= m.want.size())
        return;
    memcpy(m.want.data(), out + start, clen + 1);
    if (start == 0) {
        dir[0] = '.';
        dir[1] = '\0';
    } else {
        memcpy(dir.data(), out, start);
        dir[start] = '\0';
    }
    if (host::list(dir.data(), consider, &m) && m.found)
        memcpy(out + start, m.best.data(), clen + 1);
}

}  // namespace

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
    const char tail[] = "/../share/kelmo";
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

bool dosname(const char *name, char *out, size_t size) {
    if (size == 0)
        return false;
    out[0] = '\0';
    // A drive names a real drive where the host has them, and a backslash
    // behind it is then that drive's root; elsewhere the drive goes and
    // the name is read as if it had none.
    bool drive = ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
                 name[1] == ':';
    size_t len = 0;
    if (drive && host::drives) {
        if (!append(out, size, &len, name, 2))
            return false;
    }
    if (drive)
        name += 2;
    // Two backslashes in a row make no DOS path; a search directory in
    // front of a name that begins with one gives such a name.
    if (strstr(name, "\\\\") != nullptr)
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
        if (!host::exists(out) && strcmp(out + i, ".") != 0 && strcmp(out + i, "..") != 0)
            matchcase(out, i);
        out[end] = keep;
        if (last)
            break;
        i = end;
    }
    return true;
}

tstream *tstdin() {
    setupstd();
    return &pool[0];
}

tstream *tstdout() {
    setupstd();
    return &pool[1];
}

tstream *tstderr() {
    setupstd();
    return &pool[2];
}

int topenfail() {
    return lastfail;
}

tstream *topen(const char *name, const char *mode) {
    lastfail = tnotopen;
    host::how h;
    bool plus;
    bool text;
    if (!parsemode(mode, &h, &plus, &text))
        return nullptr;
    tstream *s = slot();
    if (s == nullptr)
        return nullptr;
    std::array<char, pathsize> path;
    if (!dosname(name, path.data(), path.size()) || path[0] == '\0')
        return nullptr;
    bool writing = h != host::how::read;
    // Opening the file that is being read for writing would empty it;
    // reading a file that is being written could read back what this run
    // writes, without end.
    host::ident id = host::identify(path.data());
    if (heldby(id, !writing)) {
        lastfail = writing ? tbeingread : tbeingwritten;
        return nullptr;
    }
    host::file fd = host::open(path.data(), h, plus);
    if (fd == host::nofile)
        return nullptr;
    lastfail = 0;
    return attach(s, fd, writing, text);
}

tstream *tfdopen(int fd, const char *mode) {
    host::how h;
    bool plus;
    bool text;
    if (fd < 0 || !parsemode(mode, &h, &plus, &text))
        return nullptr;
    tstream *s = slot();
    if (s == nullptr)
        return nullptr;
    host::file f = host::fromfd(fd);
    if (f == host::nofile)
        return nullptr;
    return attach(s, f, h != host::how::read, text);
}

int tflush(tstream *s) {
    if (s->writing && s->len > 0) {
        if (s->fd == host::nofile ||
            !host::write(s->fd, s->buf.data(), static_cast<size_t>(s->len)))
            s->err = true;
        s->len = 0;
    }
    return s->err ? -1 : 0;
}

int tclose(tstream *s) {
    int r = tflush(s);
    if (s->isstd)
        return r;
    if (!host::close(s->fd) && s->writing)
        r = -1;
    s->used = false;
    s->fd = host::nofile;
    return r;
}

bool terror(const tstream *s) {
    return s->err;
}

int tgetc(tstream *s) {
    if (s->pos < s->len || fill(s) > 0)
        return static_cast<unsigned char>(s->buf[static_cast<size_t>(s->pos++)]);
    return teof;
}

void tungetc(tstream *s, int c) {
    if (c != teof && s->pos > 0)
        s->pos--;
}

int tpeek(tstream *s, const char **p) {
    if (s->pos >= s->len && fill(s) == 0) {
        *p = s->buf.data();
        return 0;
    }
    *p = s->buf.data() + s->pos;
    return s->len - s->pos;
}

void tskip(tstream *s, int n) {
    s->pos += n;
}

void twrite(tstream *s, const char *p, size_t n) {
    while (n > 0) {
        const void *nl = s->text ? memchr(p, '\n', n) : nullptr;
        if (nl == nullptr) {
            put(s, p, n);
            break;
        }
        size_t k = static_cast<size_t>(static_cast<const char *>(nl) - p);
        put(s, p, k);
        put(s, "\r\n", 2);
        p += k + 1;
        n -= k + 1;
    }
    if (s->tty)
        tflush(s);
}

void tputs(tstream *s, const char *str) {
    twrite(s, str, strlen(str));
}

void tputc(tstream *s, int c) {
    char ch = static_cast<char>(c);
    twrite(s, &ch, 1);
}

void tputnum(tstream *s, long n) {
    std::array<char, 24> b;
    size_t i = b.size();
    unsigned long u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        b[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        b[--i] = '-';
    put(s, b.data() + i, b.size() - i);
}

char *troom(tstream *s, size_t n) {
    if (n + 2 > static_cast<size_t>(bufsize - s->len))
        tflush(s);
    return s->buf.data() + s->len;
}

void tendln(tstream *s, char *end) {
    if (s->text)
        *end++ = '\r';
    *end++ = '\n';
    s->len = static_cast<int>(end - s->buf.data());
    if (s->tty)
        tflush(s);
}

void texit(int status) {
    for (tstream &s : pool)
        if (s.used && s.writing)
            tflush(&s);
    std::exit(status);
}

const char *tgetenv(const char *name) {
    return host::getenv(name);
}
