// Tests of the annotation pass over in-memory entry files.

#include "classifier.h"

#include <algorithm>
#include <array>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace {

// The bytes of the annotated file that an entry file of these bytes gives,
// both read and written as DOS text files.
std::string annotated(const std::string &entries) {
    support::stream in = support::memstream(entries);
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

// A zero byte is a byte of the line like any other: it ends the key as a
// blank does, goes with the separator before the first dollar sign, and
// stays in the remainder. Lines that hold one are read as readlen stored
// them, and a line of plain lines around them goes on as before.
TEST(annotate, a_zero_byte_loses_nothing) {
    using namespace std::string_literals;
    const std::string rest(295, 'r');
    struct {
        const char *what;
        std::string in;
        std::string want;
    } cases[] = {
        {"in the key and in the remainder", "a\0b $x\nc $y\0z\n"s, "=a ge $x\r\n=c ge $y\0z\r\n"s},
        {"a line of zero bytes only, twice", "a\n\0\0\0\n\0\n"s, "=a ge \r\n= nv \r\n= dp \r\n"},
        {"behind a lone dollar sign", "k$\0\n"s, "=k ge $\0\r\n"s},
        {"first in the line", "a\n\0a $r\n"s, "=a ge \r\n= nv $r\r\n"},
        {"after a first =", "=\0$r\n"s, "= dp $r\r\n"},
        {"in the separator", "ab \0x\0 $r\0\n"s, "=ab sq $r\0\r\n"s},
        {"after $$ in the key", "a$$\0b$c\n"s, "=a$$ sq $c\r\n"},
        {"the last byte of the file", "a $x\0"s, "=a ge $x\0\r\n"s},
        {"the last of a 300-character piece", "ab $" + rest + "\0q $y\n"s,
         "=ab sq $" + rest + "\0\r\n=q ge $y\r\n"s},
        {"the first of the next piece", "ab $" + rest + "r\0q $y\n"s,
         "=ab sq $" + rest + "r\r\n= nv $y\r\n"},
        {"among lines that the quick way takes", "ab $x\nab,c $y\0z\nab,c $w\n"s,
         "=ab sq $x\r\n=ab,c sq $y\0z\r\n=ab,c dp $w\r\n"s},
    };
    for (int way : {0, 1, 2}) {
        quickpass = way != 0;
        quickwide = way == 2 && haswide;
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (way == 0 ? ", general" : ", quick")
                                            << (quickwide ? " with AVX2" : ""));
            EXPECT_EQ(annotated(c.in), c.want);
        }
    }
    quickpass = true;
    quickwide = haswide;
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

// The annotated file that the rules, stated plainly, make of entries: each
// piece that readlen stores at 301, split, classified and written a byte
// at a time.
std::string plainannotated(const std::string &entries) {
    support::stream in = support::memstream(entries);
    std::array<char, entrysize> buf;
    std::string out;
    std::string prev;
    for (int len; (len = readlen(buf, in.get())) >= 0;) {
        std::string key;
        std::string rest;
        support::plainsplit(std::string(buf.data(), static_cast<size_t>(len)), &key, &rest);
        out += support::plainline(key, key == prev ? "dp" : support::plainclass(key), rest);
        prev = key;
    }
    return out;
}

// Fails, showing the line where they part, when got differs from want.
void expectsame(const std::string &got, const std::string &want, const char *what) {
    if (got == want)
        return;
    auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    size_t from = static_cast<size_t>(at.first - got.begin());
    size_t line = want.rfind('\n', from) == std::string::npos ? 0 : want.rfind('\n', from) + 1;
    ADD_FAILURE() << what << " differs at byte " << from << ", in the line "
                  << testing::PrintToString(want.substr(line, want.find('\n', from) - line))
                  << "; it gives " << testing::PrintToString(got.substr(line, 80));
}

