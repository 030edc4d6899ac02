// End-to-end tests: the built kelmo run as a process, each run in a fresh
// folder of its own. The program finds its shipped message and help files
// in the build's installation folder, so the texts below are theirs.

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#if !defined(_WIN32)
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "classifier.h"
#include "run.h"
#include "support.h"
#include "texts.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using support::crlf;

using namespace texts;

// An entry file and the annotated file it gives.
const std::string entries = "a $x\r\na $y\r\n,a $z\r\n";
// The second "a" repeats the key of the line before it, so it gets "dp" instead of the class code
// "ge" that the first one got. ",a" is a different key and is classified afresh as "au".
const std::string annotated = "=a ge $x\r\n=a dp $y\r\n=,a au $z\r\n";

// The names in the current folder.
std::set<std::string> names() {
    std::set<std::string> got;
    // directory_iterator visits names in no specified order, so a set is what makes the result
    // comparable with ==. The folder "." is the test's own while its support::tempdir lives.
    for (const auto &e : fs::directory_iterator("."))
        got.insert(e.path().filename().string());
    return got;
}

// Runs the built program in the current folder, so a test makes its tempdir before calling this.
// An empty input means that standard input is at its end at once.
run::result kelmo(std::vector<std::string> args, std::string input = "",
                  std::vector<std::string> env = {}) {
    return run::kelmo({std::move(args), std::move(input), std::move(env), "."});
}

TEST(e2e, command_line_names_the_two_files) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    run::result r = kelmo({"in.txt", "out.txt"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner);
    // The banner and other messages go to standard error, so standard output stays empty unless
    // CON is the annotated file or a help word prints there.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

// The first character of the first word picks the mode: ":" takes the two file names from the
// command line, "@" takes them from a response file. A name straight after it is the log. With no
// name there, or with a log that will not open, messages stay on standard error and the status
// does not change.
TEST(e2e, colon_and_at_send_messages_to_a_log_file) {
    // Each case runs in a folder with in.txt, a log with one earlier line,
    // and resp.txt naming in.txt and out.txt.
    struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
        std::string log;  // after the earlier line
        bool written;     // out.txt
    } cases[] = {
        {{":log.txt", "in.txt", "out.txt"}, "", 0, "", banner, true},
        {{":", "in.txt", "out.txt"}, "", 0, banner, "", true},
        {{":log.txt", "nope.txt"}, "", 4, "", banner + noopen('!', "nope.txt"), false},
        {{":nodir/log.txt", "in.txt", "out.txt"}, "", 0, banner, "", true},
        {{"@log.txt", "resp.txt"}, "", 0, "", banner, true},
        {{"@", "resp.txt"}, "", 0, banner, "", true},
        {{"@log.txt", "nope.txt"},
         "",
         4,
         "",
         banner + crlf("! The response file cannot be opened: nope.txt\n"),
         false},
        {{"@"},
         "",
         4,
         banner +
             crlf("! Response file mode: give the response file's name after the \"@\" word. \n"),
         "",
         false},
        // An item sent to the console is asked in the log file, and
        // answered from the console.
        {{"@log.txt", "tilde.txt"}, "in.txt\n", 0, "", banner + ask200, true},
        {{":log.txt", "~", "out.txt"}, "in.txt\n", 0, "", banner + ask200, true},
    };
    for (auto &c : cases) {
        // The case {"@"} has a single word, so args[1] may be read only after the size check.
        SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
        support::tempdir dir;
        dir.write("in.txt", entries);
        // The earlier line shows that the log is appended to: a log opened afresh would lose it,
        // and the comparison with "earlier\r\n" + c.log would fail. Cases without a log expect
        // this line alone.
        dir.write("log.txt", "earlier\r\n");
        dir.write("resp.txt", "in.txt\r\nout.txt\r\n");
        dir.write("tilde.txt", "~\r\nout.txt\r\n");
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.read("log.txt"), "earlier\r\n" + c.log);
        EXPECT_EQ(dir.read("out.txt"), c.written ? annotated : "");
    }
}

