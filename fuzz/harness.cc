// harness.cc: the scratch folder, the exit guard and the leak checks
// shared by the fuzz targets.

#include "harness.h"

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string folder;             // the scratch folder, with a trailing "/"
int reportfd = 2;               // a copy of stderr that libFuzzer leaves open
int outfd = -1;                 // a copy of stdout, which an end of the kit closes
int basefds;                    // descriptors open when the input began
std::jmp_buf *armed;            // where exit() goes while the kit runs
int exitstatus;                 // the status that exit() was given
std::vector<tstream *> opened;  // streams the kit opened by name, still open

int fdcount() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr)
        return -1;
    int n = 0;
    while (struct dirent *e = readdir(d))
        if (e->d_name[0] != '.')
            n++;
    closedir(d);
    return n;
}

void removescratch() {
    std::error_code ec;
    if (!folder.empty())
        std::filesystem::remove_all(folder, ec);
}

}  // namespace

// The link-time wrappers (see harness.h). The kit's exit goes through
// exit(); its streams are opened by name through topen() and closed
// through tclose().
extern "C" {
[[noreturn]] void __real_exit(int status);
[[noreturn]] void __wrap_exit(int status) {
    if (std::jmp_buf *j = armed) {
        armed = nullptr;
        exitstatus = status;
        std::longjmp(*j, 1);
    }
    __real_exit(status);
}

tstream *__real__ZN3tlk5topenEPKcS1_(const char *name, const char *mode);
tstream *__wrap__ZN3tlk5topenEPKcS1_(const char *name, const char *mode) {
    tstream *s = __real__ZN3tlk5topenEPKcS1_(name, mode);
    if (s != nullptr)
        opened.push_back(s);
    return s;
}

int __real__ZN3tlk6tcloseEPNS_7tstreamE(tstream *s);
int __wrap__ZN3tlk6tcloseEPNS_7tstreamE(tstream *s) {
    auto i = std::find(opened.begin(), opened.end(), s);
    if (i != opened.end())
        opened.erase(i);
    return __real__ZN3tlk6tcloseEPNS_7tstreamE(s);
}
}

namespace fuzz {

namespace {

void setup() {
    // libFuzzer may send stderr to /dev/null (-close_fd_mask); reports of
    // broken properties must still be seen.
    int fd = dup(2);
    if (fd >= 0)
        reportfd = fd;
    outfd = dup(1);
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmo-fuzz-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) {
        fuzz::say("fuzz: no scratch folder\n");
        std::abort();
    }
    folder = tmpl + "/";
    std::atexit(removescratch);
    setenv("TOLSPEC", folder.c_str(), 1);
    unsetenv("TOLTEMP");
    // Names that begin with a backslash stay inside the scratch folder.
    dosroot(folder.c_str());
}

}  // namespace

void begin() {
    kitreset();
    // Counted anew for each input: between inputs libFuzzer itself may
    // open descriptors, such as the pipes to the symbolizer.
    basefds = fdcount();
}

const std::string &scratch() {
    return folder;
}

void putfile(const char *name, const std::string &bytes) {
    need(support::writefile(folder + name, bytes), "fuzz: cannot write a scratch file");
}

void dropfile(const char *name) {
    unlink((folder + name).c_str());
}

void shipfile(const char *name) {
    std::string bytes = support::shipped(name);
    need(!bytes.empty(), "fuzz: a shipped data file is missing");
    putfile(name, bytes);
}

std::vector<std::string> split(const uint8_t *data, size_t size, size_t n) {
    std::vector<std::string> parts;
    const char *p = reinterpret_cast<const char *>(data);
    const char *end = p + size;
    while (parts.size() + 1 < n) {
        const char *z = static_cast<const char *>(memchr(p, 0, static_cast<size_t>(end - p)));
        if (z == nullptr)
            break;
        parts.emplace_back(p, z);
        p = z + 1;
    }
    if (parts.size() < n)
        parts.emplace_back(p, end);
    return parts;
}

void say(const char *text) {
    size_t n = strlen(text);
    while (n > 0) {
        ssize_t k = write(reportfd, text, n);
        if (k <= 0)
            return;
        text += k;
        n -= static_cast<size_t>(k);
    }
}

void need(bool ok, const char *what) {
    if (ok)
        return;
    say("\n*** property broken: ");
    say(what);
    say("\n");
    std::abort();
}

bool guard(void (*fn)(void *), void *ctx, int *status) {
    std::jmp_buf here;
    armed = &here;
    if (setjmp(here) == 0) {
        fn(ctx);
        armed = nullptr;
        return false;
    }
    *status = exitstatus;
    // The kit's end closed standard output, as the process's end would;
    // the next input begins with it open again.
    if (outfd >= 0)
        dup2(outfd, 1);
    return true;
}

void finish(bool ended) {
    kitreset();
    if (ended) {
        // What a fatal end left open, the system would have closed.
        while (!opened.empty())
            tclose(opened.back());
    }
    need(opened.empty(), "a stream that the kit opened was left open");
    need(fdcount() == basefds, "a file descriptor was left open");
}

}  // namespace fuzz

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    fuzz::setup();
    fuzz::prepare();
    return 0;
}