// What the pass gives for entries when it takes the short plain lines
// where they lie, with the vector helpers of every processor of this kind
// and, where this one has AVX2, with them, and what it gives when every
// line goes through readlen and keysplit; they must be the same bytes as
// the plain statement of the rules gives, and have a line for each line
// given. With a mark, the entry file is the mark and then entries, and
// the annotated file the same mark and then what entries give.
void expectbothalike(const std::string &entries, size_t lines, const std::string &mark = "") {
    quickpass = false;
    const std::string slow = annotated(mark + entries);
    quickpass = true;
    quickwide = false;
    const std::string quick = annotated(mark + entries);
    quickwide = haswide;
    EXPECT_EQ(static_cast<size_t>(std::count(slow.begin(), slow.end(), '\n')), lines);
    expectsame(slow, mark + plainannotated(entries), "the general way");
    expectsame(quick, slow, "the quick way");
    if (haswide)
        expectsame(annotated(mark + entries), slow, "the quick way with AVX2");
}

// Odd bytes and pairs to put into lines.
const std::vector<std::string> odd = {"=",    "$",   "$$", " ", "\r",   std::string(1, '\0'),
                                      "\t",   ",",   ";",  "#", "\x7F", "\x80",
                                      "\xC3", "\xFF"};

// A line of n characters with piece at position at (the rest ordinary
// text and a remainder, so that the key, the separator and the
// remainder all take their turn at that position).
std::string withpiece(size_t n, size_t at, const std::string &piece) {
    std::string line;
    for (size_t i = 0; i < n; i++)
        line += i == n / 3 ? ' ' : i == n / 2 ? '$' : static_cast<char>('a' + i % 26);
    return line.replace(at, std::min(piece.size(), n - at), piece.substr(0, n - at));
}

// Every length from 0 to 70 with each odd piece at every position, and
// lines around 300 and 600 characters with them at the places where the
// pieces of a long line meet; once with LF and once with CR LF line ends.
std::vector<std::string> generated() {
    std::vector<std::string> lines;
    for (size_t n = 0; n <= 70; n++) {
        lines.push_back(withpiece(n, 0, ""));
        for (const std::string &piece : odd)
            for (size_t at = 0; at < n; at++)
                lines.push_back(withpiece(n, at, piece));
    }
    for (size_t n : {298u, 299u, 300u, 301u, 302u, 598u, 599u, 600u, 601u, 602u})
        for (const std::string &piece : odd)
            for (size_t at :
                 {0u, 1u, 31u, 32u, 296u, 298u, 299u, 300u, 301u, 302u, 597u, 599u, 600u, 601u})
                if (at < n)
                    lines.push_back(withpiece(n, at, piece));
    return lines;
}

// The number of entries that a line of n characters gives: one for each
// piece of 300 characters that readln makes of it.
size_t pieces(size_t n) {
    return n <= 300 ? 1 : (n + 299) / 300;
}

