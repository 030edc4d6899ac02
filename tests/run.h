// run.h: runs the built kelmo as a separate process, for the end-to-end
// tests: its arguments, environment, folder and standard input are the
// test's, and everything it writes comes back.
#pragma once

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
    std::vector<std::string> args;  // after the program's name
    std::string input;              // standard input, then its end
    std::vector<std::string> env;   // "NAME=value"; nothing else is set
    std::string dir = ".";          // the current folder
    int limit = 60;                 // seconds before the run is killed
};

// Runs the built kelmo with o and waits for it to end.
result kelmo(const options &o);

}  // namespace run
