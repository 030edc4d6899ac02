// Tests of the message lookup: msgfind, msgline and msgclose over message
// files in the current folder.

#include "kit.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "kittest.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using lines = std::vector<std::string>;

// The text lines of the current message, as msgput takes them.
lines text() {
    lines got;
    for (size_t i = 0; i < 100 && msgline(nullptr, linesize); i++)
        got.emplace_back(msgtext.data());
    return got;
}

// The example program file of the description of the format.
const std::string example = support::crlf("; messages of the entry classifier\n"
                                          ">kelmo 200\n"
                                          "Text of message 200\n"
                                          ">kelmo 300\n"
                                          "Text of message 300, first line\n"
                                          "; a comment inside the message\n"
                                          "Text of message 300, second line\n");

class msgfile_test : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        state::searchdirs.fill('\0');
        strbcpy(state::progname, "kelmo");
    }

    // Puts a new file in place of name; a stream that has the file it
    // replaces open keeps reading what it opened. (Windows replaces no
    // file that is open.)
    void replace(const std::string &name, const std::string &content) {
        dir.write("new.tmp", content);
        std::filesystem::rename(dir.path + "/new.tmp", dir.path + "/" + name);
    }
    void remove(const std::string &name) {
        std::filesystem::remove(dir.path + "/" + name);
    }
};

TEST_F(msgfile_test, the_example_file_is_read_in_order) {
    dir.write("kelmo.ERM", example);

    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_STREQ(msgtext.data(), ">kelmo 200");
    EXPECT_EQ(text(), lines{"Text of message 200"});
    // The key line that ended the text was read, and the file stays open.
    EXPECT_EQ(msgcur, msgnone);
    EXPECT_STREQ(msgtext.data(), ">kelmo 300");
    EXPECT_TRUE(support::held("kelmo.ERM"));

    msgfind("kelmo", 300);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(),
              (lines{"Text of message 300, first line", "Text of message 300, second line"}));
    // The end of the file closes it.
    EXPECT_EQ(msgcur, msgnone);
    EXPECT_FALSE(support::held("kelmo.ERM"));

    msgfind("kelmo", 999);
    EXPECT_EQ(msgcur, msgnone);
    EXPECT_FALSE(support::held("kelmo.ERM"));
    EXPECT_EQ(text(), lines{});

    // The next lookup opens the file again and starts at its top.
    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"Text of message 200"});
}

TEST_F(msgfile_test, the_key_line_that_ended_a_text_answers_the_next_lookup) {
    dir.write("kelmo.ERM", example);
    msgfind("kelmo", 200);
    ASSERT_EQ(text(), lines{"Text of message 200"});
    // Asking for more reads nothing: the pending key line stays.
    EXPECT_FALSE(msgline(nullptr, linesize));
    EXPECT_FALSE(msgline(nullptr, linesize));

    // With the file gone from the folder only what the open stream has
    // not yet passed can be found: message 300 is found at once from the
    // key line already read; without it, the search would have gone on
    // past the end and failed to reopen.
    remove("kelmo.ERM");
    msgfind("kelmo", 300);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text().size(), 2u);

    // Nothing is remembered of a file that cannot be opened.
    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgnone);
    dir.write("kelmo.ERM", example);
    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgfound);
}

TEST_F(msgfile_test, a_message_above_the_current_place_is_found_after_one_reopen) {
    const std::string three = support::crlf(">kelmo 1\nA\n>kelmo 2\nB\n>kelmo 3\nC\n");
    dir.write("kelmo.ERM", three);

    msgfind("kelmo", 2);
    ASSERT_EQ(text(), lines{"B"});
    msgfind("kelmo", 1);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"A"});
    // Every lookup has its own reopen.
    msgfind("kelmo", 1);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"A"});
    EXPECT_TRUE(support::held("kelmo.ERM"));

    // The reopen is by name and reads the whole new file, past the place
    // where the search began. On Windows a file that a stream reads is
    // shared with readers alone, as DOS shares it: no other program
    // writes it meanwhile.
    const std::string four = support::crlf(">kelmo 1\nA\n>kelmo 2\nB\n>kelmo 3\nC\n>kelmo 4\nD\n");
