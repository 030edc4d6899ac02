// Tests of readln, readlen, strbcpy and nocasecmp.

#include "kit.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace {

using support::stream;

constexpr size_t guard = 8;  // bytes behind a buffer that must stay as they are

stream memin(const std::string &bytes) {
    return support::memstream(bytes);
}

// Every piece that readln delivers, each rule of the reader checked on
// the way.
std::vector<std::string> pieces(const std::string &bytes, int size) {
    std::string fault;
    std::vector<std::string> got = support::pieces(bytes, size, &fault);
    EXPECT_EQ(fault, "");
    return got;
}

// n characters that show where each one came from.
std::string numbered(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>('a' + i % 26);
    return s;
}

using lines = std::vector<std::string>;

TEST(readln, delivers_the_lines_of_a_dos_text_file) {
    struct {
        std::string in;
        lines want;
    } cases[] = {
        // clang-format off
        {"one\r\ntwo\r\n", {"one", "two"}},
        {"one\ntwo\n", {"one", "two"}},
        {"a\rb\r\n", {"a\rb"}},              // a lone CR is a character
        {"a\r", {"a\r"}},                    // so is a CR at the very end
        {"one\r\ntwo", {"one", "two"}},      // a last line without a line end
        {"a\n\x1A" "b\n", {"a"}},            // Ctrl-Z ends the text
        {"a\x1A\n", {"a"}},
        {"\x1A", {}},
        {"\r\n", {""}},                      // an empty line is not the end
        {"\n\n\n", {"", "", ""}},
        {"\nx", {"", "x"}},
        {"", {}},
        {"\xFF" "a\xFF\n\xFF", {"\xFF" "a\xFF", "\xFF"}},
        {"\t \x7F\n", {"\t \x7F"}},          // no trimming of any kind
        // clang-format on
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        EXPECT_EQ(pieces(c.in, 81), c.want);
    }
}

// The character that does not fit a full buffer begins the next piece, so
// nothing is lost; only a newline right at the cut is consumed with it.
TEST(readln, long_lines_come_back_in_pieces_and_lose_nothing) {
    const std::string l80 = numbered(80);
    const std::string l81 = numbered(81);
    const std::string l100 = numbered(100);
    const std::string l160 = numbered(160);
    const std::string l301 = numbered(301);
    struct {
        int size;
        std::string in;
        lines want;
    } cases[] = {
        {81, l80 + "\nnext\n", {l80, "next"}},
        {81, l80 + "\r\nnext\n", {l80, "next"}},
        {81, l80, {l80}},
        {81,
         l80 + "\x1A"
               "more",
         {l80}},
        {81, l81 + "\nnext\n", {l80, l81.substr(80), "next"}},
        {81, l81, {l80, l81.substr(80)}},
        {81, l100 + "\n", {l80, l100.substr(80)}},
        {81, l160 + "\n\n", {l80, l160.substr(80), ""}},
        {301, l301 + "\r\n", {l301.substr(0, 300), l301.substr(300)}},
        {301, l301.substr(0, 300) + "\r\n", {l301.substr(0, 300)}},
        {2, "ab\ncd", {"a", "b", "c", "d"}},
        {2, "\n\n", {"", ""}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in) + " size " + std::to_string(c.size));
        EXPECT_EQ(pieces(c.in, c.size), c.want);
    }
}

TEST(readln, with_size_1_each_call_consumes_one_character) {
    EXPECT_EQ(pieces("ab\r\nc", 1), lines(4, ""));  // a, b, the newline, c
    EXPECT_EQ(pieces("", 1), lines{});

    // The characters are consumed, not left for a later, larger read.
    stream s = memin("ab\ncd\n");
    ASSERT_NE(s, nullptr);
    char one[1] = {'x'};
    EXPECT_EQ(readln(one, 1, s.get()), one);
    EXPECT_EQ(one[0], '\0');
    char buf[81];
    ASSERT_NE(readln(buf, 81, s.get()), nullptr);
    EXPECT_STREQ(buf, "b");
}

