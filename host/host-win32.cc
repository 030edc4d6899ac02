// host-win32.cc: the host calls of the DOS layer on Windows. Files are
// handles, opened through the wide-character API. Inside the program a
// name is UTF-8: the command line, the environment and the program's own
// path come from the wide API and are converted exactly, and every name
// goes back to UTF-16 before a file is opened. A name whose bytes are not
// UTF-8 (written in an old code page) is read in the ANSI code page, a
// direction that loses nothing; no conversion picks a "best fit", which
// would open another file than the one named. The file system ignores
// letter case itself, and drive letters name real drives.
// The standard files are used as handles, byte for byte: the DOS layer
// does the one line-end translation there is. Like descriptors 0 to 2 of
// a POSIX process, they stand for whatever the process's standard handle
// is at the time of each call.

#include "host.h"
#include "wide.h"
#include "winerr.h"

#include <array>
#include <bit>
#include <cstring>
#include <cwchar>
#include <io.h>
#include <process.h>
#include <windows.h>

namespace tlk::host {

static_assert(winerr::accessdenied == ERROR_ACCESS_DENIED);
static_assert(winerr::sharing == ERROR_SHARING_VIOLATION);
static_assert(winerr::lock == ERROR_LOCK_VIOLATION);
static_assert(winerr::notsupported == ERROR_NOT_SUPPORTED);
static_assert(winerr::invalidfunction == ERROR_INVALID_FUNCTION);
static_assert(winerr::usermapped == ERROR_USER_MAPPED_FILE);

const bool drives = true;
const bool caseblind = true;
const char sep = '\\';

namespace {

// Paths as long as the API takes with a "\\?\" prefix.
constexpr int widesize = 32768;
using widepath = std::array<wchar_t, widesize>;

// Handles that wrap a descriptor of the C run-time, which closing them
// closes too. Only the streams of the DOS layer hold them, as many as
// there are streams (tstreammax).
struct adopted {
    HANDLE h = nullptr;
    int fd = -1;
};
std::array<adopted, 4096> fds;

// The files that stdfile() gives are the numbers that GetStdHandle()
// takes: no handle has such a value.
constexpr file stdin_ = static_cast<int32_t>(STD_INPUT_HANDLE);
constexpr file stderr_ = static_cast<int32_t>(STD_ERROR_HANDLE);

HANDLE handle(file f) {
    if (f >= stderr_ && f <= stdin_)
        return GetStdHandle(static_cast<DWORD>(f));
    return reinterpret_cast<HANDLE>(f);
}

file fileof(HANDLE h) {
    return h == nullptr || h == INVALID_HANDLE_VALUE ? nofile : reinterpret_cast<file>(h);
}

// The name s as UTF-16 in out, zero-ended. n counts the terminator.
bool widen(const char *s, widepath &out) {
    size_t len = strlen(s);
    size_t got = 0;
    int n = 0;
    if (wide::to16(s, len, reinterpret_cast<char16_t *>(out.data()), widesize - 1, &got)) {
        out[got] = L'\0';
        n = static_cast<int>(got) + 1;
    } else {
        n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s, -1, out.data(), widesize);
    }
    if (n <= 0)
        return false;
    // Without "\\?\" the API takes a path only while its full path (the
    // current folder's in front of a relative name) stays below MAX_PATH,
    // below MAX_PATH - 12 for a folder, whatever the length of the name
    // as given. A longer one is given whole, absolute and behind "\\?\"
    // (for a share "\\?\UNC\"), as GetFullPathNameW() makes it of the
    // name: "." and ".." resolved, "/" made "\", trailing dots and blanks
    // dropped, as the API itself makes it of a shorter one.
    constexpr size_t most = MAX_PATH - 12;
    static widepath full;
    DWORD k = GetFullPathNameW(out.data(), widesize - 8, full.data(), nullptr);
    if (k == 0 || k >= widesize - 8)
        return static_cast<size_t>(n - 1) < most;
    if (k < most && static_cast<size_t>(n - 1) < most)
        return true;
    // A device's path ("\\.\") and one that the API takes as it is
    // ("\\?\") need no other form.
    if (full[0] == L'\\' && full[1] == L'\\' && (full[2] == L'.' || full[2] == L'?') &&
        full[3] == L'\\')
        return true;
    bool share = full[0] == L'\\' && full[1] == L'\\';
    const wchar_t *lead = share ? L"\\\\?\\UNC" : L"\\\\?\\";
    size_t skip = share ? 1 : 0;
    size_t llen = wcslen(lead);
    wmemcpy(out.data(), lead, llen);
    wmemcpy(out.data() + llen, full.data() + skip, k - skip + 1);
    return true;
}

// The zero-ended UTF-16 text w as UTF-8 into out, zero-ended; false when
// it does not fit.
bool narrow(const wchar_t *w, char *out, size_t size) {
    size_t got = 0;
    if (size == 0 ||
        !wide::to8(reinterpret_cast<const char16_t *>(w), wcslen(w), out, size - 1, &got))
        return false;
    out[got] = '\0';
    return true;
}

// The volume serial and the 64-bit file index of the file open as h.
ident whole(HANDLE h) {
    ident id;
    BY_HANDLE_FILE_INFORMATION fi;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, &fi) != 0 &&
        (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        id.vol = fi.dwVolumeSerialNumber;
        id.idx = static_cast<uint64_t>(fi.nFileIndexHigh) << 32 | fi.nFileIndexLow;
        id.known = true;
    }
    return id;
}

