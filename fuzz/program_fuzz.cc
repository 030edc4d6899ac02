// program_fuzz.cc: the whole program, as a user runs it: its words, its
// environment, what is typed at the console and the files of its folder.
//
// Input, in parts divided by NUL bytes:
//   1. the command line: one word a line (at most eight), where a line
//      "$TOLSPEC=..." or "$TOLTEMP=..." sets that variable instead (both
//      are unset otherwise);
//   2. standard input, which is what is typed at the console and what the
//      name "CON" reads;
//   3. and on, at most eight: a file of the program's folder, its DOS name
//      on its first line (a backslash parts folders) and its bytes behind.
// A part that the input does not reach is empty or missing.
//
// Each input runs in a child process, in a fresh folder that also stands
// for the DOS root "\": its tolvane\ holds the shipped message and help
// files, so the default search directory finds them, and the input's
// files are written over them where their names meet. Standard output and
// standard error are memory files. A child starts with the kit as it has
// never run and ends through the kit's own exit, so every start-up, every
// "CON" and every end is the program's own; its coverage is copied back
// into this process, so the fuzzer is guided by it.
//
// The child must stay inside its folder. So the harness tames every text
// that can become a name before the child sees it: each "/" becomes "_",
// and so does each "." at the start or end of a word, a line or a
// TOLSPEC entry, or next to "\" or ":". No ".." component can then arise,
// neither in a name nor where a search directory is put in front of one
// or a drive prefix is dropped. An answer of exactly ".." or "~..." (a
// word, or a line other than of the configuration file) is left as it is,
// since both mean something to the program and neither is a path that
// leads out.
//
// Checked: the child ends through exit with status 0, 1, 2 or 4, never by
// a signal (a sanitizer's report ends it so); every line it writes on
// standard output and standard error ends in CR LF; status 4 comes with a
// fatal report ("! ") on standard error, where messages were not sent to
// a log; and nothing appears beside its folder.

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <iterator>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "harness.h"
#include "run.h"

int kelmomain(int argc, char **argv);

// The coverage counters of this program in the fuzz build, which the
// linker names by their section; missing (null) in the ordinary build.
extern "C" {
[[gnu::weak]] extern uint8_t __start___sancov_cntrs[];
[[gnu::weak]] extern uint8_t __stop___sancov_cntrs[];
// Writes the profile of a coverage build (-fprofile-instr-generate), which
// _exit() would not; missing elsewhere.
[[gnu::weak]] int __llvm_profile_write_file();
}

namespace {

constexpr size_t maxwords = 8;
constexpr size_t maxfiles = 8;
constexpr const char *shippedfiles[] = {"TLK.ERM", "kelmo.ERM", "TLK.EHL", "kelmo.EHL"};

std::vector<std::string> shippedbytes;
std::string box;            // holds only the run folder
std::string folder;         // the run folder, with a trailing "/"
uint8_t *shared = nullptr;  // the child's counters, copied back
size_t counters = 0;

bool boundary(char c) {
    return c == '\\' || c == ':' || c == '\r' || c == '\n' || c == 0x1A;
}

// Tames one text (a word, a line, an entry) as the header says.
std::string tame(std::string s, bool answer) {
    std::string bare = s.substr(0, s.find_first_of("\r\x1A"));
    if (answer && (bare == ".." || bare == "~..."))
        return s;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '/')
            s[i] = '_';
        else if (s[i] == '.' &&
                 (i == 0 || i + 1 == s.size() || boundary(s[i - 1]) || boundary(s[i + 1])))
            s[i] = '_';
    }
    return s;
}

// Tames each piece of s between two bytes sep.
std::string tameeach(const std::string &s, char sep, bool answer) {
    std::string out;
    for (size_t p = 0;;) {
        size_t q = s.find(sep, p);
        out += tame(s.substr(p, q - p), answer);
        if (q == std::string::npos)
            return out;
        out += sep;
        p = q + 1;
    }
}

bool isconfig(const std::string &name) {
    size_t slash = name.find_last_of('\\');
    std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    return nocasecmp(base.c_str(), "TLPRLS.TLR") == 0;
}

// The names in a folder, "." and ".." left out.
std::vector<std::string> listing(const std::string &dir) {
    std::vector<std::string> names;
    if (DIR *d = opendir(dir.c_str())) {
        while (struct dirent *e = readdir(d))
            if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0)
                names.emplace_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Every LF of bytes comes right after a CR.
bool dosline(const std::string &bytes) {
    for (size_t i = bytes.find('\n'); i != std::string::npos; i = bytes.find('\n', i + 1))
        if (i == 0 || bytes[i - 1] != '\r')
            return false;
    return true;
}

bool fatalreport(const std::string &err) {
    return err.compare(0, 2, "! ") == 0 || err.find("\n! ") != std::string::npos;
}

// What the child does: it becomes the program, started with words in
// the run folder, and never returns.
[[noreturn]] void child(std::vector<std::string> &words, const std::vector<std::string> &env,
                        const int fds[3]) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    for (int i = 0; i < 3; i++)
        if (dup2(fds[i], i) < 0)
            _exit(120);
    if (chdir(folder.c_str()) != 0)
        _exit(121);
    unsetenv("TOLSPEC");
    unsetenv("TOLTEMP");
    for (const std::string &e : env) {
        size_t eq = e.find('=');
        setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
    }
    dosroot(folder.c_str());
    std::vector<char *> argv;
    for (std::string &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    int argc = static_cast<int>(words.size());
    int status = 0;
    int returned = 0;
    bool ended = fuzz::guarded([&] { returned = kelmomain(argc, argv.data()); }, &status);
    if (shared != nullptr)
        memcpy(shared, __start___sancov_cntrs, counters);
    if (__llvm_profile_write_file != nullptr)
        __llvm_profile_write_file();
    // Not exit(): the handlers of this process belong to the fuzzer.
    _exit(ended ? status : returned);
}

}  // namespace

