// Tests of the rule that no open that can write reaches the installation:
// the folder that DOS "\" names, and everything below it, whatever name
// leads there.

#include "dos.h"

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dostest.h"
#include "support.h"
#include "trees.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;
namespace fs = std::filesystem;

// An installation in root/ (its message file, a folder below it) and a
// user's folder beside it whose name begins with the root's.
class installed : public dosdir {
  protected:
    void SetUp() override {
        dosdir::SetUp();
        ASSERT_TRUE(writefile("root/tolvane/TLK.ERM", "kit\r\n"));
        ASSERT_TRUE(writefile("root/tolvane/deep/x.txt", "deep\r\n"));
        fs::create_directory("rootx");
        fs::create_directory("user");
#if !defined(_WIN32)
        fs::create_directory_symlink("root/tolvane", "inside");
        fs::create_symlink("root/tolvane/TLK.ERM", "msg.lnk");
        fs::create_symlink("root/tolvane/new.txt", "dangling.lnk");
        fs::create_symlink("dangling.lnk", "twice.lnk");
        // A link in the installation that leads out of it, to the user's.
        fs::create_directory_symlink("../../user", "root/tolvane/out");
#endif
    }
};

const char *const writemodes[] = {"w", "wb", "wx", "w+", "a", "ab", "a+", "r+"};

TEST_F(installed, no_open_that_can_write_reaches_the_installation) {
    const std::string abs = fs::current_path().generic_string() + "/root/tolvane/TLK.ERM";
    std::vector<std::string> names = {
        "\\new.txt",                // a rooted name
        "\\tolvane\\TLK.ERM",       // the kit's message file
        "\\tolvane\\deep\\x.txt",   // a folder further down
        "root/tolvane/TLK.ERM",     // a relative path
        "root\\tolvane\\new.txt",   // a new file there
        "user\\..\\root\\new.txt",  // ".." on the way
        "rootx\\..\\root\\tolvane\\deep\\new.txt",
        abs,  // the host's full path
#if !defined(_WIN32)
        "\\TOLVANE\\tlk.erm",    // other letter case
        "C:\\tolvane\\TLK.ERM",  // a drive, dropped here
        "inside/TLK.ERM",        // a linked folder
        "inside/new.txt",
        "msg.lnk",       // a link to the file
        "dangling.lnk",  // a link to a file an open would make
        "twice.lnk",     // a link to that link
#endif
    };
    const auto before = support::snapshot("root");
    for (const std::string &name : names)
        for (const char *mode : writemodes) {
            SCOPED_TRACE(name + " " + mode);
            EXPECT_EQ(topen(name.c_str(), mode), nullptr);
            EXPECT_EQ(topenfail(), tinstalled);
        }
    EXPECT_EQ(support::snapshot("root"), before);
    // Reading it is what the installation is for.
    for (const char *name : {"\\tolvane\\TLK.ERM", "root/tolvane/TLK.ERM"}) {
        SCOPED_TRACE(name);
        stream r = own(topen(name, "r"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(drain(r.get()), "kit\n");
    }
}

TEST_F(installed, a_folder_outside_the_installation_is_written_whatever_its_name) {
    // A folder whose name begins with the root's, the current folder, and
    // (POSIX) a link inside the installation that leads out of it: the
    // real folder counts, not the name.
    std::vector<std::pair<std::string, std::string>> cases = {
        {"rootx\\a.txt", "rootx/a.txt"},
        {"b.txt", "b.txt"},
        {"root\\..\\c.txt", "c.txt"},
#if !defined(_WIN32)
        {"\\tolvane\\out\\d.txt", "user/d.txt"},
#endif
    };
    const auto before = support::snapshot("root");
    for (const auto &[name, file] : cases)
        for (const char *mode : {"w", "a", "w+"}) {
            SCOPED_TRACE(name + " " + mode);
            stream w = own(topen(name.c_str(), mode));
            ASSERT_NE(w, nullptr) << topenfail();
            tputs(w.get(), "x\n");
            EXPECT_EQ(tclose(w.release()), 0);
            EXPECT_EQ(readfile(file), "x\r\n");
            fs::remove(file);
        }
    EXPECT_EQ(support::snapshot("root"), before);
}

TEST_F(installed, without_an_installation_nothing_is_refused_for_its_sake) {
    // A root that is not there holds nothing to keep; one that the
    // program could not find ("") is none.
    for (const char *root : {"nowhere", ""}) {
        SCOPED_TRACE(root);
        dosroot(root);
        stream w = own(topen("root/tolvane/new.txt", "w"));
        ASSERT_NE(w, nullptr) << topenfail();
        EXPECT_EQ(tclose(w.release()), 0);
        EXPECT_TRUE(fs::exists("root/tolvane/new.txt"));
        fs::remove("root/tolvane/new.txt");
    }
}

}  // namespace
