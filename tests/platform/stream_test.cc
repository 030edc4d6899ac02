// Tests of the platform layer: DOS text streams over host descriptors and
// DOS file names over host paths.

#include "dos.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

// Closes a stream when a test leaves, also when an assertion fails, so
// that no test uses up the stream table for the ones after it.
using stream = std::unique_ptr<tstream, int (*)(tstream *)>;

stream own(tstream *s) {
    return stream(s, tclose);
}

// Everything a stream delivers up to its end, one character at a time.
std::string drain(tstream *s) {
    std::string got;
    for (int c; (c = tgetc(s)) != teof;)
        got += static_cast<char>(c);
    return got;
}

// What reading bytes through a stream opened with mode delivers.
std::string readthrough(const std::string &bytes, const char *mode = "r") {
    stream s = own(tfdopen(run::scratch(bytes), mode));
    if (s == nullptr) {
        ADD_FAILURE() << "no stream over a memory file";
        return {};
    }
    return drain(s.get());
}

// The bytes that writing text through a stream opened with mode leaves in
// the file.
std::string writethrough(const std::string &text, const char *mode = "w") {
    int fd = run::scratch("");
    stream s = own(tfdopen(fd, mode));
    if (s == nullptr) {
        ADD_FAILURE() << "no stream over a memory file";
        return {};
    }
    twrite(s.get(), text.data(), text.size());
    EXPECT_EQ(tflush(s.get()), 0);
    return run::scratchbytes(fd);
}

using support::readfile;
using support::writefile;

// Each test runs in a fresh temporary directory, which is also the
// current directory, and DOS "\" stands for its subdirectory "root".
class dosdir : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        std::filesystem::create_directory(dir.path + "/root");
    }
};

// The host path that dosname() gives, or "(none)".
std::string hostname(const char *name) {
    std::array<char, 4096> out;
    out.fill('#');
    if (!dosname(name, out.data(), out.size()))
        return "(none)";
    return out.data();
}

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

