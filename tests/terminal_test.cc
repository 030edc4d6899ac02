// End-to-end tests at a terminal: kelmo on a pseudo-terminal, its answers
// typed key by key. Each key is typed only once the screen shows what the
// key before it should have done.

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

const std::string entries = "a $x\r\n,a $y\r\n";
const std::string annotated = "=a ge $x\r\n=,a au $y\r\n";

// Our own help for the entry file's question, found before the shipped
// one; the shipped messages are still found behind it.
const std::vector<std::string> helpenv = {"TERM=vt100", "TOLSPEC=helpdir/;\\tolvane\\"};
const std::string helptext = "Name the entry file.";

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

std::string prompt(const std::string &ask) {
    return ask.substr(0, ask.size() - 2);
}

void folder(const support::tempdir &dir) {
    dir.write("lists/sample.ent", entries);
    dir.write("lists/notes.txt", "");
    dir.write("helpdir/kelmo.EHL", ">kelmo 200\r\n" + helptext + "\r\n");
}

// A key's sequence as a failing test names it: ESC as ^[.
std::string visible(const std::string &keys) {
    std::string out;
    for (char c : keys)
        out += c == '\033' ? std::string("^[") : std::string(1, c);
    return out;
}

const std::string keyleft = "\033[D";
const std::string keyend = "\033[F";
const std::string keyup = "\033[A";
const std::string keydown = "\033[B";
const std::string keyback = "\177";

TEST(terminal, answers_are_edited_completed_and_recalled_at_a_terminal) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    support::tempdir dir;
    folder(dir);
    pty::term t;
    ASSERT_TRUE(t.start({{}, "", helpenv, ".", 60}));
    // Each step: what the screen must show first, then the keys.
    auto ask = [&](const std::string &question) {
        return t.waitfor(prompt(question)) && t.waitkeys();
    };
    ASSERT_TRUE(ask(ask200)) << t.dump();
    t.type("\005");  // Ctrl-E stands in the line as ^E
    ASSERT_TRUE(t.waitline("^E")) << t.dump();
    t.type("\r");
    ASSERT_TRUE(t.waitfor(helptext)) << t.dump();
    ASSERT_TRUE(ask(ask200)) << t.dump();
    // An escape put in with Ctrl-V reaches the answer, and the message
    // shows it as ^[.
    t.type("\026\033");
    ASSERT_TRUE(t.waitline("^[")) << t.dump();
    t.type("x\r");
    ASSERT_TRUE(t.waitfor("# This file cannot be opened: ^[x")) << t.dump();
    ASSERT_TRUE(ask(ask200)) << t.dump();
    // A mistake mended with Left and Backspace, then End and Tab: the
    // folder's one name that fits, then, as nothing more fits, the
    // folder's names, then the one name that begins with "sa".
    t.type("lixs");
    ASSERT_TRUE(t.waitline("lixs", 4)) << t.dump();
    t.type(keyleft);
    ASSERT_TRUE(t.waitline("lixs", 3)) << t.dump();
    t.type(keyback);
    ASSERT_TRUE(t.waitline("lis", 2)) << t.dump();
    t.type(keyend);
    ASSERT_TRUE(t.waitline("lis", 3)) << t.dump();
    t.type("\t");
    ASSERT_TRUE(t.waitline("lists/", 6)) << t.dump();
    t.type("\t");
    ASSERT_TRUE(t.waitfor("notes.txt   sample.ent")) << t.dump();
    ASSERT_TRUE(t.waitline("lists/", 6)) << t.dump();
    t.type("sa\t");
    ASSERT_TRUE(t.waitline("lists/sample.ent")) << t.dump();
    t.type("\r");
    // Up brings back the answer before, mended here into the annotated
    // file's name; Up once more goes further back, and Down returns.
    ASSERT_TRUE(ask(ask300)) << t.dump();
    t.type(keyup);
    ASSERT_TRUE(t.waitline("lists/sample.ent", 16)) << t.dump();
    t.type(keyup);
    ASSERT_TRUE(t.waitline("^[x", 3)) << t.dump();
    t.type(keydown);
    ASSERT_TRUE(t.waitline("lists/sample.ent", 16)) << t.dump();
    t.type(keyback + keyback + keyback);
    ASSERT_TRUE(t.waitline("lists/sample.")) << t.dump();
    t.type("ann\r");
    EXPECT_EQ(t.wait(), 2);  // the name that would not open counts

    EXPECT_EQ(dir.read("lists/sample.ann"), annotated);
    EXPECT_EQ(dir.read("lists/sample.ent"), entries);
    std::vector<std::string> want = rows(banner + consolenote + ask200);
    for (const std::string &r :
         {std::string("^E"), helptext, prompt(ask200), std::string("^[x"),
          std::string("# This file cannot be opened: ^[x"), prompt(ask200), std::string("lists/"),
          std::string("notes.txt   sample.ent"), std::string("lists/sample.ent"), prompt(ask300),
          std::string("lists/sample.ann")})
        want.push_back(r);
    EXPECT_EQ(t.screen(), want);
    EXPECT_TRUE(t.restored());
}

