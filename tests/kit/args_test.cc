// Tests of cget and chnl: answers from the command line, the response
// file and the console, help pages, and asking for files. The kit state
// is set by hand; the message and help files are small ones of the test's
// own, written into a fresh folder, so the prompts read back exactly.

#include "kit.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kittest.h"
#include "run.h"
#include "support.h"

#if !defined(_WIN32)
#include <fcntl.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

using support::crlf;

constexpr const char *kitmsgs =
    ">cget -1\nNo help file:\n>cget -2\nNo help here.\n>cget -3\nMore\n"
    ">chnl -1\nCannot open:\n>chnl -2\nToo long:\n>chnl -3\nBeing read:\n"
    ">chnl -4\nMade as:\n>cget -7\nHelp unreadable:\n";
constexpr const char *progmsgs = ">kelmo 200\nEntry file\n";

// The prompt for (kelmo, 200) with the default text "[..]".
const std::string prompt = crlf("- Entry file [..]?:\n");
const std::string pause = crlf("- More ?:\n");

struct args : support::kittest {
    void SetUp() override {
        kittest::SetUp();
        begin();
    }
    // Fresh kit state for one case: console mode, messages to memory.
    void begin() {
        dir.write("TLK.ERM", crlf(kitmsgs));
        dir.write("kelmo.ERM", crlf(progmsgs));
        strbcpy(state::progname, "kelmo");
        state::msgready = true;
        capture();
        state::argmode = 2;
    }
    void again() {
        reset();
        begin();
    }

    // Mode 1 with these words after the program's name.
    void cmdline(const std::vector<std::string> &list) {
        kittest::cmdline(list);
        state::argnext = 1;
        state::argmode = 1;
    }
    // Mode 3 with a response file of these bytes.
    void response(const std::string &bytes) {
        state::respfile = support::memin(bytes);
        state::argmode = 3;
    }
    // One answer for (kelmo, 200), default text "[..]"; *fits, when
    // given, receives what cget says of it.
    std::string ask(int size = namesize, bool *fits = nullptr) {
        std::vector<char> b(static_cast<size_t>(size), '#');
        bool f = cget("kelmo", 200, "[..]", size, b.data());
        if (fits != nullptr)
            *fits = f;
        return b.data();
    }
    // n answers, joined by "|".
    std::string answers(int n) {
        std::string got;
        for (int i = 0; i < n; i++)
            got += (i > 0 ? "|" : "") + ask();
        return got;
    }
};

TEST_F(args, command_line_answers_in_order_then_empty_without_a_prompt) {
    cmdline({"a.txt", "b.txt"});
    EXPECT_EQ(ask(), "a.txt");
    EXPECT_EQ(state::argnext, 2);
    EXPECT_EQ(ask(), "b.txt");
    EXPECT_EQ(state::argnext, 3);
    EXPECT_EQ(ask(), "");
    EXPECT_EQ(ask(), "");
    EXPECT_EQ(state::argnext, 3);
    EXPECT_EQ(said(), "");
    EXPECT_EQ(state::argmode, 1);
}

TEST_F(args, an_answer_that_does_not_fit_is_cut_and_the_rest_of_its_line_passed_over) {
    // Each source gives an answer of n characters, then "next". At size
    // 8 an answer of 7 fits; one of 8 or more comes back as its first 7,
    // with false, and the next answer is the next word or line, whole.
    const std::string a7(7, 'a');
    for (size_t n : {7u, 8u, 9u, 5000u}) {
        for (int source : {1, 3, 2}) {
            SCOPED_TRACE(std::to_string(n) + " from mode " + std::to_string(source));
            again();
            const std::string answer = std::string(n, 'a');
            if (source == 1)
                cmdline({answer, "next"});
            else if (source == 3)
                response(answer + "\r\nnext\r\n");
            else
                console(answer + "\nnext\n");
            bool fits = false;
            EXPECT_EQ(ask(8, &fits), a7);
            EXPECT_EQ(fits, n == 7);
            EXPECT_EQ(ask(8, &fits), "next");
            EXPECT_TRUE(fits);
            EXPECT_EQ(state::argmode, source);
        }
    }
}

