// edit-none.cc: the build without a line editor. Console lines are read
// as the terminal's own line input gives them.

#include "edit.h"

namespace tlk {

long editread(host::file, host::file, char *, size_t) {
    return editnone;
}

}  // namespace tlk
