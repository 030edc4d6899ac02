// support.cc: helpers shared by the tests.

#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run.h"

namespace support {

namespace fs = std::filesystem;

// Backs test streams with scratch files and gives file tests a folder of their own. memin() and
// memout each wrap a descriptor from run::scratch() in a stream, and memout keeps the descriptor
// to read the bytes back. tempdir changes the current folder of the whole process, so nested ones
// must end in reverse order.
tstream *memin(const std::string &bytes) {
    return tfdopen(run::scratch(bytes), "r");
}

memout::memout() : s(nullptr), fd(run::scratch("")) {
    s = tfdopen(fd, "w");
}

memout::~memout() {
    tclose(s);
}

std::string memout::bytes() {
    // Text still in the stream's buffer would be missing from the file without this.
    tflush(s);
    return run::scratchbytes(fd);
}

tempdir::tempdir() {
    path = run::newfolder();
    old = fs::current_path().string();
    fs::current_path(path);
}

tempdir::~tempdir() {
    // Errors go to ec, since a destructor must not throw. The folder is left first because some
    // systems refuse to remove the current one.
    std::error_code ec;
    fs::current_path(old, ec);
    fs::remove_all(path, ec);
}

std::string tempdir::write(const std::string &name, const std::string &content) const {
    fs::path p = fs::path(path) / name;
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
    return p.string();
}

std::string tempdir::read(const std::string &name) const {
    std::ifstream f(fs::path(path) / name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool tempdir::exists(const std::string &name) const {
    return fs::exists(fs::path(path) / name);
}

bool held(const char *name) {
    tstream *s = topen(name, "a");
    if (s == nullptr)
        return true;
    tclose(s);
    return false;
}

// A CR already there stays, so CR LF becomes CR CR LF.
std::string crlf(const std::string &s) {
    std::string out;
    for (char c : s) {
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

}  // namespace support