// readlen stores what readln stores and says how much: a zero byte is one
// character of a piece like any other, wherever it falls (in a window of
// 32, in the bytes behind the last window, at a cut).
TEST(readlen, gives_the_stored_length_zero_bytes_included) {
    for (size_t n : {1u, 2u, 31u, 32u, 33u, 63u, 64u, 65u, 299u, 300u, 301u, 302u, 601u}) {
        for (size_t at : {size_t{0}, n / 2, n - 1, size_t{299}, size_t{300}}) {
            if (at >= n)
                continue;
            SCOPED_TRACE(testing::Message() << n << " characters, a zero byte at " << at);
            std::string line = numbered(n);
            line[at] = '\0';
            stream s = memin(line + "\r\n" + line);
            ASSERT_NE(s, nullptr);
            std::array<char, entrysize> buf;
            for (int copy = 0; copy < 2; copy++)
                for (size_t from = 0; from < n; from += 300) {
                    size_t want = std::min<size_t>(300, n - from);
                    ASSERT_EQ(readlen(buf, s.get()), static_cast<int>(want));
                    EXPECT_EQ(std::string(buf.data(), want + 1), line.substr(from, want) + '\0');
                }
            EXPECT_EQ(readlen(buf, s.get()), -1);
            EXPECT_EQ(buf[0], '\0');
        }
    }
    stream s = memin("\n");
    ASSERT_NE(s, nullptr);
    char one[1];
    EXPECT_EQ(readlen(one, 1, s.get()), 0);
    EXPECT_EQ(readlen(one, 1, s.get()), -1);
}

TEST(strbcpy, copies_at_most_size_minus_1_and_terminates) {
    const std::string c64 = numbered(64);
    const std::string c65 = numbered(65);
    struct {
        int size;
        std::string src;
        std::string want;
    } cases[] = {
        {65, c64, c64},     {65, c65, c64},  {65, numbered(200), c64},
        {65, "abc", "abc"}, {65, "", ""},    {1, "abc", ""},
        {1, "", ""},        {2, "abc", "a"}, {301, numbered(301), numbered(300)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " " + c.src);
        // The destination is pre-filled: only the copied bytes and one
        // terminator may change.
        const size_t n = static_cast<size_t>(c.size) + guard;
        std::vector<char> dst(n, '#');
        EXPECT_EQ(strbcpy(dst.data(), c.src.c_str(), c.size), dst.data());
        std::string want = c.want;
        want += '\0';
        want.append(n - want.size(), '#');
        EXPECT_EQ(std::string(dst.begin(), dst.end()), want);
    }
}

TEST(strbcpy, takes_its_size_from_an_array) {
    std::array<char, 65> dst;
    dst.fill('#');
    strbcpy(dst, numbered(100).c_str());
    EXPECT_EQ(std::string(dst.data()), numbered(64));
}

TEST(nocasecmp, folds_only_a_to_z_and_compares_signed_bytes) {
    // want: the sign of the result.
    struct {
        const char *a;
        const char *b;
        int want;
    } cases[] = {
        // clang-format off
        {"CON", "CON", 0},
        {"CON", "con", 0},
        {"con", "CON", 0},
        {"CON", "CoN", 0},
        {"", "", 0},
        {"AZaz09", "azAZ09", 0},
        {"CON", "CON:", -1},
        {"CON:", "CON", 1},
        {"CON", "CON ", -1},
        {"CON", "CO", 1},
        {"", "a", -1},
        {"a", "b", -1},
        {"B", "a", 1},
        {"_", "a", -1},       // folding goes to the small letters
        {"_", "A", -1},
        {"@", "`", -1},       // the neighbours of A-Z are not letters
        {"[", "{", -1},
        {"\x80", "a", -1},    // bytes from 0x80 on count as negative
        {"a", "\xFF", 1},
        {"\xFF", "\x80", 1},
        {"\xC9", "\xE9", -1}, // an accented capital is not folded
        {"\xE9", "\xE9", 0},
        // clang-format on
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.a) + " " + testing::PrintToString(c.b));
        int r = nocasecmp(c.a, c.b);
        EXPECT_EQ((r > 0) - (r < 0), c.want);
    }
}

}  // namespace