TEST_F(args, a_long_answer_is_never_an_escape_or_a_help_request) {
    // Cut to the buffer, these would read "~", "~..." and Ctrl-E.
    struct {
        int16_t mode;
        std::string answer;
        int size;
    } cases[] = {
        {1, "~x", 2},
        {3, "~...x", 5},
        {2, "\x05x", 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.answer);
        again();
        if (c.mode == 1)
            cmdline({c.answer});
        else if (c.mode == 3)
            response(c.answer + "\r\n");
        console(c.mode == 2 ? c.answer + "\n" : "never\n");
        bool fits = true;
        EXPECT_EQ(ask(c.size, &fits), c.answer.substr(0, static_cast<size_t>(c.size - 1)));
        EXPECT_FALSE(fits);
        EXPECT_EQ(state::argmode, c.mode);
        EXPECT_EQ(said(), c.mode == 2 ? prompt : "");
    }
}

TEST_F(args, a_line_without_end_ends_its_source) {
    // More than answermax characters and no newline: the response file
    // is closed, and the console is read no more.
    const std::string endless(static_cast<size_t>(answermax) + 100, 'z');
    response(endless + "\r\nnext\r\n");
    bool fits = true;
    EXPECT_EQ(ask(8, &fits), "zzzzzzz");
    EXPECT_FALSE(fits);
    EXPECT_EQ(state::respfile, nullptr);
    EXPECT_EQ(ask(8, &fits), "");
    EXPECT_TRUE(fits);

    again();
    console(endless + "\nnext\n");
    EXPECT_EQ(ask(8, &fits), "zzzzzzz");
    EXPECT_FALSE(fits);
    EXPECT_EQ(state::conin, nullptr);
    EXPECT_EQ(ask(8, &fits), "");
    EXPECT_TRUE(fits);
}

TEST_F(args, tilde_escapes_send_items_to_the_console) {
    // Each case asks three items; the console answers with c1, c2, ...
    struct {
        bool fromfile;
        std::vector<const char *> items;  // words, or lines of the file
        std::string want;                 // the three answers, joined by |
        int prompts;
        int16_t mode;  // argmode afterwards
    } cases[] = {
        {false, {"~", "b"}, "c1|b|", 1, 1},
        {false, {"a", "~", "~"}, "a|c1|c2", 2, 1},
        {false, {"~...", "b", "c"}, "c1|c2|c3", 3, 2},
        {false, {"a", "~..."}, "a|c1|c2", 2, 2},
        {false, {"~x", "~....", "~ "}, "~x|~....|~ ", 0, 1},
        {false, {"", "~"}, "|c1|", 1, 1},
        {true, {"~", "b"}, "c1|b|", 1, 3},
        {true, {"~...", "b", "c"}, "c1|c2|c3", 3, 2},
        {true, {"~x", "~....", " ~"}, "~x|~....| ~", 0, 3},
    };
    for (auto &c : cases) {
        std::string trace;
        for (const char *i : c.items)
            trace += std::string(i) + ",";
        SCOPED_TRACE((c.fromfile ? "file: " : "words: ") + trace);
        again();
        if (c.fromfile) {
            std::string lines;
            for (const char *i : c.items)
                lines += std::string(i) + "\r\n";
            response(lines);
        } else {
            cmdline({c.items.begin(), c.items.end()});
        }
        console("c1\nc2\nc3\n");
        EXPECT_EQ(answers(3), c.want);
        std::string want;
        for (int i = 0; i < c.prompts; i++)
            want += prompt;
        EXPECT_EQ(said(), want);
        EXPECT_EQ(state::argmode, c.mode);
    }
}

