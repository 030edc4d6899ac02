// support.cc: what the tests, the fuzz targets and the benchmarks share.

#include "support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "run.h"

#ifndef KELMO_SOURCE_DIR
// With this fallback shipped() looks in "data" under the current folder, which is another place
// while a tempdir lives.
#define KELMO_SOURCE_DIR "."
#endif

namespace support {

namespace fs = std::filesystem;

tstream *memin(const std::string &bytes) {
    tstream *s = tfdopen(run::scratch(bytes), "r");
    if (s == nullptr)
        std::abort();
    return s;
}

memout::memout() : s(nullptr), fd(run::scratch("")) {
    // Opened here and not in the initialiser list: s is declared before fd, so it is initialised
    // first, when fd has no value yet.
    s = tfdopen(fd, "w");
    if (s == nullptr)
        std::abort();
}

memout::~memout() {
    // Put back before the close, so that no later message goes to a closed stream. A stream that
    // the test has set since then is left alone.
    if (state::msgstream == s)
        state::msgstream = tstderr();
    tclose(s);
}

std::string memout::bytes() {
    // Bytes still in the stream's buffer are not in the file, and scratchbytes() sees only the
    // file. It leaves the position as it was, so writing can go on afterwards.
    tflush(s);
    return run::scratchbytes(fd);
}

memconsole::memconsole(const std::string &bytes) : s(memin(bytes)) {
    // The conin from before is not kept: of two nested objects, the inner one leaves null behind,
    // not the outer stream.
    state::conin = s;
}

memconsole::~memconsole() {
    if (state::conin == s)
        state::conin = nullptr;
    tclose(s);
}

stream memstream(const std::string &bytes) {
    return stream(memin(bytes), tclose);
}

namespace {

std::vector<std::string> checkedpieces(const std::string &bytes, int size, std::string *fault) {
    constexpr size_t guard = 8;
    std::vector<std::string> got;
    stream s = memstream(bytes);
    const size_t n = static_cast<size_t>(size);
    // The last 8 bytes lie beyond the size that readln is told, so a changed '#' there shows a
    // write past the end.
    std::vector<char> buf(n + guard, '#');
    const std::string untouched(guard, '#');
    for (size_t calls = 0;; calls++) {
        // Each piece must take at least one character, so n bytes give at most n pieces and then
        // the null. For "ab", calls 0 and 1 may give pieces, call 2 must give null, and call 3 is
        // never made.
        if (calls > bytes.size()) {
            *fault = "readln does not come to the end";
            return got;
        }
        char *r = readln(buf.data(), size, s.get());
        if (std::string(buf.begin() + static_cast<long>(n), buf.end()) != untouched) {
            *fault = "written behind the buffer";
            return got;
        }
        if (r == nullptr)
            break;
        if (r != buf.data()) {
            *fault = "readln gives another buffer than its own";
            return got;
        }
        // Copied at once, as the next call writes over buf. The copy stops at the first zero byte.
        got.emplace_back(buf.data());
    }
    if (buf[0] != '\0') {
        *fault = "the end leaves no empty string";
        return got;
    }
    // Without this, the zero left by the call before would pass for one that the second call at
    // the end wrote.
    buf[0] = 'x';
    if (readln(buf.data(), size, s.get()) != nullptr || buf[0] != '\0')
        *fault = "the end does not stay the end";
    return got;
}

}  // namespace

std::vector<std::string> pieces(const std::string &bytes, int size, std::string *fault) {
    std::string mine;
    std::vector<std::string> got = checkedpieces(bytes, size, &mine);
    if (fault != nullptr)
        *fault = mine;
    else if (!mine.empty())
        std::abort();
    return got;
}

std::string readfile(const fs::path &path) {
    // Binary keeps CR LF and Ctrl-Z as they are. A missing file and an empty one give the same
    // result.
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

bool writefile(const fs::path &path, const std::string &bytes) {
    // An error here is not looked at by itself: without its folder the file does not open, and the
    // result is false.
    std::error_code ec;
    if (path.has_parent_path())
        fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f << bytes;
    // Closed before the result is taken, since the last buffered bytes may fail to be written only
    // now.
    f.close();
    // The file is new to the kit as much as one that it wrote itself.
    dosnamechanged();
    return !f.fail();
}

std::string shipped(const std::string &name) {
    return readfile(fs::path(KELMO_SOURCE_DIR) / "data" / name);
}

std::set<std::string> tree(const fs::path &top) {
    std::set<std::string> got;
    for (const auto &e : fs::recursive_directory_iterator(top))
        if (!e.is_directory())
            got.insert(e.path().lexically_relative(top).generic_string());
    return got;
}

// Two levels above the program: x/bin/kelmo gives x/share/tlk/tolvane. It is built at start-up, so
// globals of other source files cannot count on it in their own initialisers.
const fs::path datadir = fs::path(KELMO_BIN).parent_path().parent_path() / "share/tlk/tolvane";

tempdir::tempdir() {
    path = run::newfolder();
    old = fs::current_path().string();
    fs::current_path(path);
}

tempdir::~tempdir() {
    // Nothing the platform layer holds may keep the folder.
    tletgo();
    std::error_code ec;
    // The folder is left before it is removed, because Windows does not delete a current folder.
    // The error codes keep the destructor from throwing.
    fs::current_path(old, ec);
    fs::remove_all(path, ec);
}

std::string tempdir::write(const std::string &name, const std::string &content) const {
    fs::path p = fs::path(path) / name;
    writefile(p, content);
    return p.string();
}

std::string tempdir::read(const std::string &name) const {
    return readfile(fs::path(path) / name);
}

bool tempdir::exists(const std::string &name) const {
    return fs::exists(fs::path(path) / name);
}

bool held(const char *name) {
    tstream *s = topen(name, "a");
    // Whatever makes topen give null counts as held, so the name should be one that could
    // otherwise be opened.
    if (s == nullptr)
        return true;
    tclose(s);
    return false;
}

std::string crlf(const std::string &s) {
    std::string out;
    for (char c : s) {
        // A CR already there is not noticed: "a\r\n" becomes "a\r\r\n", so s should have bare LFs.
        if (c == '\n')
            out += '\r';
        out += c;
    }
    return out;
}

// oldroot is a copy taken before the body moves the root.
kitstate::kitstate(const std::string &root) : oldroot(dosroot()) {
    kitreset();
    dosroot(root.c_str());
}

kitstate::~kitstate() {
    kitreset();
    dosroot(oldroot.c_str());
}

cmdline::cmdline(const std::vector<std::string> &after) : words{"kelmo"} {
    words.insert(words.end(), after.begin(), after.end());
}

int cmdline::argc() const {
    return static_cast<int>(words.size());
}

char **cmdline::argv() {
    // Built anew from words, which the caller may have changed; the
    // array stays where it was while the count does not grow.
    ptrs.clear();
    for (std::string &w : words)
        ptrs.push_back(w.data());
    // The closing null that C promises for argv[argc]; argc() does not count it.
    ptrs.push_back(nullptr);
    return ptrs.data();
}

namespace {

// The classes of severity: the lowest and highest of each, the prefix
// character and whether a report ends the program, outside argmode 2 and
// at the console.
struct sevclass {
    int lowest, highest;
    char prefix, conprefix;
    bool ends, conends;
};
// The ranges meet without gaps or overlaps. Severity 150 gives '!' and ends the program, but at
// the console it gives '#' and the program goes on.
constexpr sevclass classes[] = {
    {-32768, 0, '-', '-', false, false},  // prompt (0), and no class below it
    {1, 10, '*', '*', false, false},      // note
    {11, 30, '?', '?', false, false},     // warning
    {31, 99, '#', '#', false, false},     // error
    {100, 199, '!', '#', true, false},    // serious error
    {200, 32767, '!', '!', true, true},   // fatal error
};

// The exit status of a worst severity, by range.
struct sevstatusrange {
    int lowest, highest, status;
};
// These ranges are not those of the classes: 30 is still a warning there, yet gives status 1,
// while 29 gives 0.
constexpr sevstatusrange statuses[] = {
    {-32768, 29, 0},
    {30, 99, 1},
    {100, 199, 2},
    {200, 32767, 4},
};

// Aborts only for a severity outside -32768 to 32767. The reference is to the constant table and
// stays valid.
const sevclass &classof(int sev) {
    for (const sevclass &c : classes)
        if (sev >= c.lowest && sev <= c.highest)
            return c;
    std::abort();
}

}  // namespace

char sevprefix(int sev, bool console) {
    const sevclass &c = classof(sev);
    return console ? c.conprefix : c.prefix;
}

bool sevends(int sev, bool console) {
    const sevclass &c = classof(sev);
    return console ? c.conends : c.ends;
}

int sevexitstatus(int worst) {
    for (const sevstatusrange &r : statuses)
        if (worst >= r.lowest && worst <= r.highest)
            return r.status;
    std::abort();
}

}  // namespace support
