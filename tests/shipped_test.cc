// shipped_test.cc: the message and help files that come with kelmo, as
// text. They are DOS text, no line ends in a blank, every line fits the
// screen once printed, and the help texts name the class codes in the
// words of the README's table.

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// The lines of a DOS text file, without their CR LF. A line end without
// its CR, a CR inside a line or a last line without a line end fails.
std::vector<std::string> doslines(const fs::path &p) {
    std::string s = support::readfile(p);
    EXPECT_FALSE(s.empty()) << p;
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < s.size()) {
        size_t lf = s.find('\n', at);
        if (lf == std::string::npos) {
            ADD_FAILURE() << p << ": the last line has no line end";
            lf = s.size();
        }
        std::string line = s.substr(at, lf - at);
        if (line.empty() || line.back() != '\r')
            ADD_FAILURE() << p << " line " << lines.size() + 1 << " does not end in CR LF";
        else
            line.pop_back();
        EXPECT_EQ(line.find('\r'), std::string::npos) << p << " line " << lines.size() + 1;
        lines.push_back(line);
        at = lf + 1;
    }
    return lines;
}

const fs::path data = fs::path(KELMO_SOURCE_DIR) / "data";

TEST(shipped, data_files_are_dos_text_without_trailing_blanks_and_fit_80_columns) {
    // A message's text follows a prefix character and a blank; a help
    // line is printed as it stands.
    struct {
        const char *name;
        size_t width;
    } files[] = {{"TLK.ERM", 78}, {"kelmo.ERM", 78}, {"TLK.EHL", 80}, {"kelmo.EHL", 80}};
    for (auto &f : files) {
        SCOPED_TRACE(f.name);
        std::vector<std::string> lines = doslines(data / f.name);
        for (size_t i = 0; i < lines.size(); i++) {
            const std::string &l = lines[i];
            if (!l.empty()) {
                EXPECT_NE(l.back(), ' ') << "line " << i + 1 << ": " << l;
                EXPECT_NE(l.back(), '\t') << "line " << i + 1 << ": " << l;
            }
            if (l[0] != ';' && l[0] != '>') {
                EXPECT_LE(l.size(), f.width) << "line " << i + 1 << ": " << l;
            }
        }
    }
}

TEST(shipped, help_texts_name_each_class_code_as_the_readme_does) {
    // "| sq | two or more signs | `ab` ..." in the README's table.
    std::map<std::string, std::string> codes;
    std::istringstream readme(support::readfile(fs::path(KELMO_SOURCE_DIR) / "README.md"));
    const std::regex row(R"(^\| ([a-z][a-z]) \| ([^|]+[^ |]) \|)");
    std::smatch m;
    for (std::string line; std::getline(readme, line);)
        if (std::regex_search(line, m, row))
            codes[m[1]] = m[2];
    ASSERT_EQ(codes.size(), 11u) << "the README's table of class codes";

    // Each help text of a file question lists every code with its words.
    std::map<std::string, std::vector<std::string>> help;
    std::string key;
    for (const std::string &l : doslines(data / "kelmo.EHL")) {
        if (l[0] == '>')
            key = l;
        else if (l[0] != ';' && !key.empty())
            help[key].push_back(l);
    }
    for (const char *item : {">kelmo 200", ">kelmo 300"}) {
        SCOPED_TRACE(item);
        for (const auto &[code, words] : codes) {
            // "  sq    two or more signs", then the end or the examples.
            const std::string start = "  " + code + "    " + words;
            bool found = false;
            for (const std::string &l : help[item])
                found = found || (l.rfind(start, 0) == 0 &&
                                  (l.size() == start.size() || l.substr(start.size(), 2) == "  "));
            EXPECT_TRUE(found) << code << " " << words;
        }
    }
}

}  // namespace
