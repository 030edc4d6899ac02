// What the Windows host makes of the program's own path, which Windows
// may give behind "\\?\", where ".." is taken as it is.

#if defined(_WIN32)

#include "host.h"

#include <array>
#include <string>

#include "support.h"

#include <gtest/gtest.h>

namespace {

TEST(win32_paths, a_path_behind_the_long_prefix_is_made_plain_and_full) {
    const std::string deep(300, 'd');
    struct {
        std::string path;
        std::string want;
    } cases[] = {
        {"\\\\?\\C:\\kelmo\\bin\\..\\share\\tlk", "C:\\kelmo\\share\\tlk"},
        {"\\\\?\\C:\\kelmo\\bin\\.\\kelmo.exe", "C:\\kelmo\\bin\\kelmo.exe"},
        {"\\\\?\\UNC\\host\\share\\bin\\..\\tlk", "\\\\host\\share\\tlk"},
        {"C:\\kelmo\\bin\\..\\share", "C:\\kelmo\\share"},
        {"C:\\kelmo\\bin\\kelmo.exe", "C:\\kelmo\\bin\\kelmo.exe"},
        // Longer than MAX_PATH, where the prefix is what Windows gives.
        {"\\\\?\\C:\\" + deep + "\\bin\\..\\share", "C:\\" + deep + "\\share"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.path);
        std::array<char, 1024> out;
        ASSERT_TRUE(host::fullpath(c.path.c_str(), out.data(), out.size()));
        EXPECT_EQ(std::string(out.data()), c.want);
    }
    std::array<char, 8> small;
    EXPECT_FALSE(host::fullpath("\\\\?\\C:\\kelmo\\bin", small.data(), small.size()));
}

}  // namespace

#endif