#if defined(_WIN32)
    EXPECT_FALSE(support::writefile(dir.path + "/kelmo.ERM", four));
    EXPECT_EQ(dir.read("kelmo.ERM"), three);
#else
    replace("kelmo.ERM", four);
    msgfind("kelmo", 4);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"D"});
#endif

    // A key in neither pass: one reopen only, and the file is closed.
    msgfind("kelmo", 2);
    ASSERT_EQ(text(), lines{"B"});
    msgfind("kelmo", 5);
    EXPECT_EQ(msgcur, msgnone);
    EXPECT_FALSE(support::held("kelmo.ERM"));
}

TEST_F(msgfile_test, negative_numbers_are_the_kit_files_and_a_switch_closes_the_other) {
    // The kit file holds a line that looks like a program key: it must not
    // answer a program lookup once the kit file is left.
    dir.write("TLK.ERM",
              support::crlf(">cget -1\nkit one\n>kelmo 5\nkit five\n>cget -2\nkit two\n"));
    dir.write("kelmo.ERM", support::crlf(">kelmo 5\nprogram five\n>kelmo 6\nprogram six\n"));

    msgfind("cget", -1);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"kit one"});
    EXPECT_TRUE(support::held("TLK.ERM"));
    EXPECT_FALSE(support::held("kelmo.ERM"));

    msgfind("kelmo", 5);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"program five"});
    EXPECT_FALSE(support::held("TLK.ERM"));
    EXPECT_TRUE(support::held("kelmo.ERM"));

    // Back in the kit file, the search starts at its first line.
    msgfind("cget", -2);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"kit two"});
    msgfind("cget", -1);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_FALSE(support::held("kelmo.ERM"));

    // Number 0 belongs to the program; the file is named after progname.
    dir.write("other.ERM", support::crlf(">x 0\nother zero\n"));
    strbcpy(state::progname, "other");
    msgfind("x", 0);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"other zero"});
}

TEST_F(msgfile_test, a_key_line_matches_only_byte_for_byte) {
    const char *near[] = {
        ">kelmo 200 ", ">kelmo  200", ">Kelmo 200",   ">KELMO 200", ">kelmo 0200",
        ">kelmo +200", ">kelmo 200;", ">kelmo\t200",  "kelmo 200",  " >kelmo 200",
        ">kelmo 20",   ">kelmo 2000", ">kelmo 200\r",
    };
    for (const char *line : near) {
        SCOPED_TRACE(testing::PrintToString(line));
        kitreset();
        state::searchdirs.fill('\0');
        strbcpy(state::progname, "kelmo");
        dir.write("kelmo.ERM", support::crlf(std::string(">kelmo 1\none\n") + line + "\nwrong\n"));
        msgfind("kelmo", 200);
        EXPECT_EQ(msgcur, msgnone);
        EXPECT_FALSE(msgline(nullptr, linesize));
    }
    // The owner is compared as given, also in its letter case.
    dir.write("kelmo.ERM", support::crlf(">kelmo 200\nright\n"));
    msgfind("Kelmo", 200);
    EXPECT_EQ(msgcur, msgnone);
    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgfound);
    // A negative key in the kit file, minus sign and all.
    dir.write("TLK.ERM", support::crlf(">tlkini -5 \nno\n>tlkini 5\nno\n>tlkini -5\nyes\n"));
    msgfind("tlkini", -5);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"yes"});
}

TEST_F(msgfile_test, a_key_longer_than_a_line_finds_nothing) {
    std::array<char, linesize> key;
    ASSERT_TRUE(msgkey(key, "kelmo", -32768));
    EXPECT_STREQ(key.data(), ">kelmo -32768");
    // ">", 76 letters and " 200" make 81 characters, one more than a line
    // holds: no line is that key, neither one that holds its first 80 nor
    // an empty one.
    const std::string o76(76, 'o');
    EXPECT_FALSE(msgkey(key, o76.c_str(), 200));
    EXPECT_STREQ(key.data(), "");
    ASSERT_TRUE(msgkey(key, o76.c_str(), 20));
    dir.write("kelmo.ERM", support::crlf("\n>" + o76 + " 20\ncut\n>" + o76 + " 20\n"));
    msgfind(o76.c_str(), 200);
    EXPECT_EQ(msgcur, msgnone);
    msgfind(o76.c_str(), 20);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"cut"});
}

