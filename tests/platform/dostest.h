// dostest.h: what the tests of the platform layer (tests/platform/) share:
// streams closed when a test leaves, reading and writing through memory
// files, a fixture of a fresh folder with a DOS root, and the host path
// that a DOS name maps onto.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "dos.h"
#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace dostest {

// Closes a stream when a test leaves, also when an assertion fails, so
// that no test uses up the stream table for the ones after it.
using stream = support::stream;

inline stream own(tstream *s) {
    return stream(s, tclose);
}

// Everything a stream delivers up to its end, one character at a time.
inline std::string drain(tstream *s) {
    std::string got;
    for (int c; (c = tgetc(s)) != teof;)
        got += static_cast<char>(c);
    return got;
}

// What reading bytes through a stream opened with mode delivers.
inline std::string readthrough(const std::string &bytes, const char *mode = "r") {
    stream s = own(tfdopen(run::scratch(bytes), mode));
    if (s == nullptr) {
        ADD_FAILURE() << "no stream over a memory file";
        return {};
    }
    return drain(s.get());
}

// The bytes that writing text through a stream opened with mode leaves in
// the file.
inline std::string writethrough(const std::string &text, const char *mode = "w") {
    int fd = run::scratch("");
    stream s = own(tfdopen(fd, mode));
    if (s == nullptr) {
        ADD_FAILURE() << "no stream over a memory file";
        return {};
    }
    twrite(s.get(), text.data(), text.size());
    EXPECT_EQ(tflush(s.get()), 0);
    return run::scratchbytes(fd);
}

using support::readfile;
using support::writefile;

// Each test runs in a fresh temporary directory, which is also the
// current directory, and DOS "\" stands for its subdirectory "root".
class dosdir : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        std::filesystem::create_directory(dir.path + "/root");
    }
};

// The host path that dosname() gives, or "(none)".
inline std::string hostname(const char *name) {
    std::array<char, 4096> out;
    out.fill('#');
    if (!dosname(name, out.data(), out.size()))
        return "(none)";
    return out.data();
}

// The names in a folder, in byte order.
inline std::set<std::string> names(const std::string &dir) {
    std::set<std::string> got;
    for (const auto &e : std::filesystem::directory_iterator(dir))
        got.insert(e.path().filename().string());
    return got;
}

// A drive prefix that names the drive of the current folder where drives
// mean something, and any drive elsewhere.
inline std::string drive() {
#if defined(_WIN32)
    return std::filesystem::current_path().string().substr(0, 2);
#else
    return "C:";
#endif
}

}  // namespace dostest