TEST_F(args, response_file_lines_are_answers_until_it_is_used_up) {
    response("a b \r\n\r\n c\n");
    console("never\n");
    EXPECT_EQ(ask(), "a b ");
    EXPECT_EQ(ask(), "");  // an empty line is an empty answer
    EXPECT_EQ(ask(), " c");
    EXPECT_NE(state::respfile, nullptr);
    EXPECT_EQ(ask(), "");
    EXPECT_EQ(state::respfile, nullptr);  // closed at its end
    EXPECT_EQ(ask(), "");
    EXPECT_EQ(state::argmode, 3);
    EXPECT_EQ(said(), "");
}

TEST_F(args, console_answer_follows_the_prompt_and_ends_empty) {
    console("x.txt\r\n\x05y\n\x05 \n~\n");
    EXPECT_EQ(ask(), "x.txt");
    EXPECT_EQ(ask(), "\x05y");  // Ctrl-E with more is an ordinary answer
    EXPECT_EQ(ask(), "\x05 ");
    EXPECT_EQ(ask(), "~");  // no escapes at the console
    EXPECT_EQ(ask(), "");   // the console input has ended
    EXPECT_EQ(said(), prompt + prompt + prompt + prompt + prompt);
}

TEST_F(args, ctrl_e_shows_the_item_help_from_its_exact_key_line) {
    dir.write("kelmo.EHL", crlf("Before any key.\n"
                                ">kelmo 20\nwrong: shorter number\n"
                                ">kelmo 2000\nwrong: longer number\n"
                                ">kelmo 200 \nwrong: trailing blank\n"
                                ">Kelmo 200\nwrong: letter case\n"
                                ">kelmo 200\n"
                                "First line.\n"
                                "; a comment\n"
                                "\n"
                                "  Indented.\n"
                                ">kelmo 300\nwrong: the next item\n"
                                ">kelmo 200\nwrong: second occurrence\n"));
    console("\x05\nin.txt\n");
    EXPECT_EQ(ask(), "in.txt");
    EXPECT_EQ(said(), prompt + crlf("First line.\n\n  Indented.\n") + prompt);
    EXPECT_EQ(state::worstsev, 0);
}

TEST_F(args, an_item_whose_key_is_longer_than_a_line_has_no_help) {
    // The key of (o76, 200) has 81 characters, one more than a line holds.
    const std::string o76(76, 'o');
    dir.write("kelmo.EHL", crlf(">" + o76 + " 20\nwrong: a cut key\n\nwrong: an empty key\n"));
    console("\x05\nin.txt\n");
    std::array<char, namesize> b;
    cget(o76.c_str(), 200, "", namesize, b.data());
    EXPECT_STREQ(b.data(), "in.txt");
    const std::string ask = crlf("- " + o76 + " message #200\n ?:\n");
    EXPECT_EQ(said(), ask + crlf("* No help here. \n") + ask);
}

TEST_F(args, help_pages_hold_21_lines_with_a_pause_between) {
    // Each help line is "L" and its number; comments stand among them.
    auto text = [](int lines) {
        std::string s = ">kelmo 200\n";
        for (int i = 1; i <= lines; i++)
            s += "L" + std::to_string(i) + "\n;comment " + std::to_string(i) + "\n";
        return s + ">end\n";
    };
    auto shown = [](int from, int to) {
        std::string s;
        for (int i = from; i <= to; i++)
            s += "L" + std::to_string(i) + "\r\n";
        return s;
    };
    // A line is taken from the console at every pause, whatever it holds.
    struct {
        int lines;
        std::string want;  // between the two prompts
        const char *answer;
    } cases[] = {
        {21, shown(1, 21), "anything"},
        {22, shown(1, 21) + pause + shown(22, 22), "more"},
        {50, shown(1, 21) + pause + shown(22, 42) + pause + shown(43, 50), "in.txt"},
        {0, "", "anything"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.lines);
        again();
        dir.write("kelmo.EHL", crlf(text(c.lines)));
        console("\x05\nanything\nmore\nin.txt\n");
        EXPECT_EQ(ask(), c.answer);
        EXPECT_EQ(said(), prompt + c.want + prompt);
    }
}

