// wide.h: UTF-8 and UTF-16, and the splitting of a command line into its
// words as the Windows C run-time splits it. Plain code with no host
// calls, so that it is tested on every host; the Windows host calls
// (host-win32.cc, its one user) use it at the edge of the API, where
// names and console text are UTF-16.
#pragma once

#include <cstddef>

namespace tlk::host::wide {

// Converts the n bytes of UTF-8 at s to UTF-16 in out (size units) and
// gives in *got how many units were made; no terminator is added. False
// when s is not UTF-8 or out is too small. A lone surrogate, which a
// Windows name may hold, is taken in the three bytes that to8() gives it,
// so that every name comes back as it was.
bool to16(const char *s, size_t n, char16_t *out, size_t size, size_t *got);

// Converts the n units of UTF-16 at w to UTF-8 in out (size bytes) and
// gives in *got how many bytes were made; no terminator is added. Every
// unit converts: a lone surrogate goes as its three bytes. False only when
// out is too small.
bool to8(const char16_t *w, size_t n, char *out, size_t size, size_t *got);

// How many of the n bytes at s end before a sequence that is cut short at
// the end of s: a writer that receives text in pieces keeps the rest back
// for the next piece. Bytes that are not UTF-8 at all do not count as cut
// short.
size_t whole(const char *s, size_t n);

// Splits the zero-ended command line into words, as the Windows C
// run-time gives them to main(): word 0 runs to the first blank outside
// quotes, its quotes dropped and no backslash an escape; after it, words
// are parted by
// blanks and tabs outside quotes, 2n backslashes before a quote are n
// backslashes and the quote opens or closes quoting, 2n+1 are n and a
// plain quote, two quotes in a row within quotes are a plain quote, and
// other backslashes are themselves. The words go into out one after
// another, each ended by a zero unit; out needs as many units as the line
// has, and two more. Returns the number of words, or 0 when out is too
// small.
size_t split(const char16_t *line, char16_t *out, size_t size);

}  // namespace tlk::host::wide
