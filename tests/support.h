// support.h: helpers shared by the tests. In-memory streams for the
// text-stream layer, and a fresh temporary folder for file tests.
#pragma once

#include <string>

#include "kit.h"

namespace support {

// A stream that reads bytes, as from a file (CR LF and Ctrl-Z included).
tstream *memin(const std::string &bytes);

// A stream that collects what is written to it.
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

}  // namespace support
