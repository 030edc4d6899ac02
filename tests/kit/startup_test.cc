// Tests of tlkini: the environment, the configuration file TLPRLS.TLR,
// the argument modes, the log file, and the banner and about text. Each
// case runs in a fresh folder that holds small message files of the
// test's own, so every report reads back exactly; TOLSPEC is empty unless
// a case sets it, so only that folder is searched.

#include "kit.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using support::crlf;

// Each entry is a key line of ">", program name and number, then one line of text. The expected
// reports below are built from these texts, so changing a word here changes them too. Texts ending
// in a colon are the ones the cases expect to see followed by an argument, as in "# UTF-16:
// TLPRLS.TLR".
constexpr const char *kitmsgs = ">tlkini -2\nNo response file named.\n"
                                ">tlkini -3\nCannot open the response file:\n"
                                ">tlkini -4\nToo many directories:\n"
                                ">tlkini -5\nBad second line:\n"
                                ">tlkini -6\nAnswer each question.\n"
                                ">tlkini -7\nNo room for the names.\n"
                                ">tlkini -8\nTable full:\n"
                                ">tlkini -9\nGiven twice:\n"
                                ">tlkini -13\nUTF-16:\n"
                                ">tlkini -14\nBuilt for another kit:\n";
constexpr const char *progmsgs = ">kelmo 1\nAbout kelmo.\n";

const std::string banner = crlf("kelmo 1;2  Copyright 1992 Tolvane\n");
// The last line is message 1 of progmsgs behind "* ". The blank before its line end is part of the
// exact match.
const std::string about =
    crlf("kelmo 1;2 - tlk 1;23 - Copyright 1984-1992 Tolvane Braille Software\n"
         "All rights reserved.\n"
         "* About kelmo. \n");

// An environment variable as it was, put back when the test ends.
struct savedenv {
    // Only the pointer is kept, so the name must outlive the object; the fixture passes string
    // literals.
    const char *name;
    std::optional<std::string> old;
    explicit savedenv(const char *n) : name(n) {
        old = run::getvar(n);
    }
    // As a destructor this also runs when a failed assertion leaves the test early, so the changed
    // value does not reach later tests.
    ~savedenv() {
        set(old);
    }
    // A copy would put the old value back when it dies, while the first object is still in use.
    savedenv(const savedenv &) = delete;
    savedenv &operator=(const savedenv &) = delete;
    // Sets the variable, or removes it for nullopt.
    void set(const std::optional<std::string> &v) const {
        // Null removes the variable, whereas "" leaves it present but empty. The TOLSPEC cases
        // depend on that difference: empty gives no directories, removed gives the installation
        // directory.
        run::setvar(name, v ? v->c_str() : nullptr);
    }
};

// The search directories as "[a|b]", up to the first empty entry, read
// as a program reads them: within dirssize bytes.
std::string dirs() {
    // The list is a run of strings, each ended by a zero byte, with an empty string closing it.
    // The bytes "one\", 0, "two\", 0, 0 come out as "[one\|two\]", and a list that starts with a
    // zero byte gives "[]".
    const char *d = searchdirs();
    std::string got = "[";
    int i = 0;
    // The bound is tested before the byte is read, so a list without its closing empty entry ends
    // at dirssize instead of running past the array.
    while (i < dirssize && d[i] != '\0') {
        // A size above 1 means an entry already follows the "[", so the separator goes only
        // between entries.
        if (got.size() > 1)
            got += '|';
        for (; i < dirssize && d[i] != '\0'; i++)
            got += d[i];
        // This steps over the zero byte that ended the entry. If the bound ended it instead, i
        // passes dirssize and the outer test still stops.
        i++;
    }
    return got + "]";
}

// A zero character is spelled out as a backslash and a 0, so that it shows in the compared line
// and in a failure report.
std::string opt(char c) {
    return c == '\0' ? std::string("\\0") : std::string(1, c);
}

