// Folders and missing files in place of each file the program wants.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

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

}  // namespace