// What a file is. The file index alone comes from the file system's own
// answer for the file (FileInternalInformation of NtQueryInformationFile):
// it is asked of every file opened, and tells most files apart at once.
// The whole identity, the volume's serial with the file's 128-bit number
// (FileIdInfo, which ReFS needs) or, where a file system does not give
// that, the volume serial and index of GetFileInformationByHandle, needs
// a round to the volume's driver, hundreds of microseconds under Wine on
// every new handle; so that is asked only of two files whose indexes
// agree. A file on a disk whose index cannot be learnt is unsure, and
// same() takes it for any file.
struct iostatus {
    void *status;
    ULONG_PTR info;
};
using queryfn = LONG(WINAPI *)(HANDLE, iostatus *, void *, ULONG, int);
constexpr int fileinternalinformation = 6;

queryfn query() {
    static queryfn q = [] {
        HMODULE nt = GetModuleHandleW(L"ntdll.dll");
        FARPROC p = nt != nullptr ? GetProcAddress(nt, "NtQueryInformationFile") : nullptr;
        return reinterpret_cast<queryfn>(reinterpret_cast<void *>(p));
    }();
    return q;
}

ident of(HANDLE h) {
    ident id;
    // Only files on a disk are known: a device or a pipe is none of the
    // files that a stream may hold, whatever number it may give.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return id;
    queryfn q = query();
    int64_t index = 0;
    iostatus io{};
    if (q != nullptr && q(h, &io, &index, sizeof index, fileinternalinformation) >= 0) {
        id.idx = static_cast<uint64_t>(index);
        id.known = true;
        id.hasvol = false;
        return id;
    }
    id = whole(h);
    if (id.known) {
        id.hasvol = false;
        return id;
    }
    id.known = id.unsure = true;
    return id;
}

// a with its whole identity, learnt from the file open as h when a lacks
// it; hasvol stays false when it cannot be learnt. One file system gives
// the same form for every file, so two files' forms differ only where
// they are two files. A volume serial of 0 counts as not learnt: Wine
// gives it for a handle inherited from a POSIX process, whose volume it
// does not know, and such a file must not pass for another.
ident full(const ident &a, HANDLE h) {
    if (a.hasvol || h == nullptr)
        return a;
    ident id = a;
    FILE_ID_INFO fi;
    if (GetFileInformationByHandleEx(h, FileIdInfo, &fi, sizeof fi) != 0 &&
        fi.VolumeSerialNumber != 0) {
        static_assert(sizeof fi.FileId.Identifier == 2 * sizeof(uint64_t));
        memcpy(&id.idlo, fi.FileId.Identifier, sizeof id.idlo);
        memcpy(&id.idhi, fi.FileId.Identifier + sizeof id.idlo, sizeof id.idhi);
        id.vol = fi.VolumeSerialNumber;
        id.hasvol = true;
        return id;
    }
    ident w = whole(h);
    if (w.known && w.vol != 0) {
        id.vol = w.vol;
        id.idlo = w.idx;
        id.idhi = 0;
        id.hasvol = true;
    }
    return id;
}

// The installation's files the kit often closes and opens again by the
// same name: a message file for each message above the place it has
// reached. Opening and closing a file takes rounds to the Windows kernel
// (to the Wine server, some hundred microseconds each), so such a file,
// opened only for reading, is not closed at once but parked, and opening
// the same path for reading takes it back, from its start, as long as
// the path still shows the file as it was then: the same times of
// creation and of the last write, size and attributes, and it is not
// being deleted. Opening any file for writing first closes every parked
// one.
constexpr size_t parkpath = 1024;

struct reader {
    HANDLE h = nullptr;
    std::array<wchar_t, parkpath> path;
};

struct parked {
    HANDLE h = nullptr;
    std::array<wchar_t, parkpath> path;
    WIN32_FILE_ATTRIBUTE_DATA seen;
};

std::array<reader, 16> readers;
std::array<parked, 2> parking;
size_t nextpark = 0;

