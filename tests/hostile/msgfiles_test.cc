// Message and help files of the user's own, with odd keys and long lines.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

// ---- Message and help files of our own.

const std::string prompt200 = crlf("- Entry here [..]?:\n");

// A program message file with the given key line (and lines) for item 200.
std::string progmsgs(const std::string &key) {
    return ">kelmo 1\r\nAbout.\r\n" + key + "\r\nEntry here\r\n>kelmo 300\r\nOut here\r\n";
}

TEST(hostile, message_files_with_odd_keys_and_long_lines) {
    using namespace std::string_literals;
    // Text pieces of 80 characters each, as lines of the report.
    auto pieces = [](char c, size_t n) {
        std::string s;
        for (; n > 80; n -= 80)
            s += std::string(80, c) + "\r\n";
        return s + std::string(n, c);
    };
    struct {
        std::string what;
        std::string kelmoerm;
        std::string err;  // after the banner and the note
    } cases[] = {
        {"the key itself", progmsgs(">kelmo 200"), prompt200},
        {"a blank after the number", progmsgs(">kelmo 200 "), noprompt200},
        {"two blanks before it", progmsgs(">kelmo  200"), noprompt200},
        {"capitals", progmsgs(">KELMO 200"), noprompt200},
        {"a leading zero", progmsgs(">kelmo 0200"), noprompt200},
        {"a plus sign", progmsgs(">kelmo +200"), noprompt200},
        {"a blank first", progmsgs(" >kelmo 200"), noprompt200},
        {"a lone CR after it", progmsgs(">kelmo 200\r"), noprompt200},
        {"a lone CR for its line end", ">kelmo 200\rEntry here\r\n", noprompt200},
        {"a key line of 100 characters", progmsgs(">kelmo 200" + std::string(90, ' ')),
         noprompt200},
        // The line's second piece of 80 is a line of its own.
        {"the key as the second piece of a line", progmsgs(std::string(80, 'x') + ">kelmo 200"),
         prompt200},
        // Strings end at a NUL byte, in key lines and in text lines.
        {"NUL bytes", ">kelmo 200\0junk\r\nEntry\0hidden\r\n"s, crlf("- Entry [..]?:\n")},
        {"a text line of 1,000 characters", ">kelmo 200\r\n" + std::string(1000, 'T') + "\r\n",
         "- " + pieces('T', 1000) + " [..]?:\r\n"},
        // Only the first piece of a long comment line is a comment.
        {"a comment line of 1,000 characters",
         ">kelmo 200\r\n;" + std::string(999, 'c') + "\r\nEntry here\r\n",
         "- " + pieces('c', 920) + "\r\nEntry here [..]?:\r\n"},
        {"a key line of 1,000 characters before the key",
         ">" + std::string(999, 'k') + "\r\n" + progmsgs(">kelmo 200"), prompt200},
    };
    for (auto &c : cases)
        play({.what = c.what,
              .given = {{"TLK.ERM", shipped("TLK.ERM")}, {"kelmo.ERM", c.kelmoerm}},
              .input = "..\n",
              .env = {"TOLSPEC="},
              .err = banner + consolenote + c.err});
}

TEST(hostile, message_lookup_reads_past_long_and_odd_lines) {
    const std::string kit = shipped("TLK.ERM");
    std::string junk;
    for (int i = 0; i < 100000; i++)
        junk += "junk line " + std::to_string(i) + "\r\n";
    scene cases[] = {
        // A 1,000-character key line ends the text of 200; the search for
        // 300 goes on behind it.
        {.what = "a long key line between two messages",
         .given = {{"TLK.ERM", kit},
                   {"kelmo.ERM", ">kelmo 200\r\nEntry here\r\n>" + std::string(999, 'z') +
                                     "\r\n>kelmo 300\r\nOut here\r\n"}},
         .input = "in.txt\n..\n",
         .err = consolenote + prompt200 + crlf("- Out here [..]?:\n")},
        // The kit's own file with odd keys: its note is not found.
        {.what = "odd keys in TLK.ERM",
         .given = {{"TLK.ERM", ">tlkini -06\r\nNot this.\r\n>tlkini  -6\r\nNor this.\r\n" +
                                   std::string(1000, '>') + "\r\n"},
                   {"kelmo.ERM", progmsgs(">kelmo 200")}},
         .input = "..\n",
         .err = fallback('*', "tlkini", -6, "") + prompt200},
        {.what = "a message file of 100,000 lines",
         .given = {{"TLK.ERM", kit}, {"kelmo.ERM", junk + progmsgs(">kelmo 200")}},
         .input = "in.txt\n..\n",
         .err = consolenote + prompt200 + crlf("- Out here [..]?:\n")},
        // Message files in a folder that TOLSPEC names.
        {.what = "message files behind TOLSPEC",
         .given = {{"msgs/TLK.ERM", kit}, {"msgs/kelmo.ERM", progmsgs(">kelmo 200")}},
         .input = "..\n",
         .env = {"TOLSPEC=nowhere/;msgs/"},
         .err = consolenote + prompt200},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        if (c.env.empty())
            c.env = {"TOLSPEC="};
        c.err = banner + c.err;
        play(c);
    }
}

