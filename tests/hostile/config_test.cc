// Hostile configuration: files with long lines, many lines and wrong
// headers, and a search list (TOLSPEC) of 10,000 characters.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

// ---- The configuration file.

const std::string header = "kelmo settings\r\nfor tlk 1\r\n";
const std::string wrongheader =
    crlf("# TLPRLS.TLR: the second line must read \"for tlk 1\". The rest of the file\n"
         "is ignored. The line reads:");
const std::string toomanydirs =
    crlf("# TLPRLS.TLR: too many search directories. This line and the rest of the\n"
         "file are ignored:");
const std::string tablefull = "TLPRLS.TLR: the name table is full. This entry is ignored:";

TEST(hostile, configuration_files_with_long_lines_and_many_lines) {
    const std::string t64(64, 't');
    const std::string d64(64, 'd');
    std::string manylines = header + "0\r\ny\r\nn\r\n";
    std::string manydirs = header + "...100\r\n";
    std::string manynames = header + "...101\r\n";
    std::string fullwarnings;
    for (int i = 0; i < 100000; i++) {
        manylines += "line " + std::to_string(i) + "\r\n";
        manydirs += "d/\r\n";
        std::string entry = ".n" + std::to_string(i) + ":v";
        manynames += entry + "\r\n";
        if (i >= 16)
            fullwarnings += report('?', tablefull, entry);
    }
    // One line of 1,000 characters whose 64-character pieces are each an
    // entry of their own: 2 find room, the other 14 do not.
    std::string longentries;
    std::string longwarnings;
    for (int i = 0; i < 16; i++) {
        std::string piece = ".p" + std::to_string(10 + i) + ":";
        piece += std::string((i < 15 ? 64 : 40) - piece.size(), 'v');
        longentries += piece;
        if (i >= 2)
            longwarnings += report('?', tablefull, piece);
    }
    scene cases[] = {
        // The title's second piece is taken as the header line.
        {.what = "title of 1,000 characters",
         .given = {{"TLPRLS.TLR", std::string(1000, 't') + "\r\nfor tlk 1\r\n"}},
         .status = 1,
         .err = wrongheader + below(27, t64) + banner},
        // Line 3 sets the label level from its first piece; the others
        // count as lines 4, 5 and on.
        {.what = "line 3 of 1,000 characters",
         .given = {{"TLPRLS.TLR", header + "2" + std::string(999, 'x') + "\r\n"}},
         .args = {"nope.txt"},
         .status = 4,
         .err = banner + report('!', "tlk/chnl: This file cannot be opened:", "nope.txt")},
        // Three 64-character pieces fill the search list; the fourth does
        // not fit. The message texts are then found in the current folder
        // only.
        {.what = "search directory of 1,000 characters",
         .given =
             messages({{"TLPRLS.TLR", header + "...100\r\n" + std::string(1000, 'd') + "\r\n"}}),
         .status = 1,
         .err = toomanydirs + below(17, d64) + banner},
        {.what = "NUL bytes for the header",
         .given = {{"TLPRLS.TLR", std::string("\0\0\0\r\n\0\0\r\n", 9)}},
         .status = 1,
         .err = wrongheader + below(27, "") + banner},
        {.what = "100,000 lines after the header",
         .given = {{"TLPRLS.TLR", manylines}},
         .err = banner},
        // 66 entries of "d/" fill the list; the entry file is found behind
        // them.
        {.what = "100,000 search directories",
         .given = messages({{"TLPRLS.TLR", manydirs}, {"d/found.txt", entries}}),
         .args = {"found.txt", "out.txt"},
         .status = 1,
         .err = toomanydirs + below(17, "d/") + banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "100,000 names",
         .given = {{"TLPRLS.TLR", manynames}},
         .status = 1,
         .err = fullwarnings + banner},
        {.what = "names in one line of 1,000 characters",
         .given = {{"TLPRLS.TLR", header + "...101:2\r\n" + longentries + "\r\n"}},
         .status = 1,
         .err = longwarnings + banner},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        if (c.args.empty()) {
            c.args = {"in.txt", "out.txt"};
            c.outname = "out.txt";
            c.out = annotated;
        }
        play(c);
    }
}

// ---- TOLSPEC.

TEST(hostile, search_list_of_10000_characters_keeps_its_first_198) {
    const std::string found = banner + noopen('!', "nope.txt");
    const std::string lost = banner + fallback('!', "chnl", -1, "nope.txt");
    std::string a64;
    for (int i = 0; i < 64; i++)
        a64 += "a/;";
    // Of the value, 198 characters are kept: in the third and the fourth
    // case the "/" of "lib/" is its character 196 or 199.
    auto padded = [](const std::string &head) {
        return "TOLSPEC=" + head + std::string(10000 - head.size(), 'x');
    };
    struct {
        std::string env;
        std::string err;
    } cases[] = {
        {padded("lib/;"), found},
        {"TOLSPEC=" + std::string(9995, 'x') + ";lib/", lost},
        {padded(a64 + "lib/;"), found},
        {padded(a64 + "a/;lib/;"), lost},
        {"TOLSPEC=" + std::string(10000, ';'), lost},
    };
    for (auto &c : cases)
        play({.what = c.env.substr(0, 40) + "..." + c.env.substr(c.env.size() - 10),
              .given = {{"lib/TLK.ERM", shipped("TLK.ERM")},
                        {"lib/kelmo.ERM", shipped("kelmo.ERM")},
                        {"in.txt", entries}},
              .args = {"nope.txt"},
              .env = {c.env},
              .status = 4,
              .err = c.err});
}

}  // namespace
