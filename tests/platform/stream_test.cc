// Tests of the DOS text streams over host descriptors: line ends and
// Ctrl-Z, the encoding mark, the buffer's fences, writing, flushing and
// closing.

#include "dos.h"

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#if defined(_WIN32)
#include <fcntl.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "dostest.h"
#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

TEST(tstream, reading_delivers_cr_lf_as_lf_and_ends_at_ctrl_z) {
    struct {
        std::string in;
        std::string want;
    } cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},
        {"a\nb", "a\nb"},
        {"\r\n\r\n", "\n\n"},
        {"a\rb\n", "a\rb\n"},  // a lone CR passes
        {"\r\r\n", "\r\n"},    // only the CR right before the LF goes
        {"\n\r", "\n\r"},
        {"a\r", "a\r"},  // a CR at the very end of the input
        {"\r", "\r"},
        {"a\x1A"
         "b\r\n",
         "a"},  // nothing behind Ctrl-Z is delivered
        {"\x1A", ""},
        {"a\r\x1A\n", "a\r"},  // Ctrl-Z between CR and LF: the CR is lone
        {"\xFF\x80\x7F", "\xFF\x80\x7F"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(readthrough(c.in), c.want);
    }
}

TEST(tstream, a_binary_stream_passes_every_byte) {
    std::string in = "a\r\nb\r\x1A"
                     "c\n\r";
    EXPECT_EQ(readthrough(in, "rb"), in);
    EXPECT_EQ(writethrough(in, "wb"), in);
}

TEST(tstream, a_line_built_in_place_ends_as_its_stream_wants) {
    for (const char *mode : {"w", "wb"}) {
        SCOPED_TRACE(mode);
        int fd = run::scratch("");
        tstream *s = tfdopen(fd, mode);
        ASSERT_NE(s, nullptr);
        char *w = troom(s, 3 + 2);  // the line end counts
        memcpy(w, "abc", 3);
        tendln(s, w + 3);
        tputs(s, "d\n");
        ASSERT_EQ(tflush(s), 0);
        EXPECT_EQ(run::scratchbytes(fd), mode[1] == 'b' ? "abc\nd\n" : "abc\r\nd\r\n");
        tclose(s);
    }
}

#if defined(__SANITIZE_ADDRESS__)
#define FENCED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FENCED 1
#endif
#endif

#if defined(FENCED)
// Reads or writes a byte where the compiler cannot leave it out.
void peek(const char *p) {
    static_cast<void>(*static_cast<const volatile char *>(p));
}
void poke(char *p) {
    *static_cast<volatile char *>(p) = 'x';
}

// The bytes of a stream's buffer that lie behind its view by more than
// tviewpad, or behind what it has buffered and the room given, are not
// the pass's to touch: the sanitizer build reports a touch of the first
// of them, also where an earlier block's bytes still lie (a second block
// of a file, shorter than the first), and wherever in its block a room
// lies.
TEST(tstreamDeathTest, the_sanitizer_build_reports_a_touch_past_the_view_or_the_room) {
    for (size_t before : {size_t{0}, tblock}) {
        SCOPED_TRACE(before);
        stream s = own(tfdopen(run::scratch(std::string(before, 'x') + "abcde"), "r"));
        ASSERT_NE(s, nullptr);
        const char *p = nullptr;
        size_t n = tview(s.get(), &p);
        if (before > 0) {
            ASSERT_EQ(n, before);
            tskip(s.get(), static_cast<int>(n));
            n = tview(s.get(), &p);
        }
        ASSERT_EQ(n, 5u);
        EXPECT_EXIT((peek(p + n + tviewpad - 1), std::_Exit(0)), testing::ExitedWithCode(0), "");
        EXPECT_DEATH(peek(p + n + tviewpad), "use-after-poison");
    }
    // A room at the start of the block, inside it, and one that reaches
    // past it: its last byte may be written, the one behind it not; once
    // the room is taken, neither is the first byte behind what it took.
    for (size_t before : {size_t{0}, size_t{1000}, tblock - 1}) {
        SCOPED_TRACE(before);
        int fd = run::scratch("");
        stream s = own(tfdopen(fd, "wb"));
        ASSERT_NE(s, nullptr);
        const std::string fill(before, 'f');
        twrite(s.get(), fill.data(), fill.size());
        char *w = troom(s.get(), 100);
        EXPECT_EXIT((poke(w + 99), std::_Exit(0)), testing::ExitedWithCode(0), "");
        EXPECT_DEATH(poke(w + 100), "use-after-poison");
        memcpy(w, "ab", 2);
        tcommit(s.get(), w + 2);
        if (before + 2 < tblock) {
            EXPECT_DEATH(poke(w + 2), "use-after-poison");
        }
        ASSERT_EQ(tflush(s.get()), 0);
        EXPECT_EQ(run::scratchbytes(fd), fill + "ab");
    }
}
#endif

