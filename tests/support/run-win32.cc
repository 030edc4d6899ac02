// run-win32.cc: the process runner and the host helpers of the tests on
// Windows. The program's standard files are temporary files of ours, so
// that nothing it writes can keep it waiting. The tests' texts are UTF-8,
// as the program's names are: its words and environment are given in
// UTF-16 converted from them.

#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <io.h>
#include <string>
#include <vector>
#include <windows.h>

#include "run.h"

#include "dos.h"

using namespace tlk;

namespace run {

namespace {

std::wstring widen(const std::string &s) {
    if (s.empty())
        return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

std::string narrow(const std::wstring &w) {
    if (w.empty())
        return {};
    int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr,
                        nullptr);
    return s;
}

std::wstring tempfolder() {
    std::array<wchar_t, MAX_PATH + 1> t;
    DWORD n = GetTempPathW(static_cast<DWORD>(t.size()), t.data());
    if (n == 0 || n > t.size())
        std::abort();
    return std::wstring(t.data(), n);
}

// A temporary file that goes when its last handle is closed, positioned
// at its start and holding bytes. inherit: a child process may take it.
HANDLE tempfile(const std::string &bytes, bool inherit) {
    std::array<wchar_t, MAX_PATH + 1> name;
    if (GetTempFileNameW(tempfolder().c_str(), L"kel", 0, name.data()) == 0)
        std::abort();
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, inherit ? TRUE : FALSE};
    HANDLE h =
        CreateFileW(name.data(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, CREATE_ALWAYS,
                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        std::abort();
    for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        if (WriteFile(h, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                      nullptr) == 0 ||
            n == 0)
            std::abort();
        done += n;
    }
    SetFilePointer(h, 0, nullptr, FILE_BEGIN);
    return h;
}

// Every byte of the file, from its start; its position stays.
std::string whole(HANDLE h) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    SetFilePointerEx(h, zero, &at, FILE_CURRENT);
    SetFilePointerEx(h, zero, nullptr, FILE_BEGIN);
    std::string got;
    std::array<char, 65536> b;
    for (DWORD n = 0; ReadFile(h, b.data(), static_cast<DWORD>(b.size()), &n, nullptr) && n > 0;)
        got.append(b.data(), n);
    SetFilePointerEx(h, at, nullptr, FILE_BEGIN);
    return got;
}

// One word of a command line, quoted so that the C run-time's parser
// gives it back as it is.
void quote(std::wstring &line, const std::wstring &w) {
    if (!line.empty())
        line += L' ';
    if (!w.empty() && w.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += w;
        return;
    }
    line += L'"';
    size_t slashes = 0;
    for (wchar_t c : w) {
        if (c == L'\\') {
            slashes++;
            continue;
        }
        // Backslashes count double before a quote, and the quote gets one.
        line.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
        slashes = 0;
        line += c;
    }
    line.append(slashes * 2, L'\\');
    line += L'"';
}

// What this process knows of the test that runs: its name, how often it
// has called exits(), and the folders that newfolder() made for it.
struct current {
    std::string test;
    int calls = 0;
    std::vector<std::string> folders;
    size_t used = 0;  // of the parent's folders, in a child of exits()
};
current now;

// The child of exits() is told by this variable which call of exits() to
// run ("<index>|<folder>|<folder>...").
constexpr char childvar[] = "KELMO_EXITS_CHILD";

struct childrole {
    int index = 0;  // 0: not a child
    std::vector<std::string> folders;
};

const childrole &child() {
    static childrole c;
    static bool read = false;
    if (!read) {
        read = true;
        if (std::optional<std::string> v = getvar(childvar)) {
            size_t bar = v->find('|');
            c.index = std::atoi(v->substr(0, bar).c_str());
            while (bar != std::string::npos) {
                size_t next = v->find('|', bar + 1);
                c.folders.push_back(v->substr(bar + 1, next - bar - 1));
                bar = next;
            }
        }
    }
    return c;
}

// CreateProcessW, tried again a few times: under Wine, in a prefix just
// made and with many tests starting processes at once, it has now and
// then failed for a moment. Returns 0 or the last error.
DWORD start(const std::wstring &exe, std::wstring line, wchar_t *env, const wchar_t *dir,
            DWORD flags, STARTUPINFOW *si, PROCESS_INFORMATION *pi) {
    DWORD e = 0;
    for (int tries = 0; tries < 5; tries++) {
        std::wstring words = line;  // CreateProcessW may write into it
        if (CreateProcessW(exe.c_str(), words.data(), nullptr, nullptr, TRUE,
                           flags | CREATE_NO_WINDOW, env, dir, si, pi) != 0)
            return 0;
        e = GetLastError();
        Sleep(100);
    }
    return e == 0 ? ERROR_GEN_FAILURE : e;
}

}  // namespace

