// dos.h: what the platform layer gives the kit beyond the public text
// streams: DOS names mapped onto host paths, the program's own place, the
// host's help word and environment, and streams over a host descriptor
// for the tests. Not installed; a program of the suite uses <tlk/...>.
#pragma once

#include <cstddef>

#include <tlk/stream.h>

namespace tlk {

// The one case fold of the kit: A-Z to a-z, every other byte as it is.
// Names are matched case-blind by their ASCII letters only, in every
// locale and on every host.
constexpr char asciilower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// The command line's words as the kit reads names (words.cc), which
// <tlk/tlk.h> gives the programs.
TLK_API void doswords(int *argc, char ***argv);

// Wraps an open host descriptor, for memory files of the tests, the fuzz
// targets and the benchmarks (support::memin()); the standard streams are
// set up apart.
tstream *tfdopen(int fd, const char *mode);

// Maps a DOS name onto a host path in out (size bytes): a backslash is a
// separator, a name that begins with a backslash is rooted at the
// installation, and a name that begins with "/" stays a host path. On
// Windows a drive prefix names that drive and the file system ignores
// letter case itself. On a POSIX host the drive prefix goes, and a name
// that does not exist as written is matched without regard to ASCII
// letter case, one component at a time; a component that matches nothing
// is kept as written, so a new file is created under the name given.
// Returns false when no host path results, also when a folder on the way
// could not be read for the match (dosunknown()).
bool dosname(const char *name, char *out, size_t size);

// True when every colon in name is that of a drive prefix: the second
// character, after a letter at the start. On a host with drives
// (Windows) dosname() finds no host path for any other name: a colon
// there would name a stream of a file ("a.ent:s", or "lib\Q:o.txt", a
// stream of lib\Q) or a device ("CON:").
bool doscolons(const char *name);
// True when the last dosname() gave false because a folder on the way
// could not be read: which file the name means is not known, so it is
// neither opened nor created, and looked for nowhere else either.
bool dosunknown();
// True when that folder could not be read because as many files are open
// as the host allows.
bool dostoomany();

// Whether the opens that follow are the kit's own (its message, help,
// configuration and response files, its log): those may take what is
// kept back for them of the stream table and of the host's files, so
// that no number of files that the program holds keeps the kit from its
// messages.
void tkitfiles(bool on);

// dosname() remembers each component that matched nothing in its folder,
// for as long as the folder stands as it did then (its times unchanged).
// This forgets all of it: topen() calls it whenever it opens a file for
// writing, which may have created one.
void dosnamechanged();

// The host directory that stands for the DOS root "\". Defaults to
// share/tlk beside the directory that holds the running program.
void dosroot(const char *dir);
const char *dosroot();

// The first word of the command line, from which a host that cannot ask
// for the running program's path finds it (along PATH when the word holds
// no separator).
void dosself(const char *argv0);

// True when word is the host's own way of asking a program for its help
// ("/?" on Windows); no word is so on a POSIX host, where "/?" is a name.
bool doshelp(const char *word);

// True when the standard streams a and b (0 input, 1 output, 2 error) are
// one regular file, or may be (one of them could not be told): a run that
// reads the one and writes the other would read back what it writes.
bool tstdsame(int a, int b);

// Writes out and closes standard output, once: the later calls, texit()'s
// among them, do nothing. Returns -1 when standard output was written to
// and a failure shows only now, at its last flush or its close (one that
// an earlier flush showed was the program's to see), else 0.
int tendout();

// Looks up an environment variable; null when it is not set. The text
// stays valid until the next call.
const char *tgetenv(const char *name);

}  // namespace tlk
