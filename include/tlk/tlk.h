// tlk/tlk.h: the suite's run-time kit, the one interface that a program
// of the suite includes. Start-up, answers, file lookup and numbered
// messages, shared by every program of the suite; the text streams that
// they read and write are in <tlk/stream.h>, included here. The sections
// follow the kit's units: text, path, msgput, names, startup, args, and
// the kit state that they share (state.cc). Every name is in namespace
// tlk, so that a program's own names never meet the kit's.
//
// A program calls tlkini() first, obtains its files with chnl() or
// pathopen(), closes what it wrote with tclose(), and ends with sevexit().
#pragma once

#include <array>
#include <cstdint>

#include <tlk/stream.h>

// The kit's version, as this header was written for it (see tlk(3),
// VERSIONS): the major number changes when a program built against the
// kit before must be built again, and the shared library's SONAME with
// it; the minor number when the interface grows; the patch number for a
// change that leaves the interface as it was. TLK_VERSION_NUMBER orders
// them as one number: major * 1000000 + minor * 1000 + patch.
#define TLK_VERSION_MAJOR 2
#define TLK_VERSION_MINOR 0
#define TLK_VERSION_PATCH 0
#define TLK_VERSION_NUMBER                                                                         \
    (TLK_VERSION_MAJOR * 1000000 + TLK_VERSION_MINOR * 1000 + TLK_VERSION_PATCH)
#define TLK_VERSION_TEXT "2.0.0"

