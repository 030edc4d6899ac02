// trees.h: whole trees of files for the tests that compare an
// installation before and after, and the tree of the unpacked zip.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace support {

// Every entry below top, by its path from top: a file's bytes,
// "(folder)", or "-> " and a link's target; a tree to be compared whole.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path &top) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> got;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(top, ec)) {
        std::string rel = fs::relative(e.path(), top).generic_string();
        if (e.is_symlink())
            got[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            got[rel] = "(folder)";
        else
            got[rel] = readfile(e.path());
    }
    EXPECT_FALSE(ec) << top << ": " << ec.message();
    return got;
}

// The one folder at the top of the zip unpacked into ziptree; empty, with
// a failure added, when there is not exactly one.
inline std::filesystem::path unpacked(const std::filesystem::path &ziptree) {
    namespace fs = std::filesystem;
    std::vector<fs::path> tops;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::directory_iterator(ziptree, ec))
        tops.push_back(e.path());
    if (tops.size() != 1) {
        ADD_FAILURE() << ziptree << " holds " << tops.size()
                      << " entries, not the one folder of the zip (run install.zip_tree)";
        return {};
    }
    return tops[0];
}

}  // namespace support
