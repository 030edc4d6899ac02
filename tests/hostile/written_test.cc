// End-to-end tests on hostile input: odd bytes in entry lines, huge lines,
// huge and malformed configuration, message, help and response files,
// answers longer than their buffer, and folders, missing files and
// /dev/full where the program wants a file. The built kelmo runs as a
// process in a fresh folder for every case; each run must end within a
// time limit, with the expected status and messages, and must leave every
// file it was given as it was.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using support::crlf;

// ---- Comparing large outputs.

// Equal bytes; otherwise the sizes and where they first differ, with a
// little context, rather than two megabytes of output.
testing::AssertionResult alike(const std::string &got, const std::string &want) {
    if (got == want)
        return testing::AssertionSuccess();
    if (got.size() + want.size() < 4000)
        return testing::AssertionFailure() << "got  " << testing::PrintToString(got) << "\nwant "
                                           << testing::PrintToString(want);
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << "; first difference at " << at
           << "\ngot  ..." << testing::PrintToString(got.substr(from, 120)) << "\nwant ..."
           << testing::PrintToString(want.substr(from, 120));
}

// ---- The texts the program prints (data/TLK.ERM, data/kelmo.ERM).

using namespace texts;

// The report of a file named for writing that this run reads or writes.
std::string beingread(char prefix, const std::string &name) {
    return report(prefix, "This file is in use, or could not be checked, and is not opened:", name);
}

// The warning that the annotated file was made behind a search directory,
// under the name found.
std::string madebehind(const std::string &found) {
    return report('?', "The file was made behind a search directory as:", found);
}