TEST_F(args, help_line_longer_than_80_counts_as_two) {
    std::string s = ">kelmo 200\n";
    for (int i = 0; i < 20; i++)
        s += "x\n";
    s += std::string(80, 'a') + "bb\n";
    dir.write("kelmo.EHL", crlf(s));
    console("\x05\n\nin.txt\n");
    EXPECT_EQ(ask(), "in.txt");
    std::string want = prompt;
    for (int i = 0; i < 20; i++)
        want += "x\r\n";
    want += std::string(80, 'a') + "\r\n" + pause + "bb\r\n" + prompt;
    EXPECT_EQ(said(), want);
}

TEST_F(args, a_long_line_typed_at_a_pause_is_passed_over_whole) {
    std::string s = ">kelmo 200\n";
    for (int i = 0; i < 22; i++)
        s += "x\n";
    dir.write("kelmo.EHL", crlf(s));
    console("\x05\n" + std::string(100, 'p') + "\nin.txt\n");
    EXPECT_EQ(ask(), "in.txt");
}

TEST_F(args, help_comes_from_the_kit_or_program_file_by_the_item_number) {
    // Only one help file is present; it has help for (chnl, -1) only.
    struct {
        const char *file;
        int16_t number;
        std::string shown;  // between the two prompts
        int16_t worst;
    } cases[] = {
        {"TLK.EHL", -1, crlf("kit help\n"), 0},
        {"TLK.EHL", 200, crlf("* No help file: kelmo.EHL\n"), 10},
        {"kelmo.EHL", -1, crlf("* No help file: TLK.EHL\n"), 10},
        {"kelmo.EHL", 200, crlf("* No help here. \n"), 10},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + std::to_string(c.number));
        again();
        dir.write(c.file, crlf(">chnl -1\nkit help\n>kelmo 2000\nother\n"));
        console("\x05\nok\n");
        std::array<char, namesize> b;
        cget(c.number < 0 ? "chnl" : "kelmo", c.number, "[..]", namesize, b.data());
        EXPECT_STREQ(b.data(), "ok");
        std::string asked = c.number < 0 ? crlf("- Cannot open: [..]?:\n") : prompt;
        EXPECT_EQ(said(), asked + c.shown + asked);
        EXPECT_EQ(state::worstsev, c.worst);
        std::remove(c.file);
    }
}

#if !defined(_WIN32)
// A help file that fails to be read (here at once, with EIO) may hold the
// help asked for: a warning says so, where no help for the question is
// only a note.
TEST_F(args, posix_a_help_file_that_cannot_be_read_is_a_warning) {
    struct {
        const char *file;
        const char *owner;
        int16_t number;
        std::string asked;
    } cases[] = {
        {"TLK.EHL", "chnl", -1, crlf("- Cannot open: [..]?:\n")},
        {"kelmo.EHL", "kelmo", 200, prompt},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.file);
        again();
        std::filesystem::create_symlink("/proc/self/mem", c.file);
        console("\x05\nok\n");
        std::array<char, namesize> b;
        cget(c.owner, c.number, "[..]", namesize, b.data());
        EXPECT_STREQ(b.data(), "ok");
        EXPECT_EQ(said(),
                  c.asked + crlf("? Help unreadable: " + std::string(c.file) + "\n") + c.asked);
        EXPECT_EQ(state::worstsev, sevwarning);
        std::remove(c.file);
    }
}
#endif

TEST_F(args, chnl_shows_its_default_and_an_empty_answer_takes_it) {
    dir.write("in.txt", "x\r\n");
    console("\n");
    foundname found;
    tstream *s = chnl("kelmo", 200, "r", "in.txt", &found);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(tgetc(s), 'x');
    tclose(s);
    EXPECT_STREQ(found.data(), "in.txt");
    EXPECT_EQ(said(), crlf("- Entry file [in.txt]?:\n"));
}

TEST_F(args, chnl_takes_the_default_when_the_command_line_is_used_up) {
    dir.write("in.txt", "x\r\n");
    cmdline({});
    tstream *s = chnl("kelmo", 200, "r", "in.txt", nullptr);
    ASSERT_NE(s, nullptr);
    tclose(s);
    EXPECT_EQ(said(), "");
}