// What the path shows of a file, or false when it shows none.
bool look(const wchar_t *path, WIN32_FILE_ATTRIBUTE_DATA *a) {
    return GetFileAttributesExW(path, GetFileExInfoStandard, a) != 0 &&
           (a->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// What the open file h shows of itself, in the form that look() gives.
bool lookat(HANDLE h, WIN32_FILE_ATTRIBUTE_DATA *a) {
    FILE_BASIC_INFO b;
    FILE_STANDARD_INFO s;
    if (GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b) == 0 ||
        GetFileInformationByHandleEx(h, FileStandardInfo, &s, sizeof s) == 0 || s.Directory)
        return false;
    auto ft = [](LARGE_INTEGER t) {
        return FILETIME{static_cast<DWORD>(t.QuadPart), static_cast<DWORD>(t.QuadPart >> 32)};
    };
    a->dwFileAttributes = b.FileAttributes;
    a->ftCreationTime = ft(b.CreationTime);
    a->ftLastAccessTime = ft(b.LastAccessTime);
    a->ftLastWriteTime = ft(b.LastWriteTime);
    a->nFileSizeHigh = static_cast<DWORD>(s.EndOfFile.QuadPart >> 32);
    a->nFileSizeLow = static_cast<DWORD>(s.EndOfFile.QuadPart);
    return true;
}

bool sametime(const FILETIME &x, const FILETIME &y) {
    return x.dwLowDateTime == y.dwLowDateTime && x.dwHighDateTime == y.dwHighDateTime;
}

bool unchanged(const WIN32_FILE_ATTRIBUTE_DATA &x, const WIN32_FILE_ATTRIBUTE_DATA &y) {
    return x.dwFileAttributes == y.dwFileAttributes &&
           sametime(x.ftCreationTime, y.ftCreationTime) &&
           sametime(x.ftLastWriteTime, y.ftLastWriteTime) && x.nFileSizeHigh == y.nFileSizeHigh &&
           x.nFileSizeLow == y.nFileSizeLow;
}

void unparkall() {
    for (parked &p : parking)
        if (p.h != nullptr) {
            CloseHandle(p.h);
            p.h = nullptr;
        }
}

// A parked handle of path that it still shows, taken back from its
// start; null when there is none.
HANDLE unpark(const wchar_t *path) {
    WIN32_FILE_ATTRIBUTE_DATA now;
    for (parked &p : parking) {
        if (p.h == nullptr || wcscmp(p.path.data(), path) != 0)
            continue;
        HANDLE h = p.h;
        p.h = nullptr;
        // A file deleted while it was parked still shows under its name
        // until its last handle goes, but cannot be opened again.
        FILE_STANDARD_INFO st;
        LARGE_INTEGER zero{};
        if (look(path, &now) && unchanged(now, p.seen) &&
            GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) != 0 &&
            st.DeletePending == FALSE && SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0)
            return h;
        CloseHandle(h);
    }
    return nullptr;
}

// Remembers that h was opened for reading only, by path.
void reading(HANDLE h, const wchar_t *path) {
    size_t n = wcslen(path);
    if (n >= parkpath)
        return;
    for (reader &r : readers)
        if (r.h == nullptr) {
            r.h = h;
            wmemcpy(r.path.data(), path, n + 1);
            return;
        }
}

// Parks h instead of closing it, when it was opened for reading only.
bool park(HANDLE h) {
    for (reader &r : readers) {
        if (r.h != h)
            continue;
        r.h = nullptr;
        WIN32_FILE_ATTRIBUTE_DATA seen;
        if (!lookat(h, &seen))
            return false;
        parked &p = parking[nextpark];
        nextpark = (nextpark + 1) % parking.size();
        if (p.h != nullptr)
            CloseHandle(p.h);
        p.h = h;
        p.path = r.path;
        p.seen = seen;
        return true;
    }
    return false;
}

}  // namespace

namespace {

// Ends the run as Windows ends an interrupted console program, with
// STATUS_CONTROL_C_EXIT: not every host's default does so (Wine's ends it
// with 0), and a run broken off must never pass for one that went well.
// The process ends at once, as a whole: ExitProcess() would first stop
// the other threads wherever they are, perhaps holding the heap's lock,
// and then run the libraries' detach code, which could wait for that
// lock for ever.
[[noreturn]] void interrupt() {
    TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
    for (;;)
        Sleep(INFINITE);
}

// Ctrl-C or Ctrl-Break at the console, which Windows reports on a thread
// of its own.
BOOL WINAPI interrupted(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT)
        return FALSE;
    interrupt();
}

}  // namespace

file stdfile(int n) {
    static bool caught = SetConsoleCtrlHandler(interrupted, TRUE) != 0;
    (void)caught;
    // The standard files are used as handles only: the C run-time's
    // descriptors 0 to 2 are left alone, also their text mode, which
    // nothing here writes through. Asked of a descriptor that the process
    // was started without, the run-time would take it for a fault of the
    // program and end it.
    return stdin_ - n;
}

file fromfd(int fd) {
    file f = _get_osfhandle(fd);
    if (f == nofile)
        return nofile;
    for (adopted &a : fds)
        if (a.fd < 0) {
            a.h = handle(f);
            a.fd = fd;
            return f;
        }
    return nofile;
}

fail whyopen(long code) {
    // Another program holds the file so that it cannot be opened as
    // asked: it is there, and in use.
    auto e = static_cast<DWORD>(code);
    if (winerr::inuse(e))
        return fail::busy;
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_FILENAME_EXCED_RANGE:
    case ERROR_DIRECTORY:
    case ERROR_INVALID_DRIVE:
    case ERROR_NOT_READY:
    case ERROR_WRITE_PROTECT:
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
    case ERROR_DELETE_PENDING:
    case ERROR_INVALID_PARAMETER:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_CANT_RESOLVE_FILENAME:
    // A console's name (CONIN$, or CON.TXT, which Windows takes for the
    // console) in a process that has no console: it reached no file.
    case ERROR_INVALID_HANDLE:
        return fail::name;
    case ERROR_TOO_MANY_OPEN_FILES:
        return fail::many;
    default:
        return fail::unsure;
    }
}

fail whylock(long code) {
    auto e = static_cast<DWORD>(code);
    if (winerr::inuse(e))
        return fail::busy;
    if (winerr::nolocks(e))
        return fail::none;
    return fail::unsure;
}