// What the configuration sets, in one line, through the calls that a
// program reads the kit state with.
std::string settings() {
    // A header with label 2 and options n and y reads "label 2 opts ny dirs [] temp [] cap 0 names
    // []". One line for the whole state means that a case also fails when a setting it does not
    // mention has changed.
    std::string s = "label " + std::to_string(labellevel()) + " opts " + opt(cfgopt4()) +
                    opt(cfgopt5()) + " dirs " + dirs() + " temp [" + tempdir() + "] cap " +
                    std::to_string(namecap()) + " names [";
    const char *name = nullptr;
    const char *value = nullptr;
    int prio = 0;
    // nametab fills the three variables for entry i and ends the loop with a false result past the
    // last one. An entry a with value 1 and rank 0 is written "a=1@0".
    for (int i = 0; nametab(i, &name, &value, &prio); i++)
        s += std::string(i > 0 ? " " : "") + name + "=" + value + "@" + std::to_string(prio);
    return s + "]";
}

// What a configuration file leaves untouched.
const std::string untouched = "label 0 opts yn dirs [] temp [] cap 0 names []";

// The two savedenv members are built before SetUp changes the variables and destroyed after the
// test is over, so they hold and restore the values from outside.
struct startup : support::kittest {
    savedenv tolspec{"TOLSPEC"};
    savedenv toltemp{"TOLTEMP"};

    void SetUp() override {
        // The base class goes first, because the writes below already use its dir.
        kittest::SetUp();
        // Empty, not removed: without the variable the kit would fall back on the installation
        // directory, and dirs() would no longer be "[]".
        tolspec.set("");
        toltemp.set(std::nullopt);
        dir.write("TLK.ERM", crlf(kitmsgs));
        dir.write("kelmo.ERM", crlf(progmsgs));
    }
    // The configuration file in the current folder, from LF text.
    void config(const std::string &text) {
        dir.write("TLPRLS.TLR", crlf(text));
    }
    void run() {
        // cmd must have been filled by cmdline() first. Both years are 1992, and the banner shows
        // a single year.
        tlkini("kelmo", "1;2", 1992, 1992, cmd->argc(), cmd->argv());
    }
    // Runs tlkini with these words and gives what it wrote on stderr.
    std::string start(const std::vector<std::string> &list) {
        // The order matters: the words must be in place before run() passes them on, and catching
        // must begin before tlkini writes its first report.
        cmdline(list);
        run::catcherr();
        run();
        return run::caughterr();
    }
};

