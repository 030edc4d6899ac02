// A full disk (/dev/full) and a file size limit: write errors, reported
// as such. POSIX only.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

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
        // A log that cannot be written is given up: the messages, from
        // the first that it could not take, go to standard error.
        {.what = "log file",
         .args = {":/dev/full", "in.txt", "out.txt"},
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
        {.what = "log file, entry file missing",
         .args = {":/dev/full", "nope.txt"},
         .status = 4,
         .err = banner + noopen('!', "nope.txt")},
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
         .err = banner,
         .outname = "out.txt",
         .out = annotated},
    };
    for (auto &c : cases) {
        c.given.emplace_back("in.txt", entries);
        play(c);
    }
}

// A log that fills up in the middle of a run (here at the file size limit,
// as on a full disk) keeps what it took; the message it could not take
// and every later one go to standard error, none is lost.
TEST(hostile, posix_a_log_that_fills_up_hands_the_messages_to_standard_error) {
    const std::string old = "old\r\n";
    const std::string missing = noopen('!', "nope.txt");
    const long limit = static_cast<long>(old.size() + banner.size() + 10);
    play({.what = "the banner fits, the fatal report does not",
          .given = {{"k.log", old}},
          .args = {":k.log", "nope.txt"},
          .status = 4,
          .err = missing,
          .after = {{"k.log", old + banner + missing.substr(0, 10)}},
          .host = {.fsize = limit}});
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

}  // namespace
