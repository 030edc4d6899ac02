// texts.h: what the shipped message files make the program print, for
// the end-to-end tests (data/TLK.ERM, data/kelmo.ERM).
#pragma once

#include <string>

#include "support.h"

namespace texts {

inline const std::string banner = support::crlf("kelmo 1;2  Copyright 1992 Tolvane\n");
inline const std::string consolenote =
    support::crlf("* No file names given: answer each question. Ctrl-E then Enter shows help;\n"
                  "\"..\" ends the program.\n");
inline const std::string ask200 = support::crlf("- Entry file to read [..]?:\n");
inline const std::string ask300 = support::crlf("- Annotated file to write [..]?:\n");
inline const std::string morehelp = support::crlf("- More help follows: press Enter to go on ?:\n");
inline const std::string nohelp = support::crlf("* No help is written for this question.\n");

}  // namespace texts
