// words.cc: the program's command-line words in the form in which the kit
// reads names.

#include "dos.h"
#include "host.h"

void doswords(int *argc, char ***argv) {
    host::words(argc, argv);
}
