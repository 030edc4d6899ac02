// End-to-end tests at a terminal: kelmo on a pseudo-terminal, the screen
// followed as a terminal would show it.

#ifndef _WIN32

#include <string>
#include <vector>

#include "ptyrun.h"
#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace {

using namespace texts;

// The rows that text (CR LF line ends) makes on the screen.
std::vector<std::string> rows(const std::string &text) {
    std::vector<std::string> out;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        std::string r = text.substr(at, end - at);
        r.erase(r.find_last_not_of(' ') + 1);
        out.push_back(r);
        at = end + 2;
    }
    return out;
}

TEST(terminal, control_bytes_in_messages_show_as_carets_on_a_terminal) {
    // An escape sequence that would clear the screen, and a DEL, in a
    // name that will not open: on the terminal they show as ^[ and ^?;
    // through a pipe they stay as they are.
    const std::string name = "\033[2Jx\177";
    support::tempdir dir;
    pty::term t;
    ASSERT_TRUE(t.start({{name, "out.txt"}, "", {"TERM=vt100"}, ".", 60}));
    EXPECT_EQ(t.wait(), 4);
    EXPECT_EQ(t.screen(), rows(banner + "! This file cannot be opened: ^[[2Jx^?\r\n"));
    run::result r = run::kelmo({{name, "out.txt"}, "", {}, ".", 60});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, banner + "! This file cannot be opened: " + name + "\r\n");
}

}  // namespace

#endif