// Each row gives a configuration file and the two variables, runs tlkini once, and compares the
// whole state and the whole error output.
TEST_F(startup, the_environment_and_the_configuration_file_set_the_kit) {
    // Each of these names has 60 characters, 61 bytes with its zero byte, so three take 183. A
    // fourth of 15 characters brings that to 199 and is kept; one of 16 would make 200 and is
    // refused, since the closing empty entry needs a byte as well.
    const std::string dir60a = std::string(59, 'a') + "\\";
    const std::string dir60b = std::string(59, 'b') + "\\";
    const std::string dir60c = std::string(59, 'c') + "\\";
    std::string lines98 = "title\nfor tlk 1\n3\nn\ny\n";
    for (int i = 6; i <= 98; i++)
        lines98 += "x\n";
    // 25 entries of ten characters make 250. The 198 that are kept hold 19 whole entries with
    // their semicolons, 190 characters, and the first 8 of the next, which is why dirs198 ends in
    // "abcdefgh".
    std::string tolspec250;
    for (int i = 0; i < 25; i++)
        tolspec250 += "abcdefghi;";
    std::string dirs198;
    for (int i = 0; i < 19; i++)
        dirs198 += (i > 0 ? "|" : "") + std::string("abcdefghi");
    dirs198 += "|abcdefgh";

    // Text as UTF-16 with its mark, in either byte order.
    auto utf16 = [](const std::string &ascii, bool lowfirst) {
        // The mark is FF FE when the low byte comes first and FE FF otherwise. The braces below
        // build a string of exactly two characters; parentheses would take the first one as a
        // repeat count.
        std::string s = lowfirst ? "\xFF\xFE" : "\xFE\xFF";
        for (char c : ascii)
            s += lowfirst ? std::string{c, '\0'} : std::string{'\0', c};
        return s;
    };

    struct {
        const char *what;
        std::optional<std::string> cfg = std::nullopt;  // LF text; none for no file
        // The default matches SetUp, so a row that is silent about TOLSPEC searches only the
        // current folder. A row must write nullopt to have the variable removed.
        std::optional<std::string> tolspec = "";
        std::optional<std::string> toltemp = std::nullopt;
        // The full line expected from settings(). For "...101:4" with five entries it shows cap 4
        // and the first four names, while the fifth, .e:5, appears only in msgs as "Table full".
        std::string want;
        std::string msgs = "";  // what comes before the banner
    } cases[] = {
        {.what = "no file", .want = untouched},
        {.what = "an empty file", .cfg = "", .want = untouched},
        {.what = "a file of one line", .cfg = "title\n", .want = untouched},
        {.what = "a UTF-16 file is not read, FF FE",
         .cfg = utf16("...3\n2\n...102\ntemp\n", true),
         .want = untouched,
         .msgs = "# UTF-16: TLPRLS.TLR\n"},
        {.what = "a UTF-16 file is not read, FE FF",
         .cfg = utf16("title\nfor tlk 1\n2\n", false),
         .want = untouched,
         .msgs = "# UTF-16: TLPRLS.TLR\n"},
        {.what = "a full header",
         .cfg = "title\nfor tlk 1\n2\nNo\nYes\n",
         .want = "label 2 opts ny dirs [] temp [] cap 0 names []"},
        {.what = "a trailing blank in line 2 stops the reading",
         .cfg = "title\nfor tlk 1 \n2\n",
         .want = untouched,
         .msgs = "# Bad second line: for tlk 1 \n"},
        {.what = "a capital in line 2 stops the reading",
         .cfg = "title\nFor tlk 1\n2\n...102\nlater\n",
         .want = untouched,
         .msgs = "# Bad second line: For tlk 1\n"},
        {.what = "three dots alone are no section line",
         .cfg = "title\n...\n",
         .want = untouched,
         .msgs = "# Bad second line: ...\n"},
        {.what = "line 3 of letters only gives 0, of blanks and a number that number",
         .cfg = "title\nfor tlk 1\nabc\n...3\n \t2nd\n",
         .want = "label 2 opts yn dirs [] temp [] cap 0 names []"},
        {.what = "empty line 4 gives a zero character",
         .cfg = "title\nfor tlk 1\n0\n\nQ\n",
         .want = "label 0 opts \\0q dirs [] temp [] cap 0 names []"},
        {.what = "section 3 then line 3 sets the label without a header test",
         .cfg = "...3\n2\n",
         .want = "label 2 opts yn dirs [] temp [] cap 0 names []"},
        {.what = "section 0 counts on to a header test at line 2",
         .cfg = "...0\nanything\ntitle\nfor tlk 1\n1\n",
         .want = "label 1 opts yn dirs [] temp [] cap 0 names []"},
        {.what = "a long title comes in two pieces, the second taken as line 2",
         .cfg = std::string(64, 't') + "for tlk 1\n2\n",
         .want = "label 2 opts yn dirs [] temp [] cap 0 names []"},
        {.what = "lines from 99 on are ignored: the count stops there",
         .cfg = lines98 + "line 99\ndir\\\n.n:1\ntemp\n",
         .want = "label 3 opts ny dirs [] temp [] cap 0 names []"},
        {.what = "section 100 replaces the TOLSPEC list",
         .cfg = "title\nfor tlk 1\n...100\nA:\\one\\\nB:\\two\\\n",
         .tolspec = "C:\\first-from-tolspec\\;C:\\second-from-tolspec\\",
         .want = "label 0 opts yn dirs [A:\\one\\|B:\\two\\] temp [] cap 0 names []"},
        {.what = "an empty line ends the section-100 list",
         .cfg = "...100\none\\\n\ntwo\\\n",
         .want = "label 0 opts yn dirs [one\\] temp [] cap 0 names []"},
        {.what = "directory lines fill the list to its last byte",
         .cfg = "...100\n" + dir60a + "\n" + dir60b + "\n" + dir60c + "\n" + std::string(15, 'd') +
                "\n",
         .want = "label 0 opts yn dirs [" + dir60a + "|" + dir60b + "|" + dir60c + "|" +
                 std::string(15, 'd') + "] temp [] cap 0 names []"},
        {.what = "a directory line that does not fit stops the reading",
         .cfg = "title\nfor tlk 1\n2\n...100\n" + dir60a + "\n" + dir60b + "\n" + dir60c + "\n" +
                std::string(16, 'd') + "\n...101\n.n:1\n...102\ntemp\n",
         .want = "label 2 opts yn dirs [" + dir60a + "|" + dir60b + "|" + dir60c +
                 "] temp [] cap 0 names []",
         .msgs = "# tlk/tlkini: Too many directories: " + std::string(16, 'd') + "\n"},
        {.what = "line 3 shapes later reports; a long argument goes below the text",
         .cfg = "...3\n1\n...100\n" + dir60a + "\n" + dir60b + "\n" + dir60c + "\n" + dir60a + "\n",
         .want = "label 1 opts yn dirs [" + dir60a + "|" + dir60b + "|" + dir60c +
                 "] temp [] cap 0 names []",
         .msgs = "# tlk: Too many directories:\n" + dir60a + "\n"},
        {.what = "section 101 with a capacity",
         .cfg = "...101:4\n.a:1\n.b:2\n.c:3\n.d:4\n.e:5\n",
         .want = "label 0 opts yn dirs [] temp [] cap 4 names [a=1@0 b=2@0 c=3@0 d=4@0]",
         .msgs = "? Table full: .e:5\n"},
        {.what = "a blank before the colon gives the default capacity",
         .cfg = "...101 :4\n",
         .want = "label 0 opts yn dirs [] temp [] cap 16 names []"},
        {.what = "section 101 without a capacity",
         .cfg = "...101\n",
         .want = "label 0 opts yn dirs [] temp [] cap 16 names []"},
        {.what = "program entries by a case-blind prefix rank at -128",
         .cfg = "...101\n.gen:1\nKELMO.x:1\nkelmo.gen:2\nkelmox.y:1\nother.z:1\nkelmo\n"
                "plain:1\nKelmo.x:2\n",
         .want = "label 0 opts yn dirs [] temp [] cap 16 names [gen=1@0 x=1@-128]",
         .msgs = "? Given twice: .x:2\n"},
        {.what = "a second section 101 keeps the entries that fit",
         .cfg = "...101:3\n.a:1\n.b:2\n.c:3\n...101:2\n.d:4\n",
         .want = "label 0 opts yn dirs [] temp [] cap 2 names [a=1@0 b=2@0]",
         .msgs = "? Table full: .d:4\n"},
        {.what = "the last line of section 102 counts",
         .cfg = "...102\nC:\\first\nC:\\second\n",
         .want = "label 0 opts yn dirs [] temp [C:\\second] cap 0 names []"},
        {.what = "a section-102 header alone empties TOLTEMP's setting",
         .cfg = "title\n...102\n",
         .toltemp = "C:\\TMP",
         .want = "label 0 opts yn dirs [] temp [] cap 0 names []"},
        {.what = "section 32767 ends the reading",
         .cfg = "...102\nfirst\n...32767\n...102\nsecond\n...3\n2\n",
         .want = "label 0 opts yn dirs [] temp [first] cap 0 names []"},
        {.what = "TOLSPEC of 250 characters keeps 198",
         .tolspec = tolspec250,
         .want = "label 0 opts yn dirs [" + dirs198 + "] temp [] cap 0 names []"},
        {.what = "an empty entry ends the TOLSPEC list",
         .tolspec = "a\\;;b\\",
         .want = "label 0 opts yn dirs [a\\] temp [] cap 0 names []"},
        {.what = "TOLSPEC unset keeps the installation directory",
         .tolspec = std::nullopt,
         .want = "label 0 opts yn dirs [\\tolvane\\] temp [] cap 0 names []"},
        {.what = "TOLTEMP of 100 characters keeps 64",
         .toltemp = std::string(100, 't'),
         .want = "label 0 opts yn dirs [] temp [" + std::string(64, 't') + "] cap 0 names []"},
        {.what = "TOLTEMP beginning with a semicolon", .toltemp = ";C:\\TMP", .want = untouched},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one folder, so a row without a file must delete the one its predecessor
        // left. An empty string still writes a file, of no length.
        if (c.cfg)
            config(*c.cfg);
        else
            std::remove("TLPRLS.TLR");
        // Both variables must be set before start(), as tlkini reads them during that call.
        tolspec.set(c.tolspec);
        toltemp.set(c.toltemp);
        std::string err = start({"a.txt"});
        EXPECT_EQ(settings(), c.want);
        // Reports about the configuration come before the banner, because the file is read first.
        EXPECT_EQ(err, crlf(c.msgs) + banner);
        EXPECT_LE(namecount(), namecap());
        // This is checked for each row, including those where the reading stops early.
        EXPECT_FALSE(support::held("TLPRLS.TLR"));
        // The kit keeps its state between calls, so it is cleared only after settings() and the
        // counts have been read, and before the next row starts.
        kitreset();
    }
}

