// Which files a run writes: never the entry file by any of its names, the
// log, a file that standard output or error appends to, nor a shipped
// message file; a file made behind a search directory is a warning; no
// run reads the log it writes.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <filesystem>
#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;
using scenes::respfile;  // the way of giving answers, not the kit's stream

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
    const fs::path own = support::datadir / "kelmo.ERM";
    const std::string before = support::readfile(own);
    ASSERT_FALSE(before.empty());
    play({.what = "kelmo.ERM of the installation",
          .given = {{"kelmo.ERM/", ""}, {"in.txt", entries}},
          .args = {"in.txt", "kelmo.ERM"},
          .status = 4,
          .err = banner + noopen('!', "kelmo.ERM")});
    EXPECT_EQ(support::readfile(own), before);
}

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
