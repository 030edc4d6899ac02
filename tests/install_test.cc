// install_test.cc: runs the kelmo of the zip of the installed tree, as a
// user who unpacked the zip would, from a copy of the tree and again
// after that copy has been moved to a folder whose name holds a blank, and
// to one whose name holds a letter that is not ASCII. It
// guards the installation's layout: the program must find its message
// files beside itself, with no setting, wherever the tree is put. The
// zip is made and unpacked by the test install.zip_tree before these run.

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "support.h"
#include "trees.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The report that (chnl, -1) gives for arg at label level 0, made from the
// shipped kit message file so that a change of wording needs no change here.
std::string chnlreport(const std::string &arg) {
    std::istringstream erm(support::readfile(fs::path(KELMO_SOURCE_DIR) / "data" / "TLK.ERM"));
    std::vector<std::string> text;
    bool in = false;
    for (std::string line; std::getline(erm, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line[0] == '>') {
            if (in)
                break;
            in = line == ">chnl -1";
        } else if (in && line[0] != ';') {
            text.push_back(line);
        }
    }
    if (text.empty()) {
        ADD_FAILURE() << "TLK.ERM holds no text for chnl -1";
        return "(no text)";
    }
    std::string report = "! ";
    for (size_t i = 0; i < text.size(); i++)
        report += (i > 0 ? "\r\n" : "") + text[i];
    // The argument goes to a line of its own when it would pass column 77;
    // the first line counts the prefix as one column.
    size_t col = text.size() == 1 ? 1 + text[0].size() : text.back().size();
    report += (col + arg.size() > 77 ? "\r\n" : " ") + arg + "\r\n";
    return report;
}

// A path in UTF-8, the form in which the runner takes it.
std::string utf8(const fs::path &p) {
    std::u8string u = p.u8string();
    return std::string(u.begin(), u.end());
}

// Runs the kelmo of the tree at top from the fresh folder dir: a missing
// entry file must be reported in the shipped wording, and a complete run
// must write the annotated file.
void checktree(const fs::path &top, const fs::path &dir) {
    const std::string kelmo = utf8(top / "bin" / KELMO_EXE);
    ASSERT_TRUE(fs::create_directory(dir));

    run::result missing = run::program(kelmo, {{"missing.ent", "out.ann"}, "", {}, utf8(dir)});
    EXPECT_EQ(missing.status, 4) << missing.err;
    EXPECT_NE(missing.err.find(chnlreport("missing.ent")), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find("message #"), std::string::npos) << missing.err;
    EXPECT_FALSE(fs::exists(dir / "out.ann"));

    ASSERT_TRUE(support::writefile(dir / "in.ent", "ab $x\r\n=a,$$ more\r\n"));
    run::result full = run::program(kelmo, {{"in.ent", "out.ann"}, "", {}, utf8(dir)});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(support::readfile(dir / "out.ann"), "=ab sq $x\r\n=a,$$ sq \r\n");
}

