// Tests of the streams that read and write one file (a "+" mode), and of
// output to a stream that does not write and input from one that does
// not read: the one is refused with the stream's error, never dropped
// unseen.

#include <cstring>
#include <string>

#include "dostest.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

constexpr int none = -1;      // read nothing before the write
constexpr int toend = 10000;  // read to the end first

TEST_F(dosdir, update_streams_write_where_c_would_and_refuse_the_rest) {
    struct {
        const char *mode;
        int before;         // characters read before the write
        const char *wrote;  // then written
        const char *after;  // then read to the end, unless null
        const char *file;   // what the file holds once closed
        bool err;           // the stream's error, and tclose() -1
    } cases[] = {
        // Before anything is read the output goes to the start, and
        // reading goes on behind it.
        {"r+", none, "NEW", " line\n", "NEW line\r\n", false},
        // At the end of the input it goes behind what was read.
        {"r+", toend, "more\n", nullptr, "old line\r\nmore\r\n", false},
        {"rb+", toend, "more\n", nullptr, "old line\r\nmore\n", false},
        {"a+", toend, "more\n", nullptr, "old line\r\nmore\r\n", false},
        {"a+", none, "more\n", "", "old line\r\nmore\r\n", false},
        {"w+", none, "abc\n", "", "abc\r\n", false},
        // Amid the input the host's place is not the program's: refused.
        {"r+", 1, "x", nullptr, "old line\r\n", true},
        // A stream that only reads takes no output, nor one that only
        // writes input.
        {"r", none, "x", nullptr, "old line\r\n", true},
        {"r", toend, "x", nullptr, "old line\r\n", true},
        {"rb", none, "x", nullptr, "old line\r\n", true},
        {"w", none, "abc\n", "", "abc\r\n", true},
        {"a", none, "more\n", "", "old line\r\nmore\r\n", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " after " + std::to_string(c.before));
        writefile("x.txt", "old line\r\n");
        tstream *s = topen("x.txt", c.mode);
        ASSERT_NE(s, nullptr);
        std::string got;
        for (int i = 0, ch; i < c.before && (ch = tgetc(s)) != teof; i++)
            got += static_cast<char>(ch);
        if (c.before == toend) {
            bool binary = std::string(c.mode).find('b') != std::string::npos;
            EXPECT_EQ(got, binary ? "old line\r\n" : "old line\n");
        }
        tputs(s, c.wrote);
        if (c.after != nullptr) {
            EXPECT_EQ(drain(s), c.after);
        }
        EXPECT_EQ(terror(s), c.err);
        EXPECT_EQ(tclose(s), c.err ? -1 : 0);
        EXPECT_EQ(readfile("x.txt"), c.file);
    }
}

TEST_F(dosdir, a_line_built_in_a_stream_that_reads_is_refused_and_its_input_kept) {
    writefile("x.txt", "old line\r\nsecond\r\n");
    stream s = own(topen("x.txt", "r"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tgetc(s.get()), 'o');
    char *w = troom(s.get(), 8);
    memcpy(w, "abcdef", 6);
    tendln(s.get(), w + 6);
    tputnum(s.get(), 42);
    EXPECT_TRUE(terror(s.get()));
    EXPECT_EQ(drain(s.get()), "ld line\nsecond\n");
    EXPECT_EQ(tclose(s.release()), -1);
    EXPECT_EQ(readfile("x.txt"), "old line\r\nsecond\r\n");
}

TEST_F(dosdir, a_stream_open_for_update_holds_its_file_as_one_that_writes) {
    writefile("x.txt", "old line\r\n");
    for (const char *mode : {"r+", "rb+"}) {
        SCOPED_TRACE(mode);
        stream r = own(topen("x.txt", "r"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(topen("X.TXT", mode), nullptr);
        EXPECT_EQ(topenfail(), tbeingread);
        r.reset();
        stream u = own(topen("x.txt", mode));
        ASSERT_NE(u, nullptr);
        for (const char *again : {"r", "w", "a", "r+"}) {
            SCOPED_TRACE(again);
            EXPECT_EQ(topen("X.TXT", again), nullptr);
            EXPECT_EQ(topenfail(), tbeingwritten);
        }
    }
    EXPECT_EQ(readfile("x.txt"), "old line\r\n");
}

}  // namespace
