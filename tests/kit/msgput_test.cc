// Tests of msgput, sevstatus, sevexit and fatalexit: reports compared byte
// for byte as they reach the message stream, and the exits.

#include "kit.h"

#include <functional>
#include <memory>
#include <string>

#include "kittest.h"
#include "run.h"
#include "support.h"

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <gtest/gtest.h>

namespace {

using support::crlf;

// Text lines of known lengths, to place arguments by the column rule.
std::string letters(size_t n, char first = 'a') {
    std::string s;
    for (size_t i = 0; i < n; i++)
        s += static_cast<char>(first + static_cast<char>(i % 26));
    return s;
}

const std::string t60 = letters(60);
const std::string t61 = letters(61);
const std::string t70 = letters(70);
const std::string t77 = letters(77);

struct report {
    const char *owner;
    int16_t number;
    int16_t sev;
    const char *arg;   // null for none
    int16_t labels;    // labellevel
    int16_t mode;      // argmode
    std::string want;  // with LF for each line end
};

class msgput_test : public support::kittest {
  protected:
    void SetUp() override {
        kittest::SetUp();
        state::searchdirs.fill('\0');
        strbcpy(state::progname, "kelmo");
        state::msgready = true;
        dir.write("TLK.ERM", crlf("; kit messages\n"
                                  ">chnl -1\n"
                                  "Line one of the text\n"
                                  "Line two\n"
                                  ">tlkini -20001\n"
                                  "below the bound\n"
                                  ">tlkini -20000\n"
                                  "at the bound\n"
                                  ">kelmo -32768\n"
                                  "lowest\n"));
        dir.write("kelmo.ERM", crlf(">kelmo 200\n"
                                    "Line one of the text\n"
                                    ">kelmo 7\n"
                                    ">cget 60\n" +
                                    t60 + "\n>cget 61\n" + t61 + "\n>kelmo 70\n" + t70 +
                                    "\n>kelmo 77\n" + t77 + "\n"));
        capture();
    }

    // Reports each case with its settings and compares the bytes.
    template <size_t N>
    void check(const report (&cases)[N]) {
        for (const report &r : cases) {
            SCOPED_TRACE(testing::Message() << r.owner << " " << r.number << " sev " << r.sev
                                            << " arg " << (r.arg ? r.arg : "(none)") << " labels "
                                            << r.labels << " mode " << r.mode);
            state::labellevel = r.labels;
            state::argmode = r.mode;
            EXPECT_EQ(put(r.owner, r.number, r.sev, r.arg), crlf(r.want));
        }
    }

