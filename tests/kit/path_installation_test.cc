// Tests of opening by name where the name leads into the installation:
// refused for writing with a reason of its own, and no search directory
// tried; behind a search directory in the installation nothing is made,
// behind one of the user's own the file is.

#include "kit.h"

#include <array>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

#include "kittest.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using support::crlf;
using support::stream;

// Sets the search directories from prefixes written as "d1/\0d2/\0".
template <size_t N>
void setdirs(const char (&list)[N]) {
    static_assert(N <= dirssize);
    state::searchdirs.fill('\0');
    memcpy(state::searchdirs.data(), list, N);
}

// The names in a folder, joined by blanks, in byte order.
std::string listing(const fs::path &dir) {
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator(dir))
        names.insert(e.path().filename().string());
    std::string got;
    for (const std::string &n : names)
        got += (got.empty() ? "" : " ") + n;
    return got;
}

// The installation in root/, its message file in the default search
// directory; a folder adir in the way of a file of that name here, and
// the user's own search directory lib/.
class installation : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        dir.write("root/tolvane/TLK.ERM", "kit\r\n");
        fs::create_directory("adir");
        fs::create_directory("lib");
    }
    std::string tolvane() const {
        return listing(fs::path(dir.path) / "root" / "tolvane");
    }
};

TEST_F(installation, a_name_into_the_installation_is_refused_and_looked_for_nowhere_else) {
    setdirs("lib/\0\\tolvane\\\0");
    for (const char *name : {"\\x.ann", "\\tolvane\\TLK.ERM", "root/tolvane/new.ann"})
        for (const char *mode : {"w", "a", "w+"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            foundname found;
            found.fill('#');
            EXPECT_EQ(pathopen(name, mode, &found), nullptr);
            EXPECT_EQ(pathfail(), tinstalled);
            EXPECT_STREQ(found.data(), "");
        }
    EXPECT_EQ(listing("lib"), "");
    EXPECT_EQ(listing("root"), "tolvane");
    EXPECT_EQ(tolvane(), "TLK.ERM");
    EXPECT_EQ(dir.read("root/tolvane/TLK.ERM"), "kit\r\n");
}

TEST_F(installation, a_file_is_made_behind_the_user_s_search_directories_only) {
    // "adir" does not open for writing here (a folder): the search
    // directories are tried, and the installation's is passed by.
    struct {
        const char *what;
        std::array<char, 16> dirs;
        const char *found;  // "" for none
    } cases[] = {
        {"the default list", {"\\tolvane\\\0"}, ""},
        {"the installation's first", {"\\tolvane\\\0lib/\0"}, "lib/adir"},
        {"the user's first", {"lib/\0\\tolvane\\\0"}, "lib/adir"},
    };
    for (auto &c : cases)
        for (const char *mode : {"w", "a"}) {
            SCOPED_TRACE(std::string(c.what) + " " + mode);
            state::searchdirs.fill('\0');
            memcpy(state::searchdirs.data(), c.dirs.data(), c.dirs.size());
            foundname found;
            stream s(pathopen("adir", mode, &found), tclose);
            EXPECT_STREQ(found.data(), c.found);
            EXPECT_EQ(s != nullptr, c.found[0] != '\0');
            if (s == nullptr) {
                EXPECT_EQ(pathfail(), tnotopen);
            }
            s.reset();
            EXPECT_EQ(tolvane(), "TLK.ERM");
            fs::remove("lib/adir");
        }
    // The installation's files are still found there for reading.
    setdirs("\\tolvane\\\0");
    foundname found;
    stream r(pathopen("TLK.ERM", "r", &found), tclose);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(found.data(), "\\tolvane\\TLK.ERM");
}

TEST_F(installation, chnl_reports_the_installation_and_a_name_with_nowhere_to_go) {
    dir.write("TLK.ERM", crlf(">chnl -1\nCannot open:\n>chnl -6\nNot written:\n"));
    strbcpy(state::progname, "kelmo");
    state::msgready = true;
    capture();
    state::argmode = modeconsole;
    console("\\TOLVANE\\tlk.erm\nadir\nout.ann\n");
    foundname found;
    stream s(chnl("kelmo", 300, "w", "..", &found), tclose);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(found.data(), "out.ann");
    const std::string ask = crlf("- kelmo message #300\n [..]?:\n");
    EXPECT_EQ(said(), ask + crlf("# Not written: \\TOLVANE\\tlk.erm\n") + ask +
                          crlf("# Cannot open: adir\n") + ask);
    EXPECT_EQ(state::worstsev, sevserious);
    EXPECT_EQ(tolvane(), "TLK.ERM");
    EXPECT_EQ(dir.read("root/tolvane/TLK.ERM"), "kit\r\n");
}

}  // namespace
