// support.cc: helpers shared by the tests.

#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/mman.h>
#include <unistd.h>

namespace support {

namespace fs = std::filesystem;

tstream *memin(const std::string &bytes) {
    int fd = memfd_create("in", 0);
    if (fd < 0)
        std::abort();
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            std::abort();
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return tfdopen(fd, "r");
}

memout::memout() : s(nullptr), fd(memfd_create("out", 0)) {
    s = tfdopen(fd, "w");
}

memout::~memout() {
    tclose(s);
}

std::string memout::bytes() {
    tflush(s);
    std::string out;
    off_t end = lseek(fd, 0, SEEK_CUR);
    out.resize(static_cast<size_t>(end));
    if (end > 0 && pread(fd, out.data(), out.size(), 0) != end)
        std::abort();
    return out;
}

tempdir::tempdir() {
    std::string tmpl = (fs::temp_directory_path() / "kelmo-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    path = tmpl;
    old = fs::current_path().string();
    fs::current_path(path);
}

tempdir::~tempdir() {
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