    // What one report adds to the message stream.
    std::string put(const char *owner, int16_t number, int16_t sev, const char *arg) {
        size_t before = out->bytes().size();
        msgput(owner, number, sev, arg);
        return out->bytes().substr(before);
    }
};

TEST_F(msgput_test, lays_out_prefix_label_text_and_argument) {
    const report cases[] = {
        // Two text lines; the argument follows the second after a blank.
        {"chnl", -1, 50, "in.dat", 2, 1, "# tlk/chnl: Line one of the text\nLine two in.dat\n"},
        {"chnl", -1, 100, "in.dat", 0, 2, "# Line one of the text\nLine two in.dat\n"},
        {"chnl", -1, 50, "in.dat", 1, 1, "# tlk: Line one of the text\nLine two in.dat\n"},
        // A prompt: no label, "?:" at the end.
        {"kelmo", 200, 0, "[in.dat]", 2, 2, "- Line one of the text [in.dat]?:\n"},
        {"kelmo", 200, 0, nullptr, 2, 2, "- Line one of the text?:\n"},
        {"kelmo", 200, 0, "", 0, 2, "- Line one of the text ?:\n"},
        // No text: the fallback line, and the argument on the next line.
        {"tlkini", -5, 50, "xyz", 1, 1, "# tlk: tlkini message #-5\n xyz\n"},
        {"tlkini", -5, 50, nullptr, 0, 1, "# tlkini message #-5\n\n"},
        {"tlkini", -5, 50, "", 0, 1, "# tlkini message #-5\n \n"},
        {"kelmo", 50, 0, nullptr, 2, 1, "- kelmo message #50\n?:\n"},
        // The label names the file's side, whatever the owner.
        {"kelmo", 200, 20, nullptr, 1, 1, "? kelmo: Line one of the text\n"},
        {"kelmo", 200, 20, nullptr, 2, 1, "? kelmo/kelmo: Line one of the text\n"},
        {"cget", 9, 5, nullptr, 2, 1, "* kelmo/cget: cget message #9\n\n"},
        {"kelmo", -9, 5, nullptr, 2, 1, "* tlk/kelmo: kelmo message #-9\n\n"},
        {"kelmo", 200, 5, nullptr, 9, 1, "* kelmo/kelmo: Line one of the text\n"},
        {"kelmo", 200, 5, nullptr, -1, 1, "* Line one of the text\n"},
        // An empty argument is not none: it still brings its blank, at
        // every severity.
        {"kelmo", 200, 5, "", 0, 1, "* Line one of the text \n"},
        {"kelmo", 200, 50, "", 2, 1, "# kelmo/kelmo: Line one of the text \n"},
        {"kelmo", 200, -1, "", 2, 1, "- Line one of the text \n"},
        // A negative severity: '-', no label, no "?:".
        {"kelmo", 200, -1, "x", 2, 1, "- Line one of the text x\n"},
        {"kelmo", 200, -32768, nullptr, 2, 1, "- Line one of the text\n"},
        // A message without text lines prints neither text nor fallback.
        {"kelmo", 7, 5, "a", 0, 1, "*  a\n"},
        {"kelmo", 7, 0, nullptr, 2, 1, "- ?:\n"},
    };
    check(cases);
}

TEST_F(msgput_test, the_prefix_follows_the_severity) {
    struct {
        int16_t sev;
        int16_t mode;
        char prefix;
    } cases[] = {
        {0, 2, '-'},  {-1, 2, '-'}, {-32768, 1, '-'}, {1, 1, '*'},   {10, 1, '*'},  {11, 1, '?'},
        {30, 3, '?'}, {31, 1, '#'}, {99, 3, '#'},     {100, 2, '#'}, {199, 2, '#'},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "sev " << c.sev << " mode " << c.mode);
        state::argmode = c.mode;
        std::string want =
            std::string(1, c.prefix) + " Line one of the text" + (c.sev == 0 ? "?:" : "") + "\n";
        EXPECT_EQ(put("kelmo", 200, c.sev, nullptr), crlf(want));
    }
}

TEST_F(msgput_test, an_argument_past_column_77_goes_to_the_next_line) {
    const std::string a6 = letters(6, 'A');
    const std::string a10 = letters(10, 'A');
    const std::string a69 = letters(69, 'A');
    const std::string a70 = letters(70, 'A');
    const std::string a77 = letters(77, 'A');
    const std::string a78 = letters(78, 'A');
    const report cases[] = {
        // The label counts 8 and the owner 7, whatever their printed
        // width: 1 + 8 + 7 + 61 + 1 = 78 with "kelmo/cget" 10 wide.
        {"cget", 61, 20, "x", 2, 1, "? kelmo/cget: " + t61 + "\nx\n"},
        {"cget", 60, 20, "x", 2, 1, "? kelmo/cget: " + t60 + " x\n"},
        // A prompt has no label, and so nothing of it to count.
        {"cget", 61, 0, "x", 2, 1, "- " + t61 + " x?:\n"},
        {"kelmo", 70, 20, a10.c_str(), 0, 1, "? " + t70 + "\n" + a10 + "\n"},
        {"kelmo", 70, 20, a6.c_str(), 0, 1, "? " + t70 + " " + a6 + "\n"},
        // An empty argument past the column leaves an empty line; in a
        // prompt "?:" stands alone on the next one.
        {"kelmo", 77, 20, "", 0, 1, "? " + t77 + "\n\n"},
        {"kelmo", 77, 0, "", 0, 1, "- " + t77 + "\n?:\n"},
        // A further text line starts the count again: 8 + 69 = 77.
        {"chnl", -1, 50, a69.c_str(), 2, 1,
         "# tlk/chnl: Line one of the text\nLine two " + a69 + "\n"},
        {"chnl", -1, 50, a70.c_str(), 2, 1,
         "# tlk/chnl: Line one of the text\nLine two\n" + a70 + "\n"},
        // So does the fallback line.
        {"tlkini", -5, 50, a77.c_str(), 2, 1, "# tlk/tlkini: tlkini message #-5\n " + a77 + "\n"},
        {"tlkini", -5, 50, a78.c_str(), 2, 1, "# tlk/tlkini: tlkini message #-5\n\n" + a78 + "\n"},
    };
    check(cases);
}