TEST(terminal, keys_the_editor_does_not_use_put_nothing_into_the_answer) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    // The sequences of xterm, tmux, rxvt and the Linux console for
    // function keys, PageUp and PageDown, Insert, the keypad, and keys
    // with Shift, Ctrl or Alt that the editor does not use.
    const char *unused[] = {
        "\033[5~",    "\033[6~",     "\033[2~",   "\033OP",    "\033OQ",    "\033OR",
        "\033OS",     "\033[15~",    "\033[24~",  "\033[1;2P", "\033O2P",   "\033[15;2~",
        "\033[5;5~",  "\033[11~",    "\033[5^",   "\033[2$",   "\033[[A",   "\033[[E",
        "\033Oj",     "\033Oo",      "\033Ox",    "\033OM",    "\033[E",    "\033OE",
        "\033[1;5A",  "\033[1;3B",   "\033[1;2D", "\033[1;5H", "\033[3;5~", "\033[Z",
        "\033[?1;2c", "\033\033[5~", "\033x",
    };
    support::tempdir dir;
    pty::term t;
    ASSERT_TRUE(t.start({{}, "", {"TERM=vt100"}, ".", 60}));
    ASSERT_TRUE(t.waitfor(prompt(ask200)) && t.waitkeys()) << t.dump();
    t.type("ab cd");
    ASSERT_TRUE(t.waitline("ab cd", 5)) << t.dump();
    // Behind each sequence an x, taken away again: the line shows only
    // the x, and the cursor stands behind it.
    for (const char *k : unused) {
        SCOPED_TRACE(visible(k));
        t.type(std::string(k) + "x");
        ASSERT_TRUE(t.waitline("ab cdx", 6)) << t.dump();
        t.type(keyback);
        ASSERT_TRUE(t.waitline("ab cd", 5)) << t.dump();
    }
    t.type("\r");
    ASSERT_TRUE(t.waitfor("# This file cannot be opened: ab cd\r")) << t.dump();
    ASSERT_TRUE(t.waitfor(prompt(ask200)) && t.waitkeys()) << t.dump();
    t.type("\025\004");
    EXPECT_EQ(t.wait(), 2);
    EXPECT_TRUE(t.restored());
}

TEST(terminal, ctrl_and_alt_with_left_and_right_move_by_words) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    struct {
        std::string keys;    // typed behind "ab cd"
        std::string line;    // what the line reads then
        int col;             // where the cursor stands
        std::string answer;  // once X and Enter are typed
    } cases[] = {
        {"\033[1;5D", "ab cd", 3, "ab Xcd"},  // Ctrl-Left: xterm
        {"\033[5D", "ab cd", 3, "ab Xcd"},    // older xterm, screen
        {"\033Od", "ab cd", 3, "ab Xcd"},     // rxvt
        {"\033b", "ab cd", 3, "ab Xcd"},      // Alt-b
        {"\033[1;3D", "ab cd", 3, "ab Xcd"},  // Alt-Left
        {"\033\033[D", "ab cd", 3, "ab Xcd"},
        {"\033b\033b", "ab cd", 0, "Xab cd"},
        {"\033[H\033[1;5C", "ab cd", 2, "abX cd"},  // Ctrl-Right
        {"\033[H\033[5C", "ab cd", 2, "abX cd"},
        {"\033[H\033Oc", "ab cd", 2, "abX cd"},
        {"\033[H\033f\033f", "ab cd", 5, "ab cdX"},  // Alt-f
        // The plain keys in their other forms.
        {"\033OD\033OD\033OC", "ab cd", 4, "ab cXd"},
        {"\033[1~\033[3~", "b cd", 0, "Xb cd"},
        {"\033OH\033[4~", "ab cd", 5, "ab cdX"},
    };
    support::tempdir dir;
    pty::term t;
    ASSERT_TRUE(t.start({{}, "", {"TERM=vt100"}, ".", 60}));
    for (auto &c : cases) {
        SCOPED_TRACE(visible(c.keys));
        ASSERT_TRUE(t.waitfor(prompt(ask200)) && t.waitkeys()) << t.dump();
        t.type("ab cd");
        ASSERT_TRUE(t.waitline("ab cd", 5)) << t.dump();
        t.type(c.keys);
        ASSERT_TRUE(t.waitline(c.line, c.col)) << t.dump();
        t.type("X\r");
        ASSERT_TRUE(t.waitfor("# This file cannot be opened: " + c.answer + "\r")) << t.dump();
    }
    ASSERT_TRUE(t.waitfor(prompt(ask200)) && t.waitkeys()) << t.dump();
    t.type("\004");
    EXPECT_EQ(t.wait(), 2);
}

