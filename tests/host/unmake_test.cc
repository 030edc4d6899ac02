// The removal of a file that an open made and the caller then refused:
// it goes only when both the open file and its name can be looked at and
// show one file. Another program may have put a file of its own under
// the name since; an empty file left behind beats that one removed.

#include "host.h"

#include <string>

#include "support.h"

#include <gtest/gtest.h>

namespace {

TEST(unmake, removes_only_the_file_made_when_its_name_still_shows_it) {
    enum class given {
        made,       // the file made, under its name
        another,    // a name that shows another program's file
        unseeable,  // an open file that cannot be looked at
        held        // the file made, which another program holds
    };
    struct {
        const char *what;
        given g;
        bool removed;
    } cases[] = {
        {"the file made, under its name", given::made, true},
        {"a name that shows another file", given::another, false},
        {"an open file that cannot be looked at", given::unseeable, false},
#if !defined(_WIN32)
        // On Windows no other program opens a file made until it is closed.
        {"the file made, held by another program", given::held, false},
#endif
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir t;
        const std::string path = t.path + "/new.ann";
        host::file f = host::nofile;
        if (c.g == given::unseeable) {
            t.write("new.ann", "another program's");
        } else {
            host::opened o =
                host::open(path.c_str(), host::how::fresh, host::ways::one, host::whose::user);
            ASSERT_NE(o.f, host::nofile);
            ASSERT_TRUE(o.made);
            f = o.f;
        }
        host::file other = host::nofile;
        if (c.g == given::held) {
            other = host::open(path.c_str(), host::how::read, host::ways::one, host::whose::user).f;
            ASSERT_NE(other, host::nofile);
            ASSERT_EQ(host::lock(other, host::how::read, host::ways::one, host::whose::user),
                      host::fail::none);
            t.write("new.ann", "another program's");
        }
        std::string name = "new.ann";
        if (c.g == given::another) {
            name = "other.ann";
            t.write(name, "another program's");
        }
        host::unmake(f, (t.path + "/" + name).c_str());
        if (other != host::nofile)
            host::close(other);
        EXPECT_EQ(t.exists(name), !c.removed);
        if (!c.removed) {
            EXPECT_EQ(t.read(name), "another program's");
        }
    }
}

}  // namespace
