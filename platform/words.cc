// words.cc: the program's command-line words in the form in which the kit
// reads names, and the help switch of the host's own programs.

#include <cstring>

#include "dos.h"
#include "host.h"

namespace tlk {

void doswords(int *argc, char ***argv) {
    host::words(argc, argv);
}

bool doshelp(const char *word) {
    // Windows, whose paths are written with backslashes, is the host
    // whose programs take "/?".
    return host::sep == '\\' && strcmp(word, "/?") == 0;
}

}  // namespace tlk