// "~" asks at the console for the one name it stands for, while "~..." asks for that name and the
// later ones. With "~...", "other.txt", "other.txt" and the input in.txt, out.txt, both prompts
// appear and the two remaining words go unused.
TEST(e2e, tilde_escapes_on_the_command_line_and_in_a_response_file) {
    struct {
        std::vector<std::string> args;
        std::string resp;
        std::string input;
        std::string err;  // after the banner
    } cases[] = {
        {{"~", "out.txt"}, "", "in.txt\n", ask200},
        {{"in.txt", "~"}, "", "out.txt\n", ask300},
        {{"~...", "other.txt", "other.txt"}, "", "in.txt\nout.txt\n", ask200 + ask300},
        {{"@", "resp.txt"}, "~\r\nout.txt\r\n", "in.txt\n", ask200},
        {{"@", "resp.txt"}, "~...\r\nother.txt\r\n", "in.txt\nout.txt\n", ask200 + ask300},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.resp);
        support::tempdir dir;
        dir.write("in.txt", entries);
        // Command-line cases write an empty resp.txt too, which does no harm as no word names it.
        dir.write("resp.txt", c.resp);
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, banner + c.err);
        EXPECT_EQ(dir.read("out.txt"), annotated);
        // other.txt stands where the annotated file's name would be, so it would be made if an
        // answer after "~..." were still taken from the words or the response file.
        EXPECT_FALSE(dir.exists("other.txt"));
    }
}

TEST(e2e, console_asks_for_both_files) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    // With no words at all the program is in console mode, which prints its note between the
    // banner and the first question.
    run::result r = kelmo({}, "in.txt\nout.txt\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner + consolenote + ask200 + ask300);
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

TEST(e2e, ctrl_e_at_the_console_shows_help_a_page_at_a_time) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    // The help key carries the number of the question being asked, here 200 for the entry file.
    std::string help = ">kelmo 200\r\n";
    std::string page1;
    std::string page2;
    for (int i = 1; i <= 30; i++) {
        std::string line = "Help line " + std::to_string(i) + "\r\n";
        help += line;
        (i <= 21 ? page1 : page2) += line;
    }
    // The key line for 300 ends the text for 200. Were it not recognised, "Not this." would turn
    // up on the second page.
    dir.write("helpdir/kelmo.EHL", help + ">kelmo 300\r\nNot this.\r\n");
    // Our help file comes first; the shipped messages are still found.
    run::result r = kelmo({}, "\x05\n\nin.txt\nout.txt\n", {"TOLSPEC=helpdir/;\\tolvane\\"});
    EXPECT_EQ(r.status, 0);
    // The input is used up in this order: Ctrl-E answers question 200, the empty line answers the
    // pause after page 1, in.txt answers question 200 when it is asked again, and out.txt answers
    // question 300.
    EXPECT_EQ(r.err, banner + consolenote + ask200 + page1 + morehelp + page2 + ask200 + ask300);
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

// An empty line, "..", and the end of the input all end the run quietly with status 0. On the
// command line a missing second word counts as an empty answer: {"in.txt"} gives the banner and no
// question.
TEST(e2e, dot_dot_or_an_empty_answer_ends_without_an_annotated_file) {
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {{}, "..\n", banner + consolenote + ask200},
        {{}, "\n", banner + consolenote + ask200},
        {{}, "", banner + consolenote + ask200},
        {{}, "in.txt\n..\n", banner + consolenote + ask200 + ask300},
        {{}, "in.txt\n\n", banner + consolenote + ask200 + ask300},
        {{"in.txt"}, "", banner},
        {{"in.txt", ".."}, "", banner},
        {{".."}, "", banner},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.input + (c.args.empty() ? "" : c.args[0]));
        support::tempdir dir;
        dir.write("in.txt", entries);
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        // Comparing the whole folder, not just out.txt, also catches a file made under an
        // unexpected name.
        EXPECT_EQ(names(), std::set<std::string>{"in.txt"});
    }
}