// The two files differ only in their label, so the label tells which one was read: 1 for the
// installation directory, 2 for sub, 0 for neither.
TEST_F(startup, tolspec_decides_where_the_configuration_file_is_found) {
    dir.write("root/tolvane/TLPRLS.TLR", crlf("title\nfor tlk 1\n1\n"));
    dir.write("sub/TLPRLS.TLR", crlf("title\nfor tlk 1\n2\n"));
    struct {
        std::optional<std::string> tolspec;
        int16_t label;
    } cases[] = {
        {std::nullopt, 1},    // the installation directory
        {"", 0},              // nothing but the current folder
        {"none\\;sub\\", 2},  // the list as written
        {";sub\\", 0},        // a leading ";" leaves an empty list
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.tolspec.value_or("(unset)"));
        tolspec.set(c.tolspec);
        // The error output is the banner alone, so a listed directory that does not exist, such as
        // none\, is passed over without a report.
        EXPECT_EQ(start({"a.txt"}), banner);
        EXPECT_EQ(labellevel(), c.label);
        kitreset();
    }
}

TEST_F(startup, the_first_word_chooses_the_argument_mode) {
    dir.write("resp.txt", crlf("in.txt\n"));
    // Mode 1 takes the arguments from the command line, mode 2 asks for them when there are no
    // words, and mode 3 reads them from the response file. next is the index of the first word
    // left for the program: a leading ":" is used up and moves it to 2.
    struct {
        std::vector<std::string> words;
        int16_t mode;
        int16_t next;
        std::string err;
    } cases[] = {
        {{}, 2, 1, banner + crlf("* Answer each question. \n")},
        {{":"}, 1, 2, banner},
        {{"-x", "out.txt"}, 1, 1, banner},
        {{"in.txt"}, 1, 1, banner},
        {{"@", "resp.txt"}, 3, 1, banner},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.words.empty() ? "(no words)" : c.words[0]);
        EXPECT_EQ(start(c.words), c.err);
        EXPECT_EQ(argmode(), c.mode);
        EXPECT_EQ(argnext(), c.next);
        // The count includes the program name, so no words give 1.
        EXPECT_EQ(argcount(), static_cast<int>(c.words.size() + 1));
        // The addresses are compared, not the texts: the kit must hand back the caller's own
        // array.
        EXPECT_EQ(argvec(), cmd->ptrs.data());
        EXPECT_EQ(conin(), tstdin());
        EXPECT_EQ(msgstream(), tstderr());
        EXPECT_STREQ(progname(), "kelmo");
        EXPECT_TRUE(msgready());
        // The message "Answer each question." has severity 10 and is the only one written here
        // besides the banner, which leaves the worst severity at 0.
        EXPECT_EQ(worstsev(), c.mode == 2 ? 10 : 0);
        if (c.mode == 3) {
            // An ASSERT, because the next lines read from this stream.
            ASSERT_NE(respfile(), nullptr);
            std::array<char, namesize> line;
            ASSERT_NE(readln(line, respfile()), nullptr);
            // The first line is still unread after tlkini, and readln gives it without its line
            // end.
            EXPECT_STREQ(line.data(), "in.txt");
        } else {
            EXPECT_EQ(respfile(), nullptr);
        }
        kitreset();
    }
}

