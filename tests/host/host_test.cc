// Tests of the host calls under the platform layer that only one kind of
// host has.

#include "host.h"

#include <array>
#include <atomic>
#include <filesystem>
#include <string>
#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#include <sched.h>
#endif

#include "support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// Workers started at once each do their own share, and every share is
// done and seen when the last join() has returned.
TEST(host, race_workers_each_do_their_share_before_they_are_joined) {
    struct share {
        size_t from = 0;
        uint64_t sum = 0;
    };
    std::array<share, 4> shares;
    std::array<host::thread, 4> workers;
    for (size_t i = 0; i < shares.size(); i++) {
        shares[i].from = i * 1000;
        ASSERT_TRUE(host::launch(
            [](void *p) {
                auto *s = static_cast<share *>(p);
                for (size_t k = s->from; k < s->from + 1000; k++)
                    s->sum += k;
            },
            &shares[i], &workers[i]));
    }
    for (host::thread &t : workers)
        host::join(&t);
    for (size_t i = 0; i < shares.size(); i++)
        EXPECT_EQ(shares[i].sum, 1000 * shares[i].from + 499500) << i;
}

#if !defined(_WIN32)

// Where findprog() finds argv0 along pathvar, or "(none)".
std::string found(const char *argv0, const char *pathvar) {
    std::array<char, 4096> out;
    if (!host::findprog(argv0, pathvar, out.data(), out.size()))
        return "(none)";
    return out.data();
}

