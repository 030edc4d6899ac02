// host-posix.cc: the host calls of the DOS layer on a POSIX system.
// Files are descriptors; the file system minds letter case, so the DOS
// layer matches names itself, and drive letters mean nothing here.

#include "host.h"

#include <array>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

namespace tlk::host {

const bool drives = false;
const bool caseblind = false;
const char sep = '/';

namespace {

ident of(const struct stat &st) {
    ident id;
    if (S_ISREG(st.st_mode)) {
        id.vol = static_cast<uint64_t>(st.st_dev);
        id.idx = static_cast<uint64_t>(st.st_ino);
        id.known = true;
    }
    return id;
}

bool isexec(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

// The resolved form of path into out, bounded by size.
bool resolve(const char *path, char *out, size_t size) {
    std::array<char, PATH_MAX> full;
    if (realpath(path, full.data()) == nullptr)
        return false;
    size_t n = strlen(full.data());
    if (n + 1 > size)
        return false;
    memcpy(out, full.data(), n + 1);
    return true;
}

}  // namespace

file stdfile(int n) {
    return n;
}

file fromfd(int fd) {
    return fd;
}

fail whyopen(long e) {
    switch (e) {
    case ENOENT:
    case ENOTDIR:
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
    case ENAMETOOLONG:
    case ELOOP:
    case EEXIST:
    case EINVAL:
    case ENXIO:
    case ENODEV:
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
    case EOVERFLOW:
        return fail::name;
    case ETXTBSY:
    case EBUSY:
        return fail::busy;
    case EMFILE:
    case ENFILE:
        return fail::many;
    default:
        return fail::unsure;
    }
}

fail whylock(long e) {
    switch (e) {
    case EAGAIN:
    case EACCES:
        return fail::busy;
    // A file system without these locks: the file is used unheld, as
    // before there were any.
    case EINVAL:
    case EOPNOTSUPP:
    case ENOSYS:
        return fail::none;
    // ENOLCK is no such file system: a network mount gives it too while
    // its lock service cannot be reached, and another run may hold the
    // file all the same. It could not be checked, like any other failure.
    default:
        return fail::unsure;
    }
}

// The open and the lock of a file; the fault build (host-faults.cc) puts
// in ones that fail on demand, with the error code it is told, so that
// the tables above see every failure the host can give.
#if !defined(KELMO_OPEN)
#define KELMO_OPEN(path, flags, perms) ::open(path, flags, perms)
#define KELMO_LOCK(fd, cmd, l) fcntl(fd, cmd, l)
#endif

namespace {

int openpath(const char *path, int flags) {
    int fd;
    do
        fd = KELMO_OPEN(path, flags | O_CLOEXEC, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

void unmake(file f, const char *path) {
    // Removed only while the name still shows the file made: another
    // program may have put one of its own there since. Either look
    // failing leaves the name as it is: what it shows is not known.
    struct stat mine;
    struct stat there;
    bool ours = fstat(static_cast<int>(f), &mine) == 0 && lstat(path, &there) == 0 &&
                there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
#if defined(F_OFD_SETLK)
    // Nor while another program holds it, or may (the lock could not be
    // checked): held here, it stays so until the name is gone, so no
    // other run takes it meanwhile.
    if (ours) {
        struct flock l {};
        l.l_type = F_WRLCK;
        l.l_whence = SEEK_SET;
        ours = fcntl(static_cast<int>(f), F_OFD_SETLK, &l) == 0 || whylock(errno) == fail::none;
    }
#endif
    if (ours)
        unlink(path);
    ::close(static_cast<int>(f));
}

bool named(file f, const char *path) {
    struct stat mine;
    struct stat there;
    return fstat(static_cast<int>(f), &mine) == 0 && stat(path, &there) == 0 &&
           there.st_dev == mine.st_dev && there.st_ino == mine.st_ino;
}

// The first look at a file just opened; the fault build (host-faults.cc)
// puts in one that fails on demand.
#if !defined(KELMO_LOOK)
#define KELMO_LOOK(path, fd, st) fstat(fd, st)
#endif

opened open(const char *path, how h, ways w, whose) {
    bool plus = w == ways::both;
    int flags = plus ? O_RDWR : (h == how::read ? O_RDONLY : O_WRONLY);
    int fd;
    bool made = false;
    if (h == how::write) {
        // Created only when missing, so that it is known to be new: a file
        // that the open made and that is then refused is removed again.
        fd = openpath(path, flags | O_CREAT | O_EXCL);
        made = fd >= 0;
        if (fd < 0 && errno == EEXIST) {
            fd = openpath(path, flags);
            // Gone in between, or a link to nothing, which the open
            // creates the file of (not taken for a file made here, since
            // removing the name would remove the link).
            if (fd < 0 && errno == ENOENT)
                fd = openpath(path, flags | O_CREAT);
        }
    } else {
        if (h == how::fresh)
            flags |= O_CREAT | O_EXCL;
        else if (h == how::append)
            flags |= O_CREAT | O_APPEND;
        fd = openpath(path, flags);
        made = fd >= 0 && h == how::fresh;
    }
    if (fd < 0)
        return {nofile, whyopen(errno), false};
    // A file that opened but cannot be looked at may be any file: it is
    // not taken, and not looked for elsewhere either.
    struct stat st;
    bool seen = KELMO_LOOK(path, fd, &st) == 0;
    if (!seen || S_ISDIR(st.st_mode)) {
        if (made)
            unmake(fd, path);
        else
            ::close(fd);
        return {nofile, seen ? fail::name : fail::unsure, false};
    }
    return {fd, fail::none, made};
}

fail lock(file f, how h, ways w, whose owner) {
    bool reading = h == how::read && w == ways::one;
    if (reading && owner == whose::installation)
        return fail::none;
#if defined(F_OFD_SETLK)
    // Open file description locks: held by the open file itself, not by
    // the process, so that they conflict within this run too, and they
    // go when it is closed. The DOS layer checks its own streams first.
    struct stat st;
    if (fstat(static_cast<int>(f), &st) != 0)
        return fail::unsure;
    if (!S_ISREG(st.st_mode))
        return fail::none;
    struct flock l {};
    l.l_type = reading ? F_RDLCK : F_WRLCK;
    l.l_whence = SEEK_SET;
    l.l_start = 0;
    l.l_len = 0;  // the whole file, however long it grows
    if (h == how::append) {
        // A file appended to takes no hold, since many runs share one log;
        // but one that another run holds, reading or writing it, is not
        // written into. A write lock asked for finds locks of either kind.
        if (KELMO_LOCK(static_cast<int>(f), F_OFD_GETLK, &l) == 0)
            return l.l_type == F_UNLCK ? fail::none : fail::busy;
    } else if (KELMO_LOCK(static_cast<int>(f), F_OFD_SETLK, &l) == 0) {
        return fail::none;
    }
    return whylock(errno);
#else
    static_cast<void>(f);
    return fail::none;
#endif
}

bool empty(file f) {
    struct stat st;
    if (fstat(static_cast<int>(f), &st) != 0)
        return false;
    if (!S_ISREG(st.st_mode) || st.st_size == 0)
        return true;
    int r;
    do
        r = ftruncate(static_cast<int>(f), 0);
    while (r != 0 && errno == EINTR);
    return r == 0;
}

facts inspect(file f) {
    facts got;
    struct stat st;
    if (fstat(static_cast<int>(f), &st) != 0 || !S_ISREG(st.st_mode))
        return got;
    auto ns = [](const struct timespec &t) {
        return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
    };
    got.known = true;
    got.size = static_cast<uint64_t>(st.st_size);
    got.mtime = ns(st.st_mtim);
    got.ctime = ns(st.st_ctim);
    got.named = st.st_nlink > 0;
    return got;
}

long read(file f, char *p, size_t n) {
    ssize_t k;
    do
        k = ::read(static_cast<int>(f), p, n);
    while (k < 0 && errno == EINTR);
    return k;
}

bool write(file f, const char *p, size_t n) {
    while (n > 0) {
        ssize_t k = ::write(static_cast<int>(f), p, n);
        if (k < 0 && errno == EINTR)
            continue;
        if (k <= 0)
            return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

bool close(file f) {
    return ::close(static_cast<int>(f)) == 0;
}

void letgo() {}

ident identify(file f) {
    struct stat st;
    if (fstat(static_cast<int>(f), &st) != 0) {
        ident id;
        id.unsure = true;
        return id;
    }
    return of(st);
}

ident identify(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0)
        return ident{};
    return of(st);
}

void nopipesignal() {
    signal(SIGPIPE, SIG_IGN);
    // Past the limit of "ulimit -f" a write then fails with EFBIG and is
    // reported, where the signal would end the run with no message.
    signal(SIGXFSZ, SIG_IGN);
}

bool standin(int n) {
    if (fcntl(n, F_GETFD) != -1 || errno != EBADF)
        return false;
    // Opened the other way round, so that the kernel refuses every use
    // that the standard stream would make of it.
    int fd = ::open("/dev/null", n == 0 ? O_WRONLY : O_RDONLY);
    if (fd >= 0 && fd != n) {
        dup2(fd, n);
        ::close(fd);
    }
    return true;
}

bool same(const ident &a, file, const ident &b, file) {
    // An open file that could not be told may be any file; a pipe or a
    // device, known as none, is no file either could be.
    if (a.unsure || b.unsure)
        return (a.known || a.unsure) && (b.known || b.unsure);
    return a.known && b.known && a.vol == b.vol && a.idx == b.idx;
}

bool exists(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

namespace {

// What a failed look on the way to a file says of where it lies: a name
// that cannot be reached (nothing there, not a folder, no right to pass,
// a loop of links, a name too long) is one that no open reaches either.
lies unreached(int e) {
    return e == ENOENT || e == ENOTDIR || e == EACCES || e == ELOOP || e == ENAMETOOLONG
               ? lies::outside
               : lies::unknown;
}

// Whether the real path p lies in the real folder top or below it.
bool beneath(const char *p, const char *top) {
    size_t n = strlen(top);
    if (strncmp(p, top, n) != 0)
        return false;
    return p[n] == '\0' || p[n] == '/' || (n > 0 && top[n - 1] == '/');
}

// The number of links that a path may pass through, as the kernel counts
// them before it gives ELOOP.
constexpr int hopsmax = 40;

}  // namespace

lies within(const char *path, const char *dir) {
    std::array<char, PATH_MAX> top;
    if (realpath(dir, top.data()) == nullptr)
        return errno == ENOENT || errno == ENOTDIR ? lies::outside : lies::unknown;
    // at: path, then where each of its links that leads to nothing points.
    std::array<char, PATH_MAX> at;
    std::array<char, PATH_MAX> real;
    size_t n = strlen(path);
    if (n == 0 || n >= at.size())
        return lies::outside;
    memcpy(at.data(), path, n + 1);
    for (int hops = 0;; hops++) {
        // The file is there: its own real place, links followed.
        if (realpath(at.data(), real.data()) != nullptr)
            return beneath(real.data(), top.data()) ? lies::inside : lies::outside;
        if (errno != ENOENT)
            return unreached(errno);
        struct stat st;
        if (lstat(at.data(), &st) != 0) {
            if (errno != ENOENT)
                return unreached(errno);
            // Not there: an open would make it in its folder.
            char *slash = strrchr(at.data(), '/');
            const char *folder = ".";
            if (slash == at.data())
                folder = "/";
            else if (slash != nullptr) {
                *slash = '\0';
                folder = at.data();
            }
            if (realpath(folder, real.data()) == nullptr)
                return unreached(errno);
            return beneath(real.data(), top.data()) ? lies::inside : lies::outside;
        }
        // There but not found: a link that leads to nothing, whose target
        // an open would make. Anything else has changed under the look.
        if (!S_ISLNK(st.st_mode))
            return lies::unknown;
        if (hops == hopsmax)
            return lies::outside;
        std::array<char, PATH_MAX> to;
        ssize_t k = readlink(at.data(), to.data(), to.size());
        if (k <= 0 || static_cast<size_t>(k) >= to.size())
            return lies::unknown;
        to[static_cast<size_t>(k)] = '\0';
        size_t keep = 0;  // how much of at stays in front of the target
        if (to[0] != '/') {
            char *slash = strrchr(at.data(), '/');
            keep = slash != nullptr ? static_cast<size_t>(slash - at.data()) + 1 : 0;
        }
        if (keep + static_cast<size_t>(k) >= at.size())
            return lies::unknown;
        memcpy(at.data() + keep, to.data(), static_cast<size_t>(k) + 1);
    }
}

bool isconsole(file f) {
    return isatty(static_cast<int>(f)) == 1;
}

bool list(const char *dir, void (*each)(const char *name, void *ctx), void *ctx, bool *many) {
    DIR *d = opendir(dir);
    // Only a folder that is not there holds nothing for sure.
    if (d == nullptr) {
        if (errno == EMFILE || errno == ENFILE)
            *many = true;
        return errno == ENOENT || errno == ENOTDIR;
    }
    // readdir() gives null at the end and on an error alike; only errno
    // tells them apart.
    bool whole;
    for (;;) {
        errno = 0;
        struct dirent *e = readdir(d);
        if (e == nullptr) {
            whole = errno == 0;
            break;
        }
        each(e->d_name, ctx);
    }
    closedir(d);
    return whole;
}

namespace {

// Two: a message file and a help file may be open at once.
std::array<int, 2> spares = {-1, -1};

}  // namespace

void keepspare() {
    for (int &fd : spares)
        if (fd < 0)
            fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

bool usespare() {
    for (int &fd : spares)
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
            return true;
        }
    return false;
}

bool folderstamp(const char *dir, stamp *s) {
    struct stat st;
    struct timespec now;
    if (stat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return false;
    auto ns = [](const struct timespec &t) {
        return static_cast<int64_t>(t.tv_sec) * 1000000000 + static_cast<int64_t>(t.tv_nsec);
    };
    s->vol = st.st_dev;
    s->idx = st.st_ino;
    s->mtime = ns(st.st_mtim);
    s->ctime = ns(st.st_ctim);
    // The times of a change come from a clock that moves in ticks, and
    // some file systems keep them to two seconds: a folder whose entries
    // last changed less than three seconds ago may change again under the
    // same times. A clock set back makes the change look recent too.
    constexpr int64_t settle = int64_t{3} * 1000000000;
    s->recent = ns(now) - s->mtime < settle;
    return true;
}

bool findprog(const char *argv0, const char *pathvar, char *out, size_t size) {
    if (argv0 == nullptr || argv0[0] == '\0')
        return false;
    if (strchr(argv0, '/') != nullptr)
        return isexec(argv0) && resolve(argv0, out, size);
    if (pathvar == nullptr)
        return false;
    std::array<char, PATH_MAX> cand;
    size_t alen = strlen(argv0);
    for (const char *p = pathvar;;) {
        const char *end = strchr(p, ':');
        size_t dlen = end != nullptr ? static_cast<size_t>(end - p) : strlen(p);
        if (dlen == 0) {
            cand[0] = '.';
            dlen = 1;
        } else if (dlen < cand.size()) {
            memcpy(cand.data(), p, dlen);
        }
        if (dlen + 1 + alen + 1 <= cand.size()) {
            cand[dlen] = '/';
            memcpy(cand.data() + dlen + 1, argv0, alen + 1);
            if (isexec(cand.data()) && resolve(cand.data(), out, size))
                return true;
        }
        if (end == nullptr)
            return false;
        p = end + 1;
    }
}

bool ownpath(const char *argv0, char *out, size_t size) {
    if (size == 0)
        return false;
    ssize_t n = readlink("/proc/self/exe", out, size - 1);
    if (n > 0) {
        out[n] = '\0';
        return true;
    }
    return findprog(argv0, ::getenv("PATH"), out, size);
}

void words(int *, char ***) {
    // The words are bytes, as the program was given them.
}

const char *getenv(const char *name) {
    return ::getenv(name);
}

bool bulk(file f) {
    struct stat st;
    return fstat(static_cast<int>(f), &st) == 0 && (S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode));
}

namespace {

// What each thread is to run; a slot is never used again, so a thread can
// read its own while the next is started.
struct start {
    void (*run)(void *);
    void *arg;
};
std::array<start, 4> starts;
size_t nstarts = 0;

void *begin(void *p) {
    const start *s = static_cast<const start *>(p);
    s->run(s->arg);
    return nullptr;
}

// Starts body(arg) on a thread of its own, detached or to be joined, that
// takes no signal (each is left to the thread the program began with) and
// has 256 KiB of stack rather than the default 8 MiB: the threads started
// here need little.
bool startthread(void *(*body)(void *), void *arg, bool detached, pthread_t *id) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    if (detached)
        pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    pthread_attr_setstacksize(&attr, size_t{256} << 10);
    // A new thread begins with the signal mask of the one that starts it.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    int e = pthread_create(id, &attr, body, arg);
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    pthread_attr_destroy(&attr);
    return e == 0;
}

}  // namespace

bool spawn(void (*run)(void *), void *arg, void (*gone)()) {
    if (nstarts == starts.size())
        return false;
    start *s = &starts[nstarts];
    *s = {run, arg};
    // Told before the thread starts: a fork() between the two would make
    // a child that is not told.
    if (pthread_atfork(nullptr, nullptr, gone) != 0)
        return false;
    pthread_t t;
    if (!startthread(begin, s, true, &t))
        return false;
    nstarts++;
    return true;
}

int processors() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
#endif
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 && n < INT_MAX ? static_cast<int>(n) : 1;
}

namespace {

void *dowork(void *p) {
    const thread *t = static_cast<const thread *>(p);
    t->run(t->arg);
    return nullptr;
}

}  // namespace

bool launch(void (*run)(void *), void *arg, thread *t) {
    t->run = run;
    t->arg = arg;
    pthread_t id;
    if (!startthread(dowork, t, false, &id))
        return false;
    static_assert(sizeof id <= sizeof t->handle);
    memcpy(&t->handle, &id, sizeof id);
    return true;
}

void join(thread *t) {
    pthread_t id;
    memcpy(&id, &t->handle, sizeof id);
    pthread_join(id, nullptr);
}

#if defined(__linux__)
// Each word is a futex of its own: a wake() rouses only the threads that
// await that word. With one condition for every word, each wake() of the
// split pass's tasks roused every waiting thread, the writer thread too:
// 8,953 futex calls on a file of 125 MB, 86% of the run's system time.
static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) &&
              std::atomic<uint32_t>::is_always_lock_free);

void await(const std::atomic<uint32_t> &w, uint32_t old) {
    while (w.load() == old)
        syscall(SYS_futex, &w, FUTEX_WAIT_PRIVATE, old, nullptr, nullptr, 0);
}

void wake(std::atomic<uint32_t> &w) {
    syscall(SYS_futex, &w, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
#else
namespace {

// One lock and one condition for every word: the threads hand each other
// a block of half a MiB at a time, seldom enough for them to share.
pthread_mutex_t wordlock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t wordchanged = PTHREAD_COND_INITIALIZER;

}  // namespace

void await(const std::atomic<uint32_t> &w, uint32_t old) {
    if (w.load() != old)
        return;
    pthread_mutex_lock(&wordlock);
    while (w.load() == old)
        pthread_cond_wait(&wordchanged, &wordlock);
    pthread_mutex_unlock(&wordlock);
}

void wake(std::atomic<uint32_t> &) {
    // Taking the lock orders the change before the look of any thread
    // about to wait for it.
    pthread_mutex_lock(&wordlock);
    pthread_mutex_unlock(&wordlock);
    pthread_cond_broadcast(&wordchanged);
}
#endif

}  // namespace tlk::host