void testbegins(const std::string &name) {
    now = current{};
    now.test = name;
}

int scratch(const std::string &bytes) {
    HANDLE h = tempfile(bytes, false);
    int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_BINARY);
    if (fd < 0)
        std::abort();
    return fd;
}

int readonly(const std::string &path) {
    return _wopen(widen(path).c_str(), _O_RDONLY | _O_BINARY);
}

std::string scratchbytes(int fd) {
    return whole(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

std::string newfolder() {
    current &c = now;
    const childrole &role = child();
    if (role.index > 0 && c.used < role.folders.size())
        return role.folders[c.used++];
    std::wstring base = tempfolder() + L"kelmo-test-";
    static unsigned serial = 0;
    for (int tries = 0; tries < 1000; tries++) {
        unsigned n = GetCurrentProcessId() * 7919u + GetTickCount() + serial++;
        std::wstring w = base + std::to_wstring(n);
        if (CreateDirectoryW(w.c_str(), nullptr) != 0) {
            c.folders.push_back(narrow(w));
            return c.folders.back();
        }
    }
    std::abort();
}

void setvar(const char *name, const char *value) {
    std::wstring v = value != nullptr ? widen(value) : std::wstring();
    SetEnvironmentVariableW(widen(name).c_str(), value != nullptr ? v.c_str() : nullptr);
}

std::optional<std::string> getvar(const char *name) {
    std::wstring w = widen(name);
    std::wstring v(32768, L'\0');
    SetLastError(ERROR_SUCCESS);
    DWORD n = GetEnvironmentVariableW(w.c_str(), v.data(), static_cast<DWORD>(v.size()));
    if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
        return std::nullopt;
    v.resize(n < v.size() ? n : 0);
    return narrow(v);
}

result exits(const std::function<void()> &fn) {
    result r{-1, {}, {}};
    current &c = now;
    int index = ++c.calls;
    if (child().index > 0) {
        if (index != child().index)
            return r;
        fn();
        tflush(tstdout());
        tflush(tstderr());
        ExitProcess(returned);
    }
    std::string role = std::to_string(index);
    for (const std::string &f : c.folders)
        role += "|" + f;
    std::array<wchar_t, 32768> self;
    DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    if (n == 0 || n >= self.size()) {
        r.err = "exits: no program";
        return r;
    }
    std::wstring exe(self.data(), n);
    std::wstring line;
    quote(line, exe);
    quote(line, widen("--gtest_filter=" + c.test));
    tflush(tstdout());
    tflush(tstderr());
    HANDLE in = tempfile("", true);
    HANDLE out = tempfile("", true);
    HANDLE err = tempfile("", true);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = out;
    si.hStdError = err;
    PROCESS_INFORMATION pi{};
    // The child gets this process's environment, with its role in it.
    setvar(childvar, role.c_str());
    DWORD failed = start(exe, line, nullptr, nullptr, 0, &si, &pi);
    setvar(childvar, nullptr);
    if (failed == 0) {
        CloseHandle(pi.hThread);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        r.status = static_cast<int>(code);
        r.err = whole(err);
    } else {
        r.err = "exits: no process, error " + std::to_string(failed);
    }
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return r;
}

namespace {

HANDLE savederr = nullptr;
HANDLE caught = nullptr;

}  // namespace

void catcherr() {
    tflush(tstderr());
    caught = tempfile("", false);
    savederr = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, caught);
}

std::string caughterr() {
    tflush(tstderr());
    SetStdHandle(STD_ERROR_HANDLE, savederr);
    std::string got = whole(caught);
    CloseHandle(caught);
    return got;
}

result kelmo(const options &o) {
    return program(KELMO_BIN, o);
}

struct running {
    HANDLE process = nullptr;
    HANDLE in = nullptr;  // the writing end of its standard input
    HANDLE out = nullptr;
    HANDLE err = nullptr;
    ULONGLONG deadline = 0;
};

running *start(const options &o) {
    std::wstring exe = widen(KELMO_BIN);
    std::wstring line;
    quote(line, exe);
    for (const std::string &a : o.args)
        quote(line, widen(a));
    std::wstring env;
    for (const std::string &e : o.env)
        env += widen(e) + L'\0';
    env += L'\0';
    if (o.env.empty())
        env += L'\0';
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readend = nullptr;
    HANDLE writeend = nullptr;
    if (CreatePipe(&readend, &writeend, &inherit, 0) == 0)
        return nullptr;
    // The test's end stays with the test.
    SetHandleInformation(writeend, HANDLE_FLAG_INHERIT, 0);
    auto *r = new running;
    r->in = writeend;
    r->out = tempfile("", true);
    r->err = tempfile("", true);
    r->deadline = GetTickCount64() + static_cast<ULONGLONG>(o.limit) * 1000;
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = readend;
    si.hStdOutput = r->out;
    si.hStdError = r->err;
    PROCESS_INFORMATION pi{};
    std::wstring dir = widen(o.dir);
    DWORD failed = start(exe, line, env.data(), dir.c_str(), CREATE_UNICODE_ENVIRONMENT, &si, &pi);
    CloseHandle(readend);
    if (failed != 0) {
        result gone = finish(r);
        static_cast<void>(gone);
        return nullptr;
    }
    CloseHandle(pi.hThread);
    r->process = pi.hProcess;
    feed(r, o.input);
    return r;
}

void feed(running *r, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        DWORD n = 0;
        if (WriteFile(r->in, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                      nullptr) == 0 ||
            n == 0)
            return;
        done += n;
    }
}

