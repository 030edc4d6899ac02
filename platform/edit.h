// edit.h: the console's line editor, a unit inside the platform layer.
// Only stream.cc uses it: when the console input and the stream that was
// last written are one terminal, console lines come from the editor
// instead of from the terminal's own line input, and so do the lines that
// came with an edited one (pasted with it, or typed ahead), which the
// terminal did not echo. Nothing above dos.h knows whether the editor is
// there.
#pragma once

#include <cstddef>

#include "host.h"

namespace tlk {

// editread() gives this when the editor is not to be used: the caller
// then reads the file itself.
constexpr long editnone = -2;

// Reads console input from in for a question shown on out (host::nofile
// when nothing has been written). When both are the same terminal, or
// input came while the editor read the line before, one line is read
// with the line editor, its LF included, into buf (at most
// n bytes; the rest of a longer line comes with the next calls). Returns
// the number of bytes, 0 at the end of the input (Ctrl-D on an empty
// line), -1 after a read error, or editnone.
long editread(host::file in, host::file out, char *buf, size_t n);

}  // namespace tlk