#if !defined(NDEBUG)
// A room larger than troommax, or a line whose end passes its room, ends
// the debug build at once.
TEST(tstreamDeathTest, the_debug_build_refuses_a_room_too_large_or_a_line_past_it) {
    int fd = run::scratch("");
    stream s = own(tfdopen(fd, "w"));
    ASSERT_NE(s, nullptr);
    EXPECT_DEATH(troom(s.get(), troommax + 1), "troommax");
    EXPECT_DEATH(
        {
            char *w = troom(s.get(), 4);
            memcpy(w, "abc", 3);
            tendln(s.get(), w + 3);  // CR LF needs 5
        },
        "roomend");
    EXPECT_DEATH(
        {
            char *w = troom(s.get(), 4);
            tcommit(s.get(), w + 5);
        },
        "roomend");
}
#endif

TEST(tstream, after_ctrl_z_every_read_sees_the_end) {
    // More than a block follows the Ctrl-Z, so the file still has bytes to
    // give after the read that met it.
    stream s = own(tfdopen(run::scratch("ab\x1A" + std::string(tblock + 10, 'c')), "r"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tgetc(s.get()), 'a');
    EXPECT_EQ(tgetc(s.get()), 'b');
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(tgetc(s.get()), teof);
    const char *p = nullptr;
    EXPECT_EQ(tpeek(s.get(), &p), 0);
    EXPECT_FALSE(terror(s.get()));
}

TEST(tstream, a_cr_lf_pair_across_the_buffer_boundary_is_one_newline) {
    // The stream reads a block at a time, so the CR behind head is the
    // last byte of the first read.
    const std::string head(tblock - 1, 'x');
    struct {
        std::string in;
        std::string want;
    } cases[] = {
        {head + "\r\nz", head + "\nz"},     {head + "\rz", head + "\rz"},
        {head + "\r", head + "\r"},         {head + "\r\x1A\n", head + "\r"},
        {head + "\r\r\nz", head + "\r\nz"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in.substr(tblock - 5)));
        std::string got = readthrough(c.in);
        EXPECT_EQ(got.size(), c.want.size());
        EXPECT_TRUE(got == c.want)
            << "differs from byte "
            << std::mismatch(got.begin(), got.end(), c.want.begin(), c.want.end()).first -
                   got.begin();
    }
}

TEST(tstream, cr_lf_lines_read_alike_when_every_block_ends_in_a_cr) {
    // Every block is read at the alignment that its offset in the file
    // has, so each one ends a whole number of 64 bytes into the file: of
    // four files of four-byte lines, each begun a byte later, one has a CR
    // as the last byte of every block, which waits at the front of the
    // next one for its LF; the others end their blocks elsewhere in a line.
    for (size_t shift = 0; shift < 4; shift++) {
        SCOPED_TRACE(shift);
        std::string in(shift, 'q');
        std::string want = in;
        while (in.size() < 4 * tblock) {
            in += "ab\r\n";
            want += "ab\n";
        }
        std::string got = readthrough(in + "z");
        EXPECT_TRUE(got == want + "z")
            << got.size() << " bytes, differs from byte "
            << std::mismatch(got.begin(), got.end(), want.begin(), want.end()).first - got.begin();
    }
}

TEST(tstream, a_cr_or_ctrl_z_far_behind_the_last_one_is_still_seen) {
    // The search for the next CR and Ctrl-Z goes a few KiB at a time: a CR
    // LF on either side of where one stops, and a Ctrl-Z well behind it.
    for (size_t at : {4094U, 4095U, 4096U, 4097U, 8191U, 8192U}) {
        SCOPED_TRACE(at);
        const std::string head(at, 'x');
        const std::string mid(9000, 'y');
        std::string got = readthrough(head + "\r\n" + mid + "\r\n\x1A" + "after");
        EXPECT_TRUE(got == head + "\n" + mid + "\n") << got.size();
    }
}

TEST(tstream, a_character_put_back_is_read_again_also_after_a_refill) {
    std::string in(tblock, 'x');
    in += "yz";
    stream s = own(tfdopen(run::scratch(in), "r"));
    ASSERT_NE(s, nullptr);
    for (size_t i = 0; i < tblock; i++)
        ASSERT_EQ(tgetc(s.get()), 'x') << i;
    EXPECT_EQ(tgetc(s.get()), 'y');  // the first character of a new buffer
    tungetc(s.get(), 'y');
    EXPECT_EQ(tgetc(s.get()), 'y');
    EXPECT_EQ(tgetc(s.get()), 'z');
    EXPECT_EQ(tgetc(s.get()), teof);
}

