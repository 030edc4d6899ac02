// run.h: what the tests need of the host. Runs the built kelmo as a
// separate process, for the end-to-end tests: its arguments, environment,
// folder and standard input are the test's, and everything it writes comes
// back. Also files of the tests' own, fresh folders and the environment.
// One file implements it for each kind of host: run-posix.cc and
// run-win32.cc.
#pragma once

#include <functional>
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
    long fsize = 0;                   // POSIX: when not 0, the largest file the
                                      // run may write, in bytes (ulimit -f)
    std::string outfile{};            // when not empty, standard output is
                                      // appended to this file (">>outfile")
    std::string errfile{};            // standard error likewise ("2>>errfile")
};

// Runs the built kelmo with o and waits for it to end.
result kelmo(const options &o);

// Runs the program at path (another kelmo) the same way.
result program(const std::string &path, const options &o);

// A run of the built kelmo that goes on while the test does more, for
// tests of two runs at once: its standard input is a pipe that the test
// writes (o.input at once, more with feed()), its standard output and
// error files that the test reads as they grow (errsofar()). o.infile
// is not used.
struct running;

// Starts the built kelmo with o; null when it cannot be started.
running *start(const options &o);

// Writes bytes to the standard input of r.
void feed(running *r, const std::string &bytes);

// What r has written on standard error so far.
std::string errsofar(running *r);

// Closes the standard input of r, waits for its end (killing it past
// o.limit seconds from its start), and gives what it did; r goes.
result finish(running *r);

// Tells the runner that the test of this name ("suite.name") begins. The
// test program calls it as each test starts (listen.cc).
void testbegins(const std::string &name);

// The status of exits() when fn returned instead of ending the process.
constexpr int returned = 254;

// Runs fn in a child process, as a death test does, and gives the status
// that the child ended with and every byte it wrote on standard error,
// read back as it is (out stays empty). Where a process cannot be forked
// (Windows), the child is this test program running the same test again:
// the calls of exits() before this one return at once without running
// their fn, fresh folders of the test (newfolder()) are the ones that the
// parent made, and at this call fn runs.
result exits(const std::function<void()> &fn);

// Gives every byte that the process writes on standard error from now on
// to caughterr(), which ends the catching. Unlike a stream of the C
// run-time, it is read back as it is.
void catcherr();
std::string caughterr();

// A descriptor of a file that no one else sees, holding bytes and
// positioned at its start. The file goes when the descriptor is closed.
int scratch(const std::string &bytes);

// A descriptor that reads the file at path and refuses every write; -1
// when the file does not open.
int readonly(const std::string &path);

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

#if !defined(_WIN32)
// The words as a null-ended array of C strings, for exec; the words must
// outlive it.
std::vector<char *> cstrings(std::vector<std::string> &words);
#endif

}  // namespace run