TEST(terminal, the_same_answers_through_a_pipe_keep_their_bytes) {
    support::tempdir dir;
    folder(dir);
    run::result r =
        run::kelmo({{}, "\005\n\033x\nlists/sample.ent\nlists/sample.ann\n", helpenv, ".", 60});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, banner + consolenote + ask200 + helptext + "\r\n" + ask200 +
                         "# This file cannot be opened: \033x\r\n" + ask200 + ask300);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("lists/sample.ann"), annotated);
}

TEST(terminal, tab_completes_from_the_folder_typed_so_far) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    struct {
        std::string typed;  // then Tab
        std::string line;   // what the line reads then
    } cases[] = {
        {"lists/n", "lists/notes.txt"},
        // A DOS name: the separator typed is the one added.
        {"lists\\s", "lists\\sample.ent"},
        {"li", "lists/"},
        // No name fits with its letter case, so case is not counted; the
        // folder stays as typed, as it is found that way too.
        {"LISTS/SA", "LISTS/sample.ent"},
        // Names that begin with "." only when asked for.
        {"lists/", "lists/"},
        {"lists/.h", "lists/.hidden"},
        // Nothing fits: the line stays.
        {"zz", "zz"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.typed);
        support::tempdir dir;
        folder(dir);
        dir.write("lists/.hidden", "");
        dir.write("Other.txt", "");
        pty::term t;
        ASSERT_TRUE(t.start({{}, "", {"TERM=vt100"}, ".", 60}));
        ASSERT_TRUE(t.waitfor(prompt(ask200)) && t.waitkeys()) << t.dump();
        t.type(c.typed);
        ASSERT_TRUE(t.waitline(c.typed)) << t.dump();
        t.type("\t");
        if (c.line == c.typed) {
            // What the editor shows for a Tab that adds nothing: the
            // names, or a bell.
            ASSERT_TRUE(c.typed == "zz" ? t.waitfor("\a") : t.waitfor("notes.txt")) << t.dump();
        }
        EXPECT_TRUE(t.waitline(c.line)) << t.dump();
        if (c.typed == "lists/") {
            std::vector<std::string> shown = t.screen();
            ASSERT_GE(shown.size(), 2u);
            EXPECT_EQ(shown[shown.size() - 2], "notes.txt   sample.ent");
        }
        t.type("\025\004");  // Ctrl-U, Ctrl-D: the end
        EXPECT_EQ(t.wait(), 0);
    }
}

TEST(terminal, every_end_leaves_the_terminal_as_it_was) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    struct {
        const char *what;
        std::vector<std::string> keys;  // each typed at a fresh question
        int status;
        bool written;  // lists/out.txt
    } cases[] = {
        // Ctrl-D on an empty line is the end of the console input: the
        // default ".." ends the program.
        {"ctrl-d", {"x\004\010\004"}, 0, false},
        {"ctrl-c", {"lists/sample.ent\r", "ab\003"}, 128 + 2, false},
        // A write that fails is fatal.
        {"fatal", {"lists/sample.ent\r", "/dev/full\r"}, 4, false},
        {"normal end", {"lists/sample.ent\r", "lists/out.txt\r"}, 0, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        support::tempdir dir;
        folder(dir);
        pty::term t;
        // The editor's own idea of a terminal's modes would show control
        // characters; this one does not.
        t.lflagsoff = ECHOCTL;
        ASSERT_TRUE(t.start({{}, "", {"TERM=vt100"}, ".", 60}));
        for (const std::string &k : c.keys) {
            ASSERT_TRUE(t.waitfor("?:") && t.waitkeys()) << t.dump() << t.dump();
            t.type(k);
        }
        EXPECT_EQ(t.wait(), c.status);
        EXPECT_TRUE(t.restored());
        EXPECT_EQ(dir.read("lists/out.txt"), c.written ? annotated : "");
    }
}