// The mark of UTF-8 at the start of a text file goes, whichever way the
// text is read; anywhere else, or cut short, its bytes are text. UTF-16's
// marks stay, for the program to refuse the text.
TEST(tstream, a_mark_of_the_encoding_is_known_and_the_utf8_one_is_no_text) {
    using namespace std::string_literals;
    const std::string bom = "\xEF\xBB\xBF";
    struct {
        std::string in;
        int mark;
        std::string text;  // what reading delivers
    } cases[] = {
        {bom + "a\r\nb\r\n", tmarkutf8, "a\nb\n"},
        {bom, tmarkutf8, ""},
        {bom + "\r\n", tmarkutf8, "\n"},
        {bom + bom + "a", tmarkutf8, bom + "a"},  // the second is text
        {bom + "\x1A" + "a", tmarkutf8, ""},
        {"a\n" + bom + "b\n", tmarknone, "a\n" + bom + "b\n"},
        {"\xEF\xBB", tmarknone, "\xEF\xBB"},
        {"\xEF\xBB"
         "a",
         tmarknone,
         "\xEF\xBB"
         "a"},
        {"\xEF", tmarknone, "\xEF"},
        {"\xFF\xFE"
         "a\0"s,
         tmarkutf16,
         "\xFF\xFE"
         "a\0"s},
        {"\xFE\xFF"
         "\0a"s,
         tmarkutf16,
         "\xFE\xFF"
         "\0a"s},
        {"\xFF", tmarknone, "\xFF"},
        {"\xFE\xFE", tmarknone, "\xFE\xFE"},
        {"", tmarknone, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        // Asked first, and then at once again: nothing is read yet.
        stream s = own(tfdopen(run::scratch(c.in), "r"));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(tmark(s.get()), c.mark);
        EXPECT_EQ(tmark(s.get()), c.mark);
        EXPECT_EQ(drain(s.get()), c.text);
        // Read without asking, by each reader, the mark goes all the same.
        EXPECT_EQ(readthrough(c.in), c.text);
        stream p = own(tfdopen(run::scratch(c.in), "r"));
        const char *at = nullptr;
        auto n = static_cast<size_t>(tpeek(p.get(), &at));
        EXPECT_EQ(n == 0, c.text.empty());
        EXPECT_EQ(std::string(at, n), c.text.substr(0, n));
        stream v = own(tfdopen(run::scratch(c.in), "r"));
        size_t m = tview(v.get(), &at);
        EXPECT_EQ(std::string(at, m), c.in.substr(c.mark == tmarkutf8 ? 3 : 0));
        // A binary stream gives every byte and knows no mark.
        stream b = own(tfdopen(run::scratch(c.in), "rb"));
        EXPECT_EQ(tmark(b.get()), tmarknone);
        EXPECT_EQ(drain(b.get()), c.in);
    }
}

TEST(tstream, the_mark_is_the_start_of_the_text_only_until_it_is_read) {
    stream s = own(tfdopen(run::scratch("\xEF\xBB\xBF"
                                        "ab\n"),
                           "r"));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tgetc(s.get()), 'a');
    EXPECT_EQ(tmark(s.get()), tmarknone);
    tungetc(s.get(), 'a');
    EXPECT_EQ(tmark(s.get()), tmarkutf8);
    std::array<char, 8> line;
    EXPECT_STREQ(readln(line.data(), 8, s.get()), "ab");
    EXPECT_EQ(tmark(s.get()), tmarknone);
    // An output stream has none.
    stream o = own(tfdopen(run::scratch(""), "w"));
    EXPECT_EQ(tmark(o.get()), tmarknone);
}

// A pipe may give the mark a byte at a time: reading waits for all three
// before it takes them for a mark, and gives nothing of them.
TEST(tstream, race_a_mark_that_comes_a_byte_at_a_time_is_still_the_mark) {
    for (const std::string in : {"\xEF\xBB\xBF"
                                 "a\n",
                                 "\xEF\xBB"
                                 "a\n",
                                 "\xFF\xFE"
                                 "a\n"}) {
        SCOPED_TRACE(testing::PrintToString(in));
        std::array<int, 2> fds;
#if defined(_WIN32)
        ASSERT_EQ(_pipe(fds.data(), 4096, _O_BINARY), 0);
#else
        ASSERT_EQ(pipe(fds.data()), 0);
#endif
        bool written = true;
        std::thread writer([&] {
            for (char c : in) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                written = written && write(fds[1], &c, 1) == 1;
            }
            close(fds[1]);
        });
        stream s = own(tfdopen(fds[0], "r"));
        ASSERT_NE(s, nullptr);
        bool utf8 = in[2] == '\xBF';
        EXPECT_EQ(tmark(s.get()), utf8 ? tmarkutf8 : in[0] == '\xFF' ? tmarkutf16 : tmarknone);
        EXPECT_EQ(drain(s.get()), utf8 ? in.substr(3) : in);
        writer.join();
        EXPECT_TRUE(written);
    }
}

