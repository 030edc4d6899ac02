// Two runs at once: a file that one run reads or writes is never written
// by the other; an entry file made shorter while it is read.
// The built kelmo runs as a process in a fresh folder for every case
// (hostile.h).

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "hostile.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace scenes;

// ---- Two runs at once.

// Waits up to 30 s for done() to hold; false when it does not.
bool soon(const std::function<bool()> &done) {
    for (int i = 0; i < 6000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

TEST(hostile, race_a_file_that_one_run_reads_or_writes_another_run_never_writes) {
    // The first run holds its file and waits, at a question or for more
    // input, while a second run is given that file; then the first one
    // goes on. A file read is shared with readers alone, a file written
    // with no one, and a log with every run.
    std::string lines;  // annotated, more than a block: it is written while the run waits
    for (int i = 0; i < 30000; i++)
        lines += entries;
    std::string made;
    for (int i = 0; i < 30000; i++)
        made += annotated;
    const std::string inuse = "This file is in use, or could not be checked, and is not opened:";
    auto refused = [&](const std::string &name) { return banner + report('!', inuse, name); };
    struct second {
        std::vector<std::string> args;
        int status;
        std::string err;
        std::string made = {};  // the file it writes, "" for none
    };
    struct {
        std::string what;
        std::vector<std::string> args;  // of the first run
        std::string input;              // what it is given at once
        std::string held;               // the file it holds while it waits
        bool writes;                    // it writes that file (else it reads it)
        std::vector<second> seconds;
        std::string then;  // given to the first run after them
        std::string out;   // the file it writes, and its bytes in the end
        std::string outbytes;
    } cases[] = {
        {"the entry file",
         {"e.ent", "~"},
         "",
         "e.ent",
         false,
         {{{"x.ent", "e.ent"}, 4, refused("e.ent")},
          {{"x.ent", "E.ENT"}, 4, refused("E.ENT")},
          {{"e.ent", "two.ann"}, 0, banner, "two.ann"}},
         "one.ann\n",
         "one.ann",
         annotated},
        {"the response file",
         {"@", "job.rsp"},
         "",
         "job.rsp",
         false,
         {{{"x.ent", "job.rsp"}, 4, refused("job.rsp")}, {{"@", "job.rsp"}, 0, banner + ask300}},
         "one.ann\n",
         "one.ann",
         annotated},
        {"the annotated file",
         {"CON", "out.ann"},
         lines,
         "out.ann",
         true,
         {{{"out.ann", "two.ann"}, 4, refused("out.ann")},
          {{"x.ent", "out.ann"}, 4, refused("out.ann")},
          {{"x.ent", "OUT.ANN"}, 4, refused("OUT.ANN")}},
         "",
         "out.ann",
         made},
        {"a log",
         {":k.log", "e.ent", "~"},
         "",
         "k.log",
         true,
         {{{":k.log", "x.ent", "two.ann"}, 0, "", "two.ann"}},
         "one.ann\n",
         "k.log",
         banner + ask300 + banner},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        dir.write("e.ent", entries);
        dir.write("x.ent", entries);
        dir.write("job.rsp", "e.ent\r\n~\r\n");
        run::options o{.input = c.input, .dir = dir.path, .limit = 60};
        o.args = c.args;
        run::running *first = run::start(o);
        ASSERT_NE(first, nullptr);
        // Waiting at the question for the annotated file, or with a block
        // of it written and more input to come.
        bool waits = soon([&] {
            if (c.held == "out.ann") {
                std::error_code ec;
#if defined(_WIN32)
                // Shared with no one: it cannot be read while it is held.
                return fs::exists(dir.path + "/out.ann", ec) &&
                       !std::ifstream(dir.path + "/out.ann", std::ios::binary).is_open();
#else
                return fs::file_size(dir.path + "/out.ann", ec) >= tblock && !ec;
#endif
            }
            return (c.held == "k.log" ? dir.read("k.log") : run::errsofar(first)).find(ask300) !=
                   std::string::npos;
        });
        EXPECT_TRUE(waits);
        const std::string before = dir.read(c.held);
        for (const second &t : c.seconds) {
            SCOPED_TRACE(t.args[0] + " " + t.args[1] + (t.args.size() > 2 ? " " + t.args[2] : ""));
            run::options o2{.args = t.args, .dir = dir.path, .limit = 20};
            run::result r = run::kelmo(o2);
            EXPECT_EQ(r.status, t.status);
            EXPECT_EQ(r.err, t.err);
            if (!t.made.empty()) {
                EXPECT_EQ(dir.read(t.made), annotated);
            }
            if (c.held != "k.log") {
                EXPECT_EQ(dir.read(c.held), before) << c.held << " was changed";
            }
        }
        run::feed(first, c.then);
        run::result r = run::finish(first);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(alike(dir.read(c.out), c.outbytes));
        EXPECT_EQ(dir.read("e.ent"), entries);
        EXPECT_EQ(dir.read("job.rsp"), "e.ent\r\n~\r\n");
    }
}

#if !defined(_WIN32)
TEST(hostile, posix_race_an_entry_file_made_shorter_while_it_is_read_ends_the_run_with_status_4) {
    // Another program (no run of kelmo, which the lock would keep off)
    // writes the entry file anew while it is read: the run must not end as
    // if it had read all of it. The annotated file is a pipe that the test
    // reads only once the entry file is short, so the run is in the middle
    // of it then.
    support::tempdir dir;
    std::string big;
    while (big.size() < 4 * tblock)
        big += entries;
    dir.write("big.ent", big);
    ASSERT_EQ(mkfifo((dir.path + "/out.fifo").c_str(), 0600), 0);
    int fifo = open((dir.path + "/out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    run::running *r = run::start({.args = {"big.ent", "out.fifo"}, .dir = dir.path, .limit = 60});
    ASSERT_NE(r, nullptr);
    // The bytes from the pipe: once some came, the run has opened both.
    std::string got;
    bool eof = false;
    auto take = [&] {
        pollfd p{fifo, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            return;
        char b[65536];
        ssize_t n = read(fifo, b, sizeof b);
        if (n > 0)
            got.append(b, static_cast<size_t>(n));
        else if (n == 0 && !got.empty())
            eof = true;
    };
    EXPECT_TRUE(soon([&] {
        take();
        return !got.empty();
    }));
    fs::resize_file(dir.path + "/big.ent", entries.size());
    EXPECT_TRUE(soon([&] {
        take();
        return eof;
    }));
    close(fifo);
    run::result res = run::finish(r);
    EXPECT_EQ(res.status, 4);
    EXPECT_EQ(res.err,
              banner + report('!', "The entry file could not be read completely:", "big.ent"));
    EXPECT_LT(got.size(), big.size());
}
#endif

}  // namespace
