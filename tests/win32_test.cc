// win32_test.cc: end-to-end tests of what only the Windows host has: names
// that are not ASCII, which reach the program in UTF-16; paths that would
// name a share or a device; files that other programs hold; hidden files;
// the help switch of Windows programs.
// The runs are started by the tests' own Windows runner (run-win32.cc).

#if defined(_WIN32)

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>
#include <windows.h>

#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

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
