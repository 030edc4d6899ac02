// End-to-end tests of files that another program or run changes, removes
// or holds while a run uses them: the annotated file removed or written
// by someone else before its close, the entry file written anew while it
// is read, a log named in a file that another run holds, and standard
// input on the file that a standard stream of the run writes. A run that
// races the test waits at a known moment (it holds its files and reads
// standard input, or writes a pipe that the test reads) while the test
// does what another program would.

#include <chrono>
#include <filesystem>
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

#include "run.h"
#include "support.h"
#include "texts.h"

#include <tlk/stream.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace texts;

// Standard input and a standard stream that the run writes on one file:
// a run that read the one would read back what it writes to the other,
// without end. The second of the two "CON"s, or the console itself when
// the messages go to its file, is refused as in use before anything is
// read, and the file keeps its bytes. Where standard input is not read,
// or what is written does not go to its file, the run is as ever.
TEST(changed, standard_input_and_a_written_standard_stream_on_one_file) {
    const std::string y = "a $x\r\n";
    const std::string inuse =
        report('!', "This file is in use, or could not be checked, and is not opened:", "CON");
    struct {
        const char *what;
        std::vector<std::string> args;
        bool out;  // standard output is appended to y
        bool err;  // standard error likewise
        int status;
        std::string said;   // on standard error, when not into y
        std::string after;  // y afterwards
        std::string ann;    // o.ann afterwards, "" for none
    } cases[] = {
        {"CON CON, standard output onto it", {"CON", "CON"}, true, false, 4, banner + inuse, y, ""},
        {"CON CON, standard error onto it",
         {"CON", "CON"},
         false,
         true,
         4,
         "",
         y + banner + inuse,
         ""},
        {"the console, standard error onto it",
         {},
         false,
         true,
         4,
         "",
         y + banner + consolenote + ask200 + inuse,
         ""},
        {"CON o.ann, standard output onto it, unwritten",
         {"CON", "o.ann"},
         true,
         false,
         0,
         banner,
         y,
         "=a ge $x\r\n"},
        {"e.ent CON, standard input unread",
         {"e.ent", "CON"},
         true,
         false,
         0,
         banner,
         y + "=b ge $z\r\n",
         ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        dir.write("y", y);
        dir.write("e.ent", "b $z\r\n");
        // Bounded, so that a run that reads back its own output stops
        // (POSIX: at a megabyte, by a write error) rather than fill the disk.
        run::options o{.args = c.args,
                       .dir = dir.path,
                       .limit = 30,
                       .infile = dir.path + "/y",
                       .fsize = 1 << 20};
        if (c.out)
            o.outfile = dir.path + "/y";
        if (c.err)
            o.errfile = dir.path + "/y";
        run::result r = run::kelmo(o);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.said);
        EXPECT_EQ(r.out, "");
        // A run that read back its own output left a megabyte: its start
        // and its size say enough.
        const std::string got = dir.read("y");
        EXPECT_EQ(got.substr(0, 400), c.after);
        EXPECT_EQ(got.size(), c.after.size());
        EXPECT_EQ(dir.read("o.ann"), c.ann);
    }
}

