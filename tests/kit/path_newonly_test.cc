// Tests of the rule that behind a search directory a file is written only
// when the open makes it: every mode that can write, and the mode that
// pathopen() uses there.

#include "kit.h"

#include <array>
#include <filesystem>
#include <string>

#include "kittest.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using support::stream;

// The one search directory is "lib/" of the test's folder, which is no
// part of the installation (DOS "\", the folder "root"), so that only
// the rule of a new file holds there.
class newonly_test : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        std::filesystem::create_directories(dir.path + "/root");
        dosroot((dir.path + "/root").c_str());
        state::searchdirs.fill('\0');
        const char lib[] = "lib/";
        std::copy(lib, lib + sizeof lib, state::searchdirs.begin());
        std::filesystem::create_directories(dir.path + "/lib");
    }
};

constexpr const char *writing[] = {"a", "ab", "a+", "at", "w", "w+", "wb", "r+", "rb+"};

TEST_F(newonly_test, no_mode_that_writes_opens_a_file_that_is_there) {
    // The direct open fails for a folder in its way; behind lib/ the file
    // is there, as named or in other letter case.
    dir.write("lib/TLK.ERM", "keep\r\n");
    dir.write("lib/kelmo.erm", "keep\r\n");
    for (const char *name : {"TLK.ERM", "tlk.erm", "kelmo.erm", "KELMO.ERM"}) {
        std::filesystem::create_directory(dir.path + "/" + name);
        for (const char *mode : writing) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            foundname found;
            stream s(pathopen(name, mode, &found), tclose);
            EXPECT_EQ(s, nullptr);
            EXPECT_STREQ(found.data(), "");
            if (s != nullptr)
                tputs(s.get(), "appended\n");
        }
        std::filesystem::remove(dir.path + "/" + name);
    }
    EXPECT_EQ(dir.read("lib/TLK.ERM"), "keep\r\n");
    EXPECT_EQ(dir.read("lib/kelmo.erm"), "keep\r\n");
    // Reading still finds it there.
    foundname found;
    stream r(pathopen("TLK.ERM", "r", &found), tclose);
    EXPECT_NE(r, nullptr);
    EXPECT_STREQ(found.data(), "lib/TLK.ERM");
}

TEST_F(newonly_test, a_mode_that_makes_a_file_makes_a_new_one_there) {
    for (const char *mode : {"a", "ab", "a+", "w", "w+", "wb"}) {
        SCOPED_TRACE(mode);
        std::filesystem::create_directory(dir.path + "/out.txt");
        foundname found;
        stream s(pathopen("out.txt", mode, &found), tclose);
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(found.data(), "lib/out.txt");
        tputs(s.get(), "made\n");
        EXPECT_EQ(tclose(s.release()), 0);
        bool text = std::string(mode).find('b') == std::string::npos;
        EXPECT_EQ(dir.read("lib/out.txt"), text ? "made\r\n" : "made\n");
        std::filesystem::remove(dir.path + "/lib/out.txt");
        std::filesystem::remove(dir.path + "/out.txt");
    }
    // "r+" makes no file, so nothing is tried there.
    std::filesystem::create_directory(dir.path + "/out.txt");
    EXPECT_EQ(pathopen("out.txt", "r+", nullptr), nullptr);
    EXPECT_FALSE(dir.exists("lib/out.txt"));
}

TEST(newonly, gives_the_mode_that_makes_only_a_new_file) {
    struct {
        const char *mode;
        bool tried;
        const char *there;
    } cases[] = {
        {"r", true, "r"},   {"rb", true, "rb"},  {"rt", true, "rt"},  {"r+", false, ""},
        {"rb+", false, ""}, {"w", true, "wx"},   {"wb", true, "wbx"}, {"w+", true, "w+x"},
        {"a", true, "wx"},  {"ab", true, "wbx"}, {"a+", true, "w+x"}, {"at", true, "wtx"},
        {"ax", true, "ax"}, {"q", true, "q"},    {"", true, ""},      {"wbbbbbb", false, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.mode);
        std::array<char, 8> out;
        out.fill('#');
        EXPECT_EQ(newonly(c.mode, out), c.tried);
        if (c.tried) {
            EXPECT_STREQ(out.data(), c.there);
        }
    }
}

}  // namespace