TEST_F(msgput_test, some_reports_always_get_the_fallback_line) {
    const report cases[] = {
        {"tlkini", -20001, 5, nullptr, 0, 1, "* tlkini message #-20001\n\n"},
        {"kelmo", -32768, 5, nullptr, 0, 1, "* kelmo message #-32768\n\n"},
        {"tlkini", -20000, 5, nullptr, 0, 1, "* at the bound\n"},
    };
    check(cases);

    // Before the lookup is ready no text is looked up at all.
    state::msgready = false;
    const report unready[] = {
        {"chnl", -1, 5, "in.dat", 1, 1, "* tlk: chnl message #-1\n in.dat\n"},
        {"kelmo", 200, 0, "[x]", 1, 2, "- kelmo message #200\n [x]?:\n"},
    };
    check(unready);
}

TEST_F(msgput_test, worstsev_only_rises) {
    state::argmode = 2;
    struct {
        int16_t sev;
        int16_t worst;
    } steps[] = {{-5, 0}, {0, 0},     {5, 5},     {50, 50}, {20, 50},
                 {0, 50}, {-100, 50}, {150, 150}, {99, 150}};
    for (auto &s : steps) {
        SCOPED_TRACE(s.sev);
        put("kelmo", 200, s.sev, nullptr);
        EXPECT_EQ(state::worstsev, s.worst);
    }
}

TEST(sevstatus, maps_the_worst_severity_to_the_exit_status) {
    struct {
        int16_t sev;
        int status;
    } cases[] = {{-32768, 0}, {-1, 0},  {0, 0},   {29, 0},  {30, 1},   {99, 1},
                 {100, 2},    {199, 2}, {200, 4}, {201, 4}, {32767, 4}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.sev);
        EXPECT_EQ(sevstatus(c.sev), c.status);
    }
}

TEST(fatal, serious_errors_end_the_program_except_at_the_console_and_fatal_ones_always) {
    struct {
        int16_t sev;
        bool startup, cmdline, console, resp;
    } cases[] = {
        {-32768, false, false, false, false}, {0, false, false, false, false},
        {99, false, false, false, false},     {100, true, true, false, true},
        {199, true, true, false, true},       {200, true, true, true, true},
        {32767, true, true, true, true},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.sev);
        bool want[] = {c.startup, c.cmdline, c.console, c.resp};
        for (int16_t mode = 0; mode < 4; mode++) {
            state::argmode = mode;
            EXPECT_EQ(fatal(c.sev), want[mode]) << "mode " << mode;
        }
    }
    state::argmode = 0;
}

class msgputDeathTest : public msgput_test {
  protected:
    void SetUp() override {
        msgput_test::SetUp();
        // The child writes its report to the standard error, which the
        // death test captures; nothing older may be waiting there.
        state::msgstream = tstderr();
        tflush(tstderr());
    }
};