TEST(annotate, both_ways_agree_on_every_kind_of_line) {
    const std::vector<std::string> lines = generated();
    for (const std::string end : {"\n", "\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(end));
        // A CR at the end of a line is part of its line end before a LF.
        size_t entries = 0;
        for (const std::string &l : lines)
            entries += pieces(l.size() - (end == "\n" && !l.empty() && l.back() == '\r'));
        expectbothalike(joined(lines, end.c_str()), entries);
    }
}

TEST(annotate, both_ways_agree_where_a_ctrl_z_ends_the_file) {
    const std::string before = "a $x\n,b c $y\r\n";
    for (size_t n = 0; n <= 40; n++)
        for (size_t at = 0; at <= n; at++) {
            SCOPED_TRACE(testing::Message() << n << " " << at);
            std::string line = withpiece(n, 0, "");
            line.insert(at, "\x1A");
            expectbothalike(before + line + "\nz $w\n", 2 + (at > 0 ? 1 : 0));
        }
}

TEST(annotate, both_ways_agree_across_the_ends_of_the_input_blocks) {
    // A first line that ends shift bytes before the end of the first
    // block of tblock bytes (read in pieces of 300), then lines of the
    // generated kinds with CR LF ends: across the shifts every byte of the
    // lines around the end of the block, CR and LF included, is its last.
    std::string body;
    size_t lines = 0;
    for (size_t n = 0; n <= 40; n++)
        for (const char *piece : {"", "$$", "\r", "\x80"}) {
            body += withpiece(n, n / 4, piece) + "\r\n";
            lines++;
        }
    for (size_t shift = 0; shift < 70; shift++) {
        SCOPED_TRACE(shift);
        size_t n = tblock - 1 - shift;
        expectbothalike(std::string(n, 'q') + "\n" + body, pieces(n) + lines);
    }
    // A CR as the last byte of the block: of a CR LF, a lone one, the last
    // of the file.
    for (const char *tail : {"\r\nab $c\n", "\rab $c\n", "\r"}) {
        SCOPED_TRACE(testing::PrintToString(tail));
        std::string head;
        while (head.size() < tblock - 40)
            head += "ab,c $de\n";
        size_t entries = head.size() / 9 + (tail[1] == '\n' ? 2 : 1);
        head += std::string(tblock - 1 - head.size(), 'k');
        expectbothalike(head + tail, entries);
    }
    // Files of CR LF lines of eight bytes over several blocks, each begun a
    // byte later: each block ends a whole number of 64 bytes into the
    // file, so in one of them every block ends in a CR, which waits at the
    // front of the next block for its LF.
    for (size_t shift = 0; shift < 8; shift++) {
        SCOPED_TRACE(testing::Message() << "eight-byte lines behind " << shift);
        std::string file = std::string(shift, 'q') + "\n";
        while (file.size() < 3 * tblock)
            file += "ab $de\r\n";
        expectbothalike(file, static_cast<size_t>(std::count(file.begin(), file.end(), '\n')));
    }
    // A file that ends in a CR as the last byte of a window (behind 31 or
    // 63 bytes), read into a buffer where the first block left LFs behind
    // the last byte: the CR stays a character, whatever lies behind it.
    for (size_t n : {size_t{31}, size_t{63}}) {
        SCOPED_TRACE(n);
        std::string file(4096, '\n');
        while (file.size() < tblock)
            file += "ab,c $de\n";
        while (file.size() < tblock + 1000)
            file += "ab,c $de\r\n";
        file += std::string(n, 'k') + "\r";
        expectbothalike(file, static_cast<size_t>(std::count(file.begin(), file.end(), '\n')) + 1);
    }
}

// The mark of UTF-8 (EF BB BF) that an editor saves at the start of a
// file is not text: the first line is read without it, on either way of
// the pass, and the annotated file begins with it. Anywhere else its bytes
// are text; so are UTF-16's marks, which the program refuses before the
// pass.
TEST(annotate, the_mark_of_utf8_goes_before_the_annotated_file_and_nowhere_else) {
    using namespace std::string_literals;
    const std::string bom = "\xEF\xBB\xBF";
    const std::string rest(296, 'r');
    const std::string first300 = "ab $" + rest;
    struct {
        const char *what;
        std::string in;
        std::string want;
    } cases[] = {
        {"the mark alone", bom, bom},
        {"the mark, then an empty line: the empty key repeats", bom + "\r\n", bom + "= dp \r\n"},
        {"the mark, then a key", bom + ",a $x\r\nb\r\n", bom + "=,a au $x\r\n=b ge \r\n"},
        {"the mark, then a line of 300 characters: one piece", bom + first300 + "\r\nz\n",
         bom + "=ab sq $" + rest + "\r\n=z ge \r\n"},
        {"the mark, then a line of 301 characters: two pieces", bom + first300 + "q\n",
         bom + "=ab sq $" + rest + "\r\n=q ge \r\n"},
        {"the mark in the second line is text", "a\n" + bom + "b\n",
         "=a ge \r\n=" + bom + "b nv \r\n"},
        {"a second mark is text", bom + bom + "a\n", bom + "=" + bom + "a nv \r\n"},
        {"a mark cut short is text", "\xEF\xBB", "=\xEF\xBB nv \r\n"},
        {"UTF-16, low byte first",
         "\xFF\xFE"
         "a\0\n\0"s,
         "=\xFF\xFE"
         "a nv \r\n= nv \r\n"},
        {"UTF-16, high byte first", "\xFE\xFF\0a\0\n"s, "=\xFE\xFF nv \r\n"},
    };
    for (bool quick : {false, true}) {
        quickpass = quick;
        for (auto &c : cases) {
            SCOPED_TRACE(testing::Message() << c.what << (quick ? ", quick" : ", general"));
            EXPECT_EQ(annotated(c.in), c.want);
        }
    }
}

TEST(annotate, both_ways_agree_behind_the_mark_of_utf8) {
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<std::string> lines = generated();
    size_t entries = 0;
    for (const std::string &l : lines)
        entries += pieces(l.size());
    expectbothalike(joined(lines, "\r\n"), entries, bom);
    // The mark takes three bytes of the first input block: a CR LF split
    // by its end, and lines up to it and across it.
    expectbothalike(std::string(tblock - 4, 'q') + "\r\nab $c\r\n", pieces(tblock - 4) + 1, bom);
    std::string body;
    while (body.size() < tblock + 100)
        body += "ab,c $de\r\n" + std::string(body.size() % 7, 'x') + "\r\n";
    expectbothalike(body, static_cast<size_t>(std::count(body.begin(), body.end(), '\n')), bom);
}

// The quick way classifies the keys of the lines it takes itself, in
// steps of four bytes: every key of one or two bytes (all but a LF and a
// Ctrl-Z, which end the line and the file), every key of up to four bytes
// of one of each kind (the eight prefixes, the capital and the letter
// sign, ordinary bytes), and longer keys of them across the steps and up
// to beyond the 31 bytes that the quick way takes.
TEST(annotate, both_ways_agree_on_the_code_of_every_kind_of_key) {
    std::string file;
    size_t lines = 0;
    auto add = [&](const std::string &key) {
        file += key + " $r\n";
        lines++;
    };
    for (int a = 1; a < 256; a++) {
        if (a == '\n' || a == 0x1A)
            continue;
        add(std::string(1, static_cast<char>(a)));
        for (int b = 1; b < 256; b++)
            if (b != '\n' && b != 0x1A)
                add(std::string{static_cast<char>(a), static_cast<char>(b)});
    }
    const std::string signs = "\"#.@^_`~,;aZ0!";
    std::vector<std::string> keys = {""};
    for (size_t from = 0; from < keys.size(); from++)
        if (keys[from].size() < 4)
            for (char c : signs)
                keys.push_back(keys[from] + c);
    for (const std::string &k : keys)
        add(k);
    std::mt19937 rng(5);
    for (int n = 0; n < 20000; n++) {
        std::string key;
        for (size_t len = 5 + rng() % 36; key.size() < len;)
            key += signs[rng() % signs.size()];
        add(key);
    }
    expectbothalike(file, lines);
}

// The quick way reads furthest behind the input that it is given after a
// line whose LF is the last byte of the file, with its remainder ending
// there: its 32-byte moves from the line's end read what follows. Lines
// of every length over two windows, each as the last of its file, with no
// remainder, an empty one, a short one and a first "=": the sanitizer
// build reports any read past what the input stream allows.
TEST(annotate, both_ways_agree_on_a_line_that_ends_the_file) {
    for (size_t n = 0; n <= 70; n++) {
        std::string words(n, 'w');
        if (n > 8)
            words[6] = ' ';  // a key of six, then words
        for (const std::string &line : {words, words + "$", words + "$r", "=" + words})
            for (const char *end : {"\n", "\r\n"}) {
                SCOPED_TRACE(testing::PrintToString(line + end));
                expectbothalike(line + end, 1);
                expectbothalike("ab $c\n" + line + end, 2);
            }
    }
}

}  // namespace
