// tlk/stream.h: the kit's text streams. DOS text streams and DOS file
// names on the host, a POSIX system or Windows. Everything the kit and a
// program of the suite read or write passes through here; nothing above
// this header touches the host's own I/O.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include <tlk/export.h>

namespace tlk {

// A buffered text stream. Reading delivers CR LF as LF, passes a lone CR,
// and ends at Ctrl-Z; writing turns every LF into CR LF. Streams opened
// with a "b" in their mode are passed through unchanged.
struct tstream;

constexpr int teof = -1;

// How many streams may be open at once, the three standard ones included,
// as far as the host gives files: far more than a program of the suite
// needs. Four of them, and two of the host's files, are kept back for
// the kit's own message and help files, which therefore never fail to
// open for the files that the program holds.
constexpr size_t tstreammax = 4096;

// The three standard streams, opened as text streams on first use. One
// that the process was started without fails every read or write.
// Standard input at a terminal gives the lines of a line editor, where
// one is built in, as long as the stream written last is that terminal
// too (the question is on the screen); otherwise the terminal's own line
// input. Standard error at a terminal shows each control byte other than
// LF as ^ and a character (^[ for ESC, ^E, ^? for DEL), so that a stray
// byte cannot garble the screen; files and pipes get the bytes as they
// are.
TLK_API tstream *tstdin();
TLK_API tstream *tstdout();
TLK_API tstream *tstderr();

// Opens a file by its DOS name with a C-style mode ("r", "w", "a", with an
// optional "b" and "+"; "w" also with "x", which only creates a new file
// and fails when anything is at the name). Returns null on failure. A "+"
// mode reads and writes the file, at one place in it, as C's update
// streams do: "r+" begins at the start of a file that is there, "w+" with
// the file emptied, "a+" reading from the start and writing at the end.
// Between a write and a read the stream writes out what it holds itself.
// Between a read and a write the input must have met its end (the output
// then goes behind it), unless nothing was read yet; a write amid the
// input would land ahead of what was read, and is refused. A write that
// a stream does not take (it reads only, or is amid its input) and a
// read from a stream that writes only are refused: the stream's error is
// set (terror(), tclose() gives -1), and a read gives teof. See
// dosname() for how a name is found; a directory is never opened, a file
// that a stream reads is never opened for writing (as under DOS file
// sharing), and a file that a stream writes is never opened again, for
// reading or for writing; the standard streams count as well. Files are
// told apart by what they are, not by how they are named: another
// spelling, a link or another letter case names the same file. The rule
// is checked on the file once it is open, and a file opened with "w" is
// emptied only after that, so a refused file keeps every byte; a file
// that the refused open created is removed again. Between runs the same
// rule holds through the host (locks, or share modes): a file read by
// name is shared with readers alone, a file written with no one, while a
// file appended to (a log) and the installation's files are shared with
// all. The installation (the folder that the DOS root "\" names, and
// everything below it) is only read: an open that can write a file there,
// by whatever name (a rooted one, a drive, a relative path, a link, ".."),
// is refused before anything is made.
TLK_API tstream *topen(const char *name, const char *mode);

// Why the last topen() gave null.
constexpr int tnotopen = 1;       // missing, a folder, no access, no room, a bad mode
constexpr int tbeingread = 2;     // asked for writing while a stream reads the file
constexpr int tbeingwritten = 3;  // asked for at all while a stream writes it
constexpr int tinuse = 4;         // another program or run holds it so that it cannot be
                                  // opened, or it may be so: its open failed on the way,
                                  // or it opened but could not be looked at, held or emptied
constexpr int tunknown = 5;       // a folder on its way could not be read, so which
                                  // file the name means (in which letter case) is not known
constexpr int ttoomany = 6;       // as many files are open as the host allows, or
                                  // as many streams as there are (tstreammax)
constexpr int tinstalled = 7;     // asked for writing ("w", "a" or "+") where the
                                  // installation lies: the folder that "\" names, or below
TLK_API int topenfail();

// Output to a regular file or a pipe may be written a block behind: the
// first such stream to fill a block hands its full blocks to a thread of
// the layer's own, which writes one while the program fills the next (a
// build with TLK_THREAD off writes them at once). Every stream's bytes
// reach the host in the order written, a terminal or a device never goes
// through the thread, and the flush, close and exit below wait for the
// block on its way.

// Flushes and closes a stream. A standard stream is flushed, not closed,
// so that a program given one stream for two of its files ("CON" twice)
// closes each as any other; standard output is closed at the end, by
// texit(). Returns 0, or -1 when any read or write on the stream, or the
// close of a stream written, failed. A file written by name from its start
// ("w") that no name leads to any more at its close (another program
// removed it), or whose size then is not what the stream wrote (another
// program wrote it too), was not written as the stream wrote it: -1.
TLK_API int tclose(tstream *s);

// Writes out buffered output. Returns 0, or -1 when a write has failed.
TLK_API int tflush(tstream *s);

// True once a read (other than reaching the end) or a write has failed,
// also one that the stream does not take (see topen()).
// A file opened by name that comes to its end before the size it had at
// its open, or whose size at its end is less than what was read of it,
// was made shorter while it was read; one whose times of change at its
// end are not those of its open was written anew: either counts as a
// failed read. Standard input that is a file on a disk is checked so too,
// from where the process was given it.
// A block written behind that fails shows here as soon as it is known, at
// the latest once the next block is handed over or the stream is flushed.
TLK_API bool terror(const tstream *s);

// Reads one character (0-255), or teof at the end of the input, at a
// Ctrl-Z and after a read error.
TLK_API int tgetc(tstream *s);

// Puts back the character that tgetc() just gave; one character only.
TLK_API void tungetc(tstream *s, int c);

// The mark of its encoding that a text input stream begins with, as
// editors save one: tmarkutf8 for the bytes EF BB BF, which are no text:
// no read delivers them (tgetc(), tpeek(), tview() and readln() begin
// behind them), and they count toward no line. tmarkutf16 for FF FE or
// FE FF, the start of UTF-16 text, which is left as it is for the caller
// to refuse. Reads the stream's first block if nothing was read yet.
// tmarknone when there is no mark, once anything behind it has been read,
// and for a binary or an output stream.
constexpr int tmarknone = 0;
constexpr int tmarkutf8 = 1;
constexpr int tmarkutf16 = 2;
TLK_API int tmark(tstream *s);

// Makes translated input available without consuming it: points *p at it
// and returns how many characters there are, 0 at the end of the input.
TLK_API int tpeek(tstream *s, const char **p);

// Consumes n characters of what tpeek() or tview() made available.
TLK_API void tskip(tstream *s, int n);

// Reads and writes go in blocks of this many bytes, the last one of a
// stream (and each flush) excepted. Half a MiB is as quick as a whole one
// (bench/run.sh, new output file) and takes 0.9 MiB less peak resident
// memory; the writer thread's second block adds half a MiB.
constexpr size_t tblock = size_t{1} << 19;

// For a pass that takes whole lines where they lie: points *p at the input
// of a text stream as it came from the file, untranslated, and returns how
// many bytes there are; 0 when there are none or the stream is not a text
// input stream. Of these bytes the caller may take whole lines that hold
// no CR but the one right before their LF, and no Ctrl-Z, as the lines
// that reading would deliver, and consume them with tskip(); anything else
// it reads through tpeek(), tgetc() or readln().
// A pass that scans in windows may read (never write) up to tviewpad
// bytes behind the last byte of the view, so that a window of 32 bytes
// can begin at any byte of it. Those bytes are stale, whatever an earlier
// block or nothing left there: they are not input, and nothing may
// depend on them. A read further on lands in memory of the layer's own,
// without a fault; the address-sanitizer build reports it.
constexpr size_t tviewpad = 32 - 1;
TLK_API size_t tview(tstream *s, const char **p);

// tview() for a pass that copies whole lines out of the view: when fewer
// than need bytes are left in it (need at most half a block; 1: when none
// are left), reads more behind them first, the bytes left staying where
// the view begins. Returns how many bytes there are, up to the end of the
// file (after its last read too, which tview() leaves to tpeek()), 0 when
// none are left or the stream is not a text input stream. The caller
// finds Ctrl-Z and CR itself.
TLK_API size_t tviewmore(tstream *s, const char **p, size_t need);

// The size that a file read had at its open, when it is a file on a disk;
// 0 for anything else (a pipe, a device, the console).
TLK_API uint64_t tfilesize(const tstream *s);

// Workers for a pass that splits its input over the processors: how many
// processors the process may run on (its affinity mask); tlaunch() runs
// run(arg) on a thread of its own, false when there is none to be had (a
// build without threads, a host that refuses one); tjoin() waits for a
// thread that tlaunch() started to return, and then it is gone. tawait()
// returns once w holds a value other than old; twake(), after a store to
// w, lets every thread that awaits w look again.
struct tthread {
    int slot = 0;  // 0 for none; else one more than the index of its record
};
TLK_API int tprocessors();
TLK_API bool tlaunch(void (*run)(void *), void *arg, tthread *t);
TLK_API void tjoin(tthread *t);
TLK_API void tawait(const std::atomic<uint32_t> &w, uint32_t old);
TLK_API void twake(std::atomic<uint32_t> &w);

// Writes n bytes, turning each LF into CR LF on a text stream.
TLK_API void twrite(tstream *s, const char *p, size_t n);
TLK_API void tputs(tstream *s, const char *str);
TLK_API void tputc(tstream *s, int c);
TLK_API void tputnum(tstream *s, long n);

// Lines built where they are to be written, which saves copying them:
// troom() gives room for n bytes (n at most troommax) at the end of the
// output buffered on s. The caller puts a line there, none of its bytes a
// LF, and tendln() takes it, up to end, and adds the line end: CR LF on a
// text stream, LF on a binary one. tcommit() takes bytes up to end as
// they are, line ends included; a caller that writes its own line ends
// does so only where tlines() says that the stream is a text stream whose
// output need not go out line by line (not a terminal). The n bytes hold
// everything written there, the line end that tendln() adds included
// (count two bytes for it), and any byte written past what is taken; a
// room is used once, by the next tendln() or tcommit(), before anything
// else is written to s. The debug build checks n and end; the
// address-sanitizer build also reports a write past the room, wherever
// in the stream's block it lies.
constexpr size_t troommax = 4096;
TLK_API char *troom(tstream *s, size_t n);
TLK_API void tendln(tstream *s, char *end);
TLK_API void tcommit(tstream *s, char *end);
TLK_API bool tlines(const tstream *s);

// Lets go of what the host still holds of files whose streams are closed
// (Windows keeps a file that was only read open for a while, to open it
// again at little cost); until then such a file cannot be deleted with
// its folder. The process's end lets go as well.
TLK_API void tletgo();

// Ends the process with status, writing out every open stream first; of
// a block being written behind, it waits for that block only. Standard
// output, once written to, is closed and its close checked: a failure
// that shows only then (its last flush, or its close) makes the status 4.
// sevexit() and fatalexit() of the kit report such a failure as well.
[[noreturn]] TLK_API void texit(int status);

}  // namespace tlk
