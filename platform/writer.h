// writer.h: the writer thread of the platform layer, the one unit with
// code that runs on two threads. A stream hands it one full block at a
// time; the thread writes that block while the program fills the next.
// Only stream.cc uses it.
#pragma once

#include <cstddef>

#include "host.h"

namespace tlk::writer {

// Whether blocks can be written on the thread, which is started on the
// first call: false when the host gave no thread, or in a build with
// KELMO_NOTHREAD, and then for the rest of the run; false as well in a
// child that fork() made of the process, which has no thread.
bool ready();

// Hands the n bytes at blk to the thread to be written to f. The block
// before must be settled; blk stays the thread's until the next settle().
void send(host::file f, const char *blk, size_t n);

// Waits until the block on its way, if any, is written. True when a
// block written since the last settle() failed.
bool settle();

// Whether a block has failed that settle() has not yet told of.
bool failing();

}  // namespace tlk::writer
