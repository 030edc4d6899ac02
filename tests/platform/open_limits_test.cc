// Tests of the limits of open files: a program that holds as many files
// as the host allows gets a reason of its own and a report that says so,
// and the kit still reads its own message files.

#include <cstdlib>
#include <string>
#include <vector>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "dostest.h"
#include "kit.h"

#include <gtest/gtest.h>

namespace {

using namespace dostest;

#if !defined(_WIN32)
rlimit before{};

// Lowers the limit of descriptors of this process (a child) to 64 and
// has it raised again as the process ends, where the sanitizers' own
// exit work needs descriptors of its own.
bool lowlimit() {
    if (getrlimit(RLIMIT_NOFILE, &before) != 0 ||
        atexit([] { setrlimit(RLIMIT_NOFILE, &before); }) != 0)
        return false;
    rlimit low{64, before.rlim_max};
    return setrlimit(RLIMIT_NOFILE, &low) == 0;
}

// In a child at a low limit of descriptors: the program's files take all
// that it may have; the next open fails as too many, behind the search
// directories too and without making a file there; and chnl reports that,
// with the kit's message text, read from the shipped TLK.ERM behind the
// search directory through a folder read case-blind (TLK.ERM is not in
// the current folder), while not one descriptor is left to the program.
TEST_F(dosdir, posix_past_the_hosts_limit_opens_fail_as_too_many_and_the_kit_still_speaks) {
    writefile("root/tolvane/TLK.ERM", support::shipped("TLK.ERM"));
    writefile("in.txt", "x\r\n");
    run::result r = run::exits([this] {
        if (!lowlimit())
            _exit(10);
        std::vector<tstream *> held;
        for (;;) {
            std::string name = "f" + std::to_string(held.size()) + ".txt";
            tstream *s = topen(name.c_str(), "w");
            if (s == nullptr)
                break;
            held.push_back(s);
        }
        if (topenfail() != ttoomany)
            _exit(11);
        // More than the thirteen of a table of sixteen, and all but a few
        // of the limit.
        if (held.size() < 50)
            _exit(12);
        if (pathopen("other.txt", "w", nullptr) != nullptr || pathfail() != ttoomany)
            _exit(13);
        if (dir.exists("root/tolvane/other.txt") || dir.exists("other.txt"))
            _exit(14);
        cmdline({"in.txt"});
        state::argnext = 1;
        state::argmode = modecmdline;
        state::msgstream = tstderr();
        state::msgready = true;
        chnl("kelmo", 200, "r", "..", nullptr);
        _exit(15);
    });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "! Too many files open: this file is not opened: in.txt\r\n");
}

// The host's limit is reached by descriptors the program holds apart
// from its streams: the kit's own message file still opens, and a file
// closed gives its descriptor back to the reserve before the program.
TEST_F(dosdir, posix_the_kits_message_files_open_when_the_program_holds_every_descriptor) {
    writefile("root/tolvane/TLK.ERM", support::shipped("TLK.ERM"));
    run::result r = run::exits([] {
        tstream *first = tstderr();  // the standard streams and the reserve are set up
        static_cast<void>(first);
        if (!lowlimit())
            _exit(10);
        std::vector<int> taken;
        for (int fd; (fd = dup(2)) >= 0;)
            taken.push_back(fd);
        state::msgstream = tstderr();
        state::msgready = true;
        for (int i = 0; i < 3; i++) {
            msgput("chnl", -1, sevnote, "a.txt");
            // Another message file, and back.
            msgput("kelmo", 1, sevnote, "b.txt");
        }
        if (topen("in.txt", "w") != nullptr || topenfail() != ttoomany)
            _exit(11);
        _exit(0);
    });
    EXPECT_EQ(r.status, 0);
    // The program's own message file is not there: its fallback line.
    std::string once = "* This file cannot be opened: a.txt\r\n* kelmo message #1\r\n b.txt\r\n";
    EXPECT_EQ(r.err, once + once + once);
}
#endif

}  // namespace