opened open(const char *path, how h, ways wanted, whose owner) {
    bool plus = wanted == ways::both;
    bool kept = owner == whose::installation;
    widepath w;
    if (!widen(path, w))
        return {nofile, fail::name, false};
    bool plain = h == how::read && !plus && kept;
    if (h != how::read || plus) {
        unparkall();
    } else if (HANDLE back = unpark(w.data())) {
        reading(back, w.data());
        return {fileof(back), fail::none, false};
    }
    DWORD access = FILE_READ_ATTRIBUTES;
    DWORD disp = OPEN_EXISTING;
    switch (h) {
    case how::read:
        access |= GENERIC_READ | (plus ? GENERIC_WRITE : 0);
        break;
    case how::write:
        // Not emptied here: the DOS layer first sees which file it is,
        // then empties it (empty()).
        access |= GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        disp = OPEN_ALWAYS;
        break;
    case how::fresh:
        access |= GENERIC_WRITE | (plus ? GENERIC_READ : 0);
        disp = CREATE_NEW;
        break;
    case how::append:
        // Without the right to write anywhere else, every write goes to
        // the end, as with O_APPEND.
        access |= FILE_APPEND_DATA | SYNCHRONIZE | (plus ? GENERIC_READ : 0);
        disp = OPEN_ALWAYS;
        break;
    }
    // The sharing of DOS: a file read is shared with readers alone, a file
    // written with no one, so that no other program (another run neither)
    // writes the one or opens the other meanwhile. A log, which many runs
    // append to at once, and the installation's files, which are only
    // read, are shared with all; within the run the DOS layer applies its
    // own rule first.
    DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    if (h == how::write || h == how::fresh || (h == how::read && plus))
        share = 0;
    else if (h == how::read && !kept)
        share = FILE_SHARE_READ | FILE_SHARE_DELETE;
    HANDLE fh = CreateFileW(w.data(), access, share, nullptr, disp, FILE_ATTRIBUTE_NORMAL, nullptr);
    // Opened as it is (OPEN_ALWAYS) and emptied later, a hidden or system
    // file is written over as any other and keeps its attributes, where
    // CREATE_ALWAYS would refuse it; a read-only one stays refused.
    if (fh == INVALID_HANDLE_VALUE)
        return {nofile, whyopen(static_cast<long>(GetLastError())), false};
    // As on POSIX, only a file opened for writing is known to be new.
    bool made = disp == CREATE_NEW || (h == how::write && GetLastError() != ERROR_ALREADY_EXISTS);
    // Without FILE_FLAG_BACKUP_SEMANTICS no folder opens.
    if (plain && GetFileType(fh) == FILE_TYPE_DISK)
        reading(fh, w.data());
    return {fileof(fh), fail::none, made};
}

void unmake(file f, const char *path) {
    // Removed only while the name still shows the file made, both known
    // whole: another program may have put one of its own there since.
    HANDLE h = handle(f);
    ident mine = of(h);
    bool ours = false;
    if (mine.known && !mine.unsure) {
        mine = full(mine, h);
        ident there = identify(path);
        ours = mine.hasvol && there.known && !there.unsure && there.hasvol &&
               there.vol == mine.vol && there.idlo == mine.idlo && there.idhi == mine.idhi;
    }
    close(f);
    widepath w;
    if (ours && widen(path, w))
        DeleteFileW(w.data());
}

bool named(file, const char *) {
    // A file opened for writing is shared with no one from its open on:
    // no other program can remove it or move it away.
    return true;
}

fail lock(file, how, ways, whose) {
    // The share modes of the open hold the file already.
    return fail::none;
}

facts inspect(file f) {
    facts got;
    HANDLE h = handle(f);
    FILE_BASIC_INFO b;
    FILE_STANDARD_INFO st;
    if (GetFileType(h) != FILE_TYPE_DISK ||
        GetFileInformationByHandleEx(h, FileBasicInfo, &b, sizeof b) == 0 ||
        GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) == 0 || st.Directory)
        return got;
    got.known = true;
    got.size = static_cast<uint64_t>(st.EndOfFile.QuadPart);
    got.mtime = static_cast<uint64_t>(b.LastWriteTime.QuadPart);
    got.ctime = static_cast<uint64_t>(b.ChangeTime.QuadPart);
    // A file deleted while it is open keeps its name until its last
    // handle goes, but the file goes then, and what was written with it.
    got.named = st.DeletePending == 0 && st.NumberOfLinks > 0;
    return got;
}

bool empty(file f) {
    HANDLE h = handle(f);
    // A device or a pipe has no end to move.
    if (GetFileType(h) != FILE_TYPE_DISK)
        return true;
    // Windows empties a file in which another program has locked bytes,
    // and only the writes after that meet the lock: the file's bytes
    // would be lost, and the annotated file never written. A lock on the
    // whole file, which cannot be taken while any other lock is held,
    // makes sure that there is none, and keeps any other out while the
    // file is emptied. A file mapped into another program's memory cannot
    // be emptied at all. Either way the file is in use.
    constexpr DWORD all = MAXDWORD;
    OVERLAPPED from{};
    bool locked =
        LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, all, all, &from) != 0;
    if (!locked && whylock(static_cast<long>(GetLastError())) != fail::none)
        return false;
    LARGE_INTEGER zero{};
    bool done = SetFilePointerEx(h, zero, nullptr, FILE_BEGIN) != 0 && SetEndOfFile(h) != 0;
    if (locked) {
        OVERLAPPED again{};
        UnlockFileEx(h, 0, all, all, &again);
    }
    return done;
}

