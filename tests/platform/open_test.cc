// Tests of opening streams by DOS name: modes, folders, and the sharing
// rule within the run and against other runs.

#include "dos.h"

#include <atomic>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>
#if defined(_WIN32)
#include <fcntl.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "dostest.h"
#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

// A mode that is no C mode, or a descriptor that is none, gives no
// stream and makes no file; and when every stream of the layer's table
// that a program may take is in use (all but the standard ones and the
// four kept for the kit's own files) the next open fails, as too many,
// until one is closed.
TEST_F(dosdir, bad_modes_no_descriptor_and_a_full_table_give_no_stream) {
    int fd = run::scratch("x");
    for (const char *mode : {"", "q", "rw", "ax", "r+z", "wbt!"}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(tfdopen(fd, mode), nullptr);
        EXPECT_EQ(topen("new.txt", mode), nullptr);
        EXPECT_EQ(topenfail(), tnotopen);
    }
    EXPECT_EQ(topen("new.txt", nullptr), nullptr);
    EXPECT_FALSE(dir.exists("new.txt"));
    EXPECT_EQ(tfdopen(-1, "r"), nullptr);

    dir.write("in.txt", "x");
    std::vector<stream> held;
    held.push_back(own(tfdopen(fd, "r")));
    ASSERT_NE(held.back(), nullptr);
    tstream *s = nullptr;
    while (held.size() < tstreammax) {
        const std::string name = "f" + std::to_string(held.size());
        if ((s = topen(name.c_str(), "w")) == nullptr)
            break;
        held.push_back(own(s));
    }
    ASSERT_EQ(s, nullptr);
    EXPECT_EQ(topenfail(), ttoomany);
    // Where the host gives fewer files than there are streams, its limit
    // comes first, for the same reason.
    bool hostfirst = false;
#if !defined(_WIN32)
    rlimit lim{};
    hostfirst = getrlimit(RLIMIT_NOFILE, &lim) != 0 || lim.rlim_cur < tstreammax + 64;
#endif
    if (!hostfirst) {
        EXPECT_EQ(held.size(), tstreammax - 3 - 4);
    }
    EXPECT_EQ(topen("in.txt", "r"), nullptr);
    EXPECT_EQ(topenfail(), ttoomany);
    EXPECT_EQ(topen("out.txt", "w"), nullptr);
    EXPECT_EQ(topenfail(), ttoomany);
    EXPECT_FALSE(dir.exists("out.txt"));
    held.pop_back();
    stream again = own(topen("in.txt", "r"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(tgetc(again.get()), 'x');
}

TEST_F(dosdir, a_directory_never_opens) {
    std::filesystem::create_directory("sub");
    EXPECT_EQ(topen("sub", "r"), nullptr);
    EXPECT_EQ(topen("sub", "w"), nullptr);
    EXPECT_EQ(topen("SUB", "r"), nullptr);
    EXPECT_EQ(topen(".", "r"), nullptr);
    EXPECT_EQ(topen(dir.path.c_str(), "r"), nullptr);
    EXPECT_EQ(topen(dir.path.c_str(), "a"), nullptr);
}

TEST_F(dosdir, a_file_being_read_is_not_opened_for_writing) {
    writefile("data.txt", "keep\r\n");
    stream r = own(topen("data.txt", "r"));
    ASSERT_NE(r, nullptr);
    for (const std::string &name : {std::string("data.txt"), std::string("DATA.TXT"),
                                    std::string("./data.txt"), dir.path + "/data.txt"}) {
        for (const char *mode : {"w", "a"}) {
            SCOPED_TRACE(name + " " + mode);
            EXPECT_EQ(topen(name.c_str(), mode), nullptr);
            EXPECT_EQ(topenfail(), tbeingread);
        }
    }
    EXPECT_EQ(readfile("data.txt"), "keep\r\n");
    EXPECT_EQ(topen("missing/data.txt", "w"), nullptr);
    EXPECT_EQ(topenfail(), tnotopen);

    // Reading it a second time is allowed, and so is writing another file.
    stream r2 = own(topen("data.txt", "r"));
    EXPECT_NE(r2, nullptr);
    stream other = own(topen("other.txt", "w"));
    EXPECT_NE(other, nullptr);
    EXPECT_EQ(drain(r.get()), "keep\n");

    // Once no stream reads it, it can be written.
    r.reset();
    r2.reset();
    stream w = own(topen("data.txt", "w"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "new\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("data.txt"), "new\r\n");
}

TEST_F(dosdir, a_file_being_written_is_not_opened_again) {
    for (const char *mode : {"a", "w"}) {
        SCOPED_TRACE(mode);
        writefile("log.txt", "old\r\n");
        stream w = own(topen("log.txt", mode));
        ASSERT_NE(w, nullptr);
        tputs(w.get(), "new\n");
        ASSERT_EQ(tflush(w.get()), 0);
        const std::string kept = readfile("log.txt");
        // Not for reading, and not for writing by any of its names: a
        // second writer would put its bytes over the first one's.
        for (const char *name : {"log.txt", "LOG.TXT", "./log.txt"})
            for (const char *again : {"r", "w", "a", "wb", "w+"}) {
                SCOPED_TRACE(std::string(name) + " " + again);
                EXPECT_EQ(topen(name, again), nullptr);
                EXPECT_EQ(topenfail(), tbeingwritten);
            }
        EXPECT_EQ(readfile("log.txt"), kept);
        // Once no stream writes it, it can be opened.
        w.reset();
        stream r = own(topen("log.txt", "r"));
        EXPECT_NE(r, nullptr);
        r.reset();
        stream w2 = own(topen("log.txt", "a"));
        EXPECT_NE(w2, nullptr);
    }
}

TEST_F(dosdir, x_after_w_only_makes_a_new_file) {
    writefile("old.txt", "keep\r\n");
    writefile("Mixed.TXT", "keep\r\n");
    std::filesystem::create_directory("sub");
    // Anything at the name, in any letter case, and the open fails.
    for (const char *name : {"old.txt", "mixed.txt", "sub"})
        for (const char *mode : {"wx", "wbx", "w+x"}) {
            SCOPED_TRACE(std::string(name) + " " + mode);
            EXPECT_EQ(topen(name, mode), nullptr);
            EXPECT_EQ(topenfail(), tnotopen);
        }
    EXPECT_EQ(readfile("old.txt"), "keep\r\n");
    EXPECT_EQ(readfile("Mixed.TXT"), "keep\r\n");
    stream w = own(topen("new.txt", "wx"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "x\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("new.txt"), "x\r\n");
    // "x" belongs to "w" alone.
    EXPECT_EQ(topen("old.txt", "ax"), nullptr);
    EXPECT_EQ(topen("old.txt", "rx"), nullptr);
    EXPECT_EQ(readfile("old.txt"), "keep\r\n");
}

#if !defined(_WIN32)
// A link switched between the file being read and another while it is
// opened for writing: the check is made on the file that opened, before
// anything of it is emptied, so the file being read keeps every byte
// however the two fall. (Checked on the name before the open, this
// emptied it in about one run of seven.)
TEST_F(dosdir, posix_race_a_link_switched_during_the_open_never_empties_the_file_read) {
    const std::string entry = "keep this\r\n";
    writefile("entry.txt", entry);
    writefile("other.txt", "");
    stream r = own(topen("entry.txt", "r"));
    ASSERT_NE(r, nullptr);
    // Each switch is a rename of a new link over the old one, so the name
    // always names one of the two files.
    auto point = [](bool toentry) {
        std::error_code ec;
        std::filesystem::create_symlink(toentry ? "entry.txt" : "other.txt", "next.lnk", ec);
        std::filesystem::rename("next.lnk", "out.txt", ec);
    };
    // One open that falls each way: the file read is refused, the other
    // one opens.
    for (bool toentry : {true, false, true}) {
        SCOPED_TRACE(toentry ? "to the file read" : "to the other file");
        point(toentry);
        tstream *w = topen("out.txt", "w");
        EXPECT_EQ(w != nullptr, !toentry);
        if (w != nullptr)
            EXPECT_EQ(tclose(w), 0);
        else
            EXPECT_EQ(topenfail(), tbeingread);
    }
    // Then the switch made while the opens go on: however each falls, the
    // file read is never emptied and a refusal is the file read's.
    std::atomic<bool> stop{false};
    std::thread flip([&stop, &point] {
        for (bool toentry = false; !stop; toentry = !toentry)
            point(toentry);
    });
    for (int i = 0; i < 2000 && readfile("entry.txt") == entry; i++) {
        if (tstream *w = topen("out.txt", "w"))
            EXPECT_EQ(tclose(w), 0);
        else
            EXPECT_EQ(topenfail(), tbeingread);
    }
    stop = true;
    flip.join();
    EXPECT_EQ(readfile("entry.txt"), entry);
}
#endif

#if !defined(_WIN32)
// A lock of another open file, as another run takes it: F_RDLCK or
// F_WRLCK on the whole file.
int lockedby(const char *name, short type) {
    int fd = open(name, type == F_RDLCK ? O_RDONLY : O_RDWR);
    struct flock l {};
    l.l_type = type;
    l.l_whence = SEEK_SET;
    if (fd >= 0 && fcntl(fd, F_OFD_SETLK, &l) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST_F(dosdir, posix_a_file_that_another_run_holds_is_shared_as_dos_shares_it) {
    // Read by another run: read again, but not written, nor appended to.
    // Written by another: not opened at all. A log takes no lock, but
    // lands in no file that another run holds.
    struct {
        short held;
        const char *mode;
        bool opens;
    } cases[] = {
        {F_RDLCK, "r", true},  {F_RDLCK, "w", false}, {F_RDLCK, "r+", false}, {F_RDLCK, "a", false},
        {F_WRLCK, "r", false}, {F_WRLCK, "w", false}, {F_WRLCK, "wb", false}, {F_WRLCK, "a", false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.held == F_RDLCK ? "read" : "written") + ", " + c.mode);
        writefile("f.txt", "keep\r\n");
        int other = lockedby("f.txt", c.held);
        ASSERT_GE(other, 0);
        tstream *s = topen("F.TXT", c.mode);
        EXPECT_EQ(s != nullptr, c.opens);
        if (s != nullptr)
            EXPECT_EQ(tclose(s), 0);
        else
            EXPECT_EQ(topenfail(), tinuse);
        EXPECT_EQ(readfile("f.txt"), "keep\r\n");
        // Once the other run has let go, the file is free.
        close(other);
        stream w = own(topen("F.TXT", "w"));
        EXPECT_NE(w, nullptr);
    }
    // A file of the installation is read whatever holds it.
    writefile("root/TLK.ERM", "x\r\n");
    int other = lockedby("root/TLK.ERM", F_WRLCK);
    ASSERT_GE(other, 0);
    stream r = own(topen("\\TLK.ERM", "r"));
    EXPECT_NE(r, nullptr);
    close(other);
}
#endif

TEST_F(dosdir, topen_reads_and_writes_by_dos_name) {
    std::filesystem::create_directory("SUB");
    writefile("SUB/Data.TXT", "one\r\ntwo\r\n");
    stream r = own(topen((drive() + "sub\\data.txt").c_str(), "r"));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(drain(r.get()), "one\ntwo\n");

    stream w = own(topen("sub\\Out.Txt", "w"));
    ASSERT_NE(w, nullptr);
    tputs(w.get(), "x\n");
    EXPECT_EQ(tclose(w.release()), 0);
    EXPECT_EQ(readfile("SUB/Out.Txt"), "x\r\n");

    // Written again under another case, the same file is replaced.
    stream w2 = own(topen("SUB\\OUT.TXT", "w"));
    ASSERT_NE(w2, nullptr);
    tputs(w2.get(), "y\n");
    EXPECT_EQ(tclose(w2.release()), 0);
    EXPECT_EQ(readfile("SUB/Out.Txt"), "y\r\n");
    EXPECT_EQ(names("SUB"), (std::set<std::string>{"Data.TXT", "Out.Txt"}));

    EXPECT_EQ(topen("missing.txt", "r"), nullptr);
}

}  // namespace
