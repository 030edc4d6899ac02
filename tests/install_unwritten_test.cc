// install_unwritten_test.cc: the installed kelmo never writes into its
// installation. Each name that leads there (rooted, through a drive, a
// relative path with "..", the full path, a link, other letter case), and
// a name that could only be made behind the default search directory, is
// given from the command line, a response file and the console, and the
// installed tree must stay as it was, byte for byte.
//
// The tree is a copy of the unpacked zip (made by install.zip_tree), or,
// when KELMO_INSTALLED_TREE names one, that tree as it is: the Debian
// packages unpacked into a scratch root, its usr/ (.ci/package-check).

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "run.h"
#include "support.h"
#include "texts.h"
#include "trees.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace texts;

// A path in UTF-8, the form in which the runner takes it.
std::string utf8(const fs::path &p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// How the answers are given.
enum way { words, response, typed };

struct trial {
    std::string what;
    std::string name;                // the annotated file's answer
    std::vector<std::string> env{};  // beside nothing else
    int status = 4;                  // the exit status from words or a response file
    std::string text{};              // the text of its report
    char prefix = '!';               // '!' for a refusal, '?' for a warning
    std::string arg{};               // the report's argument when not the name
    std::string made{};              // the file made in the run's folder for it
};

// One run of the installed kelmo in the fresh folder run, with the entry
// file in.ent there, giving the answers in.ent and t.name the way w says
// (at the console a refused name is followed by "out.ann").
void play(const std::string &kelmo, const fs::path &run, const trial &t, way w) {
    const char *wayname[] = {"command line", "response file", "console"};
    SCOPED_TRACE(t.what + ", " + wayname[w]);
    const std::string entries = "a $x\r\ny $y\r\n";
    const std::string annotated = "=a ge $x\r\n=y ge $y\r\n";
    ASSERT_TRUE(support::writefile(run / "in.ent", entries));
    run::options o{.env = t.env, .dir = utf8(run)};
    std::string err = banner;
    bool refused = t.prefix == '!';
    if (w == words) {
        o.args = {"in.ent", t.name};
    } else if (w == response) {
        ASSERT_TRUE(support::writefile(run / "job.rsp", "in.ent\r\n" + t.name + "\r\n"));
        o.args = {"@", "job.rsp"};
    } else {
        o.input = "in.ent\n" + t.name + "\n" + (refused ? "out.ann\n" : "");
        err += consolenote + ask200 + ask300;
    }
    char prefix = refused && w == typed ? '#' : t.prefix;
    err += report(prefix, t.text, t.arg.empty() ? t.name : t.arg);
    if (refused && w == typed)
        err += ask300;
    run::result r = run::program(kelmo, o);
    EXPECT_EQ(r.status, refused && w == typed ? 2 : t.status) << r.err;
    EXPECT_EQ(r.err, err);
    std::string made = refused ? (w == typed ? "out.ann" : "") : t.made;
    if (!made.empty()) {
        EXPECT_EQ(support::readfile(run / made), annotated);
        fs::remove(run / made);
    }
    // Nothing else is left in the run's folder.
    std::vector<std::string> extra;
    for (const fs::directory_entry &e : fs::directory_iterator(run)) {
        std::string n = e.path().filename().string();
        if (n != "in.ent" && n != "job.rsp" && n != "adir" && n != "lib" && n != "lnk" &&
            n != "msg.lnk")
            extra.push_back(n);
    }
    EXPECT_TRUE(extra.empty()) << testing::PrintToString(extra);
}

TEST(install, no_run_writes_into_the_installation_by_any_name) {
    support::tempdir t;
    fs::path top;
    if (std::optional<std::string> given = run::getvar("KELMO_INSTALLED_TREE")) {
        top = fs::u8path(*given);
    } else {
        fs::path from = support::unpacked(KELMO_ZIPTREE);
        ASSERT_FALSE(from.empty());
        top = fs::path(t.path) / "inst";
        fs::copy(from, top, fs::copy_options::recursive);
    }
    const std::string kelmo = utf8(top / "bin" / KELMO_EXE);
    const fs::path data = top / "share" / "tlk" / "tolvane";
    ASSERT_TRUE(fs::is_regular_file(data / "kelmo.ERM")) << utf8(data);
    const fs::path run = fs::path(t.path) / "run";
    fs::create_directories(run / "adir");
    fs::create_directories(run / "lib");
    const std::string up = utf8(fs::relative(data, run).make_preferred());
    const std::string sep(1, fs::path::preferred_separator);
    const std::string installed = "The suite's installation folder is not written:";
    const std::string noopen = "This file cannot be opened:";
    std::vector<trial> trials = {
        {.what = "a rooted name", .name = "\\s.ent", .text = installed},
        {.what = "the program's message file", .name = "\\tolvane\\kelmo.ERM", .text = installed},
        {.what = "the kit's, in other letter case",
         .name = "\\TOLVANE\\tlk.erm",
         .text = installed},
        {.what = "a relative path", .name = up + sep + "new.ann", .text = installed},
        {.what = "through ..",
         .name = "adir" + sep + ".." + sep + up + sep + "TLK.EHL",
         .text = installed},
        {.what = "the full path", .name = utf8(data / "kelmo.EHL"), .text = installed},
        // Only the default search directory is left for a folder's name.
        {.what = "a folder of the name", .name = "adir", .text = noopen},
        // The user's own search directory takes it; the message files are
        // found behind the installation's.
        {.what = "a folder, with a search directory of the user's",
         .name = "adir",
         .env = {"TOLSPEC=lib\\;\\tolvane\\"},
         .status = 1,
         .text = "The file was made behind a search directory as:",
         .prefix = '?',
         .arg = "lib\\adir",
         .made = "lib/adir"},
    };
#if !defined(_WIN32)
    fs::create_directory_symlink(data, run / "lnk");
    fs::create_symlink(data / "TLK.ERM", run / "msg.lnk");
    trials.push_back({.what = "a drive", .name = "c:\\s.ent", .text = installed});
    trials.push_back({.what = "a linked folder", .name = "lnk/new.ann", .text = installed});
    trials.push_back({.what = "a link to the file", .name = "msg.lnk", .text = installed});
    // An unquoted ~ of root: a folder whose name the default search
    // directory would take.
    trials.push_back({.what = "the full path of a folder", .name = "/tmp", .text = noopen});
#endif
    const auto before = support::snapshot(top);
    ASSERT_FALSE(before.empty());
    for (const trial &tr : trials)
        for (way w : {words, response, typed})
            play(kelmo, run, tr, w);
    // A log there: the messages stay on standard error, and the run goes on.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{":\\tolvane\\k.log", "in.ent", "out.ann"},
          std::vector<std::string>{"@\\tolvane\\k.log", "job.rsp"}}) {
        SCOPED_TRACE(args[0]);
        ASSERT_TRUE(support::writefile(run / "job.rsp", "in.ent\r\nout.ann\r\n"));
        run::result r = run::program(kelmo, {.args = args, .dir = utf8(run)});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, banner);
        EXPECT_EQ(support::readfile(run / "out.ann"), "=a ge $x\r\n=y ge $y\r\n");
        fs::remove(run / "out.ann");
    }
    EXPECT_EQ(support::snapshot(top), before);
}

}  // namespace