namespace tlk {

// Buffer sizes in bytes, terminator included.
constexpr int filesize = 1024;  // file names: chnl's answers, found names, joined paths
constexpr int namesize = 65;    // configuration lines, the temporary directory
constexpr int linesize = 81;    // message-file and help-file lines
constexpr int entrysize = 301;  // entry lines and keys
constexpr int dirssize = 200;   // the search-directory list, searchdirs()
constexpr int progsize = 8;     // the program's name

// ---- text.cc: line reading, bounded copy, case-blind comparison.

// Reads one line of s into buf (size bytes with the terminator), without
// its newline. A character that does not fit stays in the stream and
// begins the next piece, so long lines lose nothing; with size 1 each call
// consumes one character. Returns null when s was at its end and nothing
// was read (buf then holds the empty string), otherwise buf.
TLK_API char *readln(char *buf, int size, tstream *s);
template <size_t N>
char *readln(std::array<char, N> &buf, tstream *s) {
    return readln(buf.data(), static_cast<int>(N), s);
}

// As readln, for a caller that takes a line's bytes whatever they are:
// gives how many characters it stored (a zero byte counts as one, like
// any other), or -1 where readln gives null.
TLK_API int readlen(char *buf, int size, tstream *s);
template <size_t N>
int readlen(std::array<char, N> &buf, tstream *s) {
    return readlen(buf.data(), static_cast<int>(N), s);
}

// Copies src into dst, at most size - 1 characters, and always terminates
// (size 1 or more). Bytes behind the terminator are left as they were.
TLK_API char *strbcpy(char *dst, const char *src, int size);
template <size_t N>
char *strbcpy(std::array<char, N> &dst, const char *src) {
    return strbcpy(dst.data(), src, static_cast<int>(N));
}

// Compares without regard to the case of A-Z. Returns 0 when equal, else
// the difference of the first differing folded bytes as signed values.
TLK_API int nocasecmp(const char *a, const char *b);

// ---- path.cc: opening files by name.

// Opens name with mode: "CON" as a standard stream (refused as
// tbeingwritten where standard input is the file that standard error, or
// standard output once given out as "CON", writes: the program would read
// back what it writes), then the name itself,
// then behind each search-directory prefix (joined paths of at most 1023
// characters). Behind a search directory a mode that writes ("w", "a",
// any "+") only creates a new file: one that is there already, under the
// name or in other letter case, is passed by ("r+", which creates none,
// opens nothing there). A file named for writing that a stream reads or
// writes is not looked for further: it exists and is in use; so is one
// that another run holds, that may be in use, or whose folder could not
// be read (pathfail()), and so is one named for writing ("w", "a" or
// "+") that lies in the installation, which no run writes: behind a
// search directory in the installation (the default "\tolvane\") nothing
// is written either, so a write open finds room behind a search directory
// of the user's own (TOLSPEC, section 100) or nowhere. (One named for
// reading that a stream writes is looked for behind the search
// directories, as any that will not open.)
// found, when not null, receives the name that opened, or the empty
// string; a name that found could not hold whole is not opened. Returns
// null when nothing opened.
using foundname = std::array<char, filesize>;
TLK_API tstream *pathopen(const char *name, const char *mode, foundname *found);
// Why the last pathopen() gave null: tbeingread or tbeingwritten when the
// file named for writing is being read or written by this run; tinuse
// when another program or run holds it, or it may be in use (it opened
// but could not be looked at, held or emptied, or its open failed on the
// way); tunknown when its folder could not be read for its letter case;
// tinstalled when it was named for writing and lies in the installation;
// ttoomany when as many files are open as the host allows (or as many
// streams as there are); else tnotopen. Only for tnotopen (and
// tbeingwritten when reading) were
// the search directories tried.
TLK_API int pathfail();

// ---- msgput.cc: reporting and ending the program.

// Severities. Each report has one; its class gives the prefix character,
// whether the report ends the program (fatal()) and the exit status
// (sevstatus()). The kit reports at these values: 10 and 30 are the
// highest of their classes, 100 and 200 the lowest. Severities and
// message numbers are ints, so that a program may compute them; the
// message files hold numbers of 16 bits.
constexpr int sevprompt = 0;     // 0 a question; below 0 no class
constexpr int sevnote = 10;      // 1-10 a note, '*'
constexpr int sevwarning = 30;   // 11-30 a warning, '?'; from 30 on the status is 1
constexpr int severror = 50;     // 31-99 an error, '#'
constexpr int sevserious = 100;  // 100-199 a serious error: fatal unless at the console
constexpr int sevfatal = 200;    // 200 and above: fatal, '!'

// Message numbers below this, or above 32767, are never looked up in the
// message files.
constexpr int msglowest = -20000;

// Reports one message on msgstream(): prefix, label, text, argument (null
// for none; an empty one still brings its blank), "?:" for a prompt.
// Ends the program at a fatal severity.
TLK_API void msgput(const char *owner, int number, int sev, const char *arg);
// Ends the program with the status that worstsev() gives (0, 1, 2 or 4).
[[noreturn]] TLK_API void sevexit();
// Ends the program with status 4.
[[noreturn]] TLK_API void fatalexit();
// Reports (owner, number) at sevfatal, as msgput() does, and ends the
// program: the one way to report where what follows must not run.
[[noreturn]] TLK_API void msgfatal(const char *owner, int number, const char *arg);
// The exit status for a worst severity.
TLK_API int sevstatus(int sev);
// Whether a report of severity sev ends the program in the current argmode().
TLK_API bool fatal(int sev);

// ---- names.cc: the name table of configuration section 101 (cfgnames).

constexpr int namecapmax = 3855;  // capacity * 17 bytes must fit 16 bits

// Creates the table anew with capacity cap; entries that fit are kept.
// Reports -7 (fatal) when cap is out of range or memory is short.
TLK_API void namecreate(int cap);
// Adds ".NAME[:VALUE]" (text begins with its lead character) with prio,
// replaces a lower-ranked value, or warns with -8, -9 or -10.
TLK_API void nameadd(const char *text, int8_t prio);
// Entry i of the table (0 to namecount() - 1): points *name and *value at
// its name and value (each at most 7 characters) and sets *prio; any of
// them may be null. False, with nothing set, for any other i. The texts
// stay until the table is made anew.
TLK_API bool nametab(int i, const char **name, const char **value, int *prio);
// The value of the entry whose name is name, compared as nocasecmp()
// does, or null when the table holds no such name.
TLK_API const char *namefind(const char *name);

// ---- startup.cc: start-up, configuration and argument modes.

// The version of the kit that the program runs with, which may be a later
// one than the header's (TLK_VERSION_NUMBER, TLK_VERSION_TEXT): as one
// number, and as text such as "2.0.0".
TLK_API int tlkversion();
TLK_API const char *tlkversiontext();

// argmode(): where cget takes the answers from.
constexpr int modestartup = 0;  // start-up has not chosen yet
constexpr int modecmdline = 1;  // the words of the command line
constexpr int modeconsole = 2;  // prompts at the console
constexpr int moderesp = 3;     // the lines of the response file

// The configuration file's sections, by the number of their "..." line.
// Lines before the first section are numbered from 1; from cfgsections on
// a line belongs to the section that the number names.
constexpr int16_t cfgsections = 99;  // lines from here on are a section's
constexpr int16_t cfgdirs = 100;     // search directories, one a line
constexpr int16_t cfgnames = 101;    // entries of the name table
constexpr int16_t cfgtemp = 102;     // the temporary directory
constexpr int16_t cfgstop = 32767;   // reading stops here

// Starts the kit for a program: environment, configuration file,
// argument mode, message redirection, banner; or the about text and end.
// A program calls tlkini(), which is compiled into the program and hands
// the kit the version of the header it was built with and the size of
// foundname: a kit of another major version, or one whose file names are
// of another size, ends the program there with a report (tlkini -14),
// since the calls that follow would not mean what the program meant.
TLK_API void tlkiniver(const char *name, const char *version, int first, int last, int argc,
                       char **argv, int header, size_t foundsize);
inline void tlkini(const char *name, const char *version, int first, int last, int argc,
                   char **argv) {
    tlkiniver(name, version, first, last, argc, argv, TLK_VERSION_NUMBER, sizeof(foundname));
}

// Gives the program its command-line words as the kit reads names: on a
// host whose command line is not bytes (Windows, UTF-16) the words of
// main() are replaced by the command line's own words in UTF-8, which name
// every file exactly; elsewhere they stay as they are. Called, if at all,
// before tlkini().
TLK_API void doswords(int *argc, char ***argv);

// ---- args.cc: answers, help and file prompting.

// Obtains one answer (size bytes) for (owner, number) from the command
// line, the response file or the console, with "~", "~..." and Ctrl-E.
// An answer is never split: when it does not fit (a word of size
// characters or more, a line of as many before its newline), the rest of
// its line is passed over, answer keeps its first size - 1 characters,
// and the result is false.
TLK_API bool cget(const char *owner, int number, const char *deftext, int size, char *answer);
// Asks for a file name (at most 1023 characters) with a default, opens it
// with mode, asks again at the console when it is too long or will not
// open; ".." ends the program. A file opened for writing under another
// name than the answer (behind a search directory) is reported with a
// warning that names it. found: null, or where the name it opened goes.
TLK_API tstream *chnl(const char *owner, int number, const char *mode, const char *defname,
                      foundname *found);

// ---- state.cc: the kit state, each item once. A program reads each
// item through the call of its name; tlkini() and the calls above change
// them. They are calls, not variables, so that neither an item's size nor
// its place in the kit is built into a program.

TLK_API const char *progname();  // the running program's name, at most 7 characters
TLK_API int argmode();           // modestartup, modecmdline, modeconsole or moderesp
TLK_API char **argvec();         // the command line
TLK_API int argcount();          // its word count, the program's path included
TLK_API int argnext();           // the next word to hand out in mode 1
TLK_API tstream *respfile();     // the response file in mode 3, or null
TLK_API tstream *conin();        // the console input, or null once it failed
TLK_API tstream *msgstream();    // messages, prompts, banner and help
TLK_API int worstsev();          // the highest severity reported
TLK_API bool msgready();         // message texts may be looked up
TLK_API int labellevel();        // 0 no label, 1 "tlk"/program, 2 also the owner
// The search directories: prefixes one after another, each ended by a
// zero byte, the list by an empty one, in dirssize bytes at most.
TLK_API const char *searchdirs();
TLK_API const char *tempdir();  // the temporary directory, at most namesize - 1 characters
TLK_API char cfgopt4();         // line 4 of the configuration file, its first character
TLK_API char cfgopt5();         // line 5, likewise
TLK_API int namecap();          // the name table's capacity
TLK_API int namecount();        // its entries, nametab(0) to nametab(namecount() - 1)

}  // namespace tlk