TEST_F(args, chnl_at_the_console_reports_a_file_that_will_not_open_and_asks_again) {
    dir.write("in.txt", "x\r\n");
    console("nope.txt\nin.txt\n");
    foundname found;
    tstream *s = chnl("kelmo", 200, "r", "..", &found);
    ASSERT_NE(s, nullptr);
    tclose(s);
    EXPECT_STREQ(found.data(), "in.txt");
    EXPECT_EQ(said(), prompt + crlf("# Cannot open: nope.txt\n") + prompt);
    EXPECT_EQ(state::worstsev, 100);
    EXPECT_EQ(sevstatus(state::worstsev), 2);
}

TEST_F(args, chnl_at_the_console_refuses_a_name_too_long_and_asks_again) {
    dir.write("in.txt", "x\r\n");
    const std::string fits(1023, 'f');
    const std::string toolong = std::string(60, 'L') + std::string(1940, 'M');
    console(fits + "\n" + toolong + "\nin.txt\n");
    foundname found;
    tstream *s = chnl("kelmo", 200, "r", "..", &found);
    ASSERT_NE(s, nullptr);
    tclose(s);
    EXPECT_STREQ(found.data(), "in.txt");
    // 1023 characters are a name, which does not open; 2000 are not.
    EXPECT_EQ(said(), prompt + crlf("# Cannot open:\n") + fits + "\r\n" + prompt +
                          crlf("# Too long: ") + std::string(60, 'L') + "...\r\n" + prompt);
    EXPECT_EQ(state::worstsev, 100);
}

TEST_F(args, chnl_at_the_console_will_not_write_the_file_being_read_and_asks_again) {
    dir.write("in.txt", "keep\r\n");
    state::searchdirs.fill('\0');
    memcpy(state::searchdirs.data(), "lib/", 4);
    std::filesystem::create_directory("lib");
    tstream *in = pathopen("in.txt", "r", nullptr);
    ASSERT_NE(in, nullptr);
    console("IN.TXT\nout.txt\n");
    foundname found;
    tstream *s = chnl("kelmo", 300, "w", "..", &found);
    ASSERT_NE(s, nullptr);
    tclose(s);
    tclose(in);
    EXPECT_STREQ(found.data(), "out.txt");
    const std::string ask300 = crlf("- kelmo message #300\n [..]?:\n");
    EXPECT_EQ(said(), ask300 + crlf("# Being read: IN.TXT\n") + ask300);
    EXPECT_EQ(dir.read("in.txt"), "keep\r\n");
    EXPECT_TRUE(std::filesystem::is_empty("lib"));
}

TEST_F(args, chnl_warns_of_a_file_written_behind_a_search_directory) {
    // Also when the caller wants no found name: chnl learns it itself.
    state::searchdirs.fill('\0');
    memcpy(state::searchdirs.data(), "lib/", 4);
    std::filesystem::create_directory("lib");
    std::filesystem::create_directory("out");  // in the way
    dir.write("log.txt", "");
    tstream *log = pathopen("log.txt", "a", nullptr);
    ASSERT_NE(log, nullptr);
    console("out\nlog.txt\nnew.txt\n");
    for (int i = 0; i < 2; i++) {
        tstream *s = chnl("kelmo", 300, "w", "..", nullptr);
        ASSERT_NE(s, nullptr);
        tclose(s);
    }
    tclose(log);
    // The second answer names a file in use, and new.txt, asked for then,
    // is made where it is named: no warning.
    const std::string ask300 = crlf("- kelmo message #300\n [..]?:\n");
    EXPECT_EQ(said(), ask300 + crlf("? Made as: lib/out\n") + ask300 +
                          crlf("# Being read: log.txt\n") + ask300);
    EXPECT_TRUE(dir.exists("new.txt"));
    EXPECT_FALSE(dir.exists("lib/new.txt"));
    EXPECT_EQ(state::worstsev, 100);
    EXPECT_TRUE(dir.exists("lib/out"));
}