TEST_F(startup, a_log_file_gets_the_banner_and_later_messages_appended) {
    // The configuration is read before the log opens: its report stays
    // on standard error.
    config("title\nfor tlk 1 \n");
    // Both signs take a log name directly after them. With "@" the next word is also opened as the
    // response file, so resp.txt must exist; with ":" it is an ordinary argument.
    for (const char *word : {":log.txt", "@log.txt"}) {
        SCOPED_TRACE(word);
        // Written anew in each round, so that the text before the banner is exactly "old" and a
        // log that was overwritten instead of extended would show.
        dir.write("log.txt", "old\r\n");
        dir.write("resp.txt", "");
        std::string err = start({word, "resp.txt"});
        EXPECT_EQ(err, crlf("# Bad second line: for tlk 1 \n"));
        // A message sent after startup must follow the banner into the log. Severity 10 gives it
        // the "* " in front.
        msgput("tlkini", -6, 10, "");
        kitreset();  // closes the log
        EXPECT_EQ(dir.read("log.txt"), "old\r\n" + banner + crlf("* Answer each question. \n"));
    }
}

TEST_F(startup, a_log_file_that_cannot_be_opened_leaves_messages_on_stderr) {
    // The failure itself is not reported: the output is the banner and nothing else.
    EXPECT_EQ(start({":nowhere/log.txt", "in.txt"}), banner);
    EXPECT_EQ(msgstream(), tstderr());
    EXPECT_EQ(argmode(), 1);
    // The log word counts as used even though its file did not open, so the arguments still begin
    // at in.txt.
    EXPECT_EQ(argnext(), 2);
    EXPECT_FALSE(dir.exists("nowhere"));
}

