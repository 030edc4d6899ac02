// win32_test.cc: end-to-end tests of what only the Windows host has: names
// that are not ASCII, which reach the program in UTF-16; paths that would
// name a share, a device or a stream; long paths; files that other
// programs hold, map or lock; hidden and read-only files; missing
// standard handles; the help switch of Windows programs; the program's
// manifest. The name rules and the reading of error codes behind them
// are plain code, tested on every host; the runs are started by the
// tests' own Windows runner (run-win32.cc).

#include <cstdint>
#include <string>

#include "dos.h"
#include "host.h"
#include "support.h"
#include "winerr.h"

#include <gtest/gtest.h>

namespace {

TEST(win32, only_a_drive_prefix_holds_a_colon) {
    struct {
        const char *name;
        bool drive;  // every colon is a drive prefix's
    } cases[] = {
        {"o.txt", true},
        {"C:o.txt", true},
        {"q:\\lib\\o.txt", true},
        {"Q:", true},
        {"", true},
        {"Q:o.txt:s", false},
        {"o.txt:s", false},
        {"a.ent::$DATA", false},
        {"lib\\Q:o.txt", false},
        {"CON:", false},
        {"1:o.txt", false},
        {":o.txt", false},
        {"C::o.txt", false},
        {"\\C:\\x", false},
        {"C:\\lib\\D:x", false},
        {"\xC3\xA9:x", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(doscolons(c.name), c.drive);
        // Only a host with drives refuses the others; elsewhere a colon is
        // a byte of a name like any other.
        std::string out(4096, '\0');
        EXPECT_EQ(dosname(c.name, out.data(), out.size()), c.drive || !host::drives);
    }
}

TEST(win32, a_file_mapped_or_locked_by_another_program_is_in_use) {
    namespace w = host::winerr;
    struct {
        uint32_t error;
        bool inuse;
    } cases[] = {
        {w::sharing, true},
        {w::lock, true},
        {w::usermapped, true},
        {w::accessdenied, false},  // read-only: tried behind the search directories
        {2, false},                // ERROR_FILE_NOT_FOUND
        {3, false},                // ERROR_PATH_NOT_FOUND
        {80, false},               // ERROR_FILE_EXISTS, a new file behind a directory
        {112, false},              // ERROR_DISK_FULL
        {123, false},              // ERROR_INVALID_NAME
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.error);
        EXPECT_EQ(w::inuse(c.error), c.inuse);
        // A file system that keeps no locks holds no other program's.
        EXPECT_FALSE(w::nolocks(c.error));
    }
    EXPECT_TRUE(w::nolocks(w::notsupported));
    EXPECT_TRUE(w::nolocks(w::invalidfunction));
}

}  // namespace

#if defined(_WIN32)

#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <vector>
#include <windows.h>

#include "run.h"
#include "texts.h"

