// kit.h: the kit's own declarations beyond its public interface: whole
// answer lines, the message-file lookup, the start-up steps and the state
// that only the kit's units share. Not installed.
#pragma once

#include <array>
#include <cstdint>

#include <tlk/tlk.h>

#include "dos.h"

namespace tlk {

// Reads one line of s as a whole, for answers, which must not be split:
// a line of size characters or more before its newline is read to its
// end and buf keeps its first size - 1 characters. *fit tells how the
// line went. Returns null when s was at its end and nothing was read (buf
// then holds the empty string), otherwise buf.
constexpr int fitwhole = 0;    // the line is in buf
constexpr int fitcut = 1;      // it did not fit, and is read to its end
constexpr int fitendless = 2;  // it did not fit, and had not ended after
                               // answermax characters: s is of no more use
constexpr long answermax = 1L << 20;
char *readfit(char *buf, int size, tstream *s, int *fit);

// ---- path.cc: opening along the search directories.

// Forgets, for a new run, which standard streams pathopen() gave out as
// "CON".
void pathreset();

// The mode that a file is opened with behind a search directory, into
// out. There a file is written only when the open itself makes it: the
// files that the suite keeps in its folders (the message files among
// them) are never written, as named or in other letter case, whatever the
// mode. A mode that reads only stays as it is; one that writes ("w", "a",
// with "b", "t" or "+") becomes the mode that makes a new file and fails
// when anything is at the name ("w" and "x"; a new file is empty, so
// appending to it writes what writing it does). False when nothing may
// be tried there: "r+" opens a file that is there, and makes none.
bool newonly(const char *mode, std::array<char, 8> &out);

// Opens one of the kit's own files (a message or help file) as
// pathopen() does, with what is kept back for such files (tkitfiles()).
tstream *kitopen(const char *name, const char *mode, foundname *found);

// ---- msgfile.cc: finding numbered messages in the message files.

constexpr int msgfound = -1;  // msgcur: a message's text is being read
constexpr int msgnone = -2;   // msgcur: no current message

// Writes the key line of (owner, number), ">owner number", into key, sized
// as the lines it is compared with. Returns false, with key empty, when it
// does not fit: no line of a message or help file can then be its key.
[[nodiscard]] bool msgkey(std::array<char, linesize> &key, const char *owner, int16_t number);

// Resets the lookup: no file open, no key line pending, no message.
void msginit();
// Looks up (owner, number) in TLK.ERM (number < 0) or the program's .ERM,
// reading on from the current place, with one reopen. Sets msgcur.
void msgfind(const char *owner, int16_t number);
// Delivers the next text line of the current message into msgtext and,
// when dst is not null, into dst (size bytes). False at the message's end.
bool msgline(char *dst, int size);
// Closes the open message file; the current message has no more lines.
void msgclose();

// Writes out what was written to the message stream since the last call.
// A log that could not be written (a full disk) is given up for the rest
// of the run, as one that could not be opened is: the messages go to
// standard error from then on, and true says that what was lost is to be
// written again there. A standard stream is never given up, nor flushed
// here.
bool msglost();

// Reads TOLSPEC into state::searchdirs and TOLTEMP into state::tempdir.
void envread();
// Sends later messages to the log file named by the first word, if any.
void msgredir();

// Message lookup state (msgfile.cc).
extern int msgcur;                          // msgfound or msgnone
extern std::array<char, linesize> msgtext;  // the line last read

// One entry of the name table, as section 101 gives it: 17 bytes.
struct nameent {
    std::array<char, 8> name;
    std::array<char, 8> value;
    int8_t prio;
};

// The kit state, each item once (state.cc): the kit's units and the tests
// use the items themselves, a program the calls of <tlk/tlk.h> that bear
// their names.
namespace state {
extern std::array<char, progsize> progname;
extern int16_t argmode;
extern char **argvec;
extern int16_t argcount;
extern int16_t argnext;
extern tstream *respfile;
extern tstream *conin;
extern tstream *msgstream;
extern int worstsev;
extern bool msgready;
extern int16_t labellevel;
extern std::array<char, dirssize> searchdirs;
extern std::array<char, namesize> tempdir;
extern char cfgopt4;
extern char cfgopt5;
extern nameent *nametab;
extern int16_t namecap;
extern int16_t namecount;
}  // namespace state

// Sets every kit state item to its value before start-up.
void kitreset();

}  // namespace tlk
