// Tests of pathopen: the console name, the direct open and the walk along
// the search directories.

#include "kit.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "kittest.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using support::stream;

// A found-name buffer, filled with junk so that every write shows.
using foundbuf = foundname;

foundbuf junk() {
    foundbuf b;
    b.fill('#');
    b.back() = '\0';
    return b;
}

// Sets the search directories from prefixes written as "d1/\0d2/\0".
template <size_t N>
void setdirs(const char (&list)[N]) {
    static_assert(N <= dirssize);
    state::searchdirs.fill('\0');
    memcpy(state::searchdirs.data(), list, N);
}

// The first line a stream delivers; "(none)" for no stream.
std::string firstline(tstream *s) {
    if (s == nullptr)
        return "(none)";
    std::array<char, linesize> line;
    if (readln(line, s) == nullptr)
        return "(empty)";
    return line.data();
}

// A file name of n times the letter c.
std::string longname(size_t n, char c) {
    return std::string(n, c);
}

// Makes a folder (and the ones above it) inside the test folder.
void mkdir(const support::tempdir &tmp, const std::string &name) {
    std::filesystem::create_directories(std::filesystem::path(tmp.path) / name);
}

// DOS "\" is the test folder's "root", as kittest has it, made here: the
// rooted names that the tests read lie there, and the files they write in
// the test folder itself lie outside it, as a user's files do.
class pathopen_test : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        mkdir(dir, "root");
    }
};

TEST_F(pathopen_test, con_in_any_case_is_a_console_stream) {
    // Only the exact modes "w" and "wb" mean the console's output.
    struct {
        const char *name;
        const char *mode;
        bool out;
    } cases[] = {
        {"CON", "r", false},  {"con", "r", false},  {"Con", "rb", false},
        {"cOn", "w", true},   {"CON", "wb", true},  {"con", "a", false},
        {"CON", "w+", false}, {"CoN", "wt", false}, {"CON", "r+", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.mode);
        foundbuf found = junk();
        tstream *s = pathopen(c.name, c.mode, &found);
        EXPECT_EQ(s, c.out ? tstdout() : tstdin());
        EXPECT_STREQ(found.data(), c.name);
        EXPECT_EQ(pathopen(c.name, c.mode, nullptr), s);
    }
    // The console is never a file: nothing is created, also not in the
    // search directories.
    setdirs("d1/\0");
    dir.write("d1/keep", "");
    EXPECT_EQ(pathopen("con", "w", nullptr), tstdout());
    EXPECT_FALSE(dir.exists("con"));
    EXPECT_FALSE(dir.exists("CON"));
    EXPECT_FALSE(dir.exists("d1/con"));
}

TEST_F(pathopen_test, names_that_only_begin_with_con_are_files) {
    setdirs("");
    // Windows itself takes "CON:", "CON " and "CON.TXT" for its console.
#if defined(_WIN32)
    const char *const spellings[] = {"CONX", " CON"};
#else
    const char *const spellings[] = {"CON:", "CON ", "CON.TXT", "CONX", " CON"};
#endif
    for (const char *name : spellings) {
        SCOPED_TRACE(testing::PrintToString(name));
        foundbuf found = junk();
        stream none(pathopen(name, "r", &found), tclose);
        EXPECT_EQ(none, nullptr);
        EXPECT_STREQ(found.data(), "");

        dir.write(name, std::string(name) + "\r\n");
        stream s(pathopen(name, "r", &found), tclose);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s.get(), tstdin());
        EXPECT_EQ(firstline(s.get()), name);
        EXPECT_STREQ(found.data(), name);
    }
}

#if defined(_WIN32)
TEST_F(pathopen_test, windows_device_names_are_the_devices_and_make_no_file) {
    setdirs("");
    // "NUL" takes what is written and keeps nothing.
    for (const char *name : {"NUL", "nul", "Nul"}) {
        SCOPED_TRACE(name);
        tstream *s = pathopen(name, "w", nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_NE(s, tstdout());
        tputs(s, "gone\n");
        EXPECT_EQ(tclose(s), 0);
    }
    // The console's other spellings are the host's console, not the
    // kit's standard streams; with no console they do not open.
    for (const char *name : {"CON:", "con.txt", "CON "}) {
        SCOPED_TRACE(name);
        tstream *s = pathopen(name, "w", nullptr);
        EXPECT_NE(s, tstdout());
        if (s != nullptr)
            tclose(s);
    }
    // Nothing is there but the DOS root that the test made, empty.
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(dir.path) / "root", ec);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}
#endif

