// streams.h: the table of text streams, which two units of the platform
// layer share: stream.cc (the buffers, reading and writing) and open.cc
// (opening by name, the sharing rule between streams and with other
// programs). Private to the platform layer, like dos.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include <tlk/stream.h>

#include "host.h"

namespace tlk {

// Reading keeps the bytes as they came from the file; the translation of
// a text stream is made as the characters are handed out: a CR right
// before a LF is skipped then, and the end of the text is where a Ctrl-Z
// lies. So a pass that takes whole lines from tview() need not wait for a
// pass over the buffer that moves its bytes: kelmo takes as long on a CR
// LF copy of a file as on the file (bench/run.sh, new output file), where
// the pass over the buffer made it take more than twice as long.
struct tstream {
    host::file fd = host::nofile;
    bool used = false;
    bool writing = false;  // else reading
    bool update = false;   // opened with "+": reads and writes, writing
                           // telling which it does now (see towrite())
    bool text = true;      // translate line ends and honour Ctrl-Z
    bool isstd = false;    // a standard stream: flushed, never closed
    bool tty = false;      // output to a terminal: written out at once
    bool caret = false;    // control bytes are shown as ^X (see twrite())
    bool err = false;      // a read or write has failed
    bool ended = false;    // no more input will come from fd
    bool wrote = false;    // anything was written to it
    bool fresh = false;    // a text input stream that has read nothing yet
    int mark = tmarknone;  // the encoding mark its first block began with
    size_t markend = 0;    // where its text began, behind the mark
    bool byname = false;   // opened by name, and read from its start
    host::facts atopen;    // a file read: what it was like at its open
    uint64_t got = 0;      // the bytes read from fd so far
    bool whole = false;    // a file written by name from its start (emptied or new)
    uint64_t sent = 0;     // the bytes given to the host to write so far
    host::ident id;        // the file, for the sharing rule
    char *own = nullptr;   // the stream's own buffer, bufsize bytes
    char *buf = nullptr;   // the buffer in use: its own, or the writer's spare
    size_t pos = 0;        // next byte to read
    size_t len = 0;        // bytes in buf: read from the file (reading),
                           // or waiting to be written (writing)
    // Reading a text stream: the first CR and the first Ctrl-Z at or after
    // pos, or where the search for it stopped when there is none before
    // (see find()); -1 when not yet looked for. Each stays right until pos
    // passes it, so a buffer is searched once.
    ptrdiff_t crat = -1;
    ptrdiff_t zat = -1;
    // How much of buf may be touched (see fence()), and the end of the
    // room that troom() gave last.
    size_t fenced = 0;
    char *roomend = nullptr;
};

namespace streams {

// How many streams there are at once, the three standard ones included,
// and how many of them only the kit's own files may take.
constexpr size_t maxstreams = tstreammax;
constexpr size_t kitkept = 4;

// Every stream: 0, 1 and 2 are the standard ones, set up on first use.
// Only the first high have ever been used.
extern std::array<tstream, maxstreams> pool;
extern size_t high;

// A stream that is not in use, the standard streams set up first; null
// when every one is taken. kit: for one of the kit's own files, which may
// take the streams kept for them.
tstream *slot(bool kit);

// Gives s its own buffer, allocated the first time that its place in the
// table is used past the static ones. False when memory is short.
bool buffer(tstream *s);

// Makes s a stream over fd, with its own buffer empty, and returns it:
// writing at first, or reading; update when it may do both.
tstream *attach(tstream *s, host::file fd, bool writing, bool text, const host::ident &id,
                bool update);

}  // namespace streams

}  // namespace tlk
