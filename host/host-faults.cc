// host-faults.cc: the POSIX host calls with faults on demand, for the
// fault build (KELMO_FAULTS) only. Every call that can fail counts; the
// one numbered KELMO_FAULT_AT fails as the host could make it fail, so a
// loop over that number shows what each failure does to a whole run.
//
// The environment of the run says what fails:
//   KELMO_FAULT_AT=N      the Nth counted call fails (none when unset or 0)
//   KELMO_FAULT_CALLS=k,k the kinds that count: open, look (the first
//                         look at a file just opened), lock, read, write,
//                         close, empty, identify, inspect (a look at a file
//                         in use: at the end of its reading, at its close),
//                         list, exists, within, ownpath, getenv, spawn,
//                         launch (all when unset)
//   KELMO_FAULT_STICKY=1  every counted call from the Nth on fails, not
//                         the Nth alone
//   KELMO_FAULT_ALWAYS=k,k the kinds that fail at every call, uncounted
//                         (spawn, launch: a host that gives no thread)
//   KELMO_FAULT_ERRNO=E   the error that a failing open, look or lock
//                         gives, by its name: EIO (when unset), ENOMEM,
//                         EMFILE, ENFILE, ENOLCK, EACCES, EAGAIN, ENOENT,
//                         EINVAL, EOPNOTSUPP, ENOSYS, ENOSPC; the host's
//                         own tables make of it why the call failed
//   KELMO_FAULT_PAUSE=path the counted call KELMO_FAULT_AT does not fail
//                         but waits: it makes the file path, which holds
//                         its note line (below), and goes on once that
//                         file is gone. So a test holds a run at one call
//                         (between the open and the lock of a file, say)
//                         while another run goes on, and knows it is held
//   KELMO_FAULT_ALLOC=N   the Nth calloc() of the program returns null
//   KELMO_FAULT_NOTE=path where a line is appended as the fault happens:
//                         the call's number, its kind and what it was
//                         about, and "(writer thread)" when the writer
//                         thread made the call, so that a run that never
//                         got there can be told from one that did
//
// The writer thread makes its calls while the program makes its own, so
// the counts are atomic; everything else is set before the thread starts
// or belongs to one file, which only one thread uses at a time.

#include "host.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

// The real calls, unchanged, in host::real: there the names of host.h
// still mean the types of host.h, so the calls below pass them on as
// they are. The headers above are in already, out of the rename's reach.
// The real open() and lock() make their system calls through the ones
// below, which fail on demand with the error asked for: so what the host
// makes of an error is what a fault meets, as it is with a real one. The
// real open() looks at the file it opened through lookat(), which counts
// as a call of its own.
namespace tlk {
namespace {
int openfile(const char *path, int flags, mode_t perms);
int lockfile(int fd, int cmd, struct flock *l);
int lookat(const char *path, int fd, struct stat *st);
}  // namespace
}  // namespace tlk
#define KELMO_OPEN(path, flags, perms) tlk::openfile(path, flags, perms)
#define KELMO_LOCK(fd, cmd, l) tlk::lockfile(fd, cmd, l)
#define KELMO_LOOK(path, fd, st) tlk::lookat(path, fd, st)
#define host host::real
#include "host-posix.cc"
#undef host