TEST_F(msgfile_test, a_text_is_the_lines_up_to_the_next_key_line) {
    const std::string l80(80, 'x');
    dir.write("kelmo.ERM", support::crlf("stray line before any key\n"
                                         ">kelmo 1\n"
                                         ">kelmo 2\n"
                                         "A\n"
                                         "\n"
                                         "; not shown\n"
                                         ";\n"
                                         "B\n"
                                         "\n"
                                         ">kelmo 3\n" +
                                         l80 + "tail\n" + l80 + ">kelmo 4\n" +
                                         "four\n"
                                         ">kelmo 5\n"));
    struct {
        int16_t number;
        lines want;
    } cases[] = {
        {1, {}},                  // followed at once by a key line
        {2, {"A", "", "B", ""}},  // empty lines count, comments do not
        {3, {l80, "tail", l80}},  // a long line comes in pieces ...
        {4, {"four"}},            // ... and a piece may be a key line
        {5, {}},                  // followed by the end of the file
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.number);
        msgfind("kelmo", c.number);
        EXPECT_EQ(msgcur, msgfound);
        EXPECT_EQ(text(), c.want);
    }
    EXPECT_FALSE(support::held("kelmo.ERM"));
}

TEST_F(msgfile_test, a_destination_gets_at_most_size_minus_1_characters) {
    std::string l80;
    for (int i = 0; i < 80; i++)
        l80 += static_cast<char>('a' + i % 26);
    dir.write("kelmo.ERM", support::crlf(">kelmo 1\n" + l80 + "\nshort\n"));
    msgfind("kelmo", 1);
    ASSERT_EQ(msgcur, msgfound);

    std::array<char, 24> dst;
    dst.fill('#');
    EXPECT_TRUE(msgline(dst.data(), 16));
    EXPECT_EQ(std::string(dst.data()), l80.substr(0, 15));
    EXPECT_EQ(std::string(dst.begin() + 16, dst.end()), std::string(8, '#'));
    EXPECT_EQ(std::string(msgtext.data()), l80);

    EXPECT_TRUE(msgline(dst.data(), 16));
    EXPECT_STREQ(dst.data(), "short");
    dst.fill('#');
    EXPECT_FALSE(msgline(dst.data(), 16));
    EXPECT_EQ(dst[0], '#');
}

TEST_F(msgfile_test, without_a_current_message_msgline_reads_nothing) {
    dir.write("kelmo.ERM", example);
    std::array<char, 16> dst;
    dst.fill('#');
    EXPECT_FALSE(msgline(dst.data(), 16));
    EXPECT_EQ(dst[0], '#');

    // A failed lookup leaves no current message either.
    msgfind("kelmo", 999);
    EXPECT_FALSE(msgline(dst.data(), 16));
    EXPECT_EQ(dst[0], '#');

    // After msgclose the message has no further line, and the file is
    // read from its top again.
    msgfind("kelmo", 300);
    ASSERT_EQ(msgcur, msgfound);
    msgclose();
    EXPECT_FALSE(support::held("kelmo.ERM"));
    EXPECT_FALSE(msgline(dst.data(), 16));
    EXPECT_EQ(dst[0], '#');
    msgfind("kelmo", 200);
    EXPECT_EQ(msgcur, msgfound);
}

TEST_F(msgfile_test, without_message_files_nothing_is_found) {
    struct {
        const char *owner;
        int16_t number;
    } keys[] = {{"kelmo", 200}, {"cget", -1}, {"kelmo", 0}, {"tlkini", -5}, {"kelmo", 200}};
    for (auto &k : keys) {
        msgfind(k.owner, k.number);
        EXPECT_EQ(msgcur, msgnone);
        EXPECT_FALSE(msgline(nullptr, linesize));
    }
    // They are looked for in the search directories too.
    dir.write("d1/TLK.ERM", support::crlf(">cget -1\nfrom d1\n"));
    state::searchdirs.fill('\0');
    strbcpy(state::searchdirs, "d1/");
    msgfind("cget", -1);
    EXPECT_EQ(msgcur, msgfound);
    EXPECT_EQ(text(), lines{"from d1"});
}

}  // namespace