TEST(hostile, help_files_with_odd_keys_and_long_lines) {
    using namespace std::string_literals;
    // 80-character pieces of a line of n characters c, each a help line.
    auto pieces = [](char c, size_t n) {
        std::vector<std::string> v;
        for (; n > 80; n -= 80)
            v.push_back(std::string(80, c));
        v.push_back(std::string(n, c));
        return v;
    };
    // Help lines as shown: a pause before the 22nd, the 43rd, ...
    auto shown = [](const std::vector<std::string> &lines) {
        std::string s;
        for (size_t i = 0; i < lines.size(); i++)
            s += (i > 0 && i % 21 == 0 ? morehelp : "") + lines[i] + "\r\n";
        return s;
    };
    std::vector<std::string> ab = pieces('a', 1000);
    for (const std::string &p : pieces('b', 1000))
        ab.push_back(p);
    std::vector<std::string> thousand;
    std::string thousandfile = ">kelmo 200\r\n";
    for (int i = 1; i <= 1000; i++) {
        thousand.push_back("Help line " + std::to_string(i));
        thousandfile += thousand.back() + "\r\n";
    }
    std::vector<std::string> comment = pieces('c', 920);
    comment.push_back("Shown.");
    struct {
        std::string what;
        std::string ehl;
        std::string help;  // between the two prompts
    } cases[] = {
        {"a blank after the number", ">kelmo 200 \r\nHelp.\r\n", nohelp},
        {"two blanks before it", ">kelmo  200\r\nHelp.\r\n", nohelp},
        {"capitals", ">KELMO 200\r\nHelp.\r\n", nohelp},
        {"a leading zero", ">kelmo 0200\r\nHelp.\r\n", nohelp},
        {"a lone CR after it", ">kelmo 200\r\r\nHelp.\r\n", nohelp},
        {"a key line of 100 characters", ">kelmo 200" + std::string(90, ' ') + "\r\nHelp.\r\n",
         nohelp},
        {"an empty file", "", nohelp},
        {"NUL bytes", ">kelmo 200\0x\r\nHelp\0hidden\r\n"s, "Help\r\n"},
        {"two lines of 1,000 characters",
         ">kelmo 200\r\n" + std::string(1000, 'a') + "\r\n" + std::string(1000, 'b') + "\r\n",
         shown(ab)},
        {"a comment line of 1,000 characters",
         ">kelmo 200\r\n;" + std::string(999, 'c') + "\r\nShown.\r\n", shown(comment)},
        {"ended by a line of 100 characters",
         ">kelmo 200\r\nShown.\r\n>" + std::string(99, 'x') + "\r\nNot shown.\r\n", "Shown.\r\n"},
        // The console's lines run out during the pauses: each later pause
        // reads nothing, and the help goes on to its end.
        {"1,000 lines", thousandfile, shown(thousand)},
    };
    for (auto &c : cases) {
        // Enter answers the first pause; any later one meets the end of
        // the console input, as does the prompt after the help.
        bool paged = c.help.find(morehelp) != std::string::npos;
        play({.what = c.what,
              .given = messages({{"kelmo.EHL", c.ehl}}),
              .input = paged ? "\x05\n\n" : "\x05\n..\n",
              .env = {"TOLSPEC="},
              .err = banner + consolenote + ask200 + c.help + ask200});
    }
}

}  // namespace