std::string errsofar(running *r) {
    return whole(r->err);
}

result finish(running *r) {
    result res{-1, {}, {}};
    CloseHandle(r->in);
    if (r->process != nullptr) {
        ULONGLONG now = GetTickCount64();
        DWORD left = now < r->deadline ? static_cast<DWORD>(r->deadline - now) : 0;
        bool killed = false;
        if (WaitForSingleObject(r->process, left) != WAIT_OBJECT_0) {
            TerminateProcess(r->process, 1);
            WaitForSingleObject(r->process, INFINITE);
            killed = true;
        }
        DWORD code = 0;
        GetExitCodeProcess(r->process, &code);
        CloseHandle(r->process);
        res.status = killed ? -1 : static_cast<int>(code);
    }
    res.out = whole(r->out);
    res.err = whole(r->err);
    CloseHandle(r->out);
    CloseHandle(r->err);
    delete r;
    return res;
}

result program(const std::string &path, const options &o) {
    result r{-1, {}, {}};
    std::wstring exe = widen(path);
    std::wstring line;
    quote(line, exe);
    for (const std::string &a : o.args)
        quote(line, widen(a));
    // The environment block: each NAME=value and its terminator, and one
    // more terminator at the end. The process gets these and no others.
    std::wstring env;
    for (const std::string &e : o.env)
        env += widen(e) + L'\0';
    env += L'\0';
    if (o.env.empty())
        env += L'\0';

    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE in = o.infile.empty()
                    ? tempfile(o.input, true)
                    : CreateFileW(widen(o.infile).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                  OPEN_EXISTING, 0, nullptr);
    HANDLE out = tempfile("", true);
    HANDLE err = tempfile("", true);
    // A standard stream appended to a file, as the shell's ">>" makes it.
    auto appended = [&inherit](const std::string &name) {
        return CreateFileW(widen(name).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE outapp = o.outfile.empty() ? INVALID_HANDLE_VALUE : appended(o.outfile);
    HANDLE errapp = o.errfile.empty() ? INVALID_HANDLE_VALUE : appended(o.errfile);
    // A pipe whose reading end is gone before the run begins.
    HANDLE gone = nullptr;
    HANDLE readend = nullptr;
    if ((o.outgone || o.errgone) && CreatePipe(&readend, &gone, &inherit, 0) != 0)
        CloseHandle(readend);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = in;
    si.hStdOutput = o.outgone ? gone : outapp != INVALID_HANDLE_VALUE ? outapp : out;
    si.hStdError = o.errgone ? gone : errapp != INVALID_HANDLE_VALUE ? errapp : err;
    for (int n : o.closed)
        *(n == 0 ? &si.hStdInput : n == 1 ? &si.hStdOutput : &si.hStdError) = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION pi{};
    std::wstring dir = widen(o.dir);
    DWORD failed = start(exe, line, env.data(), dir.c_str(), CREATE_UNICODE_ENVIRONMENT, &si, &pi);
    if (gone != nullptr)
        CloseHandle(gone);
    for (HANDLE h : {outapp, errapp})
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
    if (failed != 0) {
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        r.err = "run: no process, error " + std::to_string(failed);
        return r;
    }
    CloseHandle(pi.hThread);
    // A run that does not end in time is killed: a hang fails its test,
    // not the test program.
    bool killed = false;
    if (WaitForSingleObject(pi.hProcess, static_cast<DWORD>(o.limit) * 1000) != WAIT_OBJECT_0) {
        TerminateProcess(pi.hProcess, 1);
        WaitForSingleObject(pi.hProcess, INFINITE);
        killed = true;
    }
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    r.status = killed ? -1 : static_cast<int>(code);
    r.out = whole(out);
    r.err = whole(err);
    CloseHandle(in);
    CloseHandle(out);
    CloseHandle(err);
    return r;
}

}  // namespace run