TEST(install, the_zip_holds_the_program_its_data_files_and_the_manual) {
    const fs::path top = support::unpacked(KELMO_ZIPTREE);
    ASSERT_FALSE(top.empty());
    EXPECT_TRUE(fs::is_regular_file(top / "bin" / KELMO_EXE));
    for (const char *f : {"TLK.ERM", "kelmo.ERM", "TLK.EHL", "kelmo.EHL"})
        EXPECT_EQ(support::readfile(top / "share/tlk/tolvane" / f),
                  support::readfile(fs::path(KELMO_SOURCE_DIR) / "data" / f))
            << f;
#if defined(_WIN32)
    // The manual page as text, with DOS line ends, in its text for
    // Windows; the other texts of the zip have DOS line ends too.
    std::string man = support::readfile(top / "share/doc/kelmo/kelmo.txt");
    EXPECT_NE(man.find("NAME\r\n"), std::string::npos);
    EXPECT_NE(man.find("kelmo - mark each line"), std::string::npos);
    EXPECT_EQ(man.find("\b"), std::string::npos);
    EXPECT_EQ(man.find("\n\n"), std::string::npos);
    // The text is filled and justified: words are looked for with single
    // blanks between them, whatever the line breaks and the fill made.
    auto flatten = [](const std::string &text) {
        std::string flat;
        for (char c : text) {
            char b = c == '\r' || c == '\n' ? ' ' : c;
            if (b != ' ' || flat.empty() || flat.back() != ' ')
                flat += b;
        }
        return flat;
    };
    std::string flat = flatten(man);
    for (const char *windows :
         {"Ctrl-Z, then Enter", "names that drive", "kelmo /?", "no network path", "32,767",
          "C:\\> type keys.ent", "share\\tlk\\tolvane\\ of the installation",
          "for %f in (*.ent) do kelmo", "set TOLSPEC=mylib\\;\\tolvane\\"})
        EXPECT_NE(flat.find(windows), std::string::npos) << windows;
    // Nothing of Linux: its keys, libraries and commands, the advice to
    // quote what its shell would take as a pattern, its device files, and
    // folders written with slashes. The quotation-mark cell is named in
    // words, not shown as three quotation marks.
    for (const char *linux : {"Ctrl-D", "libedit", "TERM", "printf", "ulimit", "shell", "pattern",
                              "/dev/", "share/tlk", "bin/", "\"\"\""})
        EXPECT_EQ(man.find(linux), std::string::npos) << linux;
    // The page of the suite's files, beside it, in its text for Windows
    // too: the installation's folders written with backslashes, and the
    // kit's own page named as the text that the kit's zip holds.
    std::string files = support::readfile(top / "share/doc/kelmo/tlk.5.txt");
    std::string flatfiles = flatten(files);
    for (const char *windows : {"share\\tlk\\tolvane\\TLK.ERM", "share\\tlk\\extra\\", "tlk.3.txt",
                                "kelmo.txt", "set TOLSPEC=mylib\\;\\tolvane\\"})
        EXPECT_NE(flatfiles.find(windows), std::string::npos) << windows;
    for (const char *linux : {"share/tlk", "bin/", "tlk(3)", "kelmo(1)", "libtlk-dev", "\b"})
        EXPECT_EQ(files.find(linux), std::string::npos) << linux;
    std::string copyright = support::readfile(top / "share/doc/kelmo/copyright");
    EXPECT_NE(copyright.find("1984-1992"), std::string::npos);
    for (const std::string *text : {&man, &files, &copyright})
        for (size_t i = text->find('\n'); i != std::string::npos; i = text->find('\n', i + 1))
            ASSERT_TRUE(i > 0 && (*text)[i - 1] == '\r') << "a LF alone at byte " << i;
#else
    // Compressed where the build had gzip.
    EXPECT_TRUE(fs::is_regular_file(top / "share/man/man1/kelmo.1.gz") ||
                support::readfile(top / "share/man/man1/kelmo.1") ==
                    support::readfile(fs::path(KELMO_SOURCE_DIR) / "man" / "kelmo.1"));
#endif
}

// The kit's headers, archive and CMake package come in a zip of their own:
// the program's holds the program's folders and files only.
TEST(install, the_zip_holds_only_the_program_s_tree) {
    const fs::path top = support::unpacked(KELMO_ZIPTREE);
    ASSERT_FALSE(top.empty());
    std::vector<std::string> stray;
    std::error_code ec;
    for (const fs::directory_entry &e : fs::recursive_directory_iterator(top, ec)) {
        std::string rel = fs::relative(e.path(), top).generic_string();
        bool ours = rel == "bin" || rel.starts_with("bin/kelmo") || rel == "share" ||
                    rel == "share/tlk" || rel.starts_with("share/tlk/tolvane") ||
                    rel == "share/doc" || rel.starts_with("share/doc/kelmo");
#if !defined(_WIN32)
        ours = ours || rel == "share/man" || rel == "share/man/man1" || rel == "share/man/man5" ||
               rel.starts_with("share/man/man1/kelmo.1") || rel.starts_with("share/man/man5/tlk.5");
#endif
        if (!ours)
            stray.push_back(rel);
    }
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(stray.empty()) << "not the program's: " << testing::PrintToString(stray);
}

TEST(install, the_unpacked_tree_finds_its_files_and_still_does_when_moved) {
    const fs::path top = support::unpacked(KELMO_ZIPTREE);
    ASSERT_FALSE(top.empty());
    support::tempdir t;
    const fs::path root = t.path;
    const fs::path copy = root / "kelmo";
    fs::copy(top, copy, fs::copy_options::recursive);
    {
        SCOPED_TRACE("as unpacked");
        checktree(copy, root / "run");
    }

    // Nothing may lead back to the old place once the tree has moved.
    const fs::path moved = root / "moved tree" / "kelmo 1.2";
    fs::create_directories(moved.parent_path());
    fs::rename(copy, moved);
    {
        SCOPED_TRACE("after the move");
        checktree(moved, root / "run2");
    }

    // A folder whose name the ANSI code page cannot spell is found by its
    // own name, where no short name stands in for it.
    const fs::path cyrillic = root / fs::path(u8"\u0436dir") / "kelmo";
    fs::create_directories(cyrillic.parent_path());
    fs::rename(moved, cyrillic);
    {
        SCOPED_TRACE("in a folder named with a Cyrillic letter");
        checktree(cyrillic, root / "run3");
    }
}

}  // namespace
