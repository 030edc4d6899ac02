// Hostile surroundings: a pipe that no one reads, closed standard
// streams.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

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

}  // namespace
