// dos.h: the platform layer. DOS text streams and DOS file names on a
// POSIX host. Everything the kit and the utility read or write passes
// through here; nothing above this header touches the host's own I/O.
#pragma once

#include <cstddef>

// A buffered text stream. Reading delivers CR LF as LF, passes a lone CR,
// and ends at Ctrl-Z; writing turns every LF into CR LF. Streams opened
// with a "b" in their mode are passed through unchanged.
struct tstream;

constexpr int teof = -1;

// The three standard streams, opened as text streams on first use.
tstream *tstdin();
tstream *tstdout();
tstream *tstderr();

// Opens a file by its DOS name with a C-style mode ("r", "w", "a", with an
// optional "b" and "+"). Returns null on failure. See dosname() for how a
// name is found; a directory is never opened, and a file that is open for
// reading is never opened for writing (as under DOS file sharing).
tstream *topen(const char *name, const char *mode);

// Wraps an open host descriptor (used by tests and the standard streams).
tstream *tfdopen(int fd, const char *mode);

// Flushes and closes a stream. A standard stream is flushed, not closed.
// Returns 0, or -1 when any read or write on the stream failed.
int tclose(tstream *s);

// Writes out buffered output. Returns 0, or -1 when a write has failed.
int tflush(tstream *s);

// True once a read (other than reaching the end) or a write has failed.
bool terror(const tstream *s);

// Reads one character (0-255), or teof at the end of the input, at a
// Ctrl-Z and after a read error.
int tgetc(tstream *s);

// Puts back the character that tgetc() just gave; one character only.
void tungetc(tstream *s, int c);

// Makes translated input available without consuming it: points *p at it
// and returns how many characters there are, 0 at the end of the input.
int tpeek(tstream *s, const char **p);

// Consumes n characters of what tpeek() made available.
void tskip(tstream *s, int n);

// Writes n bytes, turning each LF into CR LF on a text stream.
void twrite(tstream *s, const char *p, size_t n);
void tputs(tstream *s, const char *str);
void tputc(tstream *s, int c);
void tputnum(tstream *s, long n);

// Ends the process with status, writing out every open stream first.
[[noreturn]] void texit(int status);

// Maps a DOS name onto a host path in out (size bytes): the drive prefix
// goes, a backslash is a separator, a name that begins with a backslash
// is rooted at the installation, a name that begins with "/" stays a host
// path, and a name that does not exist as written is matched without
// regard to ASCII letter case, one component at a time. With forwrite, a
// last component that matches no existing file is kept as written.
// Returns false when no host path results.
bool dosname(const char *name, char *out, size_t size, bool forwrite);

// The host directory that stands for the DOS root "\". Defaults to
// share/kelmo beside the directory that holds the running program.
void dosroot(const char *dir);
const char *dosroot();

// Looks up an environment variable; null when it is not set.
const char *tgetenv(const char *name);