void fuzz::prepare() {
    for (const char *name : shippedfiles) {
        shippedbytes.push_back(support::shipped(name));
        fuzz::need(!shippedbytes.back().empty(), "fuzz: a shipped data file is missing");
    }
    box = fuzz::scratch() + "box/";
    folder = box + "run/";
    mkdir(box.c_str(), 0755);
    const uint8_t *start = __start___sancov_cntrs;
    const uint8_t *stop = __stop___sancov_cntrs;
    if (start != nullptr && stop > start) {
        counters = static_cast<size_t>(stop - start);
        void *m =
            mmap(nullptr, counters, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        fuzz::need(m != MAP_FAILED, "fuzz: no shared memory for the coverage counters");
        shared = static_cast<uint8_t *>(m);
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<std::string> parts = fuzz::split(data, size, 2 + maxfiles);

    std::vector<std::string> words{"kelmo"};
    std::vector<std::string> env;
    for (size_t p = 0; p < parts[0].size();) {
        size_t q = parts[0].find('\n', p);
        if (q == std::string::npos)
            q = parts[0].size();
        std::string w = parts[0].substr(p, q - p);
        p = q + 1;
        if (w.compare(0, 9, "$TOLSPEC=") == 0)
            env.push_back("TOLSPEC=" + tameeach(w.substr(9), ';', false));
        else if (w.compare(0, 9, "$TOLTEMP=") == 0)
            env.push_back("TOLTEMP=" + tame(w.substr(9), false));
        else if (words.size() <= maxwords)
            words.push_back(tame(w, true));
    }
    bool redirected =
        words.size() > 1 && (words[1][0] == ':' || words[1][0] == '@') && words[1].size() > 1;
    std::string typed = parts.size() > 1 ? tameeach(parts[1], '\n', true) : "";

    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    for (size_t i = 0; i < std::size(shippedfiles); i++)
        fuzz::need(support::writefile(folder + "tolvane/" + shippedfiles[i], shippedbytes[i]),
                   "fuzz: cannot write a shipped file");
    for (size_t i = 2; i < parts.size(); i++) {
        size_t nl = parts[i].find('\n');
        std::string name = tame(parts[i].substr(0, nl), false);
        std::string bytes = nl == std::string::npos ? "" : parts[i].substr(nl + 1);
        bytes = tameeach(bytes, '\n', !isconfig(name));
        size_t from = name.find_first_not_of('\\');
        if (from == std::string::npos || name.back() == '\\' || name.find("\\\\") != name.npos)
            continue;
        std::string path = name.substr(from);
        for (char &c : path)
            if (c == '\\')
                c = '/';
        // A name that a folder of the input holds already cannot be a file.
        support::writefile(folder + path, bytes);
    }

    int fds[3] = {run::scratch(typed), run::scratch(""), run::scratch("")};
    pid_t pid = fork();
    fuzz::need(pid >= 0, "fuzz: cannot fork");
    if (pid == 0)
        child(words, env, fds);
    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0)
        fuzz::need(errno == EINTR, "fuzz: cannot wait for the child");
    std::string out = run::scratchbytes(fds[1]);
    std::string err = run::scratchbytes(fds[2]);
    for (int fd : fds)
        close(fd);

    // KELMO_FUZZ_SHOW=1 shows what each run wrote, to see what a seed does.
    if (getenv("KELMO_FUZZ_SHOW") != nullptr) {
        std::string shown =
            "--- status " + std::to_string(wstatus) + "\n--- stdout\n" + out + "--- stderr\n" + err;
        fuzz::say(shown.c_str());
    }
    if (!WIFEXITED(wstatus)) {
        fuzz::say("the program's standard error:\n");
        fuzz::say(err.c_str());
        fuzz::need(false, "the program ended by a signal");
    }
    if (shared != nullptr)
        memcpy(__start___sancov_cntrs, shared, counters);
    int status = WEXITSTATUS(wstatus);
    fuzz::need(status == 0 || status == 1 || status == 2 || status == 4,
               "the program ended with a status it never gives");
    fuzz::need(dosline(out), "a line on standard output does not end in CR LF");
    fuzz::need(dosline(err), "a line on standard error does not end in CR LF");
    fuzz::need(redirected || status != 4 || fatalreport(err),
               "the program ended with status 4 without a fatal report");
    std::vector<std::string> top = listing(fuzz::scratch());
    std::vector<std::string> beside = listing(box);
    fuzz::need(top.size() == 1 && top[0] == "box" && beside.size() == 1 && beside[0] == "run",
               "the program wrote outside its folder");
    return 0;
}