#if !defined(_WIN32)
// Waits until done() holds, for at most half a minute.
bool soon(const std::function<bool()> &done) {
    for (int i = 0; i < 6000; i++) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

// Whether a run holds the file at path with its lock (it has opened and
// accepted the file), as another run would find it.
bool locked(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    bool lockedit = fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
    close(fd);
    return lockedit;
}

// A log is shared by every run, so its open takes no hold; but a file that
// another run holds (an entry file it reads, an annotated file it writes)
// is no log: the second run's messages stay on standard error, and the
// first run's file gets none of them. The first run holds its file while
// it waits for standard input: for the name of its annotated file at the
// console ("~"), or for the entry lines of CON.
TEST(changed, posix_race_a_log_never_lands_in_a_file_that_another_run_holds) {
    const std::string entry = "a $x\r\n";
    const std::string missing = noopen('!', "missing.ent");
    struct {
        const char *what;
        std::vector<std::string> first;  // the first run's words
        const char *held;                // the file it holds
        std::string answer;              // what it is given once the second has run
    } cases[] = {
        {"an entry file being read", {"e.ent", "~"}, "e.ent", "o.ann\n"},
        {"an annotated file being written", {"CON", "o.ann"}, "o.ann", entry},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        dir.write("e.ent", entry);
        run::running *first = run::start({.args = c.first, .dir = dir.path, .limit = 60});
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(soon([&] { return locked(dir.path + "/" + c.held); }));
        run::result second = run::kelmo(
            {.args = {std::string(":") + c.held, "missing.ent", "x.ann"}, .dir = dir.path});
        EXPECT_EQ(second.status, 4);
        EXPECT_EQ(second.err, banner + missing);
        run::feed(first, c.answer);
        run::result got = run::finish(first);
        EXPECT_EQ(got.status, 0);
        EXPECT_EQ(dir.read("e.ent"), entry);
        EXPECT_EQ(dir.read("o.ann"), "=a ge $x\r\n");
        EXPECT_FALSE(dir.exists("x.ann"));
    }
}

// The annotated file, once the run holds it, is removed with its folder or
// written by a program that takes no locks; only then does the entry come
// and the run write and close the file. A file that no name leads to, or
// that holds more than the run wrote, is not the annotated file: status 4.
TEST(changed, posix_race_the_annotated_file_removed_or_written_by_another_program) {
    const std::string writefail =
        report('!', "The annotated file could not be written completely:", "d/o.ann");
    struct {
        const char *what;
        std::function<void(const std::string &)> meanwhile;  // given d/o.ann
        int status;
        std::string err;
    } cases[] = {
        {"left alone", [](const std::string &) {}, 0, banner},
        {"removed with its folder",
         [](const std::string &p) { fs::remove_all(fs::path(p).parent_path()); }, 4,
         banner + writefail},
        {"removed, the folder kept", [](const std::string &p) { fs::remove(p); }, 4,
         banner + writefail},
        {"written further on by another program",
         [](const std::string &p) {
             int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
             ASSERT_GE(fd, 0);
             ASSERT_EQ(pwrite(fd, "theirs", 6, 4096), 6);
             close(fd);
         },
         4, banner + writefail},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        fs::create_directory(dir.path + "/d");
        const std::string ann = dir.path + "/d/o.ann";
        run::running *r = run::start({.args = {"CON", "d/o.ann"}, .dir = dir.path, .limit = 60});
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(soon([&] { return locked(ann); }));
        c.meanwhile(ann);
        run::feed(r, "a $x\n");
        run::result got = run::finish(r);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
        if (c.status == 0) {
            EXPECT_EQ(dir.read("d/o.ann"), "=a ge $x\r\n");
        }
    }
}

// The entry file, by name or as standard input, is changed by a program
// that takes no locks while the run is in the middle of it: written
// anew to the same length or longer, or made shorter. What was read is
// then no version of the file: status 4. The annotated file is a pipe
// that the test reads, so the run is in the middle of the entry file once
// the first bytes come, and waits there until the test reads on.
TEST(changed, posix_race_the_entry_file_rewritten_while_it_is_read) {
    const std::string line = "a $x\r\n";
    std::string big;
    while (big.size() < 4 * tblock)
        big += line;
    auto rewrite = [](const std::string &p, const std::string &bytes) {
        int fd = open(p.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        close(fd);
    };
    std::string other = big;
    other[0] = 'b';
    const std::string named =
        report('!', "The entry file could not be read completely:", "big.ent");
    const std::string con = report('!', "The entry file could not be read completely:", "CON");
    struct {
        const char *what;
        bool onstdin;  // the entry file is standard input, not named
        std::function<void(const std::string &)> meanwhile;  // given big.ent
        int status;
        std::string err;
    } cases[] = {
        {"named, left alone", false, [](const std::string &) {}, 0, banner},
        {"named, written anew to the same length", false,
         [&](const std::string &p) { rewrite(p, other); }, 4, banner + named},
        {"named, written anew and longer", false,
         [&](const std::string &p) { rewrite(p, other + big); }, 4, banner + named},
        {"standard input, left alone", true, [](const std::string &) {}, 0, banner},
        {"standard input, written anew to the same length", true,
         [&](const std::string &p) { rewrite(p, other); }, 4, banner + con},
        {"standard input, made shorter", true, [](const std::string &p) { fs::resize_file(p, 7); },
         4, banner + con},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        dir.write("big.ent", big);
        const std::string entry = dir.path + "/big.ent";
        ASSERT_EQ(mkfifo((dir.path + "/out.fifo").c_str(), 0600), 0);
        int fifo = open((dir.path + "/out.fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fifo, 0);
        run::options o{.args = {c.onstdin ? "CON" : "big.ent", "out.fifo"}, .dir = dir.path};
        if (c.onstdin)
            o.infile = entry;
        run::result got{};
        std::thread runner([&] { got = run::kelmo(o); });
        std::string out;
        bool eof = false;
        auto take = [&] {
            pollfd p{fifo, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0)
                return;
            char b[65536];
            ssize_t n = read(fifo, b, sizeof b);
            if (n > 0)
                out.append(b, static_cast<size_t>(n));
            else if (n == 0 && !out.empty())
                eof = true;
        };
        EXPECT_TRUE(soon([&] {
            take();
            return !out.empty();
        }));
        c.meanwhile(entry);
        EXPECT_TRUE(soon([&] {
            take();
            return eof;
        }));
        runner.join();
        close(fifo);
        EXPECT_EQ(got.status, c.status);
        EXPECT_EQ(got.err, c.err);
    }
}
#endif

}  // namespace
