// End-to-end tests of files that another program changes, removes or
// shares while a run uses them: the annotated file removed or written by
// someone else before its close. Each run waits at a known moment (it
// holds its files and reads standard input, a pipe that the test feeds)
// while the test does what another program would.

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace texts;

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
#endif

}  // namespace