using argsDeathTest = args;

TEST_F(argsDeathTest, chnl_ends_the_program_at_dot_dot_with_the_worst_status) {
    struct {
        const char *console;
        int16_t worst;
        int status;
    } cases[] = {
        {"..\n", 0, 0},
        {"\n", 0, 0},  // the default ".."
        {"..\n", 30, 1},
        {"..\n", 100, 2},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.console);
        run::result r = run::exits([&] {
            console(c.console);
            state::worstsev = c.worst;
            chnl("kelmo", 200, "r", "..", nullptr);
        });
        EXPECT_EQ(r.status, c.status);
    }
}

TEST_F(argsDeathTest, chnl_outside_the_console_ends_with_status_4_at_a_bad_file) {
    // "~" brings the item to the console, with its prompt, but leaves the
    // mode as it was.
    struct {
        const char *word;
        std::string err;
    } cases[] = {
        {"nope.txt", "! Cannot open: nope.txt\r\n"},
        {"~", "- Entry file [..]?:\r\n! Cannot open: nope.txt\r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.word);
        run::result r = run::exits([&] {
            cmdline({c.word});
            console("nope.txt\nin.txt\n");
            state::msgstream = tstderr();
            chnl("kelmo", 200, "r", "..", nullptr);
        });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, c.err);
    }
}

#if !defined(_WIN32)
// A console that fails to be read, at a question or at a pause of the
// help, has lost what was typed: the program ends (status 4) rather than
// take the empty answer, and with it the default. Here the console is a
// pipe that another process made non-blocking, and nothing more is in it.
TEST_F(argsDeathTest, posix_a_console_that_fails_to_be_read_ends_the_program) {
    dir.write("TLK.ERM", crlf(std::string(kitmsgs) + ">cget -6\nNo console:\n"));
    std::string help = ">kelmo 200\n";
    std::string shown;
    for (int i = 1; i <= 22; i++) {
        help += "L" + std::to_string(i) + "\n";
        shown += crlf("L" + std::to_string(i) + "\n");
    }
    dir.write("kelmo.EHL", crlf(help));
    const std::string lost = crlf("! No console: CON\n");
    struct {
        std::string typed;
        std::string err;
    } cases[] = {
        {"", prompt + lost},
        {"\x05\n", prompt + shown.substr(0, shown.find("L22")) + pause + lost},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.typed));
        run::result r = run::exits([&] {
            int p[2];
            if (pipe(p) != 0 || write(p[1], c.typed.data(), c.typed.size()) < 0 ||
                fcntl(p[0], F_SETFL, O_NONBLOCK) != 0)
                _exit(99);
            state::conin = tfdopen(p[0], "r");
            state::msgstream = tstderr();
            chnl("kelmo", 200, "r", "..", nullptr);
        });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, c.err);
    }
}

// A program whose two outputs are both answered "CON" is given standard
// output twice. Closing the first must leave it as it was for the second:
// both outputs reach it, both closes give 0, and the run ends with 0.
TEST_F(argsDeathTest, posix_two_outputs_answered_con_both_reach_standard_output) {
    int stdoutfile = run::scratch("");
    run::result r = run::exits([&] {
        if (dup2(stdoutfile, 1) < 0)
            _exit(99);
        cmdline({"CON", "con"});
        state::msgstream = tstderr();
        tstream *listing = chnl("kelmo", 200, "w", "..", nullptr);
        tputs(listing, "listing\n");
        if (tclose(listing) != 0)
            msgfatal("kelmo", 2, "listing");
        tstream *summary = chnl("kelmo", 200, "w", "..", nullptr);
        tputs(summary, "summary\n");
        if (tclose(summary) != 0)
            msgfatal("kelmo", 2, "summary");
        sevexit();
    });
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(run::scratchbytes(stdoutfile), "listing\r\nsummary\r\n");
    close(stdoutfile);
}
#endif

}  // namespace
