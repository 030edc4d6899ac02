// hostile.h: what the hostile end-to-end tests (tests/hostile/) share:
// one run of the built kelmo in a fresh folder of its own, which must end
// within a time limit with the expected status and messages and leave
// every file it was given as it was; the texts the program prints; the
// three ways of giving the answers.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace scenes {

using support::crlf;

// ---- Comparing large outputs.

// Equal bytes; otherwise the sizes and where they first differ, with a
// little context, rather than two megabytes of output.
testing::AssertionResult alike(const std::string &got, const std::string &want);

// ---- The texts the program prints (data/TLK.ERM, data/kelmo.ERM).

using namespace texts;

// The report of a file named for writing that this run reads or writes.
std::string beingread(char prefix, const std::string &name);

// The warning that the annotated file was made behind a search directory,
// under the name found.
std::string madebehind(const std::string &found);

// The report of (owner, number) when no message file has its text.
std::string fallback(char prefix, const std::string &owner, int number, const std::string &arg);

// A shipped message or help file.
std::string shipped(const std::string &name);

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

// Runs the built kelmo as c says in a fresh folder, made the current one,
// and checks its status, its standard error, the annotated file, and that
// nothing given was changed and nothing else made, in the folder or in
// the build's data folder.
void play(const scene &c);

// The shipped message files in the current folder, for runs whose search
// list does not reach the installation.
files messages(files more = {});

inline const std::string entries = "a $x\r\ny $y\r\n";
inline const std::string annotated = "=a ge $x\r\n=y ge $y\r\n";

// The bytes 0x80 to 0xFF, in turn.
std::string highbytes();

// An argument after the second text line of a report, which ends at col.
std::string below(size_t col, const std::string &arg);

// The question of item 200 when no message file has its text.
inline const std::string noprompt200 = crlf("- kelmo message #200\n [..]?:\n");

// The three ways of giving the answers.
enum mode { cmdline, respfile, console };
const char *modename(mode m);

// The case c with its answers given the way m says: as words, as the
// lines of resp.txt, or typed (c.err then holds the prompts, and the note
// of console mode comes before it).
scene asked(mode m, const std::vector<std::string> &answers, scene c);

}  // namespace scenes