namespace {

// A real console speaks UTF-16: its own code pages (OEM 850 and the like
// for input, whatever is set for output) would make a name typed there
// another name once read as ANSI. Files and pipes are bytes.
bool realconsole(HANDLE h) {
    DWORD mode;
    return GetFileType(h) == FILE_TYPE_CHAR && GetConsoleMode(h, &mode) != 0;
}

// Console input read with ReadConsoleW and given on as UTF-8; what does
// not fit the caller's buffer waits for the next read, and a high
// surrogate at the end of a read for its pair.
std::array<char, 3 * 4096 + 8> conin;
size_t conat = 0;
size_t conlen = 0;
wchar_t conhigh = 0;

long conread(HANDLE h, char *p, size_t n) {
    while (conat == conlen) {
        std::array<wchar_t, 4096> w;
        size_t k = 0;
        if (conhigh != 0) {
            w[k++] = conhigh;
            conhigh = 0;
        }
        DWORD got = 0;
        BOOL ok = ReadConsoleW(h, w.data() + k, static_cast<DWORD>(w.size() - k), &got, nullptr);
        // The end of console input is Ctrl-Z, which comes as a character;
        // a read that gives nothing was broken off by Ctrl-C or
        // Ctrl-Break, which end the run as Windows ends an interrupted
        // console program, never as a run that went well.
        if ((ok != 0 && got == 0) || (ok == 0 && GetLastError() == ERROR_OPERATION_ABORTED))
            interrupt();
        if (ok == 0)
            return -1;
        k += got;
        if (w[k - 1] >= 0xD800 && w[k - 1] <= 0xDBFF)
            conhigh = w[--k];
        size_t made = 0;
        if (!wide::to8(reinterpret_cast<const char16_t *>(w.data()), k, conin.data(), conin.size(),
                       &made))
            return -1;
        conat = 0;
        conlen = made;
    }
    size_t m = conlen - conat < n ? conlen - conat : n;
    memcpy(p, conin.data() + conat, m);
    conat += m;
    return static_cast<long>(m);
}

// Console output: UTF-8 written with WriteConsoleW. A sequence cut at the
// end of one write waits for the rest (kept for each handle); bytes that
// are not UTF-8 are shown as the ANSI code page reads them.
struct carry {
    HANDLE h = nullptr;
    std::array<char, 4> b;
    size_t n = 0;
};
std::array<carry, 2> carries;

bool conputw(HANDLE h, const wchar_t *w, size_t n) {
    while (n > 0) {
        DWORD want = static_cast<DWORD>(n < 8192 ? n : 8192);
        DWORD done = 0;
        if (WriteConsoleW(h, w, want, &done, nullptr) == 0 || done == 0)
            return false;
        w += done;
        n -= done;
    }
    return true;
}

// The carry of h: its own, else one that holds nothing.
carry *carryof(HANDLE h) {
    for (carry &k : carries)
        if (k.h == h)
            return &k;
    carry *c = carries[0].n == 0 ? &carries[0] : &carries[1];
    c->h = h;
    c->n = 0;
    return c;
}

bool conwrite(HANDLE h, const char *p, size_t n) {
    carry *c = carryof(h);
    std::array<char, 8192 + 4> piece;
    std::array<wchar_t, 8192 + 4> w;
    while (n > 0) {
        size_t take = n < 8192 ? n : 8192;
        memcpy(piece.data(), c->b.data(), c->n);
        memcpy(piece.data() + c->n, p, take);
        size_t len = c->n + take;
        p += take;
        n -= take;
        size_t end = wide::whole(piece.data(), len);
        c->n = len - end;
        memcpy(c->b.data(), piece.data() + end, c->n);
        size_t units = 0;
        if (!wide::to16(piece.data(), end, reinterpret_cast<char16_t *>(w.data()), w.size(),
                        &units)) {
            int k = MultiByteToWideChar(CP_ACP, 0, piece.data(), static_cast<int>(end), w.data(),
                                        static_cast<int>(w.size()));
            units = k > 0 ? static_cast<size_t>(k) : 0;
        }
        if (!conputw(h, w.data(), units))
            return false;
    }
    return true;
}

}  // namespace

long read(file f, char *p, size_t n) {
    if (realconsole(handle(f)))
        return conread(handle(f), p, n);
    DWORD want = n > 0x40000000 ? 0x40000000 : static_cast<DWORD>(n);
    DWORD got = 0;
    if (ReadFile(handle(f), p, want, &got, nullptr) != 0)
        return static_cast<long>(got);
    // A pipe whose writer has gone has come to its end.
    DWORD e = GetLastError();
    return e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF ? 0 : -1;
}

