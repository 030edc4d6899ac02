// host.h: the host system's own calls, under the DOS layer (stream.cc and
// dosname.cc) and seen by nothing else. One file implements it for each
// kind of host: host-posix.cc and host-win32.cc; the build picks the one
// that fits.
// Every path here is a host path, already mapped from a DOS name.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tlk::host {

// An open file: a descriptor on POSIX, a handle on Windows.
using file = intptr_t;
constexpr file nofile = -1;

// What the host's names are like. drives: "C:" names a drive of the host.
// caseblind: the file system itself ignores letter case. sep: the
// separator that host paths are written with.
extern const bool drives;
extern const bool caseblind;
extern const char sep;

// The standard file n (0 input, 1 output, 2 error), for byte-exact
// transfer; nofile when the process has none.
file stdfile(int n);

// A descriptor of the C run-time as a host file; closing that file
// closes the descriptor.
file fromfd(int fd);

// fresh: writing a file that the open itself creates; it fails when
// anything at all is at path.
enum class how { read, write, append, fresh };

// Whether a file is opened the one way that how says, or for reading and
// writing both ("+" in a C mode).
enum class ways { one, both };

// Whose a file is: the user's, or the installation's, whose files do not
// change while the program runs and are read again and again; the host
// may keep such a file open after close() to open it again at little
// cost.
enum class whose { user, installation };

// Why an open or a lock failed.
//   none:   it did not; the file is open, or held.
//   name:   for the name's sake: nothing is there, or a folder, no right
//           to open it so, a read-only or full file system, a name the
//           host refuses. The file may be looked for under another name.
//   busy:   another program (another run too) holds the file so that it
//           cannot be opened as asked.
//   unsure: the call failed on the way (an input or output error, no
//           memory), or the file opened but could not be looked at: it
//           may be there, and in use.
//   many:   the process, or the system, has as many files open as it
//           may: no file opens until one is closed.
enum class fail { none, name, busy, unsure, many };

// Why an open that failed with the host's error code e (errno on POSIX,
// GetLastError() on Windows) failed, and why a lock did. A lock that
// fails because the file system keeps no locks at all gives none: there
// is no hold to take, for this run or any other.
fail whyopen(long e);
fail whylock(long e);

// What open() gives: the file, nofile on failure; why it failed (none
// when it did not); and whether the open created the file, which was not
// there before.
struct opened {
    file f = nofile;
    fail why = fail::none;
    bool made = false;
};

// Opens path for reading, writing (created when missing, but not made
// empty: see empty()), writing a new file only, or appending (created
// when missing). A folder never opens. Against other programs, a file on
// a disk is shared as lock() says: where the host does that at the open
// (Windows: its share modes), a file that another program holds fails to
// open as busy.
opened open(const char *path, how h, ways w, whose owner);

// Closes f, which open() created at path (opened::made), and removes
// the file again: a file refused once it was open is not left behind.
// It is removed only when both the open file and the name can be looked
// at and show one file: another program may have put a file of its own
// under the name since, and an empty file left behind beats that one
// removed. Nor is it removed while another program holds it (lock()):
// a second run that opened the file before this one was refused writes it.
void unmake(file f, const char *path);

// Whether path still names the file open as f, which was opened by that
// name. One that another program removed, or put another file in the
// place of, after the open is no longer the file that others find there.
bool named(file f, const char *path);

// Holds the file open as f, opened with h, w and owner, against other
// programs for the rest of its open life, as DOS file sharing does: read
// (one way), a file is shared with other readers alone; written (write,
// fresh, or both ways), with no one. A file appended to (a log, which
// many runs write at once, a line at a time) or an installation's file
// read is not held, nor is anything but a file on a disk; but a file
// appended to that another program holds, to read or to write it, gives
// busy. Gives busy when another program holds the file so, none when it
// is held or needs no hold, also where the file system keeps no such
// holds or the host made them at the open.
fail lock(file f, how h, ways w, whose owner);

// Makes the file open as f empty, when it is a file on a disk; a device
// or a pipe is left as it is. So a file opened for writing is emptied
// only once the caller has seen which file it is. False on failure; a
// file that another program holds so that it must not be emptied (it
// has locked bytes of it, or mapped it) is left as it was.
bool empty(file f);

// What the file on a disk open as f is like now, for telling whether
// another program changed or removed it while it was in use: its size,
// the time of the last change of its bytes (mtime) and of the last change
// of the file at all (ctime, which no program can set back), both in the
// host's own units, and whether a name still leads to it (a link count
// above 0; on Windows, no delete pending). known is false when f is no
// file on a disk, or it could not be looked at.
struct facts {
    bool known = false;
    uint64_t size = 0;
    uint64_t mtime = 0;
    uint64_t ctime = 0;
    bool named = true;
};
facts inspect(file f);

// Reads at most n bytes into p: how many came, 0 at the end, -1 on error.
long read(file f, char *p, size_t n);

// Writes all n bytes of p. False when they could not all be written.
bool write(file f, const char *p, size_t n);

// Closes f. False when the host reports a failure.
bool close(file f);

// Closes what the host keeps open of files already closed by close().
void letgo();

// Which file an open file or a path is, for the rule that a file being
// read is not opened for writing. Only regular files are known. A host
// whose volume is slow to learn may leave it out (hasvol false) and learn
// it in same() only when the file numbers agree; idlo and idhi are then
// a 128-bit file number where the host has one. unsure: a file whose
// number could not be learnt; same() takes it for every file, so that
// what cannot be told apart is kept apart.
struct ident {
    uint64_t vol = 0;
    uint64_t idx = 0;
    uint64_t idlo = 0;
    uint64_t idhi = 0;
    bool known = false;
    bool hasvol = true;
    bool unsure = false;
};
ident identify(file f);
ident identify(const char *path);

