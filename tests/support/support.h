// support.h: what the tests, the fuzz targets and the benchmarks share.
// Memory streams that put the kit's state back when they go, files and
// fresh folders, the kit's state and command line for one test or input,
// and the severity classes as the kit documents them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit.h"

// The tests hold the kit from inside: its names are theirs.
using namespace tlk;

namespace support {

// ---- Memory streams.

// A text stream that reads bytes, as from a file (CR LF and Ctrl-Z
// included). Whoever ends up holding it closes it.
tstream *memin(const std::string &bytes);

// A text stream that collects what is written to it. If it is still the
// message stream when it goes, the message stream goes back to stderr.
struct memout {
    tstream *s;
    int fd;
    memout();
    ~memout();
    memout(const memout &) = delete;
    memout &operator=(const memout &) = delete;
    // Flushes the stream and gives every byte written so far.
    std::string bytes();
};

// The console input, read from bytes while the object lives. If it is
// still conin when it goes, conin goes back to none.
struct memconsole {
    tstream *s;
    explicit memconsole(const std::string &bytes);
    ~memconsole();
    memconsole(const memconsole &) = delete;
    memconsole &operator=(const memconsole &) = delete;
};

// A stream that is closed when it goes.
using stream = std::unique_ptr<tstream, int (*)(tstream *)>;
// memin() as a stream that is closed when it goes.
stream memstream(const std::string &bytes);

// Every piece that readln delivers from bytes at size, up to its null
// result. Checks on the way that nothing is written behind the buffer,
// that every piece consumes a character, and that the end, once reached,
// stays the end and leaves the empty string; *fault names the first rule
// broken (empty when none). Without fault, a broken rule aborts.
std::vector<std::string> pieces(const std::string &bytes, int size, std::string *fault = nullptr);

// ---- Files and folders.

// A file's bytes; empty when it cannot be read.
std::string readfile(const std::filesystem::path &path);
// Writes a file whole, making the folders above it. False on failure.
bool writefile(const std::filesystem::path &path, const std::string &bytes);
// A shipped message or help file: data/name of the source tree.
std::string shipped(const std::string &name);
// The regular files under a folder, as relative names.
std::set<std::string> tree(const std::filesystem::path &top = ".");
// The build's data folder, which "\tolvane\" names.
extern const std::filesystem::path datadir;

// A fresh folder, made the current folder while the object lives.
struct tempdir {
    std::string path;
    std::string old;
    tempdir();
    ~tempdir();
    tempdir(const tempdir &) = delete;
    tempdir &operator=(const tempdir &) = delete;
    // Writes a file (name relative to the folder; folders are made).
    std::string write(const std::string &name, const std::string &content) const;
    // Reads a file whole; empty when it does not exist.
    std::string read(const std::string &name) const;
    bool exists(const std::string &name) const;
};

// Whether some stream holds the file open for reading: the platform then
// refuses to open it for appending, which leaves its content as it is.
bool held(const char *name);

// Turns every LF into CR LF, to spell expected output.
std::string crlf(const std::string &s);

// ---- The kit's state.

// The kit reset, with DOS "\" at root, while the object lives; when it
// goes, the kit is reset again and "\" is where it was before.
struct kitstate {
    std::string oldroot;
    explicit kitstate(const std::string &root);
    ~kitstate();
    kitstate(const kitstate &) = delete;
    kitstate &operator=(const kitstate &) = delete;
};

// A command line: the program's name "kelmo" and the words after it, as
// argc and argv give them to a program.
struct cmdline {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    explicit cmdline(const std::vector<std::string> &after = {});
    cmdline(const cmdline &) = delete;
    cmdline &operator=(const cmdline &) = delete;
    int argc() const;
    char **argv();
};

// ---- Severities, as the kit's documentation gives them: written out
// here as a table, apart from the kit's own constants, so that a wrong
// threshold in the kit shows as a difference.

// The prefix character of a report of severity sev, at the console
// (argmode 2) or not.
char sevprefix(int sev, bool console);
// Whether a report of severity sev ends the program.
bool sevends(int sev, bool console);
// The exit status that a worst severity gives.
int sevexitstatus(int worst);

// ---- The key classifier and the entry line.

// The class code of key as the classifier's rules state it, one character
// at a time with one character of look-ahead: the segments, the
// transitions and the closing states. Slow and plain, for comparing with
// keyclass.
// A zero byte ends the key.
std::string plainclass(const std::string &key);

// An entry line's key and remainder, split as the rules state them, a
// byte at a time: line holds every byte that reading stored, zero bytes
// included.
void plainsplit(const std::string &line, std::string *key, std::string *rest);
// The annotated line, with its CR LF, that a key, its code and a
// remainder make.
std::string plainline(const std::string &key, const std::string &code, const std::string &rest);

}  // namespace support
