// run-posix.cc: the process runner and the host helpers of the tests on a
// POSIX system.

#include "run.h"

#include "dos.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tlk;

namespace run {

namespace {

// Standard input comes from a memory file, so that writing it can never
// wait on a program that is busy writing its own output.
int inputfile(const std::string &bytes) {
    int fd = memfd_create("kelmo-stdin", 0);
    if (fd < 0)
        return -1;
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            close(fd);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    lseek(fd, 0, SEEK_SET);
    return fd;
}

}  // namespace

int scratch(const std::string &bytes) {
    int fd = inputfile(bytes);
    if (fd < 0)
        std::abort();
    return fd;
}

int readonly(const std::string &path) {
    return open(path.c_str(), O_RDONLY | O_CLOEXEC);
}

std::string scratchbytes(int fd) {
    std::string got;
    char b[65536];
    for (off_t at = 0;;) {
        ssize_t n = pread(fd, b, sizeof b, at);
        if (n <= 0)
            return got;
        got.append(b, static_cast<size_t>(n));
        at += n;
    }
}

std::string newfolder() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kelmo-test-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr)
        std::abort();
    return tmpl;
}

void setvar(const char *name, const char *value) {
    if (value != nullptr)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

std::optional<std::string> getvar(const char *name) {
    if (const char *v = getenv(name))
        return v;
    return std::nullopt;
}

void testbegins(const std::string &) {}

result exits(const std::function<void()> &fn) {
    result r{-1, {}, {}};
    // What waits in the buffers would otherwise be written twice.
    tflush(tstdout());
    tflush(tstderr());
    int err = scratch("");
    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(err, 2) < 0)
            _exit(127);
        fn();
        _exit(returned);
    }
    int st = 0;
    while (pid > 0 && waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (pid > 0 && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (pid > 0 && WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    r.err = scratchbytes(err);
    close(err);
    return r;
}

namespace {

int savederr = -1;
int caught = -1;

}  // namespace

void catcherr() {
    tflush(tstderr());
    caught = scratch("");
    savederr = dup(2);
    dup2(caught, 2);
}

std::string caughterr() {
    tflush(tstderr());
    dup2(savederr, 2);
    close(savederr);
    std::string got = scratchbytes(caught);
    close(caught);
    return got;
}

result kelmo(const options &o) {
    return program(KELMO_BIN, o);
}

namespace {

// In the coverage build each program writes its counts as it ends, under
// the run's own limits: a run under a small file size limit then adds the
// profile runtime's complaint to what the program wrote on standard
// error. Those lines are the build's, not the program's.
void dropcounts([[maybe_unused]] std::string &err) {
#if defined(KELMO_COUNTS)
    const std::string_view mark = "LLVM Profile Error:";
    size_t at = 0;
    while ((at = err.find(mark, at)) != std::string::npos) {
        if (at != 0 && err[at - 1] != '\n') {
            at += mark.size();
            continue;
        }
        size_t end = err.find('\n', at);
        err.erase(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    }
#endif
}

}  // namespace

result program(const std::string &path, const options &o) {
    result r{-1, {}, {}};
    int in = o.infile.empty() ? inputfile(o.input) : open(o.infile.c_str(), O_RDONLY | O_CLOEXEC);
    int outp[2];
    int errp[2];
    if (in < 0 || pipe2(outp, O_CLOEXEC) != 0 || pipe2(errp, O_CLOEXEC) != 0) {
        r.err = "run: no pipes";
        return r;
    }
    // A pipe whose reading end is gone before the run begins.
    int gone[2] = {-1, -1};
    if ((o.outgone || o.errgone) && pipe2(gone, O_CLOEXEC) == 0)
        close(gone[0]);
    int outfd = o.outgone ? gone[1] : outp[1];
    int errfd = o.errgone ? gone[1] : errp[1];
    // A standard stream appended to a file, as the shell's ">>" makes it.
    auto appended = [](const std::string &name) {
        return open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    };
    int outapp = o.outfile.empty() ? -1 : appended(o.outfile);
    int errapp = o.errfile.empty() ? -1 : appended(o.errfile);
    if (outapp >= 0)
        outfd = outapp;
    if (errapp >= 0)
        errfd = errapp;
    std::vector<std::string> words{path};
    words.insert(words.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = cstrings(words);
    std::vector<std::string> envcopy = o.env;
    std::vector<char *> envp = cstrings(envcopy);

    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(in, 0) < 0 || dup2(outfd, 1) < 0 || dup2(errfd, 2) < 0 ||
            chdir(o.dir.c_str()) != 0)
            _exit(127);
        for (int n : o.closed)
            close(n);
        if (o.fsize > 0) {
            rlimit lim{static_cast<rlim_t>(o.fsize), static_cast<rlim_t>(o.fsize)};
            if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
                _exit(127);
        }
        // As a shell starts a program: whatever this test process does
        // with the signals, the run gets the defaults.
        signal(SIGPIPE, SIG_DFL);
        signal(SIGXFSZ, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(in);
    close(outp[1]);
    close(errp[1]);
    if (gone[1] >= 0)
        close(gone[1]);
    for (int fd : {outapp, errapp})
        if (fd >= 0)
            close(fd);
    if (pid < 0) {
        close(outp[0]);
        close(errp[0]);
        r.err = "run: no process";
        return r;
    }
    // Both pipes are read as they fill, so a program that writes much to
    // the one is never stuck while we wait on the other. A run that does
    // not end in time is killed: a hang fails its test, not the test
    // program.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.limit);
    bool killed = false;
    pollfd fds[2] = {{outp[0], POLLIN, 0}, {errp[0], POLLIN, 0}};
    std::string *dst[2] = {&r.out, &r.err};
    int open = 2;
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 && !killed) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (poll(fds, 2, killed ? -1 : static_cast<int>(left.count())) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        for (int i = 0; i < 2; i++) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[65536];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                dst[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
                open--;
            }
        }
    }
    for (pollfd &f : fds)
        if (f.fd >= 0)
            close(f.fd);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    if (killed)
        r.status = -1;
    else if (WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    else if (WIFSIGNALED(st))
        r.status = 128 + WTERMSIG(st);
    dropcounts(r.err);
    return r;
}

struct running {
    pid_t pid = -1;
    int in = -1;   // the writing end of its standard input
    int out = -1;  // its standard output and error, memory files
    int err = -1;
    std::chrono::steady_clock::time_point deadline;
};

running *start(const options &o) {
    int inp[2];
    if (pipe2(inp, O_CLOEXEC) != 0)
        return nullptr;
    auto *r = new running;
    r->in = inp[1];
    r->out = scratch("");
    r->err = scratch("");
    r->deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.limit);
    std::vector<std::string> words{KELMO_BIN};
    words.insert(words.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = cstrings(words);
    std::vector<std::string> envcopy = o.env;
    std::vector<char *> envp = cstrings(envcopy);
    r->pid = fork();
    if (r->pid == 0) {
        if (dup2(inp[0], 0) < 0 || dup2(r->out, 1) < 0 || dup2(r->err, 2) < 0 ||
            chdir(o.dir.c_str()) != 0)
            _exit(127);
        signal(SIGPIPE, SIG_DFL);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(inp[0]);
    if (r->pid < 0) {
        result gone = finish(r);
        static_cast<void>(gone);
        return nullptr;
    }
    feed(r, o.input);
    return r;
}

void feed(running *r, const std::string &bytes) {
    for (size_t done = 0; done < bytes.size();) {
        ssize_t n = write(r->in, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string errsofar(running *r) {
    return scratchbytes(r->err);
}

result finish(running *r) {
    result res{-1, {}, {}};
    close(r->in);
    int st = 0;
    bool ended = r->pid < 0;
    while (!ended) {
        pid_t w = waitpid(r->pid, &st, WNOHANG);
        if (w == r->pid) {
            ended = true;
            if (WIFEXITED(st))
                res.status = WEXITSTATUS(st);
            else if (WIFSIGNALED(st))
                res.status = 128 + WTERMSIG(st);
        } else if (w < 0 && errno != EINTR) {
            break;
        } else if (std::chrono::steady_clock::now() > r->deadline) {
            // A hang fails its test, not the test program.
            kill(r->pid, SIGKILL);
            while (waitpid(r->pid, &st, 0) < 0 && errno == EINTR) {
            }
            break;
        } else {
            usleep(2000);
        }
    }
    res.out = scratchbytes(r->out);
    res.err = scratchbytes(r->err);
    dropcounts(res.err);
    close(r->out);
    close(r->err);
    delete r;
    return res;
}

std::vector<char *> cstrings(std::vector<std::string> &words) {
    std::vector<char *> c;
    for (std::string &w : words)
        c.push_back(w.data());
    c.push_back(nullptr);
    return c;
}

}  // namespace run
