// dos.h: the platform layer. DOS text streams and DOS file names on a
// POSIX host. Everything the kit and the utility read or write passes
// through here; nothing above this header touches the host's own I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Lines built where they are to be written, which saves copying them:
// troom() gives room for n bytes (n at most troommax) at the end of the
// output buffered on s, writing the buffer out first when it has less.
// The caller puts a line there, none of its bytes a LF, and tendln()
// takes it, up to end, and adds the line end: CR LF on a text stream, LF
// on a binary one.
constexpr size_t troommax = 4096;
char *troom(tstream *s, size_t n);
void tendln(tstream *s, char *end);

// Ends the process with status, writing out every open stream first.
[[noreturn]] void texit(int status);

// Maps a DOS name onto a host path in out (size bytes): the drive prefix
// goes, a backslash is a separator, a name that begins with a backslash
// is rooted at the installation, a name that begins with "/" stays a host
// path, and a name that does not exist as written is matched without
// regard to ASCII letter case, one component at a time; a component that
// matches nothing is kept as written, so a new file is created under the
// name given. Returns false when no host path results.
bool dosname(const char *name, char *out, size_t size);

// The host directory that stands for the DOS root "\". Defaults to
// share/kelmo beside the directory that holds the running program.
void dosroot(const char *dir);
const char *dosroot();

// Looks up an environment variable; null when it is not set.
const char *tgetenv(const char *name);

// Scanning 32 bytes at once, with the processor's vector instructions
// where the host has them, for the line reader and the annotation pass:
// most lines are shorter than that, and are then done in one step,
// without a loop whose end depends on where a byte lies. Both read and
// write all 32 bytes, so the caller makes sure that they are there.

#if defined(__SSE2__)
// A mask of the 32 bytes at p that equal c: bit i stands for p[i].
inline uint32_t bytemask(const char *p, char c) {
    __m128i v = _mm_set1_epi8(c);
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
    return static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(lo, v))) |
           static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(hi, v))) << 16;
}

// Copies the first n (at most 32) of the 32 bytes at src to dst and makes
// the other bytes of those 32 zero. The 32 bytes go in two whole stores,
// so that a later read of them need not wait for the stores to reach the
// cache, as it must when they came in pieces.
inline void bytecut(char *dst, const char *src, size_t n) {
    const __m128i at = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    __m128i lim = _mm_set1_epi8(static_cast<char>(n));
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 16));
    lo = _mm_and_si128(lo, _mm_cmplt_epi8(at, lim));
    hi = _mm_and_si128(hi, _mm_cmplt_epi8(_mm_add_epi8(at, _mm_set1_epi8(16)), lim));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + 16), hi);
}
#else
inline uint32_t bytemask(const char *p, char c) {
    uint32_t m = 0;
    for (int i = 0; i < 32; i++)
        m |= static_cast<uint32_t>(p[i] == c) << i;
    return m;
}

inline void bytecut(char *dst, const char *src, size_t n) {
    for (size_t i = 0; i < 32; i++)
        dst[i] = i < n ? src[i] : '\0';
}
#endif