// Several blocks of lines of every length, put and built in place, onto
// two files at once, one of them flushed on the way: each file gets its
// bytes whole and in order, whichever of them has its blocks written
// behind.
TEST(tstream, race_blocks_of_two_streams_arrive_whole_and_in_order) {
    int fa = run::scratch("");
    int fb = run::scratch("");
    stream a = own(tfdopen(fa, "w"));
    stream b = own(tfdopen(fb, "w"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string wanta;
    std::string wantb;
    bool flushed = false;
    for (size_t i = 0; wanta.size() < 3 * tblock + 1000; i++) {
        std::string line = std::to_string(i) + std::string(i % 97, 'x');
        if (i % 2 == 0) {
            char *w = troom(a.get(), line.size() + 2);
            memcpy(w, line.data(), line.size());
            tendln(a.get(), w + line.size());
        } else {
            twrite(a.get(), (line + "\n").data(), line.size() + 1);
        }
        wanta += line + "\r\n";
        if (i % 3 == 0) {
            tputs(b.get(), (line + "\n").c_str());
            wantb += line + "\r\n";
        }
        if (!flushed && wanta.size() > tblock * 3 / 2) {
            ASSERT_EQ(tflush(a.get()), 0);
            flushed = true;
        }
    }
    ASSERT_EQ(tflush(b.get()), 0);
    ASSERT_EQ(tflush(a.get()), 0);
    std::string gota = run::scratchbytes(fa);
    std::string gotb = run::scratchbytes(fb);
    EXPECT_EQ(gota.size(), wanta.size());
    EXPECT_TRUE(gota == wanta);
    EXPECT_EQ(gotb.size(), wantb.size());
    EXPECT_TRUE(gotb == wantb);
}

// A block that fails is known by the next one at the latest, and at the
// close.
TEST_F(dosdir, a_failed_block_is_known_by_the_next_one) {
    dir.write("ro.txt", "keep");
    int fd = run::readonly(dir.path + "/ro.txt");
    ASSERT_GE(fd, 0);
    stream s = own(tfdopen(fd, "wb"));
    ASSERT_NE(s, nullptr);
    std::string block(tblock, 'x');
    twrite(s.get(), block.data(), block.size());
    twrite(s.get(), block.data(), block.size());
    EXPECT_TRUE(terror(s.get()));
    EXPECT_EQ(tclose(s.release()), -1);
    EXPECT_EQ(dir.read("ro.txt"), "keep");
}

#if !defined(_WIN32)
// Two streams onto one file and one file position: what the second one
// writes follows the block that the first one filled before.
TEST(tstream, posix_a_block_written_behind_goes_before_a_later_write) {
    int fd = run::scratch("");
    stream a = own(tfdopen(fd, "wb"));
    stream b = own(tfdopen(dup(fd), "wb"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int round = 0; round < 3; round++) {
        std::string block(tblock + 10, static_cast<char>('a' + round));
        twrite(a.get(), block.data(), block.size());
        tputs(b.get(), "|");
        ASSERT_EQ(tflush(b.get()), 0);
        ASSERT_EQ(tflush(a.get()), 0);
    }
    std::string want;
    for (char c : {'a', 'b', 'c'})
        want += std::string(tblock, c) + "|" + std::string(10, c);
    std::string got = run::scratchbytes(fd);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

// A child that fork() makes once the writer thread has started has no
// such thread: it writes its blocks itself, also those of the stream that
// the thread was writing in the parent, with a block of the parent's on
// its way there, and every byte of both arrives once.
TEST(tstream, posix_race_a_child_forked_after_the_writer_thread_started_writes_its_own_blocks) {
    for (bool flushed : {true, false}) {
        SCOPED_TRACE(flushed ? "forked after a flush" : "forked with a block on its way");
        int fd = run::scratch("");
        stream s = own(tfdopen(fd, "wb"));
        ASSERT_NE(s, nullptr);
        const std::string parent(2 * tblock, 'p');
        twrite(s.get(), parent.data(), parent.size());
        if (flushed) {
            ASSERT_EQ(tflush(s.get()), 0);
        }
        const std::string child(3 * tblock + 10, 'c');
        run::result r = run::exits([&] {
            alarm(30);  // ends a child that waits for a block for ever
            twrite(s.get(), child.data(), child.size());
            _exit(tclose(s.get()) == 0 ? 0 : 1);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(tflush(s.get()), 0);
        std::string got = run::scratchbytes(fd);
        EXPECT_EQ(got.size(), parent.size() + child.size());
        EXPECT_EQ(std::count(got.begin(), got.end(), 'c'), static_cast<long>(child.size()));
        if (flushed) {
            EXPECT_TRUE(got == parent + child);
        }
    }
}
#endif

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

// A mode that is no C mode, or a descriptor that is none, gives no
// stream and makes no file; and when every stream of the layer's table is
// in use the next open fails, until one is closed.
TEST_F(dosdir, bad_modes_no_descriptor_and_a_full_table_give_no_stream) {
    int fd = run::scratch("x");
    for (const char *mode : {"", "q", "rw", "ax", "r+z", "wbt!"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(tfdopen(fd, mode), nullptr);
        EXPECT_EQ(topen("new.txt", mode), nullptr);
        EXPECT_EQ(topenfail(), tnotopen);
    }
    EXPECT_EQ(topen("new.txt", nullptr), nullptr);
    EXPECT_FALSE(dir.exists("new.txt"));
    EXPECT_EQ(tfdopen(-1, "r"), nullptr);

    dir.write("in.txt", "x");
    std::vector<stream> held;
    tstream *s = nullptr;
    while (held.size() < 100 && (s = tfdopen(fd, "r")) != nullptr) {
        held.push_back(own(s));
        fd = run::scratch("x");
    }
    ASSERT_EQ(s, nullptr);
    EXPECT_EQ(topen("in.txt", "r"), nullptr);
    EXPECT_EQ(topen("out.txt", "w"), nullptr);
    EXPECT_FALSE(dir.exists("out.txt"));
    held.pop_back();
    stream again = own(tfdopen(fd, "r"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tgetc(again.get()), 'x');
}

TEST_F(dosdir, a_directory_never_opens) {
    std::filesystem::create_directory("sub");
    EXPECT_EQ(topen("sub", "r"), nullptr);
    EXPECT_EQ(topen("sub", "w"), nullptr);
    EXPECT_EQ(topen("SUB", "r"), nullptr);
    EXPECT_EQ(topen(".", "r"), nullptr);
    EXPECT_EQ(topen(dir.path.c_str(), "r"), nullptr);
    EXPECT_EQ(topen(dir.path.c_str(), "a"), nullptr);
}

TEST_F(dosdir, a_file_being_read_is_not_opened_for_writing) {
    writefile("data.txt", "keep\r\n");
    stream r = own(topen("data.txt", "r"));
    ASSERT_NE(r, nullptr);
    for (const std::string &name : {std::string("data.txt"), std::string("DATA.TXT"),
                                    std::string("./data.txt"), dir.path + "/data.txt"}) {
        for (const char *mode : {"w", "a"}) {
            SCOPED_TRACE(name + " " + mode);
            EXPECT_EQ(topen(name.c_str(), mode), nullptr);
            EXPECT_EQ(topenfail(), tbeingread);
        }
    }
    EXPECT_EQ(readfile("data.txt"), "keep\r\n");
    EXPECT_EQ(topen("missing/data.txt", "w"), nullptr);
    EXPECT_EQ(topenfail(), tnotopen);

    // Reading it a second time is allowed, and so is writing another file.
    stream r2 = own(topen("data.txt", "r"));
    EXPECT_NE(r2, nullptr);
    stream other = own(topen("other.txt", "w"));
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(drain(r.get()), "keep\n");

    // Once no stream reads it, it can be written.
    r.reset();
    r2.reset();
    stream w = own(topen("data.txt", "w"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "new\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("data.txt"), "new\r\n");
}

TEST_F(dosdir, a_file_being_written_is_not_opened_again) {
    for (const char *mode : {"a", "w"}) {
        SCOPED_TRACE(mode);
        writefile("log.txt", "old\r\n");
        stream w = own(topen("log.txt", mode));
        ASSERT_NE(w, nullptr);
        tputs(w.get(), "new\n");
        ASSERT_EQ(tflush(w.get()), 0);
        const std::string kept = readfile("log.txt");
        // Not for reading, and not for writing by any of its names: a
        // second writer would put its bytes over the first one's.
        for (const char *name : {"log.txt", "LOG.TXT", "./log.txt"})
            for (const char *again : {"r", "w", "a", "wb", "w+"}) {
                SCOPED_TRACE(std::string(name) + " " + again);
                EXPECT_EQ(topen(name, again), nullptr);
                EXPECT_EQ(topenfail(), tbeingwritten);
            }
        EXPECT_EQ(readfile("log.txt"), kept);
        // Once no stream writes it, it can be opened.
        w.reset();
        stream r = own(topen("log.txt", "r"));
        EXPECT_NE(r, nullptr);
        r.reset();
        stream w2 = own(topen("log.txt", "a"));
        EXPECT_NE(w2, nullptr);
    }
}

TEST_F(dosdir, x_after_w_only_makes_a_new_file) {
    writefile("old.txt", "keep\r\n");
    writefile("Mixed.TXT", "keep\r\n");
    std::filesystem::create_directory("sub");
    // Anything at the name, in any letter case, and the open fails.
    for (const char *name : {"old.txt", "mixed.txt", "sub"})
        for (const char *mode : {"wx", "wbx", "w+x"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            EXPECT_EQ(topen(name, mode), nullptr);
            EXPECT_EQ(topenfail(), tnotopen);
        }
    EXPECT_EQ(readfile("old.txt"), "keep\r\n");
    EXPECT_EQ(readfile("Mixed.TXT"), "keep\r\n");
    stream w = own(topen("new.txt", "wx"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "x\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("new.txt"), "x\r\n");
    // "x" belongs to "w" alone.
    EXPECT_EQ(topen("old.txt", "ax"), nullptr);
    EXPECT_EQ(topen("old.txt", "rx"), nullptr);
    EXPECT_EQ(readfile("old.txt"), "keep\r\n");
}

#if !defined(_WIN32)
// A link switched between the file being read and another while it is
// opened for writing: the check is made on the file that opened, before
// anything of it is emptied, so the file being read keeps every byte
// however the two fall. (Checked on the name before the open, this
// emptied it in about one run of seven.)
TEST_F(dosdir, posix_race_a_link_switched_during_the_open_never_empties_the_file_read) {
    const std::string entry = "keep this\r\n";
    writefile("entry.txt", entry);
    writefile("other.txt", "");
    stream r = own(topen("entry.txt", "r"));
    ASSERT_NE(r, nullptr);
    // Each switch is a rename of a new link over the old one, so the name
    // always names one of the two files.
    auto point = [](bool toentry) {
        std::error_code ec;
        std::filesystem::create_symlink(toentry ? "entry.txt" : "other.txt", "next.lnk", ec);
        std::filesystem::rename("next.lnk", "out.txt", ec);
    };
    // One open that falls each way: the file read is refused, the other
    // one opens.
    for (bool toentry : {true, false, true}) {
        SCOPED_TRACE(toentry ? "to the file read" : "to the other file");
        point(toentry);
        tstream *w = topen("out.txt", "w");
        EXPECT_EQ(w != nullptr, !toentry);
        if (w != nullptr)
            EXPECT_EQ(tclose(w), 0);
        else
            EXPECT_EQ(topenfail(), tbeingread);
    }
    // Then the switch made while the opens go on: however each falls, the
    // file read is never emptied and a refusal is the file read's.
    std::atomic<bool> stop{false};
    std::thread flip([&stop, &point] {
        for (bool toentry = false; !stop; toentry = !toentry)
            point(toentry);
    });
    for (int i = 0; i < 2000 && readfile("entry.txt") == entry; i++) {
        if (tstream *w = topen("out.txt", "w"))
            EXPECT_EQ(tclose(w), 0);
        else
            EXPECT_EQ(topenfail(), tbeingread);
    }
    stop = true;
    flip.join();
    EXPECT_EQ(readfile("entry.txt"), entry);
}
#endif

// The names in a folder, in byte order.
std::set<std::string> names(const std::string &dir) {
    std::set<std::string> got;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        got.insert(e.path().filename().string());
    return got;
}

// A drive prefix that names the drive of the current folder where drives
// mean something, and any drive elsewhere.
std::string drive() {
#if defined(_WIN32)
    return std::filesystem::current_path().string().substr(0, 2);
#else
    return "C:";
#endif
}

#if !defined(_WIN32)
TEST_F(dosdir, posix_dos_names_map_onto_host_paths) {
    std::filesystem::create_directories("SUB/Deep");
    writefile("SUB/Data.TXT", "");
    writefile("SUB/Deep/x.erm", "");
    std::filesystem::create_directory("root/MSG");
    writefile("root/MSG/TLK.ERM", "");
    const std::string root = dir.path + "/root";
    struct {
        std::string name;
        std::string want;
    } cases[] = {
        {"SUB\\Data.TXT", "SUB/Data.TXT"},
        {"SUB/Data.TXT", "SUB/Data.TXT"},
        {"sub\\data.txt", "SUB/Data.TXT"},  // case-blind, component by component
        {"SUB\\DATA.TXT", "SUB/Data.TXT"},
        {"sub\\deep\\X.ERM", "SUB/Deep/x.erm"},
        {"C:sub\\data.txt", "SUB/Data.TXT"},  // the drive goes
        {"c:SUB\\Data.TXT", "SUB/Data.TXT"},
        {"\\MSG\\TLK.ERM", root + "/MSG/TLK.ERM"},  // rooted at the installation
        {"\\msg\\tlk.erm", root + "/MSG/TLK.ERM"},
        {"C:\\msg\\tlk.erm", root + "/MSG/TLK.ERM"},
        {dir.path + "/SUB/Data.TXT", dir.path + "/SUB/Data.TXT"},  // a host path stays
        {dir.path + "/sub/data.txt", dir.path + "/SUB/Data.TXT"},
        {"nothere.txt", "nothere.txt"},
        {"sub\\New.Txt", "SUB/New.Txt"},  // a new file keeps its name as written
        {"NEW.TXT", "NEW.TXT"},
        {"\\msg\\New.Erm", root + "/MSG/New.Erm"},
        {"sub\\data.txt", "SUB/Data.TXT"},  // an existing one is found for writing too
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostname(c.name.c_str()), c.want);
    }
}

TEST_F(dosdir, posix_a_name_missed_case_blind_is_found_once_this_run_creates_it) {
    std::filesystem::create_directory("SUB");
    struct {
        const char *missing;  // looked for first, then created as
        const char *created;
        const char *file;  // the host file that then holds it
    } cases[] = {
        {"data.txt", "DATA.TXT", "DATA.TXT"},
        {"sub\\new.txt", "SUB\\New.Txt", "SUB/New.Txt"},
        {"\\msg.erm", "\\MSG.ERM", "root/MSG.ERM"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.missing);
        EXPECT_EQ(topen(c.missing, "r"), nullptr);
        stream w = own(topen(c.created, "w"));
        ASSERT_NE(w, nullptr);
        tputs(w.get(), "x\n");
        ASSERT_EQ(tclose(w.release()), 0);
        ASSERT_EQ(readfile(c.file), "x\r\n");
        stream r = own(topen(c.missing, "r"));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(drain(r.get()), "x\n");
    }
}

TEST_F(dosdir, posix_a_name_missed_case_blind_is_not_looked_for_again) {
    // The folder is not read again for a name that matched nothing: a
    // file put there behind the kit's back stays unseen until the kit
    // learns that files have come.
    EXPECT_EQ(hostname("tlk.erm"), "tlk.erm");
    EXPECT_EQ(hostname("sub\\x.txt"), "sub/x.txt");
    std::filesystem::create_directory("SUB");
    std::ofstream("TLK.ERM") << "";
    std::ofstream("SUB/X.TXT") << "";
    EXPECT_EQ(hostname("tlk.erm"), "tlk.erm");
    EXPECT_EQ(hostname("Tlk.Erm"), "Tlk.Erm");  // no letter case matches either
    EXPECT_EQ(hostname("sub\\x.txt"), "sub/x.txt");
    dosnamechanged();
    EXPECT_EQ(hostname("tlk.erm"), "TLK.ERM");
    EXPECT_EQ(hostname("sub\\x.txt"), "SUB/X.TXT");
}

TEST_F(dosdir, posix_of_several_case_blind_matches_the_first_in_byte_order_opens) {
    // Made in both orders, so that neither the folder's order nor the
    // match found last decides.
    std::filesystem::create_directories("one");
    std::filesystem::create_directories("two");
    writefile("one/A.TXT", "upper\r\n");
    writefile("one/a.txt", "lower\r\n");
    writefile("two/a.txt", "lower\r\n");
    writefile("two/A.TXT", "upper\r\n");
    struct {
        const char *name;
        const char *want;
    } cases[] = {
        {"a.txt", "lower\n"},  // a name as it stands is that file
        {"A.TXT", "upper\n"},
        {"A.txt", "upper\n"},  // "A.TXT" comes before "a.txt" in byte order
        {"a.TXT", "upper\n"},
    };
    for (const char *sub : {"one", "two"})
        for (auto &c : cases) {
            const std::string name = std::string(sub) + "\\" + c.name;
            SCOPED_TRACE(name);
            stream r = own(topen(name.c_str(), "r"));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(drain(r.get()), c.want);
        }
}

// Opens no more descriptors while it lives: every one that may be open is
// taken (at a lowered limit), so opendir() and open() fail with EMFILE.
struct nodescriptors {
    rlimit old{};
    std::vector<int> taken;
    nodescriptors() {
        getrlimit(RLIMIT_NOFILE, &old);
        rlimit low = old;
        low.rlim_cur = 256 < old.rlim_cur ? 256 : old.rlim_cur;
        setrlimit(RLIMIT_NOFILE, &low);
        for (int fd; (fd = dup(2)) >= 0;)
            taken.push_back(fd);
    }
    ~nodescriptors() {
        for (int fd : taken)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &old);
    }
};

TEST_F(dosdir, posix_a_name_whose_folder_cannot_be_read_is_neither_opened_nor_made) {
    // out.ann is OUT.ANN here. Without a look at the folder that cannot be
    // known: taken as written, the name would be a second file beside it,
    // and OUT.ANN left as it was.
    writefile("OUT.ANN", "old\r\n");
    std::string mapped;
    bool unknown = false;
    int wrote = 0;
    int read = 0;
    {
        nodescriptors none;
        mapped = hostname("out.ann");
        unknown = dosunknown();
        EXPECT_EQ(topen("out.ann", "w"), nullptr);
        wrote = topenfail();
        EXPECT_EQ(topen("Out.Ann", "r"), nullptr);
        read = topenfail();
    }
    EXPECT_EQ(mapped, "(none)");
    EXPECT_TRUE(unknown);
    EXPECT_EQ(wrote, tunknown);
    EXPECT_EQ(read, tunknown);
    EXPECT_EQ(names("."), (std::set<std::string>{"OUT.ANN", "root"}));
    EXPECT_EQ(readfile("OUT.ANN"), "old\r\n");
    // Once the folder can be read, the name is the file.
    EXPECT_EQ(hostname("out.ann"), "OUT.ANN");
    EXPECT_FALSE(dosunknown());
}

// A lock of another open file, as another run takes it: F_RDLCK or
// F_WRLCK on the whole file.
int lockedby(const char *name, short type) {
    int fd = open(name, type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &l) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(dosdir, posix_a_file_that_another_run_holds_is_shared_as_dos_shares_it) {
    // Read by another run: read again, appended to, but not written. Written
    // by another: not opened at all but to append (a log takes no lock).
    struct {
        short held;
        const char *mode;
        bool opens;
    } cases[] = {
        {F_RDLCK, "r", true},  {F_RDLCK, "w", false}, {F_RDLCK, "r+", false}, {F_RDLCK, "a", true},
        {F_WRLCK, "r", false}, {F_WRLCK, "w", false}, {F_WRLCK, "wb", false}, {F_WRLCK, "a", true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.held == F_RDLCK ? "read" : "written") + ", " + c.mode);
        writefile("f.txt", "keep\r\n");
        int other = lockedby("f.txt", c.held);
        ASSERT_GE(other, 0);
        tstream *s = topen("F.TXT", c.mode);
        EXPECT_EQ(s != nullptr, c.opens);
        if (s != nullptr)
            EXPECT_EQ(tclose(s), 0);
        else
            EXPECT_EQ(topenfail(), tinuse);
        EXPECT_EQ(readfile("f.txt"), "keep\r\n");
        // Once the other run has let go, the file is free.
        close(other);
        stream w = own(topen("F.TXT", "w"));
        EXPECT_NE(w, nullptr);
    }
    // A file of the installation is read whatever holds it.
    writefile("root/TLK.ERM", "x\r\n");
    int other = lockedby("root/TLK.ERM", F_WRLCK);
    ASSERT_GE(other, 0);
    stream r = own(topen("\\TLK.ERM", "r"));
    EXPECT_NE(r, nullptr);
    close(other);
}

TEST_F(dosdir, posix_a_file_made_shorter_while_it_is_read_is_a_read_error) {
    // Another program writes the file anew while the stream reads it (no
    // lock keeps it off): what came is not the file. One that grows, as a
    // log does, is read to its end as it is then.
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
        {"grown", 100, -1, 1000, false},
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

#else
TEST_F(dosdir, windows_dos_names_map_onto_host_paths) {
    // The file system finds names without regard to case, and a drive
    // names a drive: the names stay as they are, but for the root.
    const std::string root = dir.path + "/root";
    struct {
        std::string name;
        std::string want;
    } cases[] = {
        {"SUB\\Data.TXT", "SUB\\Data.TXT"},
        {"sub\\data.txt", "sub\\data.txt"},
        {"SUB/Data.TXT", "SUB/Data.TXT"},
        {"C:sub\\data.txt", "C:sub\\data.txt"},
        {"c:\\msg\\tlk.erm", "c:\\msg\\tlk.erm"},     // the root of the drive
        {"\\MSG\\TLK.ERM", root + "\\MSG\\TLK.ERM"},  // rooted at the installation
        {"/MSG/TLK.ERM", "/MSG/TLK.ERM"},
        {"sub\\\\data.txt", "(none)"},
        {"C:\\\\data.txt", "(none)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(hostname(c.name.c_str()), c.want);
    }
}
#endif

TEST_F(dosdir, topen_reads_and_writes_by_dos_name) {
    std::filesystem::create_directory("SUB");
    writefile("SUB/Data.TXT", "one\r\ntwo\r\n");
    stream r = own(topen((drive() + "sub\\data.txt").c_str(), "r"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(drain(r.get()), "one\ntwo\n");

    stream w = own(topen("sub\\Out.Txt", "w"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "x\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("SUB/Out.Txt"), "x\r\n");

    // Written again under another case, the same file is replaced.
    stream w2 = own(topen("SUB\\OUT.TXT", "w"));
    ASSERT_NE(w2, nullptr);
    tputs(w2.get(), "y\n");
    EXPECT_EQ(tclose(w2.release()), 0);
    EXPECT_EQ(readfile("SUB/Out.Txt"), "y\r\n");
    EXPECT_EQ(names("SUB"), (std::set<std::string>{"Data.TXT", "Out.Txt"}));

    EXPECT_EQ(topen("missing.txt", "r"), nullptr);
}

}  // namespace