TEST_F(pathopen_test, the_current_folder_comes_before_the_search_directories) {
    setdirs("d1/\0d2/\0");
    dir.write("both.txt", "here\r\n");
    dir.write("d1/both.txt", "d1\r\n");
    dir.write("d1/first.txt", "d1\r\n");
    dir.write("d2/first.txt", "d2\r\n");
    dir.write("d2/last.txt", "d2\r\n");
    mkdir(dir, "dir.txt");
    dir.write("d2/dir.txt", "d2\r\n");
    struct {
        const char *name;
        const char *found;
        const char *line;
    } cases[] = {
        {"both.txt", "both.txt", "here"},
        {"BOTH.TXT", "BOTH.TXT", "here"},     // file names are case-blind
        {"first.txt", "d1/first.txt", "d1"},  // the first directory wins
        {"last.txt", "d2/last.txt", "d2"},
        {"Last.Txt", "d2/Last.Txt", "d2"},  // found as joined, not as on disk
        {"dir.txt", "d2/dir.txt", "d2"},    // a folder is not a file
        {"d1/first.txt", "d1/first.txt", "d1"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        foundbuf found = junk();
        stream s(pathopen(c.name, "r", &found), tclose);
        EXPECT_EQ(firstline(s.get()), c.line);
        EXPECT_STREQ(found.data(), c.found);
    }
}

TEST_F(pathopen_test, an_empty_entry_ends_the_list) {
    dir.write("d2/only.txt", "d2\r\n");
    foundbuf found = junk();
    setdirs("d1/\0\0d2/\0");
    EXPECT_EQ(pathopen("only.txt", "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");
    // With the first entry empty only the direct open is made.
    found = junk();
    setdirs("\0d2/\0");
    EXPECT_EQ(pathopen("only.txt", "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");
    setdirs("d1/\0d2/\0");
    stream s(pathopen("only.txt", "r", nullptr), tclose);
    EXPECT_EQ(firstline(s.get()), "d2");
}

// A relative name of n characters, in folders of 200 characters (host
// file names hold at most 255).
std::string deepname(size_t n, char c) {
    std::string s;
    while (n - s.size() > 200) {
        s += std::string(199, c) + "/";
    }
    return s + std::string(n - s.size(), c);
}

TEST_F(pathopen_test, a_joined_path_holds_at_most_1023_characters) {
    // The initial list is the one entry "\tolvane\", 9 characters, which
    // leads to <dosroot>/tolvane/.
    const std::string n1014 = deepname(1014, 'a');
    const std::string n1015 = deepname(1015, 'b');
    dir.write("root/tolvane/" + n1014, "root\r\n");
    dir.write("root/tolvane/" + n1015, "root\r\n");

    foundbuf found = junk();
    stream s(pathopen(n1014.c_str(), "r", &found), tclose);
    EXPECT_EQ(firstline(s.get()), "root");
    EXPECT_EQ(std::string(found.data()), "\\tolvane\\" + n1014);

    found = junk();
    EXPECT_EQ(pathopen(n1015.c_str(), "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");

    // A prefix that is too long is passed over, not the end of the walk.
    setdirs("\\tolvane\\\0d1/\0");
    dir.write("d1/" + n1015, "d1\r\n");
    found = junk();
    stream t(pathopen(n1015.c_str(), "r", &found), tclose);
    EXPECT_EQ(firstline(t.get()), "d1");
    EXPECT_EQ(std::string(found.data()), "d1/" + n1015);

    // Names that fit in 64 characters are looked up as ever.
    const std::string n55 = longname(55, 'c');
    dir.write("root/tolvane/" + n55, "short\r\n");
    setdirs("\\tolvane\\\0");
    stream u(pathopen(n55.c_str(), "r", nullptr), tclose);
    EXPECT_EQ(firstline(u.get()), "short");
}

TEST_F(pathopen_test, a_rooted_name_is_not_found_behind_a_search_directory) {
    // "\tolvane\" and "\only.txt" join as "\tolvane\\only.txt", which is
    // no DOS path, though <dosroot>/tolvane/only.txt exists.
    dir.write("root/tolvane/only.txt", "root\r\n");
    foundbuf found = junk();
    EXPECT_EQ(pathopen("\\only.txt", "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");
    stream s(pathopen("\\tolvane\\only.txt", "r", nullptr), tclose);
    EXPECT_EQ(firstline(s.get()), "root");
}

TEST_F(pathopen_test, a_name_that_opens_directly_is_found_as_given) {
    // The found name is the caller's name unchanged, also when it is
    // longer than a joined path may be; the buffer is the caller's and
    // holds it.
    setdirs("");
    const std::string n70 = longname(70, 'c');
    dir.write(n70, "long\r\n");
    foundname found;
    found.fill('#');
    stream s(pathopen(n70.c_str(), "r", &found), tclose);
    EXPECT_EQ(firstline(s.get()), "long");
    EXPECT_EQ(std::string(found.data()), n70);
}

TEST_F(pathopen_test, a_name_the_found_buffer_cannot_hold_whole_is_not_opened) {
    // 1024 characters do not fit with their terminator; opened all the
    // same, the caller would learn a cut name for the file.
    const std::string n1024 = deepname(1024, 'e');
    dir.write(n1024, "whole\r\n");
    foundbuf found = junk();
    EXPECT_EQ(pathopen(n1024.c_str(), "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");
    stream s(pathopen(n1024.c_str(), "r", nullptr), tclose);
    EXPECT_EQ(firstline(s.get()), "whole");
}

TEST_F(pathopen_test, a_failure_leaves_no_stream_and_an_empty_found_name) {
    setdirs("d1/\0d2/\0");
    dir.write("d1/other", "");
    foundbuf found = junk();
    EXPECT_EQ(pathopen("missing.txt", "r", &found), nullptr);
    EXPECT_STREQ(found.data(), "");
    EXPECT_EQ(pathopen("missing.txt", "r", nullptr), nullptr);
}

TEST_F(pathopen_test, a_file_being_read_is_not_written_nor_looked_for_elsewhere) {
    // The named file exists and is in use: no search directory is tried,
    // whichever of its names is given.
    setdirs("d1/\0");
    mkdir(dir, "d1");
    dir.write("in.txt", "keep\r\n");
    std::filesystem::create_hard_link(std::filesystem::path(dir.path) / "in.txt",
                                      std::filesystem::path(dir.path) / "hard.txt");
    // Windows gives symbolic links only to the privileged.
#if defined(_WIN32)
    const char *const names[] = {"in.txt", "IN.TXT", "./in.txt", "hard.txt"};
#else
    std::filesystem::create_symlink("in.txt", std::filesystem::path(dir.path) / "soft.txt");
    const char *const names[] = {"in.txt", "IN.TXT", "./in.txt", "soft.txt", "hard.txt"};
#endif
    stream in(pathopen("in.txt", "r", nullptr), tclose);
    ASSERT_NE(in, nullptr);
    for (const char *name : names) {
        for (const char *mode : {"w", "a"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            foundbuf found = junk();
            EXPECT_EQ(pathopen(name, mode, &found), nullptr);
            EXPECT_EQ(pathfail(), tbeingread);
            EXPECT_STREQ(found.data(), "");
        }
    }
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(dir.path) / "d1"));
    EXPECT_EQ(dir.read("in.txt"), "keep\r\n");

    // A file that simply will not open is looked for, and says so.
    EXPECT_EQ(pathopen("missing/x.txt", "w", nullptr), nullptr);
    EXPECT_EQ(pathfail(), tnotopen);
}

#if !defined(_WIN32)
TEST_F(pathopen_test, posix_a_file_that_opens_but_cannot_be_emptied_is_not_looked_for_elsewhere) {
    // A memory file sealed against shrinking, named through a link: it
    // opens for writing, but cannot be made empty. It may be a file in
    // use; written behind the search directory instead, it would leave
    // a stray file there and its own bytes as they were.
    setdirs("d1/\0");
    mkdir(dir, "d1");
    int fd = memfd_create("sealed", MFD_ALLOW_SEALING | MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "keep\r\n", 6), 6);
    ASSERT_EQ(fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK), 0);
    const std::string proc = "/proc/self/fd/" + std::to_string(fd);
    std::filesystem::create_symlink(proc, std::filesystem::path(dir.path) / "sealed.txt");
    foundbuf found = junk();
    EXPECT_EQ(pathopen("sealed.txt", "w", &found), nullptr);
    EXPECT_EQ(pathfail(), tinuse);
    EXPECT_STREQ(found.data(), "");
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(dir.path) / "d1"));
    EXPECT_EQ(support::readfile(proc), "keep\r\n");
    close(fd);
}
#endif

TEST_F(pathopen_test, a_file_being_written_is_looked_for_behind_the_search_directories) {
    setdirs("d1/\0");
    dir.write("log.txt", "");
    dir.write("d1/log.txt", "d1\r\n");
    stream w(pathopen("log.txt", "a", nullptr), tclose);
    ASSERT_NE(w, nullptr);
    foundbuf found = junk();
    stream r(pathopen("log.txt", "r", &found), tclose);
    EXPECT_EQ(firstline(r.get()), "d1");
    EXPECT_STREQ(found.data(), "d1/log.txt");
    setdirs("");
    EXPECT_EQ(pathopen("log.txt", "r", &found), nullptr);
    EXPECT_EQ(pathfail(), tnotopen);
}

TEST_F(pathopen_test, an_output_file_goes_to_the_first_directory_that_takes_it) {
    setdirs("nowhere/\0d1/\0d2/\0");
    mkdir(dir, "d1/sub");
    mkdir(dir, "d2/sub");
    mkdir(dir, "out");  // a folder of the output's name is not a file

    for (const char *name : {"sub/new.txt", "out"}) {
        SCOPED_TRACE(name);
        foundbuf found = junk();
        tstream *s = pathopen(name, "w", &found);
        ASSERT_NE(s, nullptr);
        tputs(s, "made\n");
        EXPECT_EQ(tclose(s), 0);
        EXPECT_EQ(std::string(found.data()), std::string("d1/") + name);
        EXPECT_EQ(dir.read(std::string("d1/") + name), "made\r\n");
        EXPECT_FALSE(dir.exists(std::string("d2/") + name));
        EXPECT_FALSE(dir.exists(std::string("nowhere/") + name));
    }
    EXPECT_FALSE(dir.exists("sub"));

    // A name that can be created directly is created there.
    foundbuf found = junk();
    tstream *s = pathopen("here.txt", "w", &found);
    ASSERT_NE(s, nullptr);
    tclose(s);
    EXPECT_STREQ(found.data(), "here.txt");
    EXPECT_TRUE(dir.exists("here.txt"));
    EXPECT_FALSE(dir.exists("d1/here.txt"));
}

TEST_F(pathopen_test, behind_a_search_directory_only_a_new_file_is_written) {
    // d1 holds the file, in other letter case for the second name; it is
    // passed by, and the file is made in d2.
    setdirs("d1/\0d2/\0");
    mkdir(dir, "d2");
    mkdir(dir, "MSG.ERM");  // in the way of the direct open
    mkdir(dir, "msg.erm");
    dir.write("d1/MSG.ERM", "keep\r\n");
    for (const char *name : {"MSG.ERM", "msg.erm"}) {
        SCOPED_TRACE(name);
        foundbuf found = junk();
        stream s(pathopen(name, "w", &found), tclose);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(std::string(found.data()), std::string("d2/") + name);
        s.reset();
        // Once d2 has it too, there is nowhere left.
        EXPECT_EQ(pathopen(name, "wb", &found), nullptr);
        EXPECT_EQ(pathfail(), tnotopen);
        EXPECT_STREQ(found.data(), "");
        std::filesystem::remove(std::filesystem::path(dir.path) / "d2" / name);
    }
    EXPECT_EQ(dir.read("d1/MSG.ERM"), "keep\r\n");
}

TEST_F(pathopen_test, a_file_being_written_is_not_written_again_nor_looked_for_elsewhere) {
    setdirs("d1/\0");
    mkdir(dir, "d1");
    dir.write("log.txt", "old\r\n");
    stream w(pathopen("log.txt", "a", nullptr), tclose);
    ASSERT_NE(w, nullptr);
    for (const char *name : {"log.txt", "LOG.TXT", "./log.txt"})
        for (const char *mode : {"w", "a"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            foundbuf found = junk();
            EXPECT_EQ(pathopen(name, mode, &found), nullptr);
            EXPECT_EQ(pathfail(), tbeingwritten);
            EXPECT_STREQ(found.data(), "");
        }
    EXPECT_TRUE(std::filesystem::is_empty(std::filesystem::path(dir.path) / "d1"));
    EXPECT_EQ(dir.read("log.txt"), "old\r\n");
}

}  // namespace