// At the console a failed open is reported with "#" and the question is put again; the run then
// ends with status 2 even if a later answer works. Elsewhere the report has "!" and the run ends
// at once with status 4.
TEST(e2e, file_that_will_not_open_is_asked_again_only_at_the_console) {
    struct {
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string err;
        bool written;
    } cases[] = {
        {{},
         "nope.txt\nin.txt\nout.txt\n",
         2,
         banner + consolenote + ask200 + noopen('#', "nope.txt") + ask200 + ask300,
         true},
        {{},
         "in.txt\nno/dir/out.txt\n..\n",
         2,
         banner + consolenote + ask200 + ask300 + noopen('#', "no/dir/out.txt") + ask300,
         false},
        {{"nope.txt", "out.txt"}, "", 4, banner + noopen('!', "nope.txt"), false},
        // "~" asks at the console but leaves the command-line mode.
        {{"~", "out.txt"},
         "nope.txt\nin.txt\n",
         4,
         banner + ask200 + noopen('!', "nope.txt"),
         false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.input);
        support::tempdir dir;
        dir.write("in.txt", entries);
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        // The second case ends with ".." after the failed name and the last two stop at the entry
        // file, so in these no out.txt is made and an empty string is expected.
        EXPECT_EQ(dir.read("out.txt"), c.written ? annotated : "");
    }
}

TEST(e2e, con_reads_entries_from_standard_input_and_writes_to_standard_output) {
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
    } cases[] = {
        {{"CON", "con"}, "a $x\nb\n", banner},
        // At the console the entries follow the two answers.
        {{}, "CON\nCON\na $x\nb\n", banner + consolenote + ask200 + ask300},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.input);
        support::tempdir dir;
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        // Input lines ending in a bare LF come out with CR LF. "b" has no remainder, yet the blank
        // after its code is still written, so the expected line ends in "ge ".
        EXPECT_EQ(r.out, "=a ge $x\r\n=b ge \r\n");
        // CON is recognised in capitals and small letters, so no file of that name may appear.
        EXPECT_TRUE(names().empty());
    }
}

// Files as editors save them. The mark of UTF-8 (EF BB BF) before the
// first line is no text, in every file that kelmo reads, and the
// annotated file of a marked entry file begins with it too.
const std::string bom = "\xEF\xBB\xBF";

TEST(e2e, files_saved_with_the_mark_of_utf8_read_as_without_it) {
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string err;
        std::string log;
    } cases[] = {
        {{"in.ent", "out.txt"}, "", banner, ""},
        {{":log.txt", "in.ent", "out.txt"}, "", "", banner},
        {{"@", "job.rsp"}, "", banner, ""},
        {{"@log.txt", "job.rsp"}, "", "", banner},
        {{}, "in.ent\nout.txt\n", banner + consolenote + ask200 + ask300, ""},
        // The console's first answer, from a file that begins with the mark.
        {{}, bom + "in.ent\r\nout.txt\r\n", banner + consolenote + ask200 + ask300, ""},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.args.empty() ? c.input : c.args[0]);
        support::tempdir dir;
        dir.write("in.ent", bom + entries);
        // As Notepad saves it: the mark, and CR LF line ends.
        dir.write("job.rsp", bom + "in.ent\r\nout.txt\r\n");
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.read("out.txt"), bom + annotated);
        EXPECT_EQ(dir.read("log.txt"), c.log);
    }
}

TEST(e2e, con_as_the_entry_file_keeps_the_mark_that_standard_input_begins_with) {
    struct {
        std::vector<std::string> args;
        std::string input;
        std::string out;
    } cases[] = {
        {{"CON", "CON"}, bom + "a $x\r\nb\r\n", bom + "=a ge $x\r\n=b ge \r\n"},
        // At the console the entries follow the answers: the mark before
        // the answers is no mark of theirs, and one behind them is text.
        {{}, bom + "CON\nCON\na $x\n", "=a ge $x\r\n"},
        {{}, "CON\nCON\n" + bom + "a $x\n", "=" + bom + "a nv $x\r\n"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.input));
        support::tempdir dir;
        run::result r = kelmo(c.args, c.input);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
    }
}

#if !defined(_WIN32)
// From a pipe the mark may come a byte at a time; it is a mark all the
// same.
TEST(e2e, posix_race_con_from_a_pipe_that_begins_with_the_mark) {
    support::tempdir dir;
    ASSERT_EQ(mkfifo("pipe", 0600), 0);
    const std::string input = bom + "a $x\r\nb\r\n";
    // Opened so that kelmo does not inherit it, and so sees the pipe end.
    bool written = true;
    std::thread writer([&input, &written] {
        int fd = open("pipe", O_WRONLY | O_CLOEXEC);
        for (char c : input) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            written = written && write(fd, &c, 1) == 1;
        }
        close(fd);
    });
    run::result r = run::kelmo({.args = {"CON", "CON"}, .infile = "pipe"});
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out, bom + "=a ge $x\r\n=b ge \r\n");
}
#endif

