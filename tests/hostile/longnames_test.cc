// Answers: file names of up to 1023 characters used whole, longer ones
// refused, whichever way they are given.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <string>
#include <vector>

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;
using scenes::respfile;  // the way of giving answers, not the kit's stream

// ---- Answers: file names of up to 1023 characters, never cut or split.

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

}  // namespace
