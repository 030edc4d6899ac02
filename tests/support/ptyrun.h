// ptyrun.h: runs the built kelmo on a pseudo-terminal, for the end-to-end
// tests of console answers at a terminal (POSIX hosts only). The test
// types keys and waits for what the program shows; a small screen of 24
// rows and 80 columns follows the output, with as much of a VT100 as a
// line editor uses.
#pragma once

#ifndef _WIN32

#include <chrono>
#include <string>
#include <sys/types.h>
#include <termios.h>
#include <vector>

#include "run.h"

namespace pty {

struct term {
    int fd = -1;  // the master side
    pid_t pid = -1;
    std::string raw;  // every byte the program wrote to the terminal
    size_t mark = 0;  // where waitfor() looks next in raw
    std::vector<std::string> rows;
    int row = 0;
    int col = 0;
    std::string esc;         // an escape sequence not yet complete
    struct termios first;    // the terminal's modes before the program ran
    tcflag_t lflagsoff = 0;  // local modes to turn off before it runs
    std::chrono::steady_clock::time_point deadline;

    term() = default;
    term(const term &) = delete;
    term &operator=(const term &) = delete;
    ~term();

    // Starts kelmo with o.args, o.env and o.dir, its three standard
    // streams on the terminal; o.limit bounds the whole session.
    bool start(const run::options &o);
    // Waits until text has been written since the last match (or the
    // start), then looks on behind it. False when the time is up.
    bool waitfor(const std::string &text);
    // Waits until the row of the cursor reads text (trailing blanks
    // aside) and, when col is not negative, the cursor stands at col.
    bool waitline(const std::string &text, int col = -1);
    // Waits until the program reads the terminal key by key, as a line
    // editor does, rather than line by line.
    bool waitkeys();
    // Waits until it reads the terminal line by line again, through the
    // terminal's own line input.
    bool waitlines();
    void type(const std::string &keys);
    // Waits for the program to end; its status as run::result gives it.
    int wait();
    // The screen, one string per row without trailing blanks, the empty
    // rows at the bottom left out.
    std::vector<std::string> screen() const;
    // The screen and the last of the raw output, for a failing test.
    std::string dump() const;
    // Whether the terminal's modes are the ones it had before the run.
    bool restored() const;

    // Reads what the program wrote within ms milliseconds; false at its
    // end.
    bool pump(int ms);
    bool waitmode(bool canonical);
    void show(const char *p, size_t n);
};

}  // namespace pty

#endif