// The report of (owner, number) when no message file has its text.
std::string fallback(char prefix, const std::string &owner, int number, const std::string &arg) {
    return std::string{prefix, ' '} + owner + " message #" + std::to_string(number) + "\r\n" +
           (arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
}

// A shipped message or help file.
std::string shipped(const std::string &name) {
    std::string bytes = support::shipped(name);
    if (bytes.empty())
        ADD_FAILURE() << "no shipped " << name;
    return bytes;
}

// ---- One run in a folder of its own.

// The files of a case: name and bytes. A name that ends in "/" is a folder.
using files = std::vector<std::pair<std::string, std::string>>;

struct scene {
    std::string what{};               // names the case in failures
    files given{};                    // made before the run; must stay as they are
    std::vector<std::string> args{};  // after the program's name
    std::string input{};              // standard input
    std::vector<std::string> env{};   // the environment, nothing else
    int status = 0;                   // the exit status
    std::string err{};                // standard error
    std::string outname{};            // the file that must be made; "" for none
    std::string out{};                // its bytes
    files links{};                    // a link's name and the given file it names;
                                      // a "=" before that name makes a hard link
    std::string infile{};             // a given file as standard input
    files after{};                    // given files that the run appends to (a log),
                                      // with their bytes afterwards
    run::options host{};              // the standard descriptors and the time limit
};

// The regular files under a folder, as relative names.
std::set<std::string> tree(const fs::path &top = ".") {
    std::set<std::string> got;
    for (const auto &e : fs::recursive_directory_iterator(top))
        if (!e.is_directory())
            got.insert(e.path().lexically_relative(top).generic_string());
    return got;
}

// The build's data folder, which "\tolvane\" names: no run may leave a
// file there.
const fs::path datadir = fs::path(KELMO_BIN).parent_path().parent_path() / "share/tlk/tolvane";

void play(const scene &c) {
    SCOPED_TRACE(c.what);
    support::tempdir dir;
    std::set<std::string> want;
    for (const auto &[name, bytes] : c.given) {
        if (name.back() == '/') {
            fs::create_directories(name);
        } else {
            dir.write(name, bytes);
            want.insert(name);
        }
    }
    for (const auto &[name, target] : c.links) {
        if (target[0] == '=')
            fs::create_hard_link(target.substr(1), name);
        else
            fs::create_symlink(target, name);
        want.insert(name);
    }
    if (!c.outname.empty() && c.outname[0] != '/')
        want.insert(c.outname);
    const std::set<std::string> data = tree(datadir);
    run::options o = c.host;
    o.args = c.args;
    o.input = c.input;
    o.env = c.env;
    o.dir = dir.path;
    if (!c.infile.empty())
        o.infile = dir.path + "/" + c.infile;
    for (std::string *name : {&o.outfile, &o.errfile})
        if (!name->empty())
            *name = dir.path + "/" + *name;
    run::result r = run::kelmo(o);
    EXPECT_NE(r.status, -1) << "kelmo did not end in time";
    EXPECT_LT(r.status, 128) << "kelmo was ended by signal " << r.status - 128;
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(alike(r.err, c.err));
    EXPECT_EQ(r.out, "");
    if (!c.outname.empty() && c.outname[0] != '/') {
        EXPECT_TRUE(alike(dir.read(c.outname), c.out)) << c.outname;
    }
    // Nothing given was changed but the files a log appends to, and
    // nothing but the annotated file made.
    for (auto [name, bytes] : c.given) {
        for (const auto &[logname, logbytes] : c.after)
            if (logname == name)
                bytes = logbytes;
        if (name.back() == '/') {
            EXPECT_TRUE(fs::is_directory(name) && fs::is_empty(name)) << name;
        } else {
            EXPECT_TRUE(alike(dir.read(name), bytes)) << name << " was changed";
        }
    }
    EXPECT_EQ(tree(), want);
    EXPECT_EQ(tree(datadir), data) << "a file was made in the data folder";
}

// The shipped message files in the current folder, for runs whose search
// list does not reach the installation.
files messages(files more = {}) {
    files f{{"TLK.ERM", shipped("TLK.ERM")}, {"kelmo.ERM", shipped("kelmo.ERM")}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

const std::string entries = "a $x\r\ny $y\r\n";
const std::string annotated = "=a ge $x\r\n=y ge $y\r\n";

// ---- Entry lines.

// The bytes 0x80 to 0xFF, in turn.
std::string highbytes() {
    std::string s;
    for (int b = 0x80; b <= 0xFF; b++)
        s += static_cast<char>(b);
    return s;
}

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

// ---- The configuration file.

const std::string header = "kelmo settings\r\nfor tlk 1\r\n";
const std::string wrongheader =
    crlf("# TLPRLS.TLR: the second line must read \"for tlk 1\". The rest of the file\n"
         "is ignored. The line reads:");
const std::string toomanydirs =
    crlf("# TLPRLS.TLR: too many search directories. This line and the rest of the\n"
         "file are ignored:");
const std::string tablefull = "TLPRLS.TLR: the name table is full. This entry is ignored:";

// An argument after the second text line of a report, which ends at col.
std::string below(size_t col, const std::string &arg) {
    return (col + arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
}

TEST(hostile, configuration_files_with_long_lines_and_many_lines) {
    const std::string t64(64, 't');
    const std::string d64(64, 'd');
    std::string manylines = header + "0\r\ny\r\nn\r\n";
    std::string manydirs = header + "...100\r\n";
    std::string manynames = header + "...101\r\n";
    std::string fullwarnings;
    for (int i = 0; i < 100000; i++) {
        manylines += "line " + std::to_string(i) + "\r\n";
        manydirs += "d/\r\n";
        std::string entry = ".n" + std::to_string(i) + ":v";
        manynames += entry + "\r\n";
        if (i >= 16)
            fullwarnings += report('?', tablefull, entry);
    }
    // One line of 1,000 characters whose 64-character pieces are each an
    // entry of their own: 2 find room, the other 14 do not.
    std::string longentries;
    std::string longwarnings;
    for (int i = 0; i < 16; i++) {
        std::string piece = ".p" + std::to_string(10 + i) + ":";
        piece += std::string((i < 15 ? 64 : 40) - piece.size(), 'v');
        longentries += piece;
        if (i >= 2)
            longwarnings += report('?', tablefull, piece);
    }
    scene cases[] = {
        // The title's second piece is taken as the header line.
        {.what = "title of 1,000 characters",
         .given = {{"TLPRLS.TLR", std::string(1000, 't') + "\r\nfor tlk 1\r\n"}},
         .status = 1,
         .err = wrongheader + below(27, t64) + banner},
        // Line 3 sets the label level from its first piece; the others
        // count as lines 4, 5 and on.
        {.what = "line 3 of 1,000 characters",
         .given = {{"TLPRLS.TLR", header + "2" + std::string(999, 'x') + "\r\n"}},
         .args = {"nope.txt"},
         .status = 4,
         .err = banner + report('!', "tlk/chnl: This file cannot be opened:", "nope.txt")},
        // Three 64-character pieces fill the search list; the fourth does
        // not fit. The message texts are then found in the current folder
        // only.
        {.what = "search directory of 1,000 characters",
         .given =
             messages({{"TLPRLS.TLR", header + "...100\r\n" + std::string(1000, 'd') + "\r\n"}}),
         .status = 1,
         .err = toomanydirs + below(17, d64) + banner},
        {.what = "NUL bytes for the header",
         .given = {{"TLPRLS.TLR", std::string("\0\0\0\r\n\0\0\r\n", 9)}},
         .status = 1,
         .err = wrongheader + below(27, "") + banner},
        {.what = "100,000 lines after the header",
         .given = {{"TLPRLS.TLR", manylines}},
         .err = banner},
        // 66 entries of "d/" fill the list; the entry file is found behind
        // them.
        {.what = "100,000 search directories",
         .given = messages({{"TLPRLS.TLR", manydirs}, {"d/found.txt", entries}}),
         .args = {"found.txt", "out.txt"},
         .status = 1,
         .err = toomanydirs + below(17, "d/") + banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "100,000 names",
         .given = {{"TLPRLS.TLR", manynames}},
         .status = 1,
         .err = fullwarnings + banner},
        {.what = "names in one line of 1,000 characters",
         .given = {{"TLPRLS.TLR", header + "...101:2\r\n" + longentries + "\r\n"}},
         .status = 1,
         .err = longwarnings + banner},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        if (c.args.empty()) {
            c.args = {"in.txt", "out.txt"};
            c.outname = "out.txt";
            c.out = annotated;
        }
        play(c);
    }
}

// ---- TOLSPEC.

TEST(hostile, search_list_of_10000_characters_keeps_its_first_198) {
    const std::string found = banner + noopen('!', "nope.txt");
    const std::string lost = banner + fallback('!', "chnl", -1, "nope.txt");
    std::string a64;
    for (int i = 0; i < 64; i++)
        a64 += "a/;";
    // Of the value, 198 characters are kept: in the third and the fourth
    // case the "/" of "lib/" is its character 196 or 199.
    auto padded = [](const std::string &head) {
        return "TOLSPEC=" + head + std::string(10000 - head.size(), 'x');
    };
    struct {
        std::string env;
        std::string err;
    } cases[] = {
        {padded("lib/;"), found},
        {"TOLSPEC=" + std::string(9995, 'x') + ";lib/", lost},
        {padded(a64 + "lib/;"), found},
        {padded(a64 + "a/;lib/;"), lost},
        {"TOLSPEC=" + std::string(10000, ';'), lost},
    };
    for (auto &c : cases)
        play({.what = c.env.substr(0, 40) + "..." + c.env.substr(c.env.size() - 10),
              .given = {{"lib/TLK.ERM", shipped("TLK.ERM")},
                        {"lib/kelmo.ERM", shipped("kelmo.ERM")},
                        {"in.txt", entries}},
              .args = {"nope.txt"},
              .env = {c.env},
              .status = 4,
              .err = c.err});
}

// ---- Message and help files of our own.

const std::string prompt200 = crlf("- Entry here [..]?:\n");
const std::string noprompt200 = crlf("- kelmo message #200\n [..]?:\n");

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

// ---- Answers: file names of up to 1023 characters, never cut or split.

// The three ways of giving the answers.
enum mode { cmdline, respfile, console };
const char *modename(mode m) {
    return m == cmdline ? "command line" : m == respfile ? "response file" : "console";
}

// The case c with its answers given the way m says: as words, as the
// lines of resp.txt, or typed (c.err then holds the prompts, and the note
// of console mode comes before it).
scene asked(mode m, const std::vector<std::string> &answers, scene c) {
    c.what = std::string(modename(m)) + ": " + c.what;
    if (m == cmdline) {
        c.args = answers;
    } else if (m == respfile) {
        std::string lines;
        for (const std::string &a : answers)
            lines += a + "\r\n";
        c.given.emplace_back("resp.txt", lines);
        c.args = {"@", "resp.txt"};
    } else {
        for (const std::string &a : answers)
            c.input += a + "\n";
        c.err = consolenote + c.err;
    }
    c.err = banner + c.err;
    return c;
}

// A relative name of n characters, in folders of 200 characters (host
// file names hold at most 255).
std::string deepname(size_t n, char c) {
    std::string s;
    while (n - s.size() > 200)
        s += std::string(199, c) + "/";
    return s + std::string(n - s.size(), c);
}

const std::string toolongtext = "This file name is too long (more than 1023 characters):";

// The report of an answer too long for a file name: its first 60
// characters and "...".
std::string toolong(char prefix, const std::string &answer) {
    return report(prefix, toolongtext, answer.substr(0, 60) + "...");
}

TEST(hostile, file_names_of_up_to_1023_characters_are_used_whole) {
    const std::string long70 = "entries-" + std::string(58, 'n') + ".ent";    // 70
    const std::string long84 = "annotated-" + std::string(70, 'a') + ".ann";  // 84
    const std::string in1023 = deepname(1019, 'i') + ".ent";
    const std::string out1023 = deepname(1019, 'o') + ".ann";
    support::tempdir where;  // only for a long absolute path of its own
    const std::string absin = where.path + "/" + std::string(80, 'b') + ".ent";
    struct {
        std::string what;
        std::string in;      // made in the folder, or absin
        std::string out;     // the annotated file made
        std::string outdir;  // a folder it needs, made beforehand
    } cases[] = {
        {"an entry file of 70 characters", long70, "out.txt", ""},
        {"an annotated file of 84 characters", "in.txt", long84, ""},
    // The test's own file calls on Windows (the C run-time's) cannot
    // reach paths this long, though the program can.
#if !defined(_WIN32)
        {"both of 1023 characters", in1023, out1023, out1023.substr(0, out1023.rfind('/') + 1)},
#endif
        {"an absolute path of more than 64 characters", absin, "out.txt", ""},
    };
    ASSERT_TRUE(support::writefile(absin, entries));
    for (mode m : {cmdline, respfile, console}) {
        for (auto &c : cases) {
            scene sc{.what = c.what,
                     .err = m == console ? ask200 + ask300 : "",
                     .outname = c.out,
                     .out = annotated};
            if (c.in != absin)
                sc.given.emplace_back(c.in, entries);
            sc.given.emplace_back("in.txt", entries);
            if (!c.outdir.empty())
                sc.given.emplace_back(c.outdir + "keep", "");
            play(asked(m, {c.in, c.out}, sc));
        }
    }
}

TEST(hostile, file_names_of_1024_characters_or_more_are_refused) {
    // Outside the console the report ends the run: neither the rest of
    // the line nor a later answer is used. At the console the question
    // is asked again, and the next line answers it.
    for (size_t n : {1024u, 2000u, 100000u}) {
        const std::string name = std::string(1, 'N') + std::string(n - 1, 'x');
        for (mode m : {cmdline, respfile}) {
            play(asked(m, {name, "in.txt", "out.txt"},
                       {.what = std::to_string(n) + " characters",
                        .given = {{"in.txt", entries}},
                        .status = 4,
                        .err = toolong('!', name)}));
        }
        play(asked(console, {name, "in.txt", "out.txt"},
                   {.what = std::to_string(n) + " characters",
                    .given = {{"in.txt", entries}},
                    .status = 2,
                    .err = ask200 + toolong('#', name) + ask200 + ask300,
                    .outname = "out.txt",
                    .out = annotated}));
    }
    // The annotated file's name likewise; the entry file stays as it was.
    const std::string name(1500, 'w');
    play(asked(console, {"in.txt", name, "out.txt"},
               {.what = "a second answer of 1500 characters",
                .given = {{"in.txt", entries}},
                .status = 2,
                .err = ask200 + ask300 + toolong('#', name) + ask300,
                .outname = "out.txt",
                .out = annotated}));
}

TEST(hostile, a_long_name_is_found_behind_a_search_directory) {
    const std::string name120 = std::string(116, 'l') + ".ent";
    for (mode m : {cmdline, respfile, console})
        play(asked(m, {name120, "out.txt"},
                   {.what = "120 characters",
                    .given = {{"lib/" + name120, entries}},
                    .env = {"TOLSPEC=lib/;\\tolvane\\"},
                    .err = m == console ? ask200 + ask300 : "",
                    .outname = "out.txt",
                    .out = annotated}));
}

TEST(hostile, the_entry_file_is_never_written_by_any_of_its_names) {
    // The file is being read: nothing is written anywhere, neither to it
    // nor behind a search directory (the data folder among them).
    const std::string same = highbytes() + " $x\r\n";
    const std::string abs = "/same.ent";  // after the folder's path, below
    struct {
        std::string what;
        std::string name;
    } cases[] = {
        {"the same name", "same.ent"},
        {"another spelling", "./same.ent"},
        {"capitals", "SAME.ENT"},
        {"a hard link", "hard.ent"},
    // Windows gives symbolic links only to the privileged.
#if !defined(_WIN32)
        {"a symbolic link", "soft.ent"},
#endif
    };
    for (mode m : {cmdline, respfile, console}) {
        for (auto &c : cases) {
            scene sc{.what = c.what,
                     .given = {{"same.ent", same}},
                     .links = {{"hard.ent", "=same.ent"}}};
#if !defined(_WIN32)
            sc.links.emplace_back("soft.ent", "same.ent");
#endif
            if (m == console) {
                sc.status = 2;
                sc.err = ask200 + ask300 + beingread('#', c.name) + ask300;
                sc.outname = "out.txt";
                sc.out = "=" + highbytes() + " nv $x\r\n";
            } else {
                sc.status = 4;
                sc.err = beingread('!', c.name);
            }
            play(asked(m, {"same.ent", c.name, "out.txt"}, sc));
        }
    }
    // The entry file read from standard input, and named for writing.
    play({.what = "CON",
          .given = {{"same.ent", same}},
          .args = {"CON", "same.ent"},
          .status = 4,
          .err = banner + beingread('!', "same.ent"),
          .infile = "same.ent"});
}

// The message files in lib/, which TOLSPEC names, so that nothing of the
// installation is used and every file made behind lib/ shows.
files inlib(files more = {}) {
    files f{{"lib/TLK.ERM", shipped("TLK.ERM")}, {"lib/kelmo.ERM", shipped("kelmo.ERM")}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

TEST(hostile, the_log_is_never_written_again_as_the_annotated_file) {
    // The log's earlier runs and this run's messages stay; nothing is
    // made behind the search directory either.
    const std::string old = "an earlier run\r\n";
    struct {
        std::string what;
        std::string name;
    } cases[] = {
        {"the same name", "run.log"},
        {"capitals", "RUN.LOG"},
        {"a hard link", "hard.log"},
#if !defined(_WIN32)
        {"a symbolic link", "soft.log"},
#endif
    };
    for (mode m : {cmdline, respfile, console}) {
        for (auto &c : cases) {
            scene sc{.what = std::string(modename(m)) + ": " + c.what,
                     .given = inlib({{"run.log", old}, {"in.txt", entries}}),
                     .env = {"TOLSPEC=lib/"},
                     .status = 4,
                     .links = {{"hard.log", "=run.log"}}};
#if !defined(_WIN32)
            sc.links.emplace_back("soft.log", "run.log");
#endif
            std::string logged = old + banner + beingread('!', c.name);
            if (m == cmdline) {
                sc.args = {":run.log", "in.txt", c.name};
            } else if (m == respfile) {
                sc.given.emplace_back("resp.txt", "in.txt\r\n" + c.name + "\r\n");
                sc.args = {"@run.log", "resp.txt"};
            } else {
                // Asked again at the console, where another name does.
                sc.args = {":run.log", "~..."};
                sc.input = "in.txt\n" + c.name + "\nout.txt\n";
                sc.status = 2;
                sc.outname = "out.txt";
                sc.out = annotated;
                logged = old + banner + ask200 + ask300 + beingread('#', c.name) + ask300;
            }
            sc.after = {{"run.log", logged}};
            play(sc);
        }
    }
}

TEST(hostile, a_file_that_standard_output_or_error_appends_to_is_not_written_again) {
    const std::string old = "an earlier run\r\n";
    scene cases[] = {
        {.what = "2>>x, x the annotated file",
         .args = {"in.txt", "x"},
         .status = 4,
         .after = {{"x", old + banner + beingread('!', "x")}},
         .host = {.errfile = "x"}},
        {.what = ">>x, x the annotated file",
         .args = {"in.txt", "x"},
         .status = 4,
         .err = banner + beingread('!', "x"),
         .host = {.outfile = "x"}},
        // The log is not opened a second time: messages stay on standard
        // error, which appends to it already.
        {.what = ":x and 2>>x",
         .args = {":x", "in.txt", "out.txt"},
         .outname = "out.txt",
         .out = annotated,
         .after = {{"x", old + banner}},
         .host = {.errfile = "x"}},
        {.what = ":x and >>x",
         .args = {":x", "in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated,
         .host = {.outfile = "x"}},
    };
    for (auto &c : cases) {
        c.given = inlib({{"x", old}, {"in.txt", entries}});
        c.env = {"TOLSPEC=lib/"};
        play(c);
    }
}

TEST(hostile, an_annotated_file_made_behind_a_search_directory_is_a_warning) {
    // Exactly one file is made, lib/outdir, and the run ends with status 1.
    for (mode m : {cmdline, respfile, console})
        play(asked(m, {"in.txt", "outdir"},
                   {.what = "outdir a folder",
                    .given = inlib({{"outdir/", ""}, {"in.txt", entries}}),
                    .env = {"TOLSPEC=lib/"},
                    .status = 1,
                    .err = (m == console ? ask200 + ask300 : "") + madebehind("lib/outdir"),
                    .outname = "lib/outdir",
                    .out = annotated}));
    const std::string old = "an earlier run\r\n";
    play({.what = "with a log",
          .given = inlib({{"outdir/", ""}, {"in.txt", entries}, {"run.log", old}}),
          .args = {":run.log", "in.txt", "outdir"},
          .env = {"TOLSPEC=lib/"},
          .status = 1,
          .outname = "lib/outdir",
          .out = annotated,
          .after = {{"run.log", old + banner + madebehind("lib/outdir")}}});
}

TEST(hostile, a_shipped_message_file_named_for_writing_is_never_replaced) {
    // TLK.ERM cannot be made here (a folder of that name is in the way);
    // behind lib/ it exists, in any letter case, and is passed by.
    for (const std::string name : {"TLK.ERM", "tlk.erm"}) {
        play({.what = name + ", two search directories",
              .given = inlib({{"TLK.ERM/", ""}, {"lib2/other", ""}, {"in.txt", entries}}),
              .args = {"in.txt", name},
              .env = {"TOLSPEC=lib/;lib2/"},
              .status = 1,
              .err = banner + madebehind("lib2/" + name),
              .outname = "lib2/" + name,
              .out = annotated});
        play({.what = name + ", one search directory",
              .given = inlib({{"TLK.ERM/", ""}, {"in.txt", entries}}),
              .args = {"in.txt", name},
              .env = {"TOLSPEC=lib/"},
              .status = 4,
              .err = banner + noopen('!', name)});
    }
    // The installation's own, behind the default search directory.
    const fs::path own = datadir / "kelmo.ERM";
    const std::string before = support::readfile(own);
    ASSERT_FALSE(before.empty());
    play({.what = "kelmo.ERM of the installation",
          .given = {{"kelmo.ERM/", ""}, {"in.txt", entries}},
          .args = {"in.txt", "kelmo.ERM"},
          .status = 4,
          .err = banner + noopen('!', "kelmo.ERM")});
    EXPECT_EQ(support::readfile(own), before);
}

TEST(hostile, an_at_word_without_a_response_file_writes_nothing) {
    // "@job.rsp" alone: the response file's name is missing; the word is
    // not taken as a log file, so job.rsp is neither changed nor made.
    const std::string missing =
        crlf("! Response file mode: give the response file's name after the \"@\" word. \n");
    for (bool there : {true, false}) {
        scene c{.what = there ? "job.rsp there" : "no job.rsp",
                .args = {"@job.rsp"},
                .status = 4,
                .err = banner + missing};
        if (there)
            c.given = {{"job.rsp", "in.txt\r\nout.txt\r\n"}, {"in.txt", entries}};
        play(c);
    }
}

TEST(hostile, response_file_with_thousands_of_lines_or_odd_ones) {
    using namespace std::string_literals;
    std::string many = "in.txt\r\nout.txt\r\n";
    std::string blanks;
    std::string tildes;
    for (int i = 0; i < 5000; i++) {
        many += "more" + std::to_string(i) + ".txt\r\n";
        blanks += "\r\n";
        tildes += "~\r\n";
    }
    scene cases[] = {
        {.what = "5,000 lines more than asked",
         .given = {{"resp.txt", many}},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "5,000 empty lines", .given = {{"resp.txt", blanks}}, .err = banner},
        // One line is one answer, however long.
        {.what = "two names in one line",
         .given = {{"resp.txt", "in.txtout.txt\r\n"}},
         .status = 4,
         .err = banner + noopen('!', "in.txtout.txt")},
        {.what = "NUL bytes",
         .given = {{"resp.txt", "in.txt\0junk\r\nout.txt\0more\r\n"s}},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "5,000 tildes",
         .given = {{"resp.txt", tildes}},
         .input = "in.txt\nout.txt\n",
         .err = banner + ask200 + ask300,
         .outname = "out.txt",
         .out = annotated},
        {.what = "only Ctrl-Z",
         .given = {{"resp.txt", "\x1A"
                                "in.txt\r\nout.txt\r\n"}},
         .err = banner},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        c.args = {"@", "resp.txt"};
        play(c);
    }
}

TEST(hostile, console_answers_with_odd_bytes) {
    using namespace std::string_literals;
    play({.what = "NUL bytes",
          .given = {{"in.txt", entries}},
          .input = "in.txt\0junk\nout.txt\0more\n"s,
          .err = banner + consolenote + ask200 + ask300,
          .outname = "out.txt",
          .out = annotated});
}

// ---- Folders and missing files where a file is wanted.

TEST(hostile, folders_and_missing_files_in_place_of_each_file) {
    scene cases[] = {
        {.what = "entry file a folder",
         .given = messages({{"indir/", ""}}),
         .args = {"indir", "out.txt"},
         .status = 4,
         .err = banner + noopen('!', "indir")},
        {.what = "entry file missing",
         .given = messages(),
         .args = {"nope.txt", "out.txt"},
         .status = 4,
         .err = banner + noopen('!', "nope.txt")},
        {.what = "annotated file a folder",
         .given = messages({{"outdir/", ""}}),
         .args = {"in.txt", "outdir"},
         .status = 4,
         .err = banner + noopen('!', "outdir")},
        {.what = "annotated file in a missing folder",
         .given = messages(),
         .args = {"in.txt", "no/dir/out.txt"},
         .status = 4,
         .err = banner + noopen('!', "no/dir/out.txt")},
        // Not creatable under its own name, it is made behind the first
        // search directory where it can be, and the run says so.
        {.what = "annotated file a folder, with a search directory",
         .given = {{"outdir/", ""}, {"lib/TLK.ERM", shipped("TLK.ERM")}},
         .args = {"in.txt", "outdir"},
         .env = {"TOLSPEC=nowhere/;lib/"},
         .status = 1,
         .err = banner + madebehind("lib/outdir"),
         .outname = "lib/outdir",
         .out = annotated},
        {.what = "response file a folder",
         .given = messages({{"respdir/", ""}}),
         .args = {"@", "respdir"},
         .status = 4,
         .err = banner + report('!', "The response file cannot be opened:", "respdir")},
        {.what = "response file missing",
         .given = messages(),
         .args = {"@", "nope.txt"},
         .status = 4,
         .err = banner + report('!', "The response file cannot be opened:", "nope.txt")},
        // A log file that will not open leaves the messages on standard
        // error.
        {.what = "log file a folder",
         .given = messages({{"logdir/", ""}}),
         .args = {":logdir", "in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "log file in a missing folder",
         .given = messages(),
         .args = {":nodir/log.txt", "in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "log file in a missing folder, response file missing",
         .given = messages(),
         .args = {"@nodir/log.txt", "nope.txt"},
         .status = 4,
         .err = banner + report('!', "The response file cannot be opened:", "nope.txt")},
        {.what = "configuration file a folder",
         .given = messages({{"TLPRLS.TLR/", ""}}),
         .args = {"in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "kit message file a folder",
         .given = {{"TLK.ERM/", ""}},
         .args = {"nope.txt"},
         .status = 4,
         .err = banner + fallback('!', "chnl", -1, "nope.txt")},
        // The search goes on past a folder of the file's name.
        {.what = "kit message file a folder, with a search directory",
         .given = {{"TLK.ERM/", ""}, {"lib/TLK.ERM", shipped("TLK.ERM")}},
         .args = {"nope.txt"},
         .env = {"TOLSPEC=lib/"},
         .status = 4,
         .err = banner + noopen('!', "nope.txt")},
        {.what = "program message file a folder",
         .given = {{"TLK.ERM", shipped("TLK.ERM")}, {"kelmo.ERM/", ""}},
         .input = "..\n",
         .err = banner + consolenote + noprompt200},
        {.what = "help file a folder",
         .given = messages({{"kelmo.EHL/", ""}}),
         .input = "\x05\n..\n",
         .err = banner + consolenote + ask200 +
                report('*', "No help here: the help file cannot be opened:", "kelmo.EHL") + ask200},
        // The response file is still open when its second line is read.
        {.what = "response file named as the annotated file",
         .given = messages({{"resp.txt", "in.txt\r\nresp.txt\r\n"}}),
         .args = {"@", "resp.txt"},
         .status = 4,
         .err = banner + beingread('!', "resp.txt")},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        if (c.env.empty())
            c.env = {"TOLSPEC="};
        play(c);
    }
}

// ---- /dev/full.

#if !defined(_WIN32)
TEST(hostile, posix_dev_full_as_annotated_log_and_response_file) {
    const std::string writefail =
        report('!', "The annotated file could not be written completely:", "/dev/full");
    std::string big;
    while (big.size() < 200000)
        big += "a $" + std::string(90, 'x') + "\r\n";
    scene cases[] = {
        {.what = "annotated file",
         .args = {"in.txt", "/dev/full"},
         .status = 4,
         .err = banner + writefail},
        // Writes fail long before the end of the entry file.
        {.what = "annotated file of 200 KB",
         .given = {{"big.txt", big}},
         .args = {"big.txt", "/dev/full"},
         .status = 4,
         .err = banner + writefail},
        // Messages to a log file that cannot be written are lost.
        {.what = "log file",
         .args = {":/dev/full", "in.txt", "out.txt"},
         .outname = "out.txt",
         .out = annotated},
        {.what = "log file, entry file missing", .args = {":/dev/full", "nope.txt"}, .status = 4},
        // Reading it gives NUL bytes without end: a line that never ends
        // is no file name, and ends the file.
        {.what = "response file",
         .args = {"@", "/dev/full"},
         .status = 4,
         .err = banner +
                report('!', "This file name is too long (more than 1023 characters):", "...")},
        {.what = "log file with a response file",
         .given = {{"resp.txt", "in.txt\r\nout.txt\r\n"}},
         .args = {"@/dev/full", "resp.txt"},
         .outname = "out.txt",
         .out = annotated},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        play(c);
    }
}

// Past the limit of "ulimit -f" a write fails like any other: the limit's
// signal is ignored, so the run ends with the report and status 4, not
// by the signal (status 153) without a word.
TEST(hostile, posix_a_file_size_limit_is_a_write_error) {
    std::string big;
    std::string want = "=a ge $" + std::string(90, 'x') + "\r\n";
    while (big.size() < 200000) {
        big += "a $" + std::string(90, 'x') + "\r\n";
        if (want.size() < 200000)
            want += "=a dp $" + std::string(90, 'x') + "\r\n";
    }
    constexpr long limit = 100000;
    play({.what = "200 KB written, 100,000 bytes allowed",
          .given = {{"big.txt", big}},
          .args = {"big.txt", "out.txt"},
          .status = 4,
          .err = banner +
                 report('!', "The annotated file could not be written completely:", "out.txt"),
          .outname = "out.txt",
          .out = want.substr(0, limit),
          .host = {.fsize = limit}});
}
#endif

// ---- Hostile surroundings: dead pipes, closed standard streams, a log
// that is also an input.

const std::string writefailcon =
    report('!', "The annotated file could not be written completely:", "CON");
const std::string readfailcon = report('!', "The entry file could not be read completely:", "CON");
const std::string noconsole = report('!', "The console could not be read:", "CON");

TEST(hostile, a_pipe_that_no_one_reads_is_a_write_error) {
    std::string big;
    while (big.size() < 1000000)
        big += "a $" + std::string(90, 'x') + "\r\n";
    run::options outgone{.limit = 20, .outgone = true};
    run::options errgone{.limit = 20, .errgone = true};
    scene cases[] = {
        // The annotated file: reported at the end, status 4.
        {.what = "standard output, CON",
         .args = {"in.txt", "CON"},
         .status = 4,
         .err = banner + writefailcon,
         .host = outgone},
        {.what = "standard output, CON, a megabyte",
         .given = {{"big.txt", big}},
         .args = {"big.txt", "CON"},
         .status = 4,
         .err = banner + writefailcon,
         .host = outgone},
        // Messages that cannot be written are lost; the rest of the run is
        // complete.
        {.what = "standard error",
         .args = {"in.txt", "out.txt"},
         .outname = "out.txt",
         .out = annotated,
         .host = errgone},
        {.what = "standard error, console",
         .input = "in.txt\nout.txt\n",
         .outname = "out.txt",
         .out = annotated,
         .host = errgone},
        {.what = "standard error, entry file missing",
         .args = {"nope.txt", "out.txt"},
         .status = 4,
         .host = errgone},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        play(c);
    }
}

TEST(hostile, a_closed_standard_stream_stays_closed) {
    const std::string lines = "a $x\r\n";
    run::options in{.limit = 20, .closed = {0}};
    run::options out{.limit = 20, .closed = {1}};
    run::options err{.limit = 20, .closed = {2}};
    // A message file that is still being read after its first message,
    // where the console would go on reading, were it the console.
    std::string padded = shipped("kelmo.ERM");
    while (padded.size() < 300000)
        padded += "; padding\r\n";
    scene cases[] = {
        // No console input: the first question cannot be answered, which
        // ends the run, where an empty answer would take the default; no
        // file opened takes its place.
        {.what = "0, console, a long message file",
         .given = {{"TLK.ERM", shipped("TLK.ERM")}, {"kelmo.ERM", padded}},
         .env = {"TOLSPEC="},
         .status = 4,
         .err = banner + consolenote + ask200 + noconsole,
         .host = in},
        {.what = "0, console",
         .status = 4,
         .err = banner + consolenote + ask200 + noconsole,
         .host = in},
        {.what = "0, console, log",
         .given = {{"log.txt", ""}},
         .args = {":log.txt", "~", "out.txt"},
         .status = 4,
         .after = {{"log.txt", banner + ask200 + noconsole}},
         .host = in},
        // CON as the response file cannot be read: its answers are lost,
        // not taken as none, which would end the run as ".." does.
        {.what = "0, CON as the response file",
         .args = {"@", "CON"},
         .status = 4,
         .err = banner + report('!', "The response file could not be read to its end:", "CON"),
         .host = in},
        // CON as the entry file cannot be read.
        {.what = "0, CON",
         .args = {"CON", "out.txt"},
         .status = 4,
         .err = banner + readfailcon,
         .outname = "out.txt",
         .out = "",
         .host = in},
        // CON as the annotated file cannot be written, once a line is.
        {.what = "1, CON, log",
         .given = {{"log.txt", ""}},
         .args = {":log.txt", "in.txt", "CON"},
         .status = 4,
         .after = {{"log.txt", banner + writefailcon}},
         .host = out},
        {.what = "1, CON",
         .args = {"in.txt", "CON"},
         .status = 4,
         .err = banner + writefailcon,
         .host = out},
        {.what = "1, CON, nothing written",
         .given = {{"empty.txt", ""}},
         .args = {"empty.txt", "CON"},
         .err = banner,
         .host = out},
        {.what = "1, a file",
         .args = {"in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated,
         .host = out},
        // Messages are lost; the run is complete.
        {.what = "2, CON for entries",
         .given = {{"stdin.txt", lines}},
         .args = {"CON", "out.txt"},
         .outname = "out.txt",
         .out = "=a ge $x\r\n",
         .infile = "stdin.txt",
         .host = err},
        {.what = "2, console",
         .input = "in.txt\nout.txt\n",
         .outname = "out.txt",
         .out = annotated,
         .host = err},
        {.what = "2, entry file missing",
         .args = {"nope.txt", "out.txt"},
         .status = 4,
         .host = err},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        play(c);
    }
}

// ---- Two runs at once.

// Waits up to 30 s for done() to hold; false when it does not.
bool soon(const std::function<bool()> &done) {
    for (int i = 0; i < 6000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(hostile, race_a_file_that_one_run_reads_or_writes_another_run_never_writes) {
    // The first run holds its file and waits, at a question or for more
    // input, while a second run is given that file; then the first one
    // goes on. A file read is shared with readers alone, a file written
    // with no one, and a log with every run.
    std::string lines;  // annotated, more than a block: it is written while the run waits
    for (int i = 0; i < 30000; i++)
        lines += entries;
    std::string made;
    for (int i = 0; i < 30000; i++)
        made += annotated;
    const std::string inuse = "This file is in use, or could not be checked, and is not opened:";
    auto refused = [&](const std::string &name) { return banner + report('!', inuse, name); };
    struct second {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string made = {};  // the file it writes, "" for none
    };
    struct {
        std::string what;
        std::vector<std::string> args;  // of the first run
        std::string input;              // what it is given at once
        std::string held;               // the file it holds while it waits
        bool writes;                    // it writes that file (else it reads it)
        std::vector<second> seconds;
        std::string then;  // given to the first run after them
        std::string out;   // the file it writes, and its bytes in the end
        std::string outbytes;
    } cases[] = {
        {"the entry file",
         {"e.ent", "~"},
         "",
         "e.ent",
         false,
         {{{"x.ent", "e.ent"}, 4, refused("e.ent")},
          {{"x.ent", "E.ENT"}, 4, refused("E.ENT")},
          {{"e.ent", "two.ann"}, 0, banner, "two.ann"}},
         "one.ann\n",
         "one.ann",
         annotated},
        {"the response file",
         {"@", "job.rsp"},
         "",
         "job.rsp",
         false,
         {{{"x.ent", "job.rsp"}, 4, refused("job.rsp")}, {{"@", "job.rsp"}, 0, banner + ask300}},
         "one.ann\n",
         "one.ann",
         annotated},
        {"the annotated file",
         {"CON", "out.ann"},
         lines,
         "out.ann",
         true,
         {{{"out.ann", "two.ann"}, 4, refused("out.ann")},
          {{"x.ent", "out.ann"}, 4, refused("out.ann")},
          {{"x.ent", "OUT.ANN"}, 4, refused("OUT.ANN")}},
         "",
         "out.ann",
         made},
        {"a log",
         {":k.log", "e.ent", "~"},
         "",
         "k.log",
         true,
         {{{":k.log", "x.ent", "two.ann"}, 0, "", "two.ann"}},
         "one.ann\n",
         "k.log",
         banner + ask300 + banner},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        dir.write("e.ent", entries);
        dir.write("x.ent", entries);
        dir.write("job.rsp", "e.ent\r\n~\r\n");
        run::options o{.input = c.input, .dir = dir.path, .limit = 60};
        o.args = c.args;
        run::running *first = run::start(o);
        ASSERT_NE(first, nullptr);
        // Waiting at the question for the annotated file, or with a block
        // of it written and more input to come.
        bool waits = soon([&] {
            if (c.held == "out.ann") {
                std::error_code ec;
#if defined(_WIN32)
                // Shared with no one: it cannot be read while it is held.
                return fs::exists(dir.path + "/out.ann", ec) &&
                       !std::ifstream(dir.path + "/out.ann", std::ios::binary).is_open();
#else
                return fs::file_size(dir.path + "/out.ann", ec) >= tblock && !ec;
#endif
            }
            return (c.held == "k.log" ? dir.read("k.log") : run::errsofar(first)).find(ask300) !=
                   std::string::npos;
        });
        EXPECT_TRUE(waits);
        const std::string before = dir.read(c.held);
        for (const second &t : c.seconds) {
            SCOPED_TRACE(t.args[0] + " " + t.args[1] + (t.args.size() > 2 ? " " + t.args[2] : ""));
            run::options o2{.args = t.args, .dir = dir.path, .limit = 20};
            run::result r = run::kelmo(o2);
            EXPECT_EQ(r.status, t.status);
            EXPECT_EQ(r.err, t.err);
            if (!t.made.empty()) {
                EXPECT_EQ(dir.read(t.made), annotated);
            }
            if (c.held != "k.log") {
                EXPECT_EQ(dir.read(c.held), before) << c.held << " was changed";
            }
        }
        run::feed(first, c.then);
        run::result r = run::finish(first);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(alike(dir.read(c.out), c.outbytes));
        EXPECT_EQ(dir.read("e.ent"), entries);
        EXPECT_EQ(dir.read("job.rsp"), "e.ent\r\n~\r\n");
    }
}

#if !defined(_WIN32)
TEST(hostile, posix_race_an_entry_file_made_shorter_while_it_is_read_ends_the_run_with_status_4) {
    // Another program (no run of kelmo, which the lock would keep off)
    // writes the entry file anew while it is read: the run must not end as
    // if it had read all of it. The annotated file is a pipe that the test
    // reads only once the entry file is short, so the run is in the middle
    // of it then.
    support::tempdir dir;
    std::string big;
    while (big.size() < 4 * tblock)
        big += entries;
    dir.write("big.ent", big);
    ASSERT_EQ(mkfifo((dir.path + "/out.fifo").c_str(), 0600), 0);
    int fifo = open((dir.path + "/out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    run::running *r = run::start({.args = {"big.ent", "out.fifo"}, .dir = dir.path, .limit = 60});
    ASSERT_NE(r, nullptr);
    // The bytes from the pipe: once some came, the run has opened both.
    std::string got;
    bool eof = false;
    auto take = [&] {
        pollfd p{fifo, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            return;
        char b[65536];
        ssize_t n = read(fifo, b, sizeof b);
        if (n > 0)
            got.append(b, static_cast<size_t>(n));
        else if (n == 0 && !got.empty())
            eof = true;
    };
    EXPECT_TRUE(soon([&] {
        take();
        return !got.empty();
    }));
    fs::resize_file(dir.path + "/big.ent", entries.size());
    EXPECT_TRUE(soon([&] {
        take();
        return eof;
    }));
    close(fifo);
    run::result res = run::finish(r);
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.err,
              banner + report('!', "The entry file could not be read completely:", "big.ent"));
    EXPECT_LT(got.size(), big.size());
}
#endif

TEST(hostile, no_run_reads_the_log_it_writes) {
    // The log is refused as an input; the search goes on behind the
    // search directories, where lib/ may hold a file of the same name.
    const std::string help = ">kelmo 200\r\nHelp from here.\r\n";  // its last item
    const std::string libhelp = ">kelmo 200\r\nHelp from lib.\r\n";
    const std::string kiterm = shipped("TLK.ERM");
    const std::string progerm = shipped("kelmo.ERM");
    const files lib = {
        {"lib/TLK.ERM", kiterm}, {"lib/kelmo.ERM", progerm}, {"lib/kelmo.EHL", libhelp}};
    const std::string resp = "in.txt\r\nout.txt\r\n";
    auto with = [](files a, const files &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    run::options limit{.limit = 20};
    scene cases[] = {
        // Help: at each page the log would grow by what was read from it.
        {.what = "help file, no other",
         .given = messages({{"kelmo.EHL", help}}),
         .args = {":kelmo.EHL", "~", "out.txt"},
         .input = "\x05\nin.txt\n",
         .env = {"TOLSPEC="},
         .outname = "out.txt",
         .out = annotated,
         .after = {{"kelmo.EHL",
                    help + banner + ask200 +
                        report('*', "No help here: the help file cannot be opened:", "kelmo.EHL") +
                        ask200}}},
        {.what = "help file, another behind lib/",
         .given = with(lib, {{"kelmo.EHL", help}}),
         .args = {":kelmo.EHL", "~", "out.txt"},
         .input = "\x05\nin.txt\n",
         .env = {"TOLSPEC=lib/"},
         .outname = "out.txt",
         .out = annotated,
         .after = {{"kelmo.EHL", help + banner + ask200 + "Help from lib.\r\n" + ask200}}},
        // Message texts: "owner message #N" without another file.
        {.what = "kit message file, no other",
         .given = messages(),
         .args = {":TLK.ERM", "nope.txt"},
         .env = {"TOLSPEC="},
         .status = 4,
         .after = {{"TLK.ERM", kiterm + banner + fallback('!', "chnl", -1, "nope.txt")}}},
        {.what = "kit message file, another behind lib/",
         .given = with(lib, {{"TLK.ERM", kiterm}}),
         .args = {":TLK.ERM", "nope.txt"},
         .env = {"TOLSPEC=lib/"},
         .status = 4,
         .after = {{"TLK.ERM", kiterm + banner + noopen('!', "nope.txt")}}},
        {.what = "program message file, no other",
         .given = messages(),
         .args = {":kelmo.ERM", "~", "out.txt"},
         .input = "in.txt\n",
         .env = {"TOLSPEC="},
         .outname = "out.txt",
         .out = annotated,
         .after = {{"kelmo.ERM", progerm + banner + noprompt200}}},
        // Entry and response files are not read.
        {.what = "entry file",
         .args = {":in.txt", "in.txt", "out.txt"},
         .status = 4,
         .after = {{"in.txt", entries + banner + noopen('!', "in.txt")}}},
        {.what = "response file",
         .given = {{"resp.txt", resp}},
         .args = {"@resp.txt", "resp.txt"},
         .status = 4,
         .after = {{"resp.txt",
                    resp + banner +
                        report('!', "The response file cannot be opened:", "resp.txt")}}},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        c.host = limit;
        play(c);
    }
}

}  // namespace
