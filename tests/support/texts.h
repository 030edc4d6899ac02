// texts.h: what the shipped message files make the program print, for
// the end-to-end tests (data/TLK.ERM, data/kelmo.ERM).
#pragma once

#include <string>

#include "support.h"

namespace texts {

inline const std::string banner = support::crlf("kelmo 1;2  Copyright 1992 Tolvane\n");
inline const std::string consolenote =
    support::crlf("* No file names given: answer each question. Ctrl-E then Enter shows help;\n"
                  "\"..\" ends the program. \n");
inline const std::string ask200 = support::crlf("- Entry file to read [..]?:\n");
inline const std::string ask300 = support::crlf("- Annotated file to write [..]?:\n");
inline const std::string morehelp = support::crlf("- More help follows: press Enter to go on ?:\n");
inline const std::string nohelp = support::crlf("* No help is written for this question. \n");

// A report whose text is one line, with its argument: after a blank, or on
// the next line when the argument would end past column 77 (the prefix
// counts as one column).
inline std::string report(char prefix, const std::string &text, const std::string &arg) {
    bool below = 1 + text.size() + arg.size() > 77;
    return std::string{prefix, ' '} + text + (below ? "\r\n" : " ") + arg + "\r\n";
}

// The report that the named file will not open: '#' at the console, '!'
// where it ends the program.
inline std::string noopen(char prefix, const std::string &name) {
    return report(prefix, "This file cannot be opened:", name);
}

// The report that the named file lies in the installation, which no run
// writes.
inline std::string notwritten(char prefix, const std::string &name) {
    return report(prefix, "The suite's installation folder is not written:", name);
}

}  // namespace texts
