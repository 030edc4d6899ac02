// Tests of the name table: nameadd over a table made by namecreate, and
// namecreate's range and re-creation. Messages go to memory; without a
// message file they read back as "tlkini message #N" and the argument.

#include "kit.h"

#include <memory>
#include <string>
#include <vector>

#include "kittest.h"
#include "run.h"
#include "support.h"

#include <gtest/gtest.h>

namespace {

using support::crlf;

// Priorities passed to nameadd. In the cases below a general value replaces that of a stored
// program entry, while a program value for a stored general entry is dropped without a warning.
constexpr int8_t general = 0;
constexpr int8_t program = -128;

// The lines msgput writes for a warning about text when no message file
// can be read.
std::string warning(int number, const std::string &text, const std::string &owner = "tlkini") {
    return crlf("? " + owner + " message #" + std::to_string(number) + "\n " + text + "\n");
}

// The entries in use, as "name=value@prio" joined by " ", walked as a
// program walks them, by nametab(); entry namecount() is none.
std::string table() {
    std::string got;
    const char *name = nullptr;
    const char *value = nullptr;
    int prio = 0;
    int i = 0;
    for (; nametab(i, &name, &value, &prio); i++) {
        if (i > 0)
            got += ' ';
        got += std::string(name) + "=" + value + "@" + std::to_string(prio);
    }
    EXPECT_EQ(i, namecount());
    return got;
}

struct names : support::kittest {
    void SetUp() override {
        kittest::SetUp();
        capture();
    }
    // A fresh kit state with no table and messages to a new memory stream.
    void fresh() {
        // SetUp runs once per test, not once per case, so loops call this to empty the table, the
        // collected messages and worstsev before each case.
        reset();
        capture();
    }
};

TEST_F(names, nameadd_stores_replaces_and_refuses_as_the_priorities_say) {
    struct step {
        const char *text;
        int8_t prio;
        int msg;  // the warning it gives, 0 for none
    };
    struct {
        const char *what;
        int cap;
        std::vector<step> steps;
        const char *want;
    } cases[] = {
        {"a ten-character name is cut to seven",
         16,
         {{".ABCDEFGHIJ:v", general, 0}},
         "ABCDEFG=v@0"},
        {"blanks and tabs after the colon go", 16, {{".n: \t \tval", general, 0}}, "n=val@0"},
        {"blanks in the name and at the end of the value stay",
         16,
         {{". a b:x  ", general, 0}},
         " a b=x  @0"},
        {"a ten-character value is cut to seven",
         16,
         {{".n:0123456789", general, 0}},
         "n=0123456@0"},
        {"only the first colon parts name and value", 16, {{".n:a:b", general, 0}}, "n=a:b@0"},
        {"no colon gives an empty value", 16, {{".name", general, 0}}, "name=@0"},
        {"a colon right after the lead gives an empty name",
         16,
         {{".:value", general, 0}},
         "=value@0"},
        {"names equal but for case: the first value and case stay",
         16,
         {{".Tab:1", general, 0}, {".TAB:2", general, -9}},
         "Tab=1@0"},
        {"names that differ after the seventh character are one",
         16,
         {{".abcdefgX:1", general, 0}, {".ABCDEFGY:2", general, -9}},
         "abcdefg=1@0"},
        {"a program entry below a general one is ignored silently",
         16,
         {{".x:1", general, 0}, {".x:2", program, 0}},
         "x=1@0"},
        {"a program entry twice gives -9",
         16,
         {{".y:1", program, 0}, {".y:2", program, -9}},
         "y=1@-128"},
        {"a replaced program entry keeps ranking at -128",
         16,
         {{".x:1", program, 0}, {".x:2", general, 0}, {".x:3", general, 0}, {".x:4", program, -9}},
         "x=3@-128"},
        {"entries stay in the order their names came",
         16,
         {{".b:1", general, 0}, {".a:2", program, 0}, {".B:3", general, -9}, {".A:4", general, 0}},
         "b=1@0 a=4@-128"},
        {"a full table refuses new names but still matches stored ones",
         2,
         {{".a:1", general, 0},
          {".b:2", program, 0},
          {".c:3", general, -8},
          {".d:4", general, -8},
          {".a:9", general, -9},
          {".b:new", general, 0}},
         "a=1@0 b=new@-128"},
        {"capacity 0 refuses everything", 0, {{".a:1", general, -8}, {".b", program, -8}}, ""},
        {"a digit as lead character is refused whole",
         16,
         {{"1abc:2", general, -10}, {"9", program, -10}, {".1abc:2", general, 0}},
         "1abc=2@0"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        fresh();
        namecreate(c.cap);
        bool warned = false;
        for (const step &s : c.steps) {
            SCOPED_TRACE(s.text);
            std::string before = said();
            nameadd(s.text, s.prio);
            std::string now = said().substr(before.size());
            EXPECT_EQ(now, s.msg == 0 ? "" : warning(s.msg, s.text));
            warned = warned || s.msg != 0;
        }
        EXPECT_EQ(table(), c.want);
        EXPECT_LE(state::namecount, state::namecap);
        EXPECT_EQ(state::worstsev, warned ? 30 : 0);
    }
}

TEST_F(names, namecreate_takes_every_capacity_up_to_3855_and_fills_it) {
    for (int cap : {0, 1, 17, namecapmax}) {
        SCOPED_TRACE(cap);
        fresh();
        namecreate(cap);
        EXPECT_EQ(state::namecap, cap);
        EXPECT_EQ(state::namecount, 0);
        EXPECT_EQ(said(), "");
        // Every place can be used; the next new name finds the table full.
        std::string name;
        for (int i = 0; i < cap; i++) {
            name = "." + std::to_string(1000000 + i);
            nameadd(name.c_str(), general);
        }
        EXPECT_EQ(state::namecount, cap);
        EXPECT_EQ(said(), "");
        nameadd(".extra", general);
        EXPECT_EQ(said(), warning(-8, ".extra"));
        if (cap > 0) {
            EXPECT_EQ(std::string(state::nametab[cap - 1].name.data()), name.substr(1));
        }
    }
}

TEST_F(names, a_new_table_keeps_the_entries_that_fit_and_never_more) {
    namecreate(4);
    for (const char *t : {".a:1", ".b:2", ".c:3"})
        nameadd(t, general);
    nameadd(".d:4", program);
    namecreate(2);
    EXPECT_EQ(state::namecap, 2);
    EXPECT_EQ(table(), "a=1@0 b=2@0");
    nameadd(".e:5", general);
    EXPECT_EQ(said(), warning(-8, ".e:5"));

    namecreate(5);
    EXPECT_EQ(state::namecap, 5);
    EXPECT_EQ(table(), "a=1@0 b=2@0");
    nameadd(".f:6", program);
    nameadd(".a:7", general);
    EXPECT_EQ(table(), "a=1@0 b=2@0 f=6@-128");
    EXPECT_EQ(said(), warning(-8, ".e:5") + warning(-9, ".a:7"));

    namecreate(0);
    EXPECT_EQ(state::namecap, 0);
    EXPECT_EQ(state::namecount, 0);
    nameadd(".a:1", general);
    EXPECT_EQ(state::namecount, 0);
}

// A program's own nameadd, once start-up is over, is refused with reports
// of its own, which name no file it never read: the configuration file's
// name belongs to start-up's reports only.
TEST_F(names, a_programs_own_entries_are_refused_with_reports_that_name_no_file) {
    struct {
        const char *what;
        const char *first;  // an entry that goes in first, or null
        const char *text;
        int cfg;  // start-up's report
        int own;  // the program's
    } cases[] = {
        {"a full table", ".a:1", ".b:2", -8, -1},
        {"a name given twice", ".a:1", ".A:2", -9, -2},
        {"a digit as the lead character", nullptr, "7a:1", -10, -3},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int mode : {modestartup, modecmdline, modeconsole, moderesp}) {
            SCOPED_TRACE(mode);
            fresh();
            namecreate(1);
            if (c.first != nullptr)
                nameadd(c.first, general);
            state::argmode = static_cast<int16_t>(mode);
            nameadd(c.text, general);
            EXPECT_EQ(said(), mode == modestartup ? warning(c.cfg, c.text)
                                                  : warning(c.own, c.text, "nameadd"));
            EXPECT_EQ(state::worstsev, 30);
        }
    }
    // The shipped texts: start-up's name the configuration file, the
    // program's do not.
    std::string erm = support::readfile(std::string(KELMO_SOURCE_DIR) + "/data/TLK.ERM");
    auto text = [&](const std::string &key) {
        size_t at = erm.find(">" + key + "\r\n");
        if (at == std::string::npos)
            return std::string();
        at += key.size() + 3;
        return erm.substr(at, erm.find("\r\n>", at) - at);
    };
    for (auto &c : cases) {
        std::string cfg = text("tlkini " + std::to_string(c.cfg));
        std::string own = text("nameadd " + std::to_string(c.own));
        EXPECT_NE(cfg.find("TLPRLS.TLR"), std::string::npos) << cfg;
        EXPECT_FALSE(own.empty()) << c.what;
        EXPECT_EQ(own.find("TLPRLS"), std::string::npos) << own;
    }
}

using namesDeathTest = names;

TEST_F(namesDeathTest, a_capacity_outside_0_to_3855_is_fatal) {
    for (int cap : {-1, namecapmax + 1, 32767}) {
        SCOPED_TRACE(cap);
        run::result r = run::exits([&] {
            state::msgstream = tstderr();
            namecreate(cap);
        });
        EXPECT_EQ(r.status, 4);
        EXPECT_EQ(r.err, "! tlkini message #-7\r\n\r\n");
    }
}

TEST_F(names, a_program_finds_a_value_by_its_name_in_any_case) {
    namecreate(4);
    nameadd(".Printer:lpt2", general);
    nameadd(".Port:com1", general);
    nameadd(".empty", general);
    nameadd(".port:lpt9", program);  // ranks below the general entry
    struct {
        const char *name;
        const char *want;  // null: not found
    } cases[] = {
        {"Printer", "lpt2"}, {"PRINTER", "lpt2"},   {"port", "com1"}, {"empty", ""},
        {"Print", nullptr},  {"Printers", nullptr}, {"", nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.name);
        const char *got = namefind(c.name);
        if (c.want == nullptr)
            EXPECT_EQ(got, nullptr) << got;
        else if (got == nullptr)
            ADD_FAILURE() << "not found";
        else
            EXPECT_STREQ(got, c.want);
    }
    // Out of the table's range nothing is given, nor anything set.
    const char *name = "kept";
    int prio = 7;
    for (int i : {-1, namecount(), namecap(), 1 << 20}) {
        EXPECT_FALSE(nametab(i, &name, nullptr, &prio)) << i;
        EXPECT_STREQ(name, "kept");
        EXPECT_EQ(prio, 7);
    }
    // Each of the three may be left out.
    EXPECT_TRUE(nametab(1, nullptr, nullptr, nullptr));
}

}  // namespace