namespace {

namespace fs = std::filesystem;
using namespace texts;

const std::string entries = "a $x\r\na $y\r\n";
const std::string annotated = "=a ge $x\r\n=a dp $y\r\n";

// A name as the file system sees it, from its UTF-8 spelling.
fs::path named(const std::string &utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

void put(const std::string &utf8, const std::string &bytes) {
    if (named(utf8).has_parent_path())
        fs::create_directories(named(utf8).parent_path());
    std::ofstream(named(utf8), std::ios::binary) << bytes;
}

std::string got(const std::string &utf8) {
    std::ifstream f(named(utf8), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

run::result kelmo(std::vector<std::string> args, std::vector<std::string> env = {}) {
    return run::kelmo({std::move(args), "", std::move(env), "."});
}

// An installed file that the program only read is kept open after it is
// closed, to be opened again at little cost. Changed by another program
// in between, it is read as it is now: after a change of its size, and
// after one that keeps the size and shows only in the time of its last
// write. (A file replaced under its name, which the kept handle would
// still read as it was, cannot be made under Wine while that handle is
// open.)
TEST(win32, an_installed_file_changed_between_two_reads_is_read_as_it_is) {
    support::tempdir dir;
    support::kitstate kit(dir.path);
    auto text = [] {
        std::string got;
        tstream *s = topen("\\tolvane\\TLK.ERM", "r");
        if (s == nullptr)
            return got;
        for (int c; (c = tgetc(s)) != teof;)
            got += static_cast<char>(c);
        tclose(s);
        return got;
    };
    dir.write("tolvane/TLK.ERM", "first\r\n");
    EXPECT_EQ(text(), "first\n");
    EXPECT_EQ(text(), "first\n");
    dir.write("tolvane/TLK.ERM", "second one\r\n");
    EXPECT_EQ(text(), "second one\n");
    fs::path file = fs::path(dir.path) / "tolvane" / "TLK.ERM";
    auto when = fs::last_write_time(file);
    dir.write("tolvane/TLK.ERM", "other text\r\n");
    fs::last_write_time(file, when + std::chrono::seconds(2));
    EXPECT_EQ(text(), "other text\n");
}

TEST(win32, names_that_are_not_ascii_name_their_own_files) {
    support::tempdir dir;
    put("a.ent", entries);
    put("a.txt", "keep");
    put("l.ent", entries);
    // Fullwidth a is not a: the new file is made, a.txt stays.
    run::result r = kelmo({"a.ent", "\xEF\xBD\x81.txt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got("\xEF\xBD\x81.txt"), annotated);
    EXPECT_EQ(got("a.txt"), "keep");
    // l with stroke is not l: there is no such file.
    r = kelmo({"\xC5\x82.ent", "out.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, banner + noopen('!', "\xC5\x82.ent"));
    EXPECT_FALSE(fs::exists("out.txt"));
    // A letter that no ANSI code page of the West spells is a name too,
    // not a "?" that asks for the about text.
    put("\xD0\xB6x.ent", entries);
    r = kelmo({"\xD0\xB6x.ent", "\xD0\xB6.ann"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(got("\xD0\xB6.ann"), annotated);
}

TEST(win32, a_search_directory_of_tolspec_may_hold_any_letter) {
    support::tempdir dir;
    put("\xD0\xB6"
        "dir/in.ent",
        entries);
    run::result r = kelmo({"in.ent", "out.txt"}, {"TOLSPEC=\xD0\xB6"
                                                  "dir\\"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(got("out.txt"), annotated);
}

TEST(win32, two_separators_in_a_row_name_no_share_and_no_device) {
    support::tempdir dir;
    put("in.ent", entries);
    for (const std::string name :
         {"//host/share/x", "/\\host\\x", "//./NUL", "\\/./NUL", "sub//x.ent", "//?/C:/x"}) {
        SCOPED_TRACE(name);
        run::result in = kelmo({name, "out.txt"});
        EXPECT_EQ(in.status, 4);
        EXPECT_EQ(in.err, banner + noopen('!', name));
        run::result out = kelmo({"in.ent", name});
        EXPECT_EQ(out.status, 4);
        EXPECT_EQ(out.err, banner + noopen('!', name));
    }
    EXPECT_FALSE(fs::exists("out.txt"));
}

TEST(win32, a_file_another_program_holds_is_in_use_and_not_written_elsewhere) {
    support::tempdir dir;
    put("in.ent", entries);
    put("held.ann", "kept");
    // The search directory holds the message files, so that the report
    // reads as shipped.
    fs::create_directory("root");
    fs::copy_file(fs::path(KELMO_SOURCE_DIR) / "data" / "TLK.ERM", "root/TLK.ERM");
    // Read by this process, which lets others read but not write it.
    HANDLE h =
        CreateFileW(L"held.ann", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    run::result r = kelmo({"in.ent", "held.ann"}, {"TOLSPEC=root\\"});
    CloseHandle(h);
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              banner + report('!',
                              "This file is in use, or could not be checked, and is not opened:",
                              "held.ann"));
    EXPECT_EQ(got("held.ann"), "kept");
    EXPECT_FALSE(fs::exists("root/held.ann"));
}

TEST(win32, hidden_and_system_files_are_written_over_and_keep_their_attributes) {
    support::tempdir dir;
    put("in.ent", entries);
    fs::create_directory("root");
    for (DWORD attr : {DWORD{FILE_ATTRIBUTE_HIDDEN}, DWORD{FILE_ATTRIBUTE_SYSTEM},
                       DWORD{FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}}) {
        SCOPED_TRACE(attr);
        put("out.ann", "old");
        ASSERT_NE(SetFileAttributesW(L"out.ann", attr), 0);
        run::result r = kelmo({"in.ent", "out.ann"}, {"TOLSPEC=root\\"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got("out.ann"), annotated);
        EXPECT_EQ(GetFileAttributesW(L"out.ann") & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
                  attr);
        EXPECT_FALSE(fs::exists("root/out.ann"));
        SetFileAttributesW(L"out.ann", FILE_ATTRIBUTE_NORMAL);
    }
}

using support::datadir;
using support::tree;

TEST(win32, a_file_mapped_or_locked_by_another_program_is_in_use_and_kept) {
    support::tempdir dir;
    put("in.ent", entries);
    put("lib/keep", "");
    const std::string kept = "kept, every byte of it";
    const std::set<std::string> data = tree(datadir);
    // This process holds o.txt as another program would, allowing every
    // kind of sharing: a view of it mapped into memory, or a few of its
    // bytes locked. The mapping Windows and Wine both refuse to make
    // shorter; the lock Wine keeps only against other locks, so only the
    // lock on the whole file that the program takes before it empties
    // the file shows it here. The mapped file's handles are closed once
    // the view is made, as a program that maps a file may do: on Windows
    // the view alone holds it then, no share mode refuses the program's
    // open, and the run meets the mapping where it empties the file. (Wine
    // keeps the share mode of the closed handle while the view lasts, and
    // refuses the open there.)
    struct holder {
        HANDLE file = nullptr;
        HANDLE map = nullptr;
        void *view = nullptr;
        bool held = false;
    };
    auto hold = [](bool mapped) {
        holder h;
        h.file = CreateFileW(L"o.txt", GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
        if (mapped) {
            h.map = CreateFileMappingW(h.file, nullptr, PAGE_READWRITE, 0, 0, nullptr);
            h.view = h.map != nullptr ? MapViewOfFile(h.map, FILE_MAP_WRITE, 0, 0, 0) : nullptr;
            h.held = h.view != nullptr;
            CloseHandle(h.map);
            h.map = nullptr;
            CloseHandle(h.file);
            h.file = nullptr;
        } else {
            // Bytes 3 to 6, held until the handle is closed.
            OVERLAPPED at{};
            at.Offset = 3;
            h.held = LockFileEx(h.file, LOCKFILE_EXCLUSIVE_LOCK, 0, 4, 0, &at) != 0;
        }
        return h;
    };
    auto release = [](holder &h) {
        if (h.view != nullptr)
            UnmapViewOfFile(h.view);
        if (h.map != nullptr)
            CloseHandle(h.map);
        if (h.file != nullptr)
            CloseHandle(h.file);
    };
    for (bool mapped : {true, false}) {
        SCOPED_TRACE(mapped ? "mapped" : "locked");
        put("o.txt", kept);
        holder h = hold(mapped);
        ASSERT_TRUE(h.held);
        // Named on the command line and in a response file: refused, the
        // file as it was, nothing behind the search directories.
        for (const std::vector<std::string> &args :
             {std::vector<std::string>{"in.ent", "o.txt"}, {"@", "r.rsp"}}) {
            put("r.rsp", "in.ent\r\no.txt\r\n");
            run::result r = kelmo(args, {"TOLSPEC=lib\\;\\tolvane\\"});
            EXPECT_EQ(r.status, 4);
            EXPECT_EQ(r.err,
                      banner +
                          report('!',
                                 "This file is in use, or could not be checked, and is not opened:",
                                 "o.txt"));
            EXPECT_EQ(got("o.txt"), kept);
            EXPECT_EQ(tree(), (std::set<std::string>{"in.ent", "lib/keep", "o.txt", "r.rsp"}));
            EXPECT_EQ(tree(datadir), data);
        }
        release(h);
        // Let go, the same file is written.
        run::result r = kelmo({"in.ent", "o.txt"}, {"TOLSPEC=lib\\;\\tolvane\\"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(got("o.txt"), annotated);
    }
}

TEST(win32, a_colon_other_than_a_drive_prefix_s_names_no_file) {
    support::tempdir dir;
    put("in.ent", entries);
    put("a.ent", entries);
    put("lib/keep", "");
    fs::create_directory("dir.ann");
    const std::set<std::string> before = tree();
    const std::set<std::string> data = tree(datadir);
    const std::vector<std::string> tolspec = {"TOLSPEC=lib\\;\\tolvane\\"};
    // On NTFS "o.txt:s" would be a stream of o.txt, "a.ent::$DATA" a.ent
    // itself, and "lib\Q:o.txt" (Q:o.txt behind the search directory,
    // with no drive Q:) the stream o.txt of a file lib\Q; Wine, which has
    // no streams, would make files of those names.
    for (const std::string name : {"Q:o.txt", "o.txt:s", "a.ent::$DATA", "a.ent:s", "CON:"}) {
        SCOPED_TRACE(name);
        run::result out = kelmo({"in.ent", name}, tolspec);
        EXPECT_EQ(out.status, 4);
        EXPECT_EQ(out.err, banner + noopen('!', name));
        put("r.rsp", "in.ent\r\n" + name + "\r\n");
        run::result rsp = kelmo({"@", "r.rsp"}, tolspec);
        EXPECT_EQ(rsp.status, 4);
        EXPECT_EQ(rsp.err, banner + noopen('!', name));
        fs::remove("r.rsp");
        run::result in = kelmo({name, "out.ann"}, tolspec);
        EXPECT_EQ(in.status, 4);
        EXPECT_EQ(in.err, banner + noopen('!', name));
        EXPECT_EQ(tree(), before);
        EXPECT_EQ(tree(datadir), data);
    }
    // A search directory of TOLSPEC that holds a colon is no folder:
    // dir.ann, which a folder is in the way of, is made behind the next
    // one, which holds the message files too.
    for (const char *name : {"TLK.ERM", "kelmo.ERM"})
        fs::copy_file(datadir / name, fs::path("lib") / name);
    run::result r = kelmo({"in.ent", "dir.ann"}, {"TOLSPEC=lib\\s:;lib\\"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              banner +
                  report('?', "The file was made behind a search directory as:", "lib\\dir.ann"));
    std::set<std::string> made = before;
    made.insert({"lib/TLK.ERM", "lib/kelmo.ERM", "lib/dir.ann"});
    EXPECT_EQ(tree(), made);
    EXPECT_EQ(got("lib/dir.ann"), annotated);
    EXPECT_EQ(got("a.ent"), entries);
}

// A path of the current folder as the API takes it whatever its length:
// absolute, behind "\\?\", with backslashes only. The test's own calls
// reach a long path this way without the program's help.
std::wstring longform(const std::string &rel) {
    std::string p = fs::current_path().string() + "\\" + rel;
    for (char &c : p)
        if (c == '/')
            c = '\\';
    return L"\\\\?\\" + named(p).wstring();
}

void lput(const std::string &rel, const std::string &bytes) {
    HANDLE h = CreateFileW(longform(rel).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << rel;
    DWORD n = 0;
    EXPECT_NE(WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr), 0);
    CloseHandle(h);
}

// The file's bytes, or "(none)" when it is not there.
std::string lgot(const std::string &rel) {
    HANDLE h = CreateFileW(longform(rel).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return "(none)";
    std::string bytes;
    std::array<char, 4096> b;
    for (DWORD n = 0; ReadFile(h, b.data(), static_cast<DWORD>(b.size()), &n, nullptr) && n > 0;)
        bytes.append(b.data(), n);
    CloseHandle(h);
    return bytes;
}

// Removes the folder at the long path w and all it holds, which the
// folder of a test cannot do by itself beyond MAX_PATH.
void lremove(const std::wstring &w) {
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((w + L"\\*").c_str(), &fd);
    if (h != INVALID_HANDLE_VALUE) {
        do {
            std::wstring name = fd.cFileName;
            if (name == L"." || name == L"..")
                continue;
            if ((fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                lremove(w + L"\\" + name);
            else
                DeleteFileW((w + L"\\" + name).c_str());
        } while (FindNextFileW(h, &fd) != 0);
        FindClose(h);
    }
    RemoveDirectoryW(w.c_str());
}

// Windows takes a path without "\\?\" only while its full path is below
// MAX_PATH (260), however short the name as given: a relative name of
// 208 characters in a folder of 191 is a full path of 400.
TEST(win32, a_short_name_whose_full_path_is_long_is_written_where_named) {
    support::tempdir dir;
    const std::string c(190 - dir.path.size(), 'c');
    const std::string here = dir.path + "\\" + c;
    ASSERT_EQ(here.size(), 191u);
    const std::string d(100, 'd');
    const std::string e = std::string(103, 'e') + ".ann";
    const std::string target = d + "\\" + e;  // 208 characters
    fs::create_directory(c);
    ASSERT_NE(CreateDirectoryW(longform(c + "\\" + d).c_str(), nullptr), 0);
    lput(c + "\\" + d + "\\in.ent", entries);
    const std::set<std::string> data = tree(datadir);
    // Other spellings of the same file, which the long form must name as
    // the short one does: the other separator, "." and "..", a trailing dot.
    for (const std::string &name : std::vector<std::string>{
             target, d + "/" + e, "x\\..\\" + target, ".\\" + d + "\\.\\" + e, target + "."}) {
        SCOPED_TRACE(name);
        lput(c + "\\" + target, "old");
        run::result r = run::kelmo({{d + "\\in.ent", name}, "", {"TOLSPEC=lib\\"}, here});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, banner);
        EXPECT_EQ(lgot(c + "\\" + target), annotated);
    }
    EXPECT_EQ(tree(datadir), data);
    lremove(longform(c));
}

// The longest names the program takes, 1023 characters, are relative
// names here, in folders of 200 characters (which the test makes itself,
// as its own file calls through the C run-time do not reach so far).
TEST(win32, names_of_1023_characters_are_used_whole) {
    support::tempdir dir;
    auto deep = [](char c) {
        std::string folders;
        for (int i = 0; i < 4; i++) {
            folders += std::string(199, c) + "\\";
            CreateDirectoryW(longform(folders).c_str(), nullptr);
        }
        return folders;  // 800 characters
    };
    const std::string in = deep('i') + std::string(219, 'i') + ".ent";
    const std::string out = deep('o') + std::string(219, 'o') + ".ann";
    ASSERT_EQ(in.size(), 1023u);
    ASSERT_EQ(out.size(), 1023u);
    lput(in, entries);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{in, out}, std::vector<std::string>{"@", "r.rsp"}}) {
        SCOPED_TRACE(args[0]);
        put("r.rsp", in + "\r\n" + out + "\r\n");
        lput(out, "old");
        run::result r = kelmo(args, {"TOLSPEC=lib\\"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, banner);
        EXPECT_EQ(lgot(out), annotated);
        EXPECT_EQ(lgot(in), entries);
    }
    lremove(longform(std::string(199, 'i')));
    lremove(longform(std::string(199, 'o')));
}

TEST(win32, a_read_only_file_is_not_written_and_the_search_directories_are_tried) {
    support::tempdir dir;
    put("in.ent", entries);
    put("out.ann", "kept");
    fs::create_directory("lib");
    for (const char *name : {"TLK.ERM", "kelmo.ERM"})
        fs::copy_file(datadir / name, fs::path("lib") / name);
    ASSERT_NE(SetFileAttributesW(L"out.ann", FILE_ATTRIBUTE_READONLY), 0);
    // Wine keeps the attribute as the file's Unix permissions, which do
    // not hold for root: the file is then no read-only file to this user.
    HANDLE probe = CreateFileW(L"out.ann", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        SetFileAttributesW(L"out.ann", FILE_ATTRIBUTE_NORMAL);
        GTEST_SKIP() << "this user may write a read-only file (Wine run as root)";
    }
    run::result r = kelmo({"in.ent", "out.ann"}, {"TOLSPEC=lib\\"});
    SetFileAttributesW(L"out.ann", FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              banner +
                  report('?', "The file was made behind a search directory as:", "lib\\out.ann"));
    EXPECT_EQ(got("out.ann"), "kept");
    EXPECT_EQ(got("lib/out.ann"), annotated);
}

// Runs kelmo in the current folder with the standard handle n missing,
// given as none (INVALID_HANDLE_VALUE or NULL), the others temporary files;
// its status, and what it wrote on standard error. The process has no
// console, which Wine at least puts in place of a NULL handle.
run::result bare(const std::vector<std::string> &args, int n, HANDLE none) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    std::array<HANDLE, 3> std;
    for (size_t i = 0; i < std.size(); i++) {
        std::wstring name = L"std" + std::to_wstring(i) + L".tmp";
        std[i] = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                             CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = n == 0 ? none : std[0];
    si.hStdOutput = n == 1 ? none : std[1];
    si.hStdError = n == 2 ? none : std[2];
    std::wstring line = L"\"" + named(KELMO_BIN).wstring() + L"\"";
    for (const std::string &a : args)
        line += L" " + named(a).wstring();
    wchar_t env[] = L"\0";
    PROCESS_INFORMATION pi{};
    run::result r{-1, {}, {}};
    if (CreateProcessW(named(KELMO_BIN).wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                       DETACHED_PROCESS | CREATE_UNICODE_ENVIRONMENT, env, nullptr, &si,
                       &pi) != 0) {
        CloseHandle(pi.hThread);
        if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0)
            TerminateProcess(pi.hProcess, 1);
        DWORD code = 0;
        GetExitCodeProcess(pi.hProcess, &code);
        CloseHandle(pi.hProcess);
        r.status = static_cast<int>(code);
        SetFilePointer(std[2], 0, nullptr, FILE_BEGIN);
        std::array<char, 4096> b;
        for (DWORD k = 0;
             ReadFile(std[2], b.data(), static_cast<DWORD>(b.size()), &k, nullptr) && k > 0;)
            r.err.append(b.data(), k);
    }
    for (HANDLE h : std)
        CloseHandle(h);
    return r;
}

// A console's name in a process that has no console reaches no file: it
// cannot be opened, and is no file in use either.
TEST(win32, a_console_name_without_a_console_cannot_be_opened) {
    support::tempdir dir;
    for (const char *name : {"CONIN$", "conout$", "CON.TXT"}) {
        SCOPED_TRACE(name);
        run::result r = bare({name, "out.ann"}, 3, nullptr);
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, banner + noopen('!', name));
        EXPECT_FALSE(fs::exists("out.ann"));
    }
}

// The C run-time takes a descriptor 0 to 2 that the process was started
// without for a fault of the program, were it asked of it.
TEST(win32, a_missing_standard_handle_ends_in_a_clear_status) {
    support::tempdir dir;
    put("in.ent", entries);
    const std::string writefail =
        report('!', "The annotated file could not be written completely:", "CON");
    for (HANDLE none : {INVALID_HANDLE_VALUE, HANDLE{nullptr}}) {
        SCOPED_TRACE(none == nullptr ? "NULL" : "INVALID_HANDLE_VALUE");
        // No console input: it cannot be read, and the run ends at the
        // first question rather than take its default.
        run::result in = bare({}, 0, none);
        EXPECT_EQ(in.status, 4);
        EXPECT_EQ(in.err, banner + consolenote + ask200 +
                              report('!', "The console could not be read:", "CON"));
        // The annotated file CON cannot be written.
        run::result out = bare({"in.ent", "CON"}, 1, none);
        EXPECT_EQ(out.status, 4);
        EXPECT_EQ(out.err, banner + writefail);
        // The messages are lost; the run is complete.
        fs::remove("out.ann");
        run::result err = bare({"in.ent", "out.ann"}, 2, none);
        EXPECT_EQ(err.status, 0);
        EXPECT_EQ(got("out.ann"), annotated);
    }
}

// The manifest of kelmo.exe declares it aware of long paths, so that a
// system that allows them lets it pass MAX_PATH in every call.
TEST(win32, the_program_declares_itself_aware_of_long_paths) {
    HMODULE exe = LoadLibraryExW(named(KELMO_BIN).wstring().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(exe, nullptr);
    HRSRC res = FindResourceW(exe, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    ASSERT_NE(res, nullptr);
    HGLOBAL g = LoadResource(exe, res);
    ASSERT_NE(g, nullptr);
    std::string text(static_cast<const char *>(LockResource(g)), SizeofResource(exe, res));
    FreeLibrary(exe);
    EXPECT_NE(text.find("<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/"
                        "WindowsSettings\">true</longPathAware>"),
              std::string::npos)
        << text;
}

TEST(win32, slash_question_mark_asks_for_the_help_as_double_dash_help_does) {
    support::tempdir dir;
    run::result help = kelmo({"--help"});
    run::result slash = kelmo({"/?"});
    EXPECT_EQ(slash.status, 0);
    EXPECT_EQ(slash.out, help.out);
    EXPECT_EQ(slash.err, help.err);
    EXPECT_NE(slash.out.find("1992"), std::string::npos) << slash.out;
}

}  // namespace

#endif