TEST_F(msgputDeathTest, a_fatal_report_is_written_in_full_then_ends_with_4) {
    const report cases[] = {
        {"chnl", -1, 100, "in.dat", 0, 1, "! Line one of the text\nLine two in.dat\n"},
        {"chnl", -1, 199, "in.dat", 2, 3, "! tlk/chnl: Line one of the text\nLine two in.dat\n"},
        {"chnl", -1, 100, nullptr, 0, 0, "! Line one of the text\nLine two\n"},
        {"chnl", -1, 200, "in.dat", 1, 2, "! tlk: Line one of the text\nLine two in.dat\n"},
        {"tlkini", -7, 200, nullptr, 0, 1, "! tlkini message #-7\n\n"},
        {"kelmo", 200, 32767, "", 0, 2, "! Line one of the text \n"},
    };
    for (const report &r : cases) {
        SCOPED_TRACE(testing::Message()
                     << r.owner << " " << r.number << " sev " << r.sev << " mode " << r.mode);
        state::labellevel = r.labels;
        state::argmode = r.mode;
        run::result got = run::exits([&] {
            msgput(r.owner, r.number, r.sev, r.arg);
            tputs(tstderr(), "returned");
            tflush(tstderr());
            texit(0);
        });
        EXPECT_EQ(got.status, 4);
        EXPECT_EQ(got.err, crlf(r.want));
    }
}

TEST_F(msgputDeathTest, sevexit_ends_with_the_status_of_worstsev) {
    struct {
        int16_t worst;
        int status;
    } cases[] = {{-3, 0}, {0, 0}, {29, 0}, {30, 1}, {99, 1}, {100, 2}, {199, 2}, {200, 4}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.worst);
        run::result r = run::exits([&] {
            state::worstsev = c.worst;
            sevexit();
        });
        EXPECT_EQ(r.status, c.status);
    }
    // A serious error at the console returns, and is remembered.
    state::argmode = 2;
    run::result r = run::exits([&] {
        msgput("chnl", -1, 150, "in.dat");
        msgput("kelmo", 200, 20, nullptr);
        sevexit();
    });
    EXPECT_EQ(r.status, 2);
}

TEST_F(msgputDeathTest, fatalexit_ends_with_4_and_writes_out_buffered_output) {
    run::result r = run::exits([&] {
        tputs(tstderr(), "waiting\n");
        fatalexit();
    });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "waiting\r\n");
}

#if !defined(_WIN32)
// Standard output is closed once, at the end, and a failure that only its
// close shows is no success: the kit's exits report it and end with 4;
// texit() alone, below the messages, still makes the status 4. Here the
// close fails because the descriptor was closed behind the stream's back
// once its bytes were out.
TEST_F(msgputDeathTest, posix_a_failed_close_of_standard_output_at_the_end_is_status_4) {
    const std::string lost = crlf("! sevexit message #-1\n CON\n");
    struct {
        const char *what;
        bool closefails;
        std::function<void()> end;
        int status;
        std::string err;
    } cases[] = {
        {"sevexit", true, [] { sevexit(); }, 4, lost},
        {"sevexit, closed well", false, [] { sevexit(); }, 0, ""},
        {"fatalexit", true, [] { fatalexit(); }, 4, lost},
        {"texit", true, [] { texit(0); }, 4, ""},
        {"texit, closed well", false, [] { texit(0); }, 0, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        int stdoutfile = run::scratch("");
        run::result r = run::exits([&] {
            if (dup2(stdoutfile, 1) < 0)
                _exit(99);
            state::msgstream = tstderr();
            tputs(tstdout(), "all of it\n");
            if (tclose(tstdout()) != 0)
                _exit(98);
            if (c.closefails)
                close(1);
            c.end();
        });
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(run::scratchbytes(stdoutfile), "all of it\r\n");
        close(stdoutfile);
    }
}
#endif

}  // namespace