using startupDeathTest = startup;

// GoogleTest runs suites whose names end in DeathTest before the others, which is the reason for
// the second name of the fixture.
TEST_F(startupDeathTest, response_mode_without_a_file_is_fatal_after_the_banner) {
    cmdline({"@"});
    run::result r = run::exits([&] { run(); });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, banner + crlf("! No response file named. \n"));

    // The log is opened before the response file, so the failure on nope.txt is recorded in the
    // log and standard error stays empty.
    cmdline({"@log.txt", "nope.txt"});
    r = run::exits([&] { run(); });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(dir.read("log.txt"), banner + crlf("! Cannot open the response file: nope.txt\n"));
}

TEST_F(startupDeathTest, a_question_or_exclamation_mark_shows_the_about_text_and_ends) {
    struct {
        const char *word;
        const char *cfg;  // null for no file
        // The about text alone ends with 0, in spite of its "* " line. A "# " report made earlier,
        // while the configuration was read, raises the status to 1.
        int status;
        std::string err;
    } cases[] = {
        {"?", nullptr, 0, about},
        {"!x", nullptr, 0, about},
        {"?help", "title\nfor tlk 1\n", 0, about},
        {"!", "title\nfor tlk 2\n", 1, crlf("# Bad second line: for tlk 2\n") + about},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.word);
        if (c.cfg != nullptr)
            config(c.cfg);
        else
            std::remove("TLPRLS.TLR");
        cmdline({c.word, "in.txt"});
        run::result r = run::exits([&] { run(); });
        EXPECT_EQ(r.status, c.status);
        // The about text takes the place of the banner; nothing else follows it, and in.txt is not
        // looked at.
        EXPECT_EQ(r.err, c.err);
    }
}

