// hostile.cc: the runs of the hostile tests and what they compare.

#include "hostile.h"

#include <filesystem>
#include <set>

namespace scenes {

namespace fs = std::filesystem;
using support::datadir;
using support::tree;

// Compares two byte strings and, on a mismatch, picks how much to print. Texts totalling under
// 4,000 bytes are shown whole; longer ones give the sizes, the first difference and an excerpt.
testing::AssertionResult alike(const std::string &got, const std::string &want) {
    if (got == want)
        return testing::AssertionSuccess();
    if (got.size() + want.size() < 4000)
        return testing::AssertionFailure() << "got  " << testing::PrintToString(got) << "\nwant "
                                           << testing::PrintToString(want);
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        at++;
    // The excerpt starts up to 40 bytes before the difference: at 1000 it covers bytes 960 to
    // 1079. If one text is a prefix of the other, at is the shorter size, so substr() stays in
    // range for both.
    size_t from = at < 40 ? 0 : at - 40;
    return testing::AssertionFailure()
           << "sizes " << got.size() << " and " << want.size() << "; first difference at " << at
           << "\ngot  ..." << testing::PrintToString(got.substr(from, 120)) << "\nwant ..."
           << testing::PrintToString(want.substr(from, 120));
}

std::string beingread(char prefix, const std::string &name) {
    return report(prefix, "This file is in use, or could not be checked, and is not opened:", name);
}

std::string madebehind(const std::string &found) {
    return report('?', "The file was made behind a search directory as:", found);
}

// The argument shares its line with a leading blank up to 77 characters; from 78 on, a line end
// comes first.
std::string fallback(char prefix, const std::string &owner, int number, const std::string &arg) {
    return std::string{prefix, ' '} + owner + " message #" + std::to_string(number) + "\r\n" +
           (arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
}

std::string shipped(const std::string &name) {
    std::string bytes = support::shipped(name);
    // Empty counts as missing. The failure is recorded but the test runs on with empty bytes.
    if (bytes.empty())
        ADD_FAILURE() << "no shipped " << name;
    return bytes;
}

// Sets up the scene, runs the program once and checks the result. The checks do not stop at a
// failure, so one run reports every mismatch. Names in given must not be empty, as back() is
// called on them.
void play(const scene &c) {
    SCOPED_TRACE(c.what);
    support::tempdir dir;
    std::set<std::string> want;
    for (const auto &[name, bytes] : c.given) {
        if (name.back() == '/') {
            // The name is relative to the current folder, which must therefore be dir. Folders
            // stay out of want and are checked separately below.
            fs::create_directories(name);
        } else {
            dir.write(name, bytes);
            want.insert(name);
        }
    }
    // Links come after the given files because a hard link needs an existing target. A leading "="
    // asks for a hard link.
    for (const auto &[name, target] : c.links) {
        if (target[0] == '=')
            fs::create_hard_link(target.substr(1), name);
        else
            fs::create_symlink(target, name);
        want.insert(name);
    }
    // An absolute name such as /dev/full lies outside the folder, so it is neither expected in the
    // tree nor read back.
    if (!c.outname.empty() && c.outname[0] != '/')
        want.insert(c.outname);
    const std::set<std::string> data = tree(datadir);
    // Values from host survive only where the scene has no field of its own: args, input, env and
    // dir are overwritten.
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
        // bytes is a copy, so the scene stays intact. A given file that the run rewrites needs its
        // new bytes in after, even when it is also outname.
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

files messages(files more) {
    files f{{"TLK.ERM", shipped("TLK.ERM")}, {"kelmo.ERM", shipped("kelmo.ERM")}};
    f.insert(f.end(), more.begin(), more.end());
    return f;
}

// The counter is an int because an 8-bit one could never pass 0xFF and end the loop.
std::string highbytes() {
    std::string s;
    for (int b = 0x80; b <= 0xFF; b++)
        s += static_cast<char>(b);
    return s;
}

// For example, column 17 with 64 characters makes 81, over 77, so the argument moves to a new
// line; with "d/" it is 19 and stays.
std::string below(size_t col, const std::string &arg) {
    return (col + arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
}

const char *modename(mode m) {
    return m == cmdline ? "command line" : m == respfile ? "response file" : "console";
}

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
        // Prepended before the banner is, so that the banner comes first; the scene's err must
        // hold only what follows both.
        c.err = consolenote + c.err;
    }
    c.err = banner + c.err;
    return c;
}

}  // namespace scenes