bool write(file f, const char *p, size_t n) {
    if (realconsole(handle(f)))
        return conwrite(handle(f), p, n);
    // A device takes a limited amount at a time.
    size_t most = GetFileType(handle(f)) == FILE_TYPE_CHAR ? 16384 : 0x40000000;
    while (n > 0) {
        DWORD want = static_cast<DWORD>(n < most ? n : most);
        DWORD done = 0;
        if (WriteFile(handle(f), p, want, &done, nullptr) == 0 || done == 0)
            return false;
        p += done;
        n -= done;
    }
    return true;
}

bool close(file f) {
    // Standard output may be the very handle of standard error (a parent
    // may give both one): it then stays open for the messages.
    if (f == stdin_ - 1 && handle(f) == handle(stderr_))
        return true;
    if (park(handle(f)))
        return true;
    for (adopted &a : fds)
        if (a.fd >= 0 && a.h == handle(f)) {
            int fd = a.fd;
            a = adopted{};
            return _close(fd) == 0;
        }
    return CloseHandle(handle(f)) != 0;
}

void letgo() {
    unparkall();
}

ident identify(file f) {
    return of(handle(f));
}

ident identify(const char *path) {
    widepath w;
    if (!widen(path, w))
        return ident{};
    // Asking for no access at all opens a file that anyone holds in any
    // way; a folder needs the backup flag, and is then not known.
    HANDLE h = CreateFileW(w.data(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        // A file that is there but may not be asked what it is might be
        // any file.
        ident id;
        DWORD e = GetLastError();
        DWORD a = GetFileAttributesW(w.data());
        id.known = id.unsure = e == ERROR_ACCESS_DENIED && a != INVALID_FILE_ATTRIBUTES &&
                               (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
        return id;
    }
    // Known by its path alone, it has no handle later: the whole identity
    // is learnt now.
    FILE_STANDARD_INFO st;
    ident id;
    if (GetFileType(h) == FILE_TYPE_DISK &&
        GetFileInformationByHandleEx(h, FileStandardInfo, &st, sizeof st) != 0 && !st.Directory)
        id = full(of(h), h);
    CloseHandle(h);
    return id;
}

bool same(const ident &a, file fa, const ident &b, file fb) {
    if (!a.known || !b.known)
        return false;
    if (a.unsure || b.unsure)
        return true;
    if (a.idx != b.idx)
        return false;
    ident wa = full(a, fa == nofile ? nullptr : handle(fa));
    ident wb = full(b, fb == nofile ? nullptr : handle(fb));
    // Two files whose whole identities cannot both be learnt could be one.
    if (!wa.hasvol || !wb.hasvol)
        return true;
    return wa.vol == wb.vol && wa.idlo == wb.idlo && wa.idhi == wb.idhi;
}

void nopipesignal() {
    // A write to a pipe that no one reads fails by itself on Windows.
}

bool standin(int n) {
    static const DWORD which[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    HANDLE h = GetStdHandle(which[n]);
    // A standard handle that close() has closed names nothing: its file
    // type cannot be had (the check that the C run-time makes of the
    // standard handles at its start).
    if (h != nullptr && h != INVALID_HANDLE_VALUE) {
        SetLastError(NO_ERROR);
        if (GetFileType(h) != FILE_TYPE_UNKNOWN || GetLastError() == NO_ERROR)
            return false;
    }
    // Opened the other way round, so that every use that the standard
    // stream would make of it fails.
    HANDLE nul =
        CreateFileW(L"NUL", n == 0 ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    if (nul != INVALID_HANDLE_VALUE)
        SetStdHandle(which[n], nul);
    return true;
}

bool exists(const char *path) {
    widepath w;
    return widen(path, w) && GetFileAttributesW(w.data()) != INVALID_FILE_ATTRIBUTES;
}

namespace {

// What examine() learnt of a file or folder.
enum class seen { named, unnamed, device, failed };

// Opens the file or folder at p for no access at all, which shuts no one
// out, and learns its real path as the file system names the open file
// (links and junctions followed, short names made long) into real, and
// its volume and index into *id. named when both are known; unnamed when
// the path is not (Wine names none past MAX_PATH), device when it is no
// file on a disk, failed (with *e the error) when it does not open.
seen examine(const wchar_t *p, widepath *real, BY_HANDLE_FILE_INFORMATION *id, DWORD *e) {
    HANDLE h = CreateFileW(p, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *e = GetLastError();
        return seen::failed;
    }
    seen r = seen::device;
    if (GetFileType(h) == FILE_TYPE_DISK && GetFileInformationByHandle(h, id) != 0) {
        r = seen::unnamed;
        if (real != nullptr) {
            DWORD n = GetFinalPathNameByHandleW(h, real->data(), widesize,
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
            if (n > 0 && n < widesize)
                r = seen::named;
        }
    }
    CloseHandle(h);
    return r;
}

// What a failed look on the way to a file says of where it lies: a name
// that reaches nothing is one that no open reaches either.
lies unreached(DWORD e) {
    switch (e) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE:
        return lies::outside;
    default:
        return lies::unknown;
    }
}

// Whether the folder known as top is the one at the full path p or one
// above it, by what each folder on the path is, not by how it is
// written: letter case and short names do not count, nor does a folder
// on the way that cannot be opened.
bool beneath(wchar_t *p, const BY_HANDLE_FILE_INFORMATION &top) {
    for (size_t i = wcslen(p);; i--) {
        if (p[i] == L'\\' || p[i] == L'\0') {
            // The root of a drive keeps its backslash: "C:" alone is a
            // folder of its own, the drive's current one.
            size_t cut = i > 0 && p[i - 1] == L':' ? i + 1 : i;
            wchar_t keep = p[cut];
            p[cut] = L'\0';
            BY_HANDLE_FILE_INFORMATION id;
            DWORD e;
            bool same = examine(p, nullptr, &id, &e) == seen::unnamed &&
                        id.dwVolumeSerialNumber == top.dwVolumeSerialNumber &&
                        id.nFileIndexHigh == top.nFileIndexHigh &&
                        id.nFileIndexLow == top.nFileIndexLow;
            p[cut] = keep;
            if (same)
                return true;
        }
        if (i == 0)
            return false;
    }
}

}  // namespace

lies within(const char *path, const char *dir) {
    static widepath w;
    static widepath real;
    BY_HANDLE_FILE_INFORMATION top;
    BY_HANDLE_FILE_INFORMATION id;
    DWORD e = 0;
    if (!widen(dir, w))
        return lies::outside;
    seen root = examine(w.data(), nullptr, &top, &e);
    if (root == seen::failed)
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND ? lies::outside
                                                                      : lies::unknown;
    if (root == seen::device || !widen(path, w))
        return lies::outside;
    // The file there, by its real path where that is known, else as its
    // full path reads; a file not there, by its folder's.
    bool there = true;
    switch (examine(w.data(), &real, &id, &e)) {
    case seen::named:
        return beneath(real.data(), top) ? lies::inside : lies::outside;
    case seen::device:
        return lies::outside;
    case seen::unnamed:
        break;
    case seen::failed: {
        there = false;
        // A link or junction that cannot be followed leads where it is
        // not known; any other file that does not open is one to be made,
        // or one that shuts out even a look, in its folder.
        DWORD a = GetFileAttributesW(w.data());
        if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
            return lies::unknown;
        if (a == INVALID_FILE_ATTRIBUTES && GetLastError() != ERROR_FILE_NOT_FOUND)
            return unreached(GetLastError());
        break;
    }
    }
    DWORD k = GetFullPathNameW(w.data(), widesize, real.data(), nullptr);
    if (k == 0 || k >= widesize)
        return lies::unknown;
    if (!there) {
        wchar_t *slash = wcsrchr(real.data(), L'\\');
        if (slash == nullptr)
            return lies::unknown;
        slash[slash > real.data() && slash[-1] == L':' ? 1 : 0] = L'\0';
        seen folder = examine(real.data(), &w, &id, &e);
        if (folder == seen::failed)
            return unreached(e);
        if (folder == seen::named)
            return beneath(w.data(), top) ? lies::inside : lies::outside;
    }
    return beneath(real.data(), top) ? lies::inside : lies::outside;
}

bool isconsole(file f) {
    DWORD mode;
    return GetConsoleMode(handle(f), &mode) != 0;
}

bool list(const char *dir, void (*each)(const char *name, void *ctx), void *ctx, bool *many) {
    widepath w;
    if (!widen(dir, w))
        return false;
    size_t n = wcslen(w.data());
    if (n + 3 > w.size())
        return false;
    if (n > 0 && w[n - 1] != L'\\' && w[n - 1] != L'/')
        w[n++] = L'\\';
    w[n++] = L'*';
    w[n] = L'\0';
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(w.data(), &fd);
    if (h == INVALID_HANDLE_VALUE) {
        DWORD e = GetLastError();
        if (e == ERROR_TOO_MANY_OPEN_FILES)
            *many = true;
        return e == ERROR_FILE_NOT_FOUND || e == ERROR_PATH_NOT_FOUND || e == ERROR_DIRECTORY ||
               e == ERROR_INVALID_NAME;
    }
    std::array<char, MAX_PATH * 2> name;
    do
        if (narrow(fd.cFileName, name.data(), name.size()))
            each(name.data(), ctx);
    while (FindNextFileW(h, &fd) != 0);
    bool whole = GetLastError() == ERROR_NO_MORE_FILES;
    FindClose(h);
    return whole;
}

bool fullpath(const char *path, char *out, size_t size) {
    static widepath w;
    static widepath whole;
    size_t got = 0;
    if (!wide::to16(path, strlen(path), reinterpret_cast<char16_t *>(w.data()), widesize - 1, &got))
        return false;
    w[got] = L'\0';
    const wchar_t *from = w.data();
    auto letter = [](wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); };
    if (wcsncmp(from, L"\\\\?\\", 4) == 0) {
        if (letter(w[4]) && w[5] == L':') {
            from += 4;
        } else if (wcsncmp(from + 4, L"UNC\\", 4) == 0) {
            w[6] = L'\\';
            from += 6;
        }
    }
    DWORD k = GetFullPathNameW(from, widesize, whole.data(), nullptr);
    if (k == 0 || k >= widesize)
        return false;
    return narrow(whole.data(), out, size);
}

// Windows gives a process millions of handles: nothing is kept back.
void keepspare() {}

bool usespare() {
    return false;
}

// The file system ignores letter case itself, so no folder is listed to
// match a name, and nothing seen in one is kept.
bool folderstamp(const char *, stamp *) {
    return false;
}

bool ownpath(const char *, char *out, size_t size) {
    widepath w;
    DWORD n = GetModuleFileNameW(nullptr, w.data(), widesize);
    if (n == 0 || n >= widesize)
        return false;
    // Given with "\\?\" in front (a long path), it is made plain, so that
    // the ".." of the installation's folder joined to it is resolved.
    return narrow(w.data(), out, size) && fullpath(out, out, size);
}

const char *getenv(const char *name) {
    // The environment itself, not the C run-time's copy of it, which
    // cannot hold a variable that is set and empty.
    static std::array<wchar_t, 32768> value;
    static std::array<char, 3 * 32768> text;
    widepath w;
    if (!widen(name, w))
        return nullptr;
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(w.data(), value.data(), static_cast<DWORD>(value.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return nullptr;
    if (n >= value.size())
        return nullptr;
    value[n] = L'\0';
    if (!narrow(value.data(), text.data(), text.size()))
        return nullptr;
    return text.data();
}

namespace {

// The command line could not be taken as words. The C run-time's words of
// main() are no way out: they come from the ANSI code page, in which a
// letter that it lacks becomes another ("best fit") and a name would open
// another file than the one named. Nothing of the kit runs yet, so the
// report is made here, as a fatal report.
[[noreturn]] void nowords() {
    static const char text[] = "! The command line cannot be read as words.\r\n";
    write(stdfile(2), text, sizeof text - 1);
    ExitProcess(4);
}

}  // namespace

void words(int *argc, char ***argv) {
    // At most 32767 units; each word takes a terminator, and a unit
    // becomes at most three bytes of UTF-8.
    static std::array<char16_t, 32770> split;
    static std::array<char, 4 * 32770> text;
    static std::array<char *, 32770> word;
    const wchar_t *line = GetCommandLineW();
    if (line == nullptr || wcslen(line) + 2 > split.size())
        nowords();
    size_t n = wide::split(reinterpret_cast<const char16_t *>(line), split.data(), split.size());
    if (n == 0 || n >= word.size())
        nowords();
    const char16_t *w = split.data();
    size_t at = 0;
    for (size_t i = 0; i < n; i++) {
        size_t len = 0;
        while (w[len] != 0)
            len++;
        size_t got = 0;
        if (!wide::to8(w, len, text.data() + at, text.size() - at - 1, &got))
            nowords();
        word[i] = text.data() + at;
        text[at + got] = '\0';
        at += got + 1;
        w += len + 1;
    }
    word[n] = nullptr;
    *argc = static_cast<int>(n);
    *argv = word.data();
}

bool bulk(file f) {
    DWORD type = GetFileType(handle(f));
    return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE;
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

unsigned __stdcall begin(void *p) {
    const start *s = static_cast<const start *>(p);
    s->run(s->arg);
    return 0;
}

}  // namespace

// Windows has no fork(), and no signals to block: gone is never called.
bool spawn(void (*run)(void *), void *arg, void (*)()) {
    if (nstarts == starts.size())
        return false;
    start *s = &starts[nstarts];
    *s = {run, arg};
    // The C run-time's own way to start a thread, so that the thread has
    // the run-time's state; the handle goes at once, as no one waits.
    uintptr_t t = _beginthreadex(nullptr, 0, begin, s, 0, nullptr);
    if (t == 0)
        return false;
    nstarts++;
    CloseHandle(reinterpret_cast<HANDLE>(t));
    return true;
}

int processors() {
    DWORD_PTR mine = 0;
    DWORD_PTR all = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &mine, &all) || mine == 0)
        return 1;
    return std::popcount(mine);
}

namespace {

unsigned __stdcall dowork(void *p) {
    const thread *t = static_cast<const thread *>(p);
    t->run(t->arg);
    return 0;
}

}  // namespace

bool launch(void (*run)(void *), void *arg, thread *t) {
    t->run = run;
    t->arg = arg;
    uintptr_t h = _beginthreadex(nullptr, 0, dowork, t, 0, nullptr);
    if (h == 0)
        return false;
    t->handle = h;
    return true;
}

void join(thread *t) {
    HANDLE h = reinterpret_cast<HANDLE>(t->handle);
    WaitForSingleObject(h, INFINITE);
    CloseHandle(h);
}

namespace {

// One lock and one condition for every word: the threads hand each other
// a block of half a MiB at a time, seldom enough for them to share.
SRWLOCK wordlock = SRWLOCK_INIT;
CONDITION_VARIABLE wordchanged = CONDITION_VARIABLE_INIT;

}  // namespace

void await(const std::atomic<uint32_t> &w, uint32_t old) {
    if (w.load() != old)
        return;
    AcquireSRWLockExclusive(&wordlock);
    while (w.load() == old)
        SleepConditionVariableSRW(&wordchanged, &wordlock, INFINITE, 0);
    ReleaseSRWLockExclusive(&wordlock);
}

void wake(std::atomic<uint32_t> &) {
    // Taking the lock orders the change before the look of any thread
    // about to wait for it.
    AcquireSRWLockExclusive(&wordlock);
    ReleaseSRWLockExclusive(&wordlock);
    WakeAllConditionVariable(&wordchanged);
}

}  // namespace tlk::host
