// Tests of the annotation pass over in-memory entry files.

#include "classifier.h"

#include <memory>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace {

// The bytes of the annotated file that an entry file of these bytes gives,
// both read and written as DOS text files.
std::string annotated(const std::string &entries) {
    std::unique_ptr<tstream, int (*)(tstream *)> in(support::memin(entries), tclose);
    support::memout out;
    if (in == nullptr || out.s == nullptr) {
        ADD_FAILURE() << "no streams over memory files";
        return {};
    }
    annotate(in.get(), out.s);
    return out.bytes();
}

// Lines joined with a line end after each.
std::string joined(const std::vector<std::string> &lines, const char *end) {
    std::string s;
    for (const std::string &l : lines)
        s += l + end;
    return s;
}

TEST(annotate, writes_each_line_as_key_code_and_remainder) {
    // One file, read from its start: each line's code depends on the key
    // of the line before.
    struct {
        std::string entry;
        std::string want;
    } lines[] = {
        {"", "= dp "},
        {"", "= dp "},
        {"a $rest", "=a ge $rest"},
        {"=a $$x", "=a dp $$x"},
        {"ab  some words $tail $more", "=ab sq $tail $more"},
        {"a$b", "=a ge $b"},
        {"a$$b c", "=a$$b sq "},
        {"==a", "==a sq "},
        {" x $y", "= nv $y"},
        {"$z", "= dp $z"},
        {"=", "= dp "},
        {"x text without marker", "=x ge "},
        {"=a,$$", "=a,$$ sq "},
        {"a$$$b", "=a$$ sq $b"},
    };
    std::vector<std::string> in, want;
    for (auto &l : lines) {
        in.push_back(l.entry);
        want.push_back(l.want);
    }
    EXPECT_EQ(annotated(joined(in, "\n")), joined(want, "\r\n"));
    // CR LF line ends read the same.
    EXPECT_EQ(annotated(joined(in, "\r\n")), joined(want, "\r\n"));
}

TEST(annotate, duplicates_empty_keys_and_odd_lines) {
    struct {
        const char *what;
        std::string in;
        std::string want;
    } cases[] = {
        {"no lines", "", ""},
        {"an empty first line repeats the empty key", "\n", "= dp \r\n"},
        {"an empty line after a key", "a\n\n", "=a ge \r\n= nv \r\n"},
        {"the same invalid key twice", "a\tb\na\tb\n", "=a\tb nv \r\n=a\tb dp \r\n"},
        {"a tab in the key is written back", "a\tb $r\n", "=a\tb nv $r\r\n"},
        {"letter case makes another key", "A\na\nA\n", "=A ge \r\n=a ge \r\n=A ge \r\n"},
        {"a duplicate after a duplicate", "ab\nab\nab\n", "=ab sq \r\n=ab dp \r\n=ab dp \r\n"},
        {"a lone dollar sign begins the remainder", "abc$def\n", "=abc sq $def\r\n"},
        {"a last line without a line end", "a\nb $x", "=a ge \r\n=b ge $x\r\n"},
        {"a lone CR stays in the remainder", "a $x\ry\r\n", "=a ge $x\ry\r\n"},
        {"Ctrl-Z ends the entry file",
         "a\n\x1A"
         "b\n",
         "=a ge \r\n"},
        {"a remainder of high bytes", "a $\xFF\x80\n", "=a ge $\xFF\x80\r\n"},
        {"300 dollar signs", std::string(300, '$') + "\n",
         "=" + std::string(300, '$') + " sq \r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(annotated(c.in), c.want);
    }
}

TEST(annotate, each_pass_starts_without_a_previous_key) {
    EXPECT_EQ(annotated("a\n"), "=a ge \r\n");
    EXPECT_EQ(annotated("a\n"), "=a ge \r\n");
    EXPECT_EQ(annotated("\n"), "= dp \r\n");
}

// A line longer than an entry buffer loses nothing: of a line of 301
// characters the first 300 make one entry and the last one the next.
TEST(annotate, a_line_longer_than_300_characters_loses_nothing) {
    const std::string rest(296, 'r');
    const std::string first300 = "ab $" + rest;
    ASSERT_EQ(first300.size(), 300u);
    EXPECT_EQ(annotated(first300 + "q\r\nz\r\n"), "=ab sq $" + rest + "\r\n=q ge \r\n=z ge \r\n");
    EXPECT_EQ(annotated(first300 + "\r\nz\r\n"), "=ab sq $" + rest + "\r\n=z ge \r\n");
    // The piece after the cut takes its key from its own start.
    EXPECT_EQ(annotated(first300 + "c$d\n"), "=ab sq $" + rest + "\r\n=c ge $d\r\n");
}

// Short lines are split from masks of their first 32 bytes, longer ones a
// byte at a time: lines on either side of that width, with dollar signs
// in the key and at its end, must come out alike.
TEST(annotate, lines_around_32_characters_split_alike) {
    for (size_t n = 26; n <= 40; n++) {
        SCOPED_TRACE(n);
        std::string key(n - 4, 'a');
        EXPECT_EQ(annotated(key + " $xy\n"), "=" + key + " sq $xy\r\n");
        EXPECT_EQ(annotated(key + "$$ $x\n"), "=" + key + "$$ sq $x\r\n");
        EXPECT_EQ(annotated("=" + key + "$x\n"), "=" + key + " sq $x\r\n");
        std::string dollars(n - n % 2, '$');
        EXPECT_EQ(annotated(dollars + "\n"), "=" + dollars + " sq \r\n");
        EXPECT_EQ(annotated(dollars + "$\n"), "=" + dollars + " sq $\r\n");
    }
}

TEST(annotate, an_annotated_file_annotates_to_itself) {
    const std::string entries =
        "\n\na $rest\n=a $$x\nab  some words $tail $more\na$b\na$$b c\n==a\n x $y\n$z\n=\n"
        "x text without marker\n=a,$$\na$$$b\nA\na\t$tab\n,;, $w\n";
    const std::string once = annotated(entries);
    ASSERT_FALSE(once.empty());
    EXPECT_EQ(annotated(once), once);
}

}  // namespace