namespace tlk {

namespace {

enum kind {
    kopen,
    klook,
    klock,
    kread,
    kwrite,
    kclose,
    kempty,
    kidentify,
    kinspect,
    klist,
    kexists,
    kwithin,
    kownpath,
    kgetenv,
    kspawn,
    klaunch,
    kinds
};
constexpr std::array<const char *, kinds> kindname = {
    "open",    "look", "lock",   "read",   "write",   "close",  "empty", "identify",
    "inspect", "list", "exists", "within", "ownpath", "getenv", "spawn", "launch"};

bool ready = false;
long failat = 0;             // the counted call that fails; 0 for none
bool sticky = false;         // and every one after it
unsigned counted = 0;        // a bit for each kind that counts
unsigned always = 0;         // a bit for each kind that always fails
std::atomic<long> calls{0};  // counted calls so far
int error = EIO;             // the errno of a failing open, look or lock
long allocat = 0;            // the calloc() that fails; 0 for none
std::atomic<long> allocs{0};
const char *notepath = nullptr;
const char *pausepath = nullptr;  // where a paused call says so
pthread_t first;                  // the thread that the program began with

// What each open file was opened as, for the note of a fault in a call
// that is given only the file.
constexpr int maxfd = 64;
constexpr size_t whatsize = 256;
std::array<std::array<char, whatsize>, maxfd> opened;

void remember(host::file f, const char *what) {
    if (f < 0 || f >= maxfd)
        return;
    auto &w = opened[static_cast<size_t>(f)];
    size_t n = strnlen(what, whatsize - 1);
    memcpy(w.data(), what, n);
    w[n] = '\0';
}

void setup();

const char *whatis(host::file f) {
    setup();
    if (f < 0 || f >= maxfd || opened[static_cast<size_t>(f)][0] == '\0')
        return "?";
    return opened[static_cast<size_t>(f)].data();
}

// The kinds named in a list "k,k": a bit for each.
unsigned kindsin(const char *list) {
    unsigned bits = 0;
    for (size_t k = 0; k < kinds; k++) {
        size_t n = strlen(kindname[k]);
        for (const char *p = strstr(list, kindname[k]); p != nullptr;
             p = strstr(p + 1, kindname[k]))
            if ((p == list || p[-1] == ',') && (p[n] == '\0' || p[n] == ','))
                bits |= 1u << k;
    }
    return bits;
}

// The errors that KELMO_FAULT_ERRNO may name.
struct errname {
    const char *name;
    int e;
};
constexpr std::array<errname, 12> errnames = {{{"EIO", EIO},
                                               {"ENOMEM", ENOMEM},
                                               {"EMFILE", EMFILE},
                                               {"ENFILE", ENFILE},
                                               {"ENOLCK", ENOLCK},
                                               {"EACCES", EACCES},
                                               {"EAGAIN", EAGAIN},
                                               {"ENOENT", ENOENT},
                                               {"EINVAL", EINVAL},
                                               {"EOPNOTSUPP", EOPNOTSUPP},
                                               {"ENOSYS", ENOSYS},
                                               {"ENOSPC", ENOSPC}}};

// The error named name; EIO for none or one not known.
int errorof(const char *name) {
    if (name != nullptr)
        for (const errname &n : errnames)
            if (strcmp(n.name, name) == 0)
                return n.e;
    return EIO;
}

long number(const char *name) {
    const char *v = ::getenv(name);
    return v != nullptr ? strtol(v, nullptr, 10) : 0;
}

void setup() {
    if (ready)
        return;
    ready = true;
    failat = number("KELMO_FAULT_AT");
    sticky = number("KELMO_FAULT_STICKY") != 0;
    allocat = number("KELMO_FAULT_ALLOC");
    error = errorof(::getenv("KELMO_FAULT_ERRNO"));
    notepath = ::getenv("KELMO_FAULT_NOTE");
    pausepath = ::getenv("KELMO_FAULT_PAUSE");
    first = pthread_self();
    const char *which = ::getenv("KELMO_FAULT_CALLS");
    counted = which == nullptr ? ~0u : kindsin(which);
    const char *fixed = ::getenv("KELMO_FAULT_ALWAYS");
    always = fixed == nullptr ? 0u : kindsin(fixed);
    counted &= ~always;
    remember(0, "standard input");
    remember(1, "standard output");
    remember(2, "standard error");
}

// Appends "number kind what" to the note file at path, with calls that
// no fault reaches, and " (writer thread)" for a call of another thread
// than the first.
void note(long n, const char *kindtext, const char *what, const char *path = notepath) {
    if (path == nullptr)
        return;
    const char *other = pthread_equal(pthread_self(), first) == 0 ? " (writer thread)" : "";
    size_t olen = strlen(other);
    std::array<char, 96 + whatsize> line;
    int len = snprintf(line.data(), line.size(), "%ld %s ", n, kindtext);
    if (len < 0)
        return;
    size_t used = static_cast<size_t>(len) < line.size() ? static_cast<size_t>(len) : 0;
    size_t w = strnlen(what, line.size() - used - olen - 1);
    memcpy(line.data() + used, what, w);
    used += w;
    memcpy(line.data() + used, other, olen);
    used += olen;
    line[used++] = '\n';
    // The system's own calls: the real open() counts its look at the file,
    // which would fail the note in a sticky run and stand for the open
    // being noted.
    int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    host::real::write(fd, line.data(), used);
    ::close(fd);
}

// Holds the call numbered n until the file pausepath, made here with the
// call's note line, is gone. The line is written under another name
// first, so that the file is whole once it is there.
void pause(long n, const char *kindtext, const char *what) {
    std::array<char, PATH_MAX> part;
    int len = snprintf(part.data(), part.size(), "%s.part", pausepath);
    if (len < 0 || static_cast<size_t>(len) >= part.size())
        return;
    unlink(part.data());
    note(n, kindtext, what, part.data());
    if (rename(part.data(), pausepath) != 0)
        return;
    struct stat st;
    while (lstat(pausepath, &st) == 0) {
        struct timespec tick {
            0, 10 * 1000 * 1000
        };
        nanosleep(&tick, nullptr);
    }
}

// Counts a call of kind k about what; true when it is to fail.
bool fails(kind k, const char *what) {
    setup();
    if ((always & (1u << k)) != 0)
        return true;
    if ((counted & (1u << k)) == 0 || failat <= 0)
        return false;
    long n = ++calls;
    if (n == failat && pausepath != nullptr) {
        pause(n, kindname[k], what);
        return false;
    }
    if (n == failat)
        note(n, kindname[k], what);
    return n == failat || (sticky && n > failat);
}

int openfile(const char *path, int flags, mode_t perms) {
    if (fails(kopen, path)) {
        errno = error;
        return -1;
    }
    return ::open(path, flags, perms);
}

int lockfile(int fd, int cmd, struct flock *l) {
    if (fails(klock, whatis(fd))) {
        errno = error;
        return -1;
    }
    return fcntl(fd, cmd, l);
}

int lookat(const char *path, int fd, struct stat *st) {
    if (fails(klook, path)) {
        errno = error;
        return -1;
    }
    return fstat(fd, st);
}

}  // namespace

// The allocations of the program's own code (the link wraps calloc for
// them alone; libraries keep the real one).
extern "C" void *__real_calloc(size_t n, size_t size);
extern "C" void *__wrap_calloc(size_t n, size_t size) {
    setup();
    long k = ++allocs;
    if (allocat > 0 && k == allocat) {
        note(k, "calloc", "");
        return nullptr;
    }
    return __real_calloc(n, size);
}

namespace host {

const bool drives = real::drives;
const bool caseblind = real::caseblind;
const char sep = real::sep;

file stdfile(int n) {
    return real::stdfile(n);
}

file fromfd(int fd) {
    file f = real::fromfd(fd);
    remember(f, "a descriptor");
    return f;
}

opened open(const char *path, how h, ways w, whose owner) {
    opened o = real::open(path, h, w, owner);
    if (o.f != nofile)
        remember(o.f, path);
    return o;
}

long read(file f, char *p, size_t n) {
    if (fails(kread, whatis(f)))
        return -1;
    return real::read(f, p, n);
}

bool write(file f, const char *p, size_t n) {
    if (fails(kwrite, whatis(f)))
        return false;
    return real::write(f, p, n);
}

// A close that fails has closed the file all the same, as POSIX leaves it.
bool close(file f) {
    bool failed = fails(kclose, whatis(f));
    remember(f, "");
    return real::close(f) && !failed;
}

void words(int *argc, char ***argv) {
    real::words(argc, argv);
}

bool bulk(file f) {
    return real::bulk(f);
}

// A thread that cannot be started leaves the writing to the caller.
bool spawn(void (*run)(void *), void *arg, void (*gone)()) {
    if (fails(kspawn, "a writer thread"))
        return false;
    return real::spawn(run, arg, gone);
}

int processors() {
    return real::processors();
}

// A worker that cannot be started leaves its work to the caller.
bool launch(void (*run)(void *), void *arg, thread *t) {
    if (fails(klaunch, "a worker thread"))
        return false;
    return real::launch(run, arg, t);
}

void join(thread *t) {
    real::join(t);
}

void await(const std::atomic<uint32_t> &w, uint32_t old) {
    real::await(w, old);
}

void wake(std::atomic<uint32_t> &w) {
    real::wake(w);
}

// Not counted: a removal that failed would leave behind the file that
// the loop looks for, and nothing can be done about it.
void unmake(file f, const char *path) {
    remember(f, "");
    real::unmake(f, path);
}

fail lock(file f, how h, ways w, whose owner) {
    return real::lock(f, h, w, owner);
}

bool named(file f, const char *path) {
    return real::named(f, path);
}

fail whyopen(long e) {
    return real::whyopen(e);
}

fail whylock(long e) {
    return real::whylock(e);
}

bool empty(file f) {
    if (fails(kempty, whatis(f)))
        return false;
    return real::empty(f);
}

facts inspect(file f) {
    if (fails(kinspect, whatis(f)))
        return facts{};
    return real::inspect(f);
}

void letgo() {
    real::letgo();
}

// An open file that cannot be told is unsure, as the host gives it.
ident identify(file f) {
    if (fails(kidentify, whatis(f))) {
        ident id;
        id.unsure = true;
        return id;
    }
    return real::identify(f);
}

ident identify(const char *path) {
    if (fails(kidentify, path))
        return ident{};
    return real::identify(path);
}

bool same(const ident &a, file fa, const ident &b, file fb) {
    return real::same(a, fa, b, fb);
}

void nopipesignal() {
    real::nopipesignal();
}

bool standin(int n) {
    return real::standin(n);
}

bool exists(const char *path) {
    if (fails(kexists, path))
        return false;
    return real::exists(path);
}

// Where a file lies that could not be learnt, as a look on the way that
// failed on an input or output error leaves it.
lies within(const char *path, const char *dir) {
    if (fails(kwithin, path))
        return lies::unknown;
    return real::within(path, dir);
}

bool isconsole(file f) {
    return real::isconsole(f);
}

bool list(const char *dir, void (*each)(const char *name, void *ctx), void *ctx, bool *many) {
    if (fails(klist, dir))
        return false;
    return real::list(dir, each, ctx, many);
}

// Not counted: the reserve is the kit's own way round a failure.
void keepspare() {
    real::keepspare();
}

bool usespare() {
    return real::usespare();
}

// Not counted: a stamp that cannot be learnt only keeps nothing.
bool folderstamp(const char *dir, stamp *s) {
    return real::folderstamp(dir, s);
}

bool findprog(const char *argv0, const char *pathvar, char *out, size_t size) {
    return real::findprog(argv0, pathvar, out, size);
}

bool ownpath(const char *argv0, char *out, size_t size) {
    if (fails(kownpath, argv0 != nullptr ? argv0 : ""))
        return false;
    return real::ownpath(argv0, out, size);
}

const char *getenv(const char *name) {
    if (fails(kgetenv, name))
        return nullptr;
    return real::getenv(name);
}

}  // namespace host

}  // namespace tlk
