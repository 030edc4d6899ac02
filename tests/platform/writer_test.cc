// Tests of the writer thread: blocks written behind the program, in
// order, their failures known, and a child that fork() made writing its
// own.

#include "dos.h"

#include <algorithm>
#include <cstring>
#include <string>
#if !defined(_WIN32)
#include <unistd.h>
#endif

#include "dostest.h"
#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

// Several blocks of lines of every length, put and built in place, onto
// two files at once, one of them flushed on the way: each file gets its
// bytes whole and in order, whichever of them has its blocks written
// behind.
TEST(tstream, race_blocks_of_two_streams_arrive_whole_and_in_order) {
    int fa = run::scratch("");
    int fb = run::scratch("");
    stream a = own(tfdopen(fa, "w"));
    stream b = own(tfdopen(fb, "w"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    std::string wanta;
    std::string wantb;
    bool flushed = false;
    for (size_t i = 0; wanta.size() < 3 * tblock + 1000; i++) {
        std::string line = std::to_string(i) + std::string(i % 97, 'x');
        if (i % 2 == 0) {
            char *w = troom(a.get(), line.size() + 2);
            memcpy(w, line.data(), line.size());
            tendln(a.get(), w + line.size());
        } else {
            twrite(a.get(), (line + "\n").data(), line.size() + 1);
        }
        wanta += line + "\r\n";
        if (i % 3 == 0) {
            tputs(b.get(), (line + "\n").c_str());
            wantb += line + "\r\n";
        }
        if (!flushed && wanta.size() > tblock * 3 / 2) {
            ASSERT_EQ(tflush(a.get()), 0);
            flushed = true;
        }
    }
    ASSERT_EQ(tflush(b.get()), 0);
    ASSERT_EQ(tflush(a.get()), 0);
    std::string gota = run::scratchbytes(fa);
    std::string gotb = run::scratchbytes(fb);
    EXPECT_EQ(gota.size(), wanta.size());
    EXPECT_TRUE(gota == wanta);
    EXPECT_EQ(gotb.size(), wantb.size());
    EXPECT_TRUE(gotb == wantb);
}

// A block that fails is known by the next one at the latest, and at the
// close.
TEST_F(dosdir, a_failed_block_is_known_by_the_next_one) {
    dir.write("ro.txt", "keep");
    int fd = run::readonly(dir.path + "/ro.txt");
    ASSERT_GE(fd, 0);
    stream s = own(tfdopen(fd, "wb"));
    ASSERT_NE(s, nullptr);
    std::string block(tblock, 'x');
    twrite(s.get(), block.data(), block.size());
    twrite(s.get(), block.data(), block.size());
    EXPECT_TRUE(terror(s.get()));
    EXPECT_EQ(tclose(s.release()), -1);
    EXPECT_EQ(dir.read("ro.txt"), "keep");
}

#if !defined(_WIN32)
// Two streams onto one file and one file position: what the second one
// writes follows the block that the first one filled before.
TEST(tstream, posix_a_block_written_behind_goes_before_a_later_write) {
    int fd = run::scratch("");
    stream a = own(tfdopen(fd, "wb"));
    stream b = own(tfdopen(dup(fd), "wb"));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int round = 0; round < 3; round++) {
        std::string block(tblock + 10, static_cast<char>('a' + round));
        twrite(a.get(), block.data(), block.size());
        tputs(b.get(), "|");
        ASSERT_EQ(tflush(b.get()), 0);
        ASSERT_EQ(tflush(a.get()), 0);
    }
    std::string want;
    for (char c : {'a', 'b', 'c'})
        want += std::string(tblock, c) + "|" + std::string(10, c);
    std::string got = run::scratchbytes(fd);
    EXPECT_EQ(got.size(), want.size());
    EXPECT_TRUE(got == want);
}

// A child that fork() makes once the writer thread has started has no
// such thread: it writes its blocks itself, also those of the stream that
// the thread was writing in the parent, with a block of the parent's on
// its way there, and every byte of both arrives once.
TEST(tstream, posix_race_a_child_forked_after_the_writer_thread_started_writes_its_own_blocks) {
    for (bool flushed : {true, false}) {
        SCOPED_TRACE(flushed ? "forked after a flush" : "forked with a block on its way");
        int fd = run::scratch("");
        stream s = own(tfdopen(fd, "wb"));
        ASSERT_NE(s, nullptr);
        const std::string parent(2 * tblock, 'p');
        twrite(s.get(), parent.data(), parent.size());
        if (flushed) {
            ASSERT_EQ(tflush(s.get()), 0);
        }
        const std::string child(3 * tblock + 10, 'c');
        run::result r = run::exits([&] {
            alarm(30);  // ends a child that waits for a block for ever
            twrite(s.get(), child.data(), child.size());
            _exit(tclose(s.get()) == 0 ? 0 : 1);
        });
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(tflush(s.get()), 0);
        std::string got = run::scratchbytes(fd);
        EXPECT_EQ(got.size(), parent.size() + child.size());
        EXPECT_EQ(std::count(got.begin(), got.end(), 'c'), static_cast<long>(child.size()));
        if (flushed) {
            EXPECT_TRUE(got == parent + child);
        }
    }
}
#endif

}  // namespace