TEST_F(startupDeathTest, a_program_built_for_another_major_version_or_file_name_size_is_refused) {
    // What a program's tlkini() hands the kit: the version of the header it
    // was built with and the size of its foundname.
    constexpr int now = TLK_VERSION_NUMBER;
    constexpr int major = TLK_VERSION_MAJOR;
    constexpr size_t found = sizeof(foundname);
    // The number is expected back as three parts, so (major + 1) * 1000000 reads as the next major
    // version followed by ".0.0".
    const std::string later = "kelmo: built for tlk " + std::to_string(major + 1) +
                              ".0.0, this is tlk " + TLK_VERSION_TEXT;
    struct {
        const char *what;
        // Major times 1000000, plus minor times 1000, plus patch. Adding 7 * 1000 + 3 to the
        // present number thus raises the minor version by 7 and the patch by 3, and leaves the
        // major version, the part that decides, alone.
        int header;
        size_t foundsize;
        bool messages;  // TLK.ERM can be read
        int status;
        std::string err;
    } cases[] = {
        {"the same version", now, found, true, 0, banner},
        {"a later minor version runs on this kit", now + 7 * 1000 + 3, found, true, 0, banner},
        {"an earlier minor version", major * 1000000, found, true, 0, banner},
        {"the next major version", (major + 1) * 1000000, found, true, 4,
         crlf("! Built for another kit: " + later + "\n")},
        {"the major version before", (major - 1) * 1000000 + 23 * 1000, found, true, 4,
         crlf("! Built for another kit: kelmo: built for tlk " + std::to_string(major - 1) +
              ".23.0, this is tlk " + TLK_VERSION_TEXT + "\n")},
        {"file names of another size", now, 2 * found, true, 4,
         crlf("! Built for another kit:\nkelmo: built with file names of " +
              std::to_string(2 * found) + " bytes, this kit's are " + std::to_string(found) +
              " bytes\n")},
        {"without the kit's messages, plain words", (major + 1) * 1000000, found, false, 4,
         crlf("! This program was built for another version of the kit (tlk): " + later + "\n")},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        // TLK.ERM is put back or removed for each row, so the result does not depend on the order
        // of the rows.
        if (c.messages)
            dir.write("TLK.ERM", crlf(kitmsgs));
        else
            std::remove("TLK.ERM");
        cmdline({"in.txt", "out.txt"});
        run::result r = run::exits([&] {
            // tlkiniver is called directly, since tlkini would pass this test's own version and
            // size, which agree with the kit.
            tlkiniver("kelmo", "1;2", 1992, 1992, cmd->argc(), cmd->argv(), c.header, c.foundsize);
            // For the versions that are accepted the call returns, and this ends the program with
            // the status of the worst severity, here 0.
            sevexit();
        });
        EXPECT_EQ(r.status, c.status);
        // A refusal comes before the banner, so the refused rows expect the one message only.
        EXPECT_EQ(r.err, c.err);
    }
}

// Unlike an entry that does not fit, which is reported while the program goes on, a capacity that
// is out of range is fatal. No banner is expected, because the reading comes before it.
TEST_F(startupDeathTest, a_name_table_out_of_range_ends_the_reading_and_the_program) {
    config("...101:3856\n");
    cmdline({"in.txt"});
    run::result r = run::exits([&] { run(); });
    EXPECT_EQ(r.status, 4);
    EXPECT_EQ(r.err, crlf("! No room for the names.\n"));
}

}  // namespace

namespace {

// The text and the number name one version, so that a release that moves
// one of them and not the other is caught here; each part below 1000
// keeps the number in the order of the versions.
TEST(version, the_kit_gives_its_version_as_a_number_and_as_text_alike) {
    std::string parts = std::to_string(TLK_VERSION_MAJOR) + "." +
                        std::to_string(TLK_VERSION_MINOR) + "." + std::to_string(TLK_VERSION_PATCH);
    EXPECT_EQ(parts, TLK_VERSION_TEXT);
    // The macros come from the header this test was compiled with, the functions from the kit it
    // runs with; both must name the same version.
    EXPECT_STREQ(tlkversiontext(), TLK_VERSION_TEXT);
    EXPECT_EQ(tlkversion(), TLK_VERSION_NUMBER);
    // A minor version of 1000 would carry into the major part: 1.1000.0 would give 2000000, the
    // same number as 2.0.0.
    EXPECT_LT(TLK_VERSION_MINOR, 1000);
    EXPECT_LT(TLK_VERSION_PATCH, 1000);
    // Whole-number division drops minor and patch, the way to get the major version back from the
    // number.
    EXPECT_EQ(tlkversion() / 1000000, TLK_VERSION_MAJOR);
}

}  // namespace
