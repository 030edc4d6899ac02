// run.h: what the tests need of the host. Runs the built kelmo as a
// separate process, for the end-to-end tests: its arguments, environment,
// folder and standard input are the test's, and everything it writes comes
// back. Also files of the tests' own, fresh folders and the environment.
// One file implements it for each kind of host: run-posix.cc and
// run-win32.cc.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace run {

struct result {
    int status;       // the exit status, 128 + the signal that ended it,
                      // or -1 when it was killed for running too long
    std::string out;  // standard output
    std::string err;  // standard error
};

struct options {
    std::vector<std::string> args{};  // after the program's name
    std::string input{};              // standard input, then its end
    std::vector<std::string> env{};   // "NAME=value"; nothing else is set
    std::string dir = ".";            // the current folder
    int limit = 60;                   // seconds before the run is killed
    std::string infile{};             // when not empty, standard input is
                                      // this file itself, and input unused
    std::vector<int> closed{};        // standard descriptors the run starts without
    bool outgone = false;             // standard output a pipe that no one reads
    bool errgone = false;             // standard error likewise
};

// Runs the built kelmo with o and waits for it to end.
result kelmo(const options &o);

// A descriptor of a file that no one else sees, holding bytes and
// positioned at its start. The file goes when the descriptor is closed.
int scratch(const std::string &bytes);

// Every byte of the file under descriptor fd, wherever it is positioned;
// its position stays as it was.
std::string scratchbytes(int fd);

// A fresh, empty folder in the host's folder for temporary files.
std::string newfolder();

// Sets an environment variable of this process, or removes it when value
// is null. An empty value is a value: the variable is set, and empty.
void setvar(const char *name, const char *value);

// The value of an environment variable of this process, as the program
// sees it; nullopt when it is not set.
std::optional<std::string> getvar(const char *name);

}  // namespace run
