// Hostile entry lines: every byte value, lines that fill a block and a
// line of a megabyte.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

// ---- Entry lines.

// The control bytes but LF and Ctrl-Z, and DEL; the CR among them is a
// lone one.
std::string controlbytes() {
    std::string s;
    for (int b = 0x01; b < 0x20; b++)
        if (b != '\n' && b != 0x1A)
            s += static_cast<char>(b);
    return s + "\x7F";
}

// Lines "ab $c" that fill the first read of a file (tblock bytes) but for
// two, the last of them a line of k's that makes up the difference, so
// that the CR of a line "x" after them is the read's last byte.
std::string fillblock() {
    std::string s;
    while (s.size() + 7 + 20 <= tblock)
        s += "ab $c\r\n";
    return s + std::string(tblock - 4 - s.size(), 'k') + "\r\n";
}

// The annotated lines that fillblock() gives.
std::string filledblock() {
    const std::string f = fillblock();
    const size_t k = f.find('k');
    std::string s = "=ab sq $c\r\n";
    for (size_t n = 7; n < k; n += 7)
        s += "=ab dp $c\r\n";
    return s + "=" + std::string(f.size() - 2 - k, 'k') + " sq \r\n";
}

TEST(hostile, odd_bytes_in_entry_lines_are_annotated_without_harm) {
    using namespace std::string_literals;
    const std::string hi = highbytes();
    const std::string ctl = controlbytes();
    struct {
        std::string what;
        std::string entry;
        std::string annotated;
    } cases[] = {
        {"bytes 0x80-0xFF", hi + " $" + hi + "\r\n", "=" + hi + " nv $" + hi + "\r\n"},
        {"control bytes", ctl + " $" + ctl + "\r\n", "=" + ctl + " nv $" + ctl + "\r\n"},
        {"one invalid byte anywhere",
         "a\tb $r\r\n\xFF"
         "ab\r\nab\xFF\r\n\x7F\x7F\r\n\x7F\x7F\r\n",
         "=a\tb nv $r\r\n=\xFF"
         "ab nv \r\n=ab\xFF nv \r\n=\x7F\x7F nv \r\n=\x7F\x7F dp \r\n"},
        // A NUL byte ends the key as a blank does, goes with the
        // separator, and is kept in the remainder.
        {"NUL bytes",
         "\0abc $x\r\n"s
         "a\0b $x\r\n"s
         "a $x\0y\r\n"s
         "a$$\0b\r\n"s
         "a$\0$b\r\n"s
         "\0\r\n"s
         "=\0x\r\n"s
         "ab\r\n"
         "ab\0zz\r\n"s
         "\0"s,
         "= dp $x\r\n"
         "=a ge $x\r\n"
         "=a dp $x\0y\r\n"s
         "=a$$ sq \r\n"
         "=a ge $\0$b\r\n"s
         "= nv \r\n"
         "= dp \r\n"
         "=ab sq \r\n"
         "=ab dp \r\n"
         "= nv \r\n"},
        {"Ctrl-Z inside a line", "a $x\x1A tail\r\nb $y\r\n", "=a ge $x\r\n"},
        {"only Ctrl-Z", "\x1A\x1A\x1A", ""},
        {"Ctrl-Z first",
         "\x1A"
         "a $x\r\n",
         ""},
        {"empty file", "", ""},
        // A CR not followed by LF is an ordinary (invalid) key byte.
        {"only CR", "\r\r\r", "=\r\r\r nv \r\n"},
        {"CR before CR LF", "\r\r\n\r\n", "=\r nv \r\n= nv \r\n"},
        {"only LF", "\n\n\n", "= dp \r\n= dp \r\n= dp \r\n"},
        // A CR LF pair split by the end of a read is still one line end;
        // a CR that ends the file is a character.
        {"CR LF across reads", fillblock() + "x\r\ny $z\r\n",
         filledblock() + "=x ge \r\n=y ge $z\r\n"},
        {"CR at the end across reads", fillblock() + "x\r", filledblock() + "=x\r nv \r\n"},
        // The first piece of 300 ends inside a "$$": its last dollar sign
        // is a lone one there, and so is the second piece's last.
        {"dollar pair cut by the piece's end", "a" + std::string(400, '$') + "\r\n",
         "=a" + std::string(298, '$') + " sq $\r\n=" + std::string(100, '$') + " sq $\r\n"},
    };
    for (auto &c : cases)
        play({.what = c.what,
              .given = {{"in.txt", c.entry}},
              .args = {"in.txt", "out.txt"},
              .err = banner,
              .outname = "out.txt",
              .out = c.annotated});
}

TEST(hostile, entry_line_of_a_megabyte_comes_back_in_pieces_of_300) {
    constexpr size_t size = 1 << 20;
    constexpr size_t pieces = (size + 299) / 300;  // the last holds 76
    struct {
        char fill;
        std::string code;  // of the first and the last piece; the rest repeat
    } cases[] = {{'a', "sq"}, {'$', "sq"}, {'\xFF', "nv"}, {'\0', "dp"}};
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.fill));
        support::tempdir dir;
        const std::string entry = std::string(size, c.fill) + "\r\nb $t\r\n";
        dir.write("in.txt", entry);
        run::result r = run::kelmo({{"in.txt", "out.txt"}, "", {}, dir.path});
        ASSERT_EQ(r.status, 0);
        EXPECT_EQ(r.err, banner);
        EXPECT_EQ(dir.read("in.txt"), entry);
        std::vector<std::string> lines;
        std::string got = dir.read("out.txt");
        for (size_t at = 0; at < got.size();) {
            size_t end = got.find("\r\n", at);
            if (end == std::string::npos) {
                ADD_FAILURE() << "the last line has no line end";
                break;
            }
            lines.push_back(got.substr(at, end - at));
            at = end + 2;
        }
        ASSERT_EQ(lines.size(), pieces + 1);
        // A piece of n fill bytes, written back: NULs end it at once.
        auto line = [&c](size_t n, const std::string &code) {
            return "=" + std::string(c.fill == '\0' ? 0 : n, c.fill) + " " + code + " ";
        };
        EXPECT_TRUE(alike(lines[0], line(300, c.code)));
        size_t wrong = 0;
        for (size_t i = 1; i + 2 < lines.size(); i++)
            if (lines[i] != line(300, "dp") && wrong++ == 0)
                ADD_FAILURE() << "line " << i << ": " << testing::PrintToString(lines[i]);
        EXPECT_EQ(wrong, 0u);
        EXPECT_TRUE(alike(lines[pieces - 1], line(size % 300, c.code)));
        EXPECT_EQ(lines[pieces], "=b ge $t");
    }
}

}  // namespace