TEST(host, posix_own_path_from_argv0_along_path) {
    support::tempdir t;
    const fs::path root = fs::canonical(t.path);
    t.write("plain/kelmo", "not a program");  // not executable: skipped
    t.write("bin/kelmo", "#!/bin/sh\n");
    fs::permissions(root / "bin/kelmo", fs::perms::owner_exec, fs::perm_options::add);
    fs::create_directory(root / "link");
    fs::create_symlink(root / "bin/kelmo", root / "link/kelmo");
    const std::string bin = (root / "bin/kelmo").string();
    const std::string path =
        "/nonexistent:" + (root / "plain").string() + ":" + (root / "bin").string();
    struct {
        const char *argv0;
        std::string pathvar;
        std::string want;
    } cases[] = {
        {"kelmo", path, bin},
        {"kelmo", (root / "link").string(), bin},  // a link leads to the program
        {"kelmo", "/nonexistent::", "(none)"},
        {"kelmo", "/nonexistent:", "(none)"},
        {"kelmo", (root / "plain").string(), "(none)"},
        {"bin/kelmo", "/nonexistent", bin},  // with a slash: as given
        {"./bin/kelmo", "", bin},
        {"plain/kelmo", path, "(none)"},
        {"", path, "(none)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.argv0) + " along " + c.pathvar);
        EXPECT_EQ(found(c.argv0, c.pathvar.c_str()), c.want);
    }
    // An empty folder of PATH is the current one.
    fs::current_path(root / "bin");
    EXPECT_EQ(found("kelmo", "/nonexistent::/elsewhere"), bin);
    EXPECT_EQ(found("kelmo", ""), bin);
    // A path that does not fit the buffer is no path, and without PATH
    // only a name with a slash is found.
    std::array<char, 8> small;
    EXPECT_FALSE(host::findprog("kelmo", path.c_str(), small.data(), small.size()));
    EXPECT_FALSE(host::findprog(bin.c_str(), nullptr, small.data(), small.size()));
    std::array<char, 4096> out;
    EXPECT_FALSE(host::findprog("kelmo", nullptr, out.data(), out.size()));
    EXPECT_TRUE(host::findprog(bin.c_str(), nullptr, out.data(), out.size()));
}

// A file whose number could not be learnt (identify() of an open file
// that fstat() fails on) may be any file: it is taken for every file and
// for another such one, so that what cannot be told apart is kept apart,
// but not for a pipe or a device, which no file is.
TEST(host, posix_a_file_that_cannot_be_told_is_taken_for_every_file) {
    host::ident file;
    file.known = true;
    file.vol = 1;
    file.idx = 7;
    host::ident other = file;
    other.idx = 8;
    host::ident unsure;
    unsure.unsure = true;
    host::ident none;  // a pipe or a terminal
    struct {
        const host::ident &a;
        const host::ident &b;
        bool want;
    } cases[] = {
        {file, file, true},     {file, other, false},  {unsure, file, true},  {file, unsure, true},
        {unsure, unsure, true}, {none, unsure, false}, {unsure, none, false}, {none, none, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(host::same(c.a, host::nofile, c.b, host::nofile), c.want) << &c - cases;
}

// A thread that spawn() starts takes no signal: each is left to the
// thread that the program began with, whose own mask stays as it was.
TEST(host, posix_race_a_thread_started_blocks_every_signal) {
    static std::atomic<uint32_t> done{0};
    static sigset_t seen;
    ASSERT_TRUE(host::spawn(
        [](void *) {
            pthread_sigmask(SIG_BLOCK, nullptr, &seen);
            done.store(1);
            host::wake(done);
        },
        nullptr, nullptr));
    host::await(done, 0);
    sigset_t own;
    pthread_sigmask(SIG_BLOCK, nullptr, &own);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1, SIGCHLD}) {
        EXPECT_EQ(sigismember(&seen, sig), 1) << sig;
        EXPECT_EQ(sigismember(&own, sig), 0) << sig;
    }
}

// The processors are those of the affinity mask, not of the machine:
// a process narrowed to one (taskset -c 0) is told one.
TEST(host, posix_processors_are_those_of_the_affinity_mask) {
#if defined(__linux__)
    cpu_set_t before;
    ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(host::processors(), CPU_COUNT(&before));
    size_t first = 0;
    while (!CPU_ISSET(first, &before))
        first++;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    int narrowed = host::processors();
    ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
    EXPECT_EQ(narrowed, 1);
#else
    EXPECT_GE(host::processors(), 1);
#endif
}

// A worker that launch() made blocks every signal too, and what it did is
// seen once join() has returned, with no other order between the two.
TEST(host, posix_race_a_worker_blocks_every_signal_and_is_joined) {
    struct seen {
        sigset_t mask;
        int value = 0;
    } s;
    host::thread t;
    ASSERT_TRUE(host::launch(
        [](void *p) {
            auto *w = static_cast<seen *>(p);
            pthread_sigmask(SIG_BLOCK, nullptr, &w->mask);
            w->value = 7;
        },
        &s, &t));
    host::join(&t);
    EXPECT_EQ(s.value, 7);
    for (int sig : {SIGINT, SIGTERM, SIGPIPE, SIGCHLD})
        EXPECT_EQ(sigismember(&s.mask, sig), 1) << sig;
}

#else

// Under Wine every file gives its 128-bit number and volume, so the ways
// in which a number is missing are shown on identities made here.
TEST(host, win32_files_that_cannot_be_told_apart_count_as_one) {
    host::ident file;
    file.known = true;
    file.vol = 1;
    file.idx = 7;
    file.idlo = 7;
    host::ident unsure;
    unsure.known = unsure.unsure = true;
    host::ident novol = file;  // the index alone, and no handle to ask
    novol.hasvol = false;
    host::ident other = novol;
    other.idx = 8;
    host::ident upper = file;  // a 128-bit number that differs above
    upper.idhi = 1;
    host::ident volume = file;
    volume.vol = 2;
    host::ident none;  // a pipe or a console
    struct {
        const host::ident &a;
        const host::ident &b;
        bool want;
    } cases[] = {
        {file, file, true},   {unsure, file, true},  {file, unsure, true}, {file, novol, true},
        {novol, novol, true}, {file, other, false},  {file, upper, false}, {file, volume, false},
        {none, file, false},  {none, unsure, false},
    };
    for (auto &c : cases)
        EXPECT_EQ(host::same(c.a, host::nofile, c.b, host::nofile), c.want) << &c - cases;
}

#endif

}  // namespace
