// Response files and console answers: an "@" with no file, thousands of
// lines or odd ones, odd bytes typed at the console.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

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

}  // namespace