// Where the editor cannot start, as libedit reports it for want of memory
// (el_init() or history_init() giving null), the terminal's own line
// input reads the answers, in the modes the terminal had: el_init() puts
// its own on it before it fails. A library put before libedit makes one
// of the two fail.
TEST(terminal, an_editor_that_cannot_start_leaves_the_terminal_s_own_line_input) {
#ifndef KELMO_NOEDIT_LIB
    GTEST_SKIP() << "built without a line editor";
#else
    for (const char *fails : {"el_init", "history_init"}) {
        SCOPED_TRACE(fails);
        support::tempdir dir;
        folder(dir);
        pty::term t;
        // libedit's modes would show control characters; these do not.
        t.lflagsoff = ECHOCTL;
        const std::vector<std::string> env = {
            "TERM=vt100", "LD_PRELOAD=" KELMO_NOEDIT_LIB, std::string("KELMO_NOEDIT=") + fails,
            // A sanitizer build's run-time would want to come first.
            "ASAN_OPTIONS=verify_asan_link_order=0"};
        ASSERT_TRUE(t.start({{}, "", env, ".", 60}));
        for (const char *answer : {"lists/sample.ent\r", "lists/out.txt\r"}) {
            ASSERT_TRUE(t.waitfor("?:") && t.waitlines()) << t.dump();
            t.type(answer);
        }
        EXPECT_EQ(t.wait(), 0) << t.dump();
        EXPECT_TRUE(t.restored());
        EXPECT_EQ(dir.read("lists/out.txt"), annotated);
    }
#endif
}

TEST(terminal, lines_pasted_for_a_console_entry_file_show_as_typed_ones) {
#ifndef KELMO_EDIT
    GTEST_SKIP() << "built without a line editor";
#endif
    // Three entry lines pasted in one write, each Enter a CR as a terminal
    // sends it, while the editor reads the first (the banner was written
    // last on the terminal). Every line shows, whether the annotated lines
    // go to a file or to the screen between them; after them the next
    // line is read as it would have been had they been typed.
    const std::string pasted = "a $x\r,a $y\r#a $z\r";
    const std::string lines = "=a ge $x\r\n=,a au $y\r\n=#a ge $z\r\n";
    struct {
        std::vector<std::string> args;
        std::vector<std::string> shown;  // below the banner
        bool editor;                     // reads the line after them
        std::string written;             // out.ann
    } cases[] = {
        {{"CON", "out.ann"}, {"a $x", ",a $y", "#a $z"}, false, lines},
        {{"CON", "CON"},
         {"a $x", "=a ge $x", ",a $y", "=,a au $y", "#a $z", "=#a ge $z"},
         true,
         ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args[1]);
        support::tempdir dir;
        pty::term t;
        ASSERT_TRUE(t.start({c.args, "", {"TERM=vt100"}, ".", 30}));
        ASSERT_TRUE(t.waitfor(prompt(banner)) && t.waitkeys()) << t.dump();
        t.type(pasted);
        for (const std::string &r : c.shown)
            ASSERT_TRUE(t.waitfor(r)) << t.dump();
        ASSERT_TRUE(c.editor ? t.waitkeys() : t.waitlines()) << t.dump();
        t.type("\004");
        EXPECT_EQ(t.wait(), 0);
        std::vector<std::string> want = rows(banner);
        want.insert(want.end(), c.shown.begin(), c.shown.end());
        EXPECT_EQ(t.screen(), want);
        EXPECT_EQ(dir.read("out.ann"), c.written);
        EXPECT_TRUE(t.restored());
    }
}

TEST(terminal, no_editor_when_the_question_is_not_on_the_terminal) {
    // The question goes to the log file: the terminal's own line input
    // reads the answer, escape and all, and the terminal shows only its
    // own echo. The log gets the bytes as they are.
    support::tempdir dir;
    folder(dir);
    dir.write("in.txt", entries);
    pty::term t;
    ASSERT_TRUE(t.start({{":log.txt", "~", "out.txt"}, "", {"TERM=vt100"}, ".", 60}));
    t.type("in.txt" + keyleft + "\r");
    EXPECT_EQ(t.wait(), 4);
    EXPECT_EQ(t.raw, "in.txt^[[D\r\n");
    EXPECT_EQ(dir.read("log.txt"),
              banner + ask200 + "! This file cannot be opened: in.txt\033[D\r\n");
    EXPECT_FALSE(dir.exists("out.txt"));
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