// Whether a and b are the same file; fa and fb are the files open as a
// and b (nofile for one known by its path), where the host needs them to
// tell.
bool same(const ident &a, file fa, const ident &b, file fb);

// Makes a write to a pipe whose reader has gone, or one past the host's
// limit on the size of a file, fail as any write error does, instead of
// ending the process without a word.
void nopipesignal();

// When the process was started without standard file n (0, 1, 2), or it
// has been closed, puts a stand-in in its place, so that no file opened
// later takes it: reading the stand-in of 0 fails at once, and so does
// writing to that of 1 or 2. Returns true when n was missing.
bool standin(int n);

// True when anything at all is at path (a dangling link too).
bool exists(const char *path);

// Where a file lies, against a folder.
enum class lies { outside, inside, unknown };

// Whether the file at path, or the one that an open of path would make,
// lies in the folder dir or anywhere below it, as the file system has
// them: both taken at their real places, every link and ".." on the way
// followed, and path's own link too, also one that leads to nothing yet
// (an open would make the file it leads to). outside when dir is not
// there, or when the file's folder cannot be reached, so that no open
// could make the file either; unknown when it could not be learnt.
lies within(const char *path, const char *dir);

// True when f is a terminal or console, whose output is shown at once.
bool isconsole(file f);

// Calls each(name, ctx) for every entry of the folder dir ("." and ".."
// included). A folder that is not there (nothing at dir, or a file on
// the way) has no entry to give, and that is no failure. False when the
// folder could not be read, at its open or on the way (no right to read
// it, a loop of links, a name too long, an input or output error, no
// memory, too many files open, which sets *many): what it holds is not
// known, whatever each was given.
bool list(const char *dir, void (*each)(const char *name, void *ctx), void *ctx, bool *many);

// Files kept open in reserve for the kit's own files (its message and
// help files), so that a program that holds as many files as the host
// allows does not keep the kit from them. keepspare() takes the reserve
// again as far as files can be had; usespare() closes one of it, so
// that the next open (or folder read) has a file to take. False when
// none was left.
void keepspare();
bool usespare();

// How a folder stands: which folder it is and when its entries last
// changed, to tell whether what was seen in it still holds. recent: it
// changed so lately that a change made now might leave its times as they
// are (a file system's times are coarser than the changes made in it).
struct stamp {
    uint64_t vol = 0;
    uint64_t idx = 0;
    int64_t mtime = 0;  // nanoseconds
    int64_t ctime = 0;
    bool recent = false;
};

// The stamp of the folder dir into *s. False when it cannot be learnt.
bool folderstamp(const char *dir, stamp *s);

// The full path of the running program, into out (size bytes). argv0 is
// the first word the program was started with (or null), for hosts that
// can find the program only from it. False when no path is known.
bool ownpath(const char *argv0, char *out, size_t size);

#if defined(_WIN32)
// path as a full path of the plain form into out (size bytes): a "\\?\"
// in front of a drive taken off ("\\?\UNC\" made "\\"), "." and ".."
// resolved, as GetFullPathNameW() makes it of the rest. A path behind
// "\\?\" is taken as it is, ".." and all, so a path joined to it (the
// installation's folder beside the program's) must be made of the plain
// form. False when it cannot be made, or does not fit.
bool fullpath(const char *path, char *out, size_t size);
#endif

#if !defined(_WIN32)
// The program's path from argv0 alone: argv0 itself when it holds a
// slash, otherwise the first executable file of that name in the folders
// of pathvar (a PATH value, folders parted by ':', an empty one standing
// for the current folder). Links are resolved. False when none is found.
bool findprog(const char *argv0, const char *pathvar, char *out, size_t size);
#endif

// The words of the command line as the program is to see them: on a host
// whose command line is UTF-16 (Windows) *argc and *argv are replaced by
// its words in UTF-8; elsewhere they stay as the program was given them.
void words(int *argc, char ***argv);

// The value of an environment variable, or null when it is not set. The
// text stays valid until the next call.
const char *getenv(const char *name);

// True when f is a regular file or a pipe: output that no one watches as
// it comes, which may follow the program's writing a block behind.
bool bulk(file f);

// Runs run(arg) on a thread of its own, which no one waits for and which
// ends with the process. The thread runs with every signal blocked, so
// that a signal sent to the process is taken by the thread that the
// program began with. A child that fork() makes of the process holds no
// such thread: gone() is called in it as it begins, so that the caller
// does without the thread there. False when the host gives no thread.
bool spawn(void (*run)(void *), void *arg, void (*gone)());

// How many processors the process may run on: those of its affinity
// mask, which taskset, a container or a job object may have narrowed to
// fewer than the machine has; 1 when the host does not say.
int processors();

// A thread that its starter waits for: launch() runs run(arg) on a thread
// of its own, with every signal blocked as spawn() does, and keeps it in
// *t, which stays where it is until join(t) has returned: that is once
// run has returned, and the thread is then gone. False when the host
// gives no thread.
struct thread {
    uintptr_t handle = 0;
    void (*run)(void *) = nullptr;
    void *arg = nullptr;
};
bool launch(void (*run)(void *), void *arg, thread *t);
void join(thread *t);

// For threads that pass work to each other through a word: await(w, old)
// returns once w holds a value other than old; wake(w), called by the
// thread that has just stored a new value in w, lets every thread that
// awaits w look again.
void await(const std::atomic<uint32_t> &w, uint32_t old);
void wake(std::atomic<uint32_t> &w);

}  // namespace tlk::host
