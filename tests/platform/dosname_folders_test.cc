// Tests of what dosname() makes of a folder when it matches a name
// case-blind: what it remembers of a folder that held no match, and a
// folder that cannot be read.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "dostest.h"
#include "kit.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;
namespace fs = std::filesystem;

#if !defined(_WIN32)
// Writes a file as another program does: unseen by the kit.
void theirs(const std::string &path, const std::string &bytes) {
    std::ofstream f(path, std::ios::binary);
    f << bytes;
}

// A miss is not kept past a change of its folder: another program makes
// the file in other letter case, and the next look finds it, for reading
// and for writing (which then writes that file, not a second one beside
// it). A folder whose entries last changed long ago is remembered with
// its times; one changed just now is not remembered at all: both ways
// the change must show.
TEST_F(dosdir, posix_a_miss_holds_only_while_its_folder_is_unchanged) {
    for (bool aged : {false, true})
        for (const char *mode : {"r", "w", "a"}) {
            const std::string folder = std::string(aged ? "old" : "new") + mode;
            SCOPED_TRACE(folder);
            fs::create_directory(folder);
            if (aged)
                fs::last_write_time(folder,
                                    fs::file_time_type::clock::now() - std::chrono::hours(1));
            const std::string name = folder + "\\DATA.TXT";
            EXPECT_EQ(hostname(name.c_str()), folder + "/DATA.TXT");
            EXPECT_EQ(topen(name.c_str(), "r"), nullptr);
            theirs(folder + "/data.txt", "theirs\r\n");
            EXPECT_EQ(hostname(name.c_str()), folder + "/data.txt");
            stream s = own(topen(name.c_str(), mode));
            ASSERT_NE(s, nullptr);
            if (mode[0] == 'r') {
                EXPECT_EQ(drain(s.get()), "theirs\n");
            } else {
                tputs(s.get(), "ours\n");
                EXPECT_EQ(tclose(s.release()), 0);
            }
            EXPECT_EQ(names(folder), std::set<std::string>{"data.txt"});
            EXPECT_EQ(readfile(folder + "/data.txt"), mode[0] == 'r'   ? "theirs\r\n"
                                                      : mode[0] == 'w' ? "ours\r\n"
                                                                       : "theirs\r\nours\r\n");
        }
}

// The folder's own name is a loop of links: it cannot be read, so whether
// it holds the name in other letter case is not known. The name is
// neither opened nor made, nor looked for behind a search directory.
TEST_F(dosdir, posix_a_folder_that_cannot_be_listed_leaves_the_name_unknown) {
    fs::create_directory_symlink("loop", "loop");
    fs::create_directory("root/tolvane");
    for (const char *mode : {"r", "w", "a"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(hostname("loop\\out.ann"), "(none)");
        EXPECT_TRUE(dosunknown());
        EXPECT_EQ(topen("loop\\out.ann", mode), nullptr);
        EXPECT_EQ(topenfail(), tunknown);
        EXPECT_EQ(pathopen("loop\\out.ann", mode, nullptr), nullptr);
        EXPECT_EQ(pathfail(), tunknown);
    }
    EXPECT_TRUE(names("root/tolvane").empty());
}

// A folder that may be written and searched but not read (mode 333): its
// OUT.ANN is there, but no look can tell, so out.ann is refused rather
// than written beside it. Root may read any folder, so the test drops to
// the user nobody in a child.
TEST_F(dosdir, posix_a_folder_without_the_right_to_read_it_leaves_the_name_unknown) {
    fs::create_directory("d");
    fs::create_directory("root/tolvane");
    writefile("d/OUT.ANN", "OLD\r\n");
    chmod(".", 0755);
    chmod("root", 0777);
    chmod("root/tolvane", 0777);
    chmod("d", 0333);
    run::result r = run::exits([] {
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(10);
        if (access("d", R_OK) == 0)
            _exit(11);  // the folder can be read all the same
        for (const char *mode : {"w", "a", "r"}) {
            if (pathopen("d\\out.ann", mode, nullptr) != nullptr)
                _exit(12);
            if (pathfail() != tunknown)
                _exit(13);
        }
        _exit(0);
    });
    chmod("d", 0755);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(names("d"), std::set<std::string>{"OUT.ANN"});
    EXPECT_EQ(readfile("d/OUT.ANN"), "OLD\r\n");
    EXPECT_TRUE(names("root/tolvane").empty());
}
#endif

}  // namespace