TEST(e2e, a_marked_configuration_file_and_message_file_are_read_from_their_first_line) {
    support::tempdir dir;
    dir.write("in.ent", entries);
    // A section line as the first line: a name table that cannot be made.
    dir.write("TLPRLS.TLR", bom + "...101:3856\r\n");
    run::result r = kelmo({"in.ent", "out.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err,
              crlf("! TLPRLS.TLR: the name table cannot be made. Section 101 may ask for 0 to\n"
                   "3855 entries, as far as memory allows.\n"));
    // A message file of our own whose first line is a message's key.
    fs::remove("TLPRLS.TLR");
    dir.write("kelmo.ERM", bom + ">kelmo 200\r\nEntry here\r\n>kelmo 300\r\nOut here\r\n");
    r = kelmo({}, "in.ent\nout.txt\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner + consolenote + crlf("- Entry here [..]?:\n- Out here [..]?:\n"));
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

// UTF-16 text, as Windows PowerShell 5 writes a file, read as bytes would
// give names and keys with a zero byte behind every letter: kelmo refuses
// it before it takes any of it.
std::string utf16(const std::string &ascii, bool lowfirst) {
    std::string s = lowfirst ? "\xFF\xFE" : "\xFE\xFF";
    for (char c : ascii)
        s += lowfirst ? std::string{c, '\0'} : std::string{'\0', c};
    return s;
}

TEST(e2e, utf16_entry_and_response_files_are_refused_with_status_4) {
    const std::string entry16 = "The entry file is UTF-16 text, which kelmo does not read; save it "
                                "as UTF-8:";
    const std::string resp16 = "The response file is UTF-16 text, which is not read; save it as "
                               "UTF-8:";
    for (bool lowfirst : {true, false}) {
        SCOPED_TRACE(lowfirst ? "FF FE" : "FE FF");
        struct {
            std::vector<std::string> args;
            std::string input;
            std::string err;
            std::string log;
            bool made;  // out.txt, empty
        } cases[] = {
            {{"u16.ent", "out.txt"}, "", banner + report('!', entry16, "u16.ent"), "", false},
            {{},
             "u16.ent\nout.txt\n",
             banner + consolenote + ask200 + report('!', entry16, "u16.ent"),
             "",
             false},
            // The console's text is looked at once the answers are in.
            {{"CON", "out.txt"},
             utf16("a $x\r\n", lowfirst),
             banner + report('!', entry16, "CON"),
             "",
             true},
            {{"@", "u16.rsp"}, "", banner + report('!', resp16, "u16.rsp"), "", false},
            {{"@log.txt", "u16.rsp"}, "", "", banner + report('!', resp16, "u16.rsp"), false},
        };
        for (auto &c : cases) {
            SCOPED_TRACE(c.args.empty() ? c.input : c.args[0]);
            support::tempdir dir;
            dir.write("u16.ent", utf16("a $x\r\n,a $y\r\n", lowfirst));
            dir.write("u16.rsp", utf16("in.txt\r\nout.txt\r\n", lowfirst));
            dir.write("in.txt", entries);
            run::result r = kelmo(c.args, c.input);
            EXPECT_EQ(r.status, 4);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(dir.exists("out.txt"), c.made);
            EXPECT_EQ(dir.read("out.txt"), "");
            EXPECT_EQ(dir.read("log.txt"), c.log);
        }
    }
}

// Nothing behind a zero byte is lost: it ends a key, and is written back
// where it stands in a remainder.
TEST(e2e, zero_bytes_in_entry_lines_are_kept) {
    using namespace std::string_literals;
    support::tempdir dir;
    dir.write("zeros.ent", "a\0b $x\nc $y\0z\n\0\0\0\n\0\nk$\0\n"s);
    run::result r = kelmo({"zeros.ent", "CON"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, banner);
    EXPECT_EQ(r.out, "=a ge $x\r\n=c ge $y\0z\r\n= nv \r\n= dp \r\n=k ge $\0\r\n"s);
}

#if !defined(_WIN32)
// An entry file of 9 MiB, which the pass splits over workers where the
// process has three processors or more: the bytes of the serial pass, and
// a failed write ends the run with status 4 there too.
TEST(e2e, posix_race_a_big_entry_file_gives_the_bytes_of_the_serial_pass) {
    std::string big;
    for (size_t i = 0; big.size() < size_t{9} << 20; i++) {
        // Keys in pairs, so that the key before repeats at the edges of
        // many tasks.
        size_t k = i / 2;
        big += k % 3 == 0 ? "a" : std::string(1 + k % 29, static_cast<char>('a' + k % 23));
        big += i % 4 == 0 ? "" : " $" + std::to_string(i);
        big += i % 2 == 0 ? "\r\n" : "\n";
    }
    support::tempdir dir;
    dir.write("big.ent", big);
    support::stream in = support::memstream(big);
    support::memout want;
    annotate(in.get(), want.s);
    run::result r = kelmo({"big.ent", "big.ann"});
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(dir.read("big.ann") == want.bytes()) << "the annotated file differs";
    r = kelmo({"big.ent", "/dev/full"});
    EXPECT_EQ(r.status, 4);
}
#endif

TEST(e2e, wrong_configuration_header_is_an_error_with_status_1) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    dir.write("TLPRLS.TLR", "kelmo settings\r\nfor tlk 2\r\n2\r\n");
    const std::string wrong =
        crlf("# TLPRLS.TLR: the second line must read \"for tlk 1\". The rest of the file\n"
             "is ignored. The line reads: for tlk 2\n");
    run::result r = kelmo({"in.txt", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, wrong + banner);  // before the banner, and unlabelled
    // A wrong header sets status 1 but does not stop the run: the annotated file is still made in
    // full.
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

// A configuration file saved as UTF-16 gets the advice that entry and
// response files get; none of its settings is taken (label level 2 would
// label the report), and the run goes on with status 1.
TEST(e2e, a_utf16_configuration_file_is_an_error_that_says_to_save_it_as_utf8) {
    for (bool lowfirst : {true, false}) {
        SCOPED_TRACE(lowfirst ? "FF FE" : "FE FF");
        support::tempdir dir;
        dir.write("in.txt", entries);
        const std::string cfg = utf16("kelmo settings\r\nfor tlk 1\r\n2\r\n", lowfirst);
        dir.write("TLPRLS.TLR", cfg);
        run::result r = kelmo({"in.txt", "out.txt"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err,
                  report('#', "TLPRLS.TLR is UTF-16 text, which is not read; save it as UTF-8:",
                         "TLPRLS.TLR") +
                      banner);
        EXPECT_EQ(dir.read("out.txt"), annotated);
        EXPECT_EQ(dir.read("TLPRLS.TLR"), cfg);
    }
}

TEST(e2e, a_name_table_that_cannot_be_made_ends_the_run_with_status_4) {
    // The report says why, whether the size is out of range or memory is
    // short; the run ends before the banner, so no annotated file is made.
    const std::string cannot =
        crlf("! TLPRLS.TLR: the name table cannot be made. Section 101 may ask for 0 to\n"
             "3855 entries, as far as memory allows.\n");
    // The two sizes lie just outside the permitted range of 0 to 3855, one past each end.
    for (const char *size : {"3856", "-1"}) {
        SCOPED_TRACE(size);
        support::tempdir dir;
        dir.write("in.txt", entries);
        // The header is correct here, so that reading gets as far as section 101 and its size.
        // With a wrong header the rest of the file would be ignored and the size never tried.
        dir.write("TLPRLS.TLR",
                  std::string("kelmo settings\r\nfor tlk 1\r\n...101:") + size + "\r\n.a:1\r\n");
        run::result r = kelmo({"in.txt", "out.txt"});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, cannot);
        EXPECT_FALSE(dir.exists("out.txt"));
    }
}

#if !defined(_WIN32)
TEST(e2e, posix_failed_write_is_reported_with_status_4) {
    support::tempdir dir;
    dir.write("entries.txt", entries);
    // /dev/full opens like any file but fails every write for lack of space. The report is
    // therefore the one for an incomplete file, not the one for a file that cannot be opened.
    run::result r = kelmo({"entries.txt", "/dev/full"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, banner + crlf("! The annotated file could not be written completely: "
                                   "/dev/full\n"));
}

// An entry file without end onto a file that takes nothing: the run stops
// at the write error instead of reading on for ever.
TEST(e2e, posix_a_write_error_ends_a_run_on_an_endless_input) {
    if (!fs::exists("/dev/full") || !fs::exists("/dev/zero"))
        GTEST_SKIP() << "no /dev/full or /dev/zero here";
    const std::string lost = "! The annotated file could not be written completely: ";
    struct {
        const char *what;
        run::options o;
        std::string err;
    } cases[] = {
        {"/dev/zero onto /dev/full",
         {.args = {"/dev/zero", "/dev/full"}, .limit = 20},
         lost + "/dev/full"},
        {"standard input from /dev/zero onto /dev/full",
         {.args = {"CON", "/dev/full"}, .limit = 20, .infile = "/dev/zero"},
         lost + "/dev/full"},
        {"/dev/zero onto a pipe that no one reads",
         {.args = {"/dev/zero", "CON"}, .limit = 20, .outgone = true},
         lost + "CON"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        run::result r = run::kelmo(c.o);
        EXPECT_NE(r.status, -1) << "kelmo did not end in time";
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, banner + crlf(c.err + "\n"));
    }
}

// Entries typed at the console onto standard output, a pipe: each line's
// annotation comes out before the next line is read, so that a program at
// the other end of the two pipes can take turns with kelmo, as a user at
// the screen does.
TEST(e2e, posix_race_con_onto_a_pipe_gives_each_line_before_the_next_is_read) {
    int in[2];
    int out[2];
    ASSERT_EQ(pipe2(in, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(out, O_CLOEXEC), 0);
    support::tempdir dir;
    std::vector<std::string> words{KELMO_BIN, "CON", "CON"};
    std::vector<char *> argv = run::cstrings(words);
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_WRONLY);
        if (dup2(in[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(null, 2) < 0)
            _exit(127);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ASSERT_GT(pid, 0);
    close(in[0]);
    close(out[1]);
    // What comes out within ten seconds, up to want's length.
    auto await = [&](const std::string &want) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (got.size() < want.size()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            pollfd p{out[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0)
                break;
            char buf[256];
            ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0)
                break;
            got.append(buf, static_cast<size_t>(n));
        }
        return got;
    };
    const std::string lines[][2] = {
        {"a $x\n", "=a ge $x\r\n"}, {"a $y\n", "=a dp $y\r\n"}, {",a $z\n", "=,a au $z\r\n"}};
    for (const auto &[typed, shown] : lines) {
        ASSERT_EQ(write(in[1], typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
        EXPECT_EQ(await(shown), shown) << "after " << typed;
    }
    close(in[1]);
    EXPECT_EQ(await("more"), "");
    close(out[0]);
    int st = 0;
    ASSERT_EQ(waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << st;
}

// The about text that does not reach standard output is no success: one
// line on standard error says so, and the status is 4.
TEST(e2e, posix_help_and_version_onto_a_full_device_end_with_status_4) {
    for (const char *word : {"--help", "-h", "--version"}) {
        SCOPED_TRACE(word);
        support::tempdir dir;
        run::result r = run::kelmo({.args = {word}, .outfile = "/dev/full"});
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, crlf("! The about text could not be written: CON\n"));
    }
}

// A configuration file that fails to be read (here at once, with EIO) is
// a warning, not taken as its end without a word; the run goes on.
TEST(e2e, posix_a_configuration_file_that_cannot_be_read_is_a_warning) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    fs::create_symlink("/proc/self/mem", "TLPRLS.TLR");
    run::result r = kelmo({"in.txt", "out.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              crlf("? TLPRLS.TLR could not be read to its end; the rest is not used. \n") + banner);
    EXPECT_EQ(dir.read("out.txt"), annotated);
}

// So is a help file that fails to be read: it may hold the help, so it is
// not reported as a question without help.
TEST(e2e, posix_a_help_file_that_cannot_be_read_is_a_warning) {
    support::tempdir dir;
    dir.write("in.txt", entries);
    fs::create_symlink("/proc/self/mem", "kelmo.EHL");
    run::result r = kelmo({}, "\x05\nin.txt\nout.txt\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, banner + consolenote + ask200 +
                         report('?', "The help file could not be read:", "kelmo.EHL") + ask200 +
                         ask300);
    EXPECT_EQ(dir.read("out.txt"), annotated);
}
#endif

// The about text, and message 1 that follows it for "?" and --help.
const std::string about =
    crlf("kelmo 1;2 - tlk 1;23 - Copyright 1984-1992 Tolvane Braille Software\n"
         "All rights reserved.\n");
const std::string usage =
    crlf("* kelmo marks each line of an entry file with the class code of its key.\n"
         "Usage:\n"
         "  kelmo ENTRY-FILE ANNOTATED-FILE\n"
         "  kelmo :LOG-FILE ENTRY-FILE ANNOTATED-FILE  (messages appended to LOG-FILE)\n"
         "  kelmo @ RESPONSE-FILE          (each line of it answers one question)\n"
         "  kelmo @LOG-FILE RESPONSE-FILE  (the same, messages appended to LOG-FILE)\n"
         "  kelmo                          (asks for both names; Ctrl-E, Enter: help)\n"
         "  kelmo -h | --help | --version\n"
         "  kelmo /?                       (on Windows: the same as --help)\n"
         "The name CON is standard input as the entry file and standard output (the\n"
         "screen) as the annotated file. The answer .. ends kelmo, and so does an\n"
         "empty one. On the command line or in a response file, the answer ~ asks\n"
         "for this one name at the console, and ~... for it and every later one. \n");

TEST(e2e, question_mark_or_exclamation_mark_shows_the_about_text) {
    // "?in.txt" shows that the question mark need only begin the first word.
    for (const char *word : {"?", "!", "?in.txt"}) {
        SCOPED_TRACE(word);
        support::tempdir dir;
        run::result r = kelmo({word, "in.txt", "out.txt"});
        EXPECT_EQ(r.status, 0);
        // Asked for in this way, the text goes to standard error; --help prints the same text on
        // standard output.
        EXPECT_EQ(r.err, about + usage);
        EXPECT_EQ(r.out, "");
        // The folder starts empty and the words in.txt and out.txt follow, so an empty listing and
        // no open error show that the program ended before using them.
        EXPECT_TRUE(names().empty());
    }
}

TEST(e2e, help_and_version_print_on_standard_output) {
    const std::string wrong = crlf("# TLPRLS.TLR: the second line must read \"for tlk 1\". The "
                                   "rest of the file\nis ignored. The line reads: for tlk 2\n");
    struct {
        std::string word;
        std::string cfg;  // TLPRLS.TLR, none when empty
        int status;
        std::string out;
        std::string err;
    } cases[] = {
        {"--help", "", 0, about + usage, ""},
        {"-h", "", 0, about + usage, ""},
        {"--version", "", 0, about, ""},
        // Reports of the configuration stay on standard error and count.
        {"--help", "title\r\nfor tlk 2\r\n", 1, about + usage, wrong},
        {"--version", "title\r\nfor tlk 2\r\n", 1, about, wrong},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.word + " " + c.cfg);
        support::tempdir dir;
        if (!c.cfg.empty())
            dir.write("TLPRLS.TLR", c.cfg);
        run::result r = kelmo({c.word, "in.txt", "out.txt"});
        // The configuration is read before the help word takes effect, so a wrong header still
        // gives status 1 while the requested text is printed as usual.
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        EXPECT_FALSE(dir.exists("out.txt"));
    }
}

TEST(e2e, other_words_with_hyphens_are_file_names) {
    // The words -h, --help and --version must match exactly, in letter case and in length. These
    // near misses, "-" and "--" among them, are taken as the entry file's name.
    for (const char *word :
         {"--helpx", "--HELP", "--version2", "-help", "-H", "-hh", "--h", "-x", "--", "-"}) {
        SCOPED_TRACE(word);
        support::tempdir dir;
        dir.write(word, entries);
        run::result r = kelmo({word, "out.txt"});
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, banner);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(dir.read("out.txt"), annotated);
    }
    // Not there, the name is reported as any other.
    support::tempdir dir;
    run::result r = kelmo({"--helpx", "out.txt"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, banner + noopen('!', "--helpx"));
}

}  // namespace

namespace {

// The lines of the README's example after its command line, up to "...".
std::vector<std::string> readmeexample() {
    std::istringstream readme(support::readfile(fs::path(KELMO_SOURCE_DIR) / "README.md"));
    std::vector<std::string> shown;
    bool in = false;
    for (std::string line; std::getline(readme, line);) {
        // The match includes the four blanks of indentation, so this string has to change together
        // with the README. If the line is not found, the result is empty and the caller's size
        // check fails.
        if (line == "    $ build/bin/kelmo examples/sample.ent CON") {
            in = true;
        } else if (in) {
            // rfind with position 0 tests only the start of the line. The example ends at the
            // first line without four leading blanks, which includes an empty line, or at "...".
            if (line.rfind("    ", 0) != 0 || line == "    ...")
                break;
            shown.push_back(line.substr(4));
        }
    }
    return shown;
}

TEST(e2e, the_readme_example_shows_what_the_program_writes) {
    const std::vector<std::string> shown = readmeexample();
    // This has to be an ASSERT because shown[0] is read below. Two lines are the least that make
    // sense: the banner and one annotated line.
    ASSERT_GE(shown.size(), 2u) << "the README's example";
    // The run takes place in the source folder so that the relative name examples/sample.ent is
    // found. Writing to CON leaves no file behind there.
    run::result r = run::kelmo({{"examples/sample.ent", "CON"}, "", {}, KELMO_SOURCE_DIR});
    EXPECT_EQ(r.status, 0);
    // The banner on standard error, the annotated lines on standard
    // output, each with a CR LF.
    EXPECT_EQ(r.err, shown[0] + "\r\n");
    std::string lines;
    for (size_t i = 1; i < shown.size(); i++)
        lines += shown[i] + "\r\n";
    // Only the beginning is compared, since the README may cut the output short with "...". If the
    // output is shorter than expected, substr returns what there is and the comparison fails.
    EXPECT_EQ(r.out.substr(0, lines.size()), lines);
}

TEST(e2e, the_entry_file_named_again_in_capitals_is_never_touched) {
    support::tempdir dir;
    dir.write("keep.ent", entries);
    run::result r = kelmo({"keep.ent", "KEEP.ENT"});
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(dir.read("keep.ent"), entries);
    // On a host that tells capitals from small letters, KEEP.ENT would be a second file and show
    // up here; on one that does not, the check of the bytes above would catch the overwriting.
    EXPECT_EQ(names(), (std::set<std::string>{"keep.ent"}));
}

TEST(e2e, backslash_and_drive_names_open_what_they_name) {
    support::tempdir dir;
    dir.write("sub/x.ent", entries);
    // The folder is made beforehand because the program does not create missing folders for the
    // annotated file: "no/dir/out.txt" is refused in an earlier test.
    fs::create_directory("out");
    // A name with a drive: on Windows the drive and folder the test is in,
    // elsewhere a drive that goes.
#if defined(_WIN32)
    std::string drivename = fs::current_path().string();
    for (char &c : drivename)
        if (c == '/')
            c = '\\';
    drivename += "\\sub\\x.ent";
#else
    // Off Windows, "C:" is dropped and the backslash separates folders, so this names sub/x.ent in
    // the current folder.
    const std::string drivename = "C:sub\\x.ent";
#endif
    struct {
        std::string in;
        std::string out;
        std::string written;
    } cases[] = {
        {"sub\\x.ent", "out\\a.ann", "out/a.ann"},
        {drivename, "out\\b.ann", "out/b.ann"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.in);
        run::result r = kelmo({c.in, c.out});
        EXPECT_EQ(r.status, 0) << r.err;
        // The file is read back under its name with forward slashes, which shows that "out\\a.ann"
        // went into the folder out and did not become one file with a backslash in its name.
        EXPECT_EQ(dir.read(c.written), annotated);
    }
}

}  // namespace