TEST(tstream, writing_turns_every_lf_into_cr_lf) {
    struct {
        std::string text;
        std::string want;
    } cases[] = {
        {"a\nb\n", "a\r\nb\r\n"},       {"\n\n", "\r\n\r\n"},         {"a\r\n", "a\r\r\n"},
        {"no line end", "no line end"}, {"\x1A\xFF\r", "\x1A\xFF\r"}, {"", ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.text));
        EXPECT_EQ(writethrough(c.text), c.want);
    }
}

TEST(tstream, output_larger_than_the_buffer_arrives_whole) {
    int fd = run::scratch("");
    stream s = own(tfdopen(fd, "w"));
    ASSERT_NE(s, nullptr);
    std::string want;
    for (size_t i = 0; i < tblock / 4 + 1000; i++) {
        tputs(s.get(), "ab\n");
        want += "ab\r\n";
    }
    tputc(s.get(), 'z');
    want += 'z';
    ASSERT_EQ(tflush(s.get()), 0);
    std::string got = run::scratchbytes(fd);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

#if !defined(_WIN32)
TEST(tstream, posix_a_failed_write_is_reported_at_flush_and_close) {
    stream s = own(topen("/dev/full", "w"));
    ASSERT_NE(s, nullptr);
    tputs(s.get(), "x\n");
    EXPECT_EQ(tflush(s.get()), -1);
    EXPECT_TRUE(terror(s.get()));
    EXPECT_EQ(tflush(s.get()), -1);  // the failure is not forgotten
    EXPECT_EQ(tclose(s.release()), -1);

    // Closing alone writes out the buffer and reports its failure.
    stream t = own(topen("/dev/full", "w"));
    ASSERT_NE(t, nullptr);
    tputs(t.get(), "x\n");
    EXPECT_EQ(tclose(t.release()), -1);
}
#endif

TEST_F(dosdir, a_write_the_host_refuses_is_reported_at_flush_and_close) {
    dir.write("ro.txt", "keep");
    for (bool flushfirst : {true, false}) {
        SCOPED_TRACE(flushfirst ? "flushed, then closed" : "closed");
        int fd = run::readonly(dir.path + "/ro.txt");
        ASSERT_GE(fd, 0);
        stream s = own(tfdopen(fd, "w"));
        ASSERT_NE(s, nullptr);
        tputs(s.get(), "x\n");
        if (flushfirst) {
            EXPECT_EQ(tflush(s.get()), -1);
            EXPECT_TRUE(terror(s.get()));
        }
        EXPECT_EQ(tclose(s.release()), -1);
    }
    EXPECT_EQ(dir.read("ro.txt"), "keep");
}

TEST(tstream, a_good_stream_closes_without_error) {
    int fd = run::scratch("");
    stream s = own(tfdopen(fd, "w"));
    ASSERT_NE(s, nullptr);
    tputs(s.get(), "x\n");
    EXPECT_FALSE(terror(s.get()));
    EXPECT_EQ(tclose(s.release()), 0);
}

#if !defined(_WIN32)
TEST_F(dosdir, posix_a_file_made_shorter_while_it_is_read_is_a_read_error) {
    // Another program writes the file anew while the stream reads it (no
    // lock keeps it off): what came is not the file. Nor is it when the
    // file grows meanwhile: what was read is no one version of it.
    struct {
        const char *what;
        size_t before;  // the file's size at the open
        long after;     // once a block is read: made this long (-1: as it was)
        size_t more;    // then this many bytes added
        bool shorter;
    } cases[] = {
        {"as it was", 2 * tblock + 5, -1, 0, false},
        {"shorter than what was read", 2 * tblock, 100, 0, true},
        {"emptied, then written past what was read", 3 * tblock, 0, 2 * tblock, true},
        {"grown", 100, -1, 1000, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        writefile("f.txt", std::string(c.before, 'x'));
        stream r = own(topen("f.txt", "rb"));
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(tgetc(r.get()), 'x');
        if (c.after >= 0)
            std::filesystem::resize_file("f.txt", static_cast<uintmax_t>(c.after));
        std::ofstream("f.txt", std::ios::binary | std::ios::app) << std::string(c.more, 'y');
        drain(r.get());
        EXPECT_EQ(terror(r.get()), c.shorter);
    }
}
#endif

}  // namespace
