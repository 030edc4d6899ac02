// Tests of the conversions between UTF-8 and UTF-16 and of the Windows
// command-line splitter. They are plain code, tested on every host.

#include "wide.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

using namespace tlk::host;

namespace {

// s as UTF-16, or "(refused)" spelt in UTF-16 when to16() refuses it.
std::u16string utf16(const std::string &s) {
    std::u16string out(s.size() + 1, u'\0');
    size_t got = 0;
    if (!wide::to16(s.data(), s.size(), out.data(), out.size(), &got))
        return u"(refused)";
    out.resize(got);
    return out;
}

std::string utf8(const std::u16string &w) {
    std::string out(3 * w.size(), '\0');
    size_t got = 0;
    if (!wide::to8(w.data(), w.size(), out.data(), out.size(), &got))
        return "(no room)";
    out.resize(got);
    return out;
}

TEST(wide, utf8_and_utf16_convert_exactly_both_ways) {
    struct {
        std::string u8;
        std::u16string u16;
    } cases[] = {
        {"", u""},
        {"a.txt", u"a.txt"},
        {"\xEF\xBD\x81.txt", u"\uFF41.txt"},              // fullwidth a: not "a"
        {"\xC5\x82.ent", u"\u0142.ent"},                  // l with stroke: not "l"
        {"\xD0\xB6x.ent", u"\u0436x.ent"},                // Cyrillic zhe: not "?"
        {"caf\xC3\xA9", u"caf\u00E9"},                    //
        {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},            // beyond the BMP: a pair
        {"\xED\xA0\x80z", std::u16string{0xD800, u'z'}},  // a lone surrogate
        {"\xED\xBF\xBF", std::u16string{0xDFFF}},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.u8);
        EXPECT_EQ(utf16(c.u8), c.u16);
        EXPECT_EQ(utf8(c.u16), c.u8);
    }
}

TEST(wide, bytes_that_are_not_utf8_are_refused) {
    // Such bytes are a name in an old code page, which the Windows host
    // reads otherwise; none may pass for another name.
    for (const std::string bad : {
             "caf\xE9",           // Latin-1
             "\x80",              // a continuation byte alone
             "\xC3",              // cut short
             "\xE2\x82",          //
             "\xC0\xAF",          // overlong "/"
             "\xE0\x80\xAF",      // overlong "/"
             "\xF4\x90\x80\x80",  // beyond U+10FFFF
             "\xF8\x88\x80\x80\x80",
             "\xED\xA0\xBD\xED\xB8\x80",  // a pair spelt as two surrogates
             "a\xC3z",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(utf16(bad), u"(refused)");
    }
}

TEST(wide, conversions_stay_inside_their_buffers) {
    std::u16string w(2, u'\0');
    size_t got = 0;
    EXPECT_FALSE(wide::to16("abc", 3, w.data(), 2, &got));
    EXPECT_FALSE(wide::to16("\xF0\x9F\x98\x80", 4, w.data(), 1, &got));
    std::string s(3, '\0');
    EXPECT_FALSE(wide::to8(u"\u0436\u0436", 2, s.data(), 3, &got));
    EXPECT_TRUE(wide::to8(u"\u0436a", 2, s.data(), 3, &got));
    EXPECT_EQ(got, 3u);
}

TEST(wide, whole_keeps_back_a_sequence_cut_at_the_end) {
    struct {
        std::string s;
        size_t want;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ab\xD0", 2},
        {"ab\xD0\xB6", 4},
        {"\xE2\x82", 0},
        {"x\xE2\x82\xAC", 4},
        {"x\xF0\x9F\x98", 1},
        {"x\xF0\x9F\x98\x80", 5},
        {"x\x80", 2},  // not UTF-8: nothing to wait for
        {"x\xFF", 2},  //
        {"x\xD0"
         "a",
         3},  // a lead byte cut off by another: not waited for
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.s);
        EXPECT_EQ(wide::whole(c.s.data(), c.s.size()), c.want);
    }
}

// The words that split() makes of line.
std::vector<std::u16string> words(const std::u16string &line) {
    std::u16string out(line.size() + 2, u'x');
    size_t n = wide::split(line.c_str(), out.data(), out.size());
    std::vector<std::u16string> got;
    const char16_t *p = out.data();
    for (size_t i = 0; i < n; i++) {
        got.emplace_back(p);
        p += got.back().size() + 1;
    }
    return got;
}

TEST(wide, the_command_line_splits_as_the_c_runtime_splits_it) {
    using w = std::vector<std::u16string>;
    struct {
        std::u16string line;
        w want;
    } cases[] = {
        {u"kelmo", {u"kelmo"}},
        {u"", {u""}},
        {u"kelmo a.ent  \t b.ann ", {u"kelmo", u"a.ent", u"b.ann"}},
        // The program's path: quotes group, backslashes are plain.
        {u"\"C:\\Program Files\\kelmo.exe\" x", {u"C:\\Program Files\\kelmo.exe", u"x"}},
        {u"C:\\a\\\"b c\" d", {u"C:\\a\\b c", u"d"}},
        // Quotes group blanks and go; an empty pair is an empty word.
        {u"k \"a b\" \"\" c", {u"k", u"a b", u"", u"c"}},
        {u"k a\"b c\"d", {u"k", u"ab cd"}},
        {u"k \"\"", {u"k", u""}},
        {u"k \"unended word", {u"k", u"unended word"}},
        // Backslashes count only before a quote.
        {u"k a\\b c\\\\d e\\", {u"k", u"a\\b", u"c\\\\d", u"e\\"}},
        {u"k \\\"x", {u"k", u"\"x"}},
        {u"k \\\\\"x y\"", {u"k", u"\\x y"}},
        {u"k \\\\\\\"x", {u"k", u"\\\"x"}},
        {u"k \"a\\\\\" b", {u"k", u"a\\", u"b"}},
        // Two quotes within quotes are one plain quote.
        {u"k \"a\"\"b\" c", {u"k", u"a\"b", u"c"}},
        {u"k \u0436x.ent \uFF41.txt", {u"k", u"\u0436x.ent", u"\uFF41.txt"}},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(utf8(c.line));
        EXPECT_EQ(words(c.line), c.want);
    }
}

TEST(wide, a_split_too_large_for_its_buffer_gives_no_words) {
    std::u16string out(4, u'\0');
    EXPECT_EQ(wide::split(u"kelmo a b", out.data(), out.size()), 0u);
    EXPECT_EQ(wide::split(u"k a", out.data(), out.size()), 2u);
}

}  // namespace
