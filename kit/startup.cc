// startup.cc: start-up. The environment, the configuration file, the
// argument mode, message redirection, and the banner or the about text.

#include <cstdio>
#include <cstring>

#include "kit.h"

namespace tlk {

// KELMO_MAKER_SHORT, KELMO_MAKER_FULL, KELMO_COPYRIGHT and KELMO_RIGHTS,
// the maker's names and notices of the banner and the about text, are
// settings of the build (CMakeLists.txt).

namespace {

constexpr const char *cfgname = "TLPRLS.TLR";
constexpr const char *cfgheader = "for tlk 1";
constexpr const char *kitversion = "1;23";
constexpr int kitfirst = 1984;
constexpr int kitlast = 1991;
constexpr int defaultcap = 16;

// The numbered lines before the first section.
constexpr int16_t cfgheaderline = 2;  // must be cfgheader; line 1 is a title
constexpr int16_t cfglabelline = 3;   // labellevel
constexpr int16_t cfgopt4line = 4;
constexpr int16_t cfgopt5line = 5;
constexpr size_t dirsmax = dirssize - 2;  // room left for the two zero bytes

// Reads a decimal number as a 16-bit C library would: blanks and tabs
// skipped, an optional sign, digits up to the first other character, and
// the result wrapped to a signed 16-bit value.
int16_t decimal(const char *p) {
    while (*p == ' ' || *p == '\t')
        p++;
    bool neg = *p == '-';
    if (*p == '-' || *p == '+')
        p++;
    uint16_t v = 0;
    for (; *p >= '0' && *p <= '9'; p++)
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*p - '0'));
    if (neg)
        v = static_cast<uint16_t>(0u - v);
    return static_cast<int16_t>(v);
}

// Length of progname when line begins with it (any case) and a ".",
// else 0.
size_t progprefix(const char *line) {
    size_t n = strlen(state::progname.data());
    for (size_t i = 0; i < n; i++)
        if (asciilower(line[i]) != asciilower(state::progname[i]))
            return 0;
    return line[n] == '.' ? n : 0;
}

// Reads the configuration file, then closes it. One number says where a
// line belongs: the line's own number before the first section line, and
// from a section line on the number that line gives, which then stays as
// the section's number from cfgsections on (below it, the lines are
// numbered on from there). name is the name the file was opened under.
void cfgread(tstream *f, const char *name) {
    // UTF-16 text read as bytes has a zero byte behind every character:
    // no line of it says what was meant, so none is taken.
    if (tmark(f) == tmarkutf16) {
        tclose(f);
        msgput("tlkini", -13, severror, name);
        return;
    }
    std::array<char, namesize> line;
    int16_t lineno = 1;
    size_t dirpos = 0;              // where the next search directory goes
    const char *toolong = nullptr;  // a search directory that does not fit
    bool unread = false;            // a read error ended the reading
    for (;;) {
        if (readln(line, f) == nullptr) {
            unread = terror(f);
            break;
        }
        const char *l = line.data();
        size_t len = strlen(l);
        if (len > 3 && memcmp(l, "...", 3) == 0) {
            lineno = decimal(l + 3);
            if (lineno == cfgdirs) {
                state::searchdirs[0] = '\0';
                state::searchdirs[1] = '\0';
                dirpos = 0;
            } else if (lineno == cfgnames) {
                // A capacity is given only right behind "...101": the
                // seventh byte, so "...0101:5" or "...101 :5" give none.
                namecreate(l[6] == ':' ? decimal(l + 7) : defaultcap);
            } else if (lineno == cfgtemp) {
                state::tempdir[0] = '\0';
            }
            if (lineno == cfgstop)
                break;
            continue;
        }
        if (lineno < cfgsections) {
            if (lineno == cfgheaderline && strcmp(l, cfgheader) != 0) {
                msgput("tlkini", -5, severror, l);
                break;
            }
            if (lineno == cfglabelline)
                state::labellevel = decimal(l);
            else if (lineno == cfgopt4line)
                state::cfgopt4 = asciilower(l[0]);
            else if (lineno == cfgopt5line)
                state::cfgopt5 = asciilower(l[0]);
            lineno++;
        } else if (lineno == cfgdirs) {
            if (dirpos + len > dirsmax) {
                toolong = l;
                break;
            }
            memcpy(state::searchdirs.data() + dirpos, l, len + 1);
            dirpos += len + 1;
            state::searchdirs[dirpos] = '\0';
        } else if (lineno == cfgnames) {
            if (l[0] == '.')
                nameadd(l, 0);
            else if (size_t n = progprefix(l))
                nameadd(l + n, static_cast<int8_t>(-128));
        } else if (lineno == cfgtemp) {
            strbcpy(state::tempdir, l);
        }
    }
    // Whenever reading stops the file is closed; a search directory that
    // did not fit is reported after that, a wrong header line before. So
    // is a read error, which would otherwise leave the settings behind it
    // out of force without a word.
    tclose(f);
    if (toolong != nullptr)
        msgput("tlkini", -4, severror, toolong);
    if (unread)
        msgput("tlkini", -11, sevwarning, "");
}

int later(int a, int b) {
    return a > b ? a : b;
}

void bannerline(tstream *o, const char *name, const char *version, int last) {
    tputs(o, name);
    tputc(o, ' ');
    tputs(o, version);
    tputs(o, "  " KELMO_COPYRIGHT " ");
    tputnum(o, later(kitlast, last));
    tputs(o, " " KELMO_MAKER_SHORT "\n");
}

// The banner, on standard error when the log cannot take it.
void banner(const char *name, const char *version, int last) {
    bannerline(state::msgstream, name, version, last);
    if (msglost())
        bannerline(state::msgstream, name, version, last);
    tflush(state::msgstream);
}

void about(const char *name, const char *version, int first, int last) {
    tstream *o = state::msgstream;
    tputs(o, name);
    tputc(o, ' ');
    tputs(o, version);
    tputs(o, " - tlk ");
    tputs(o, kitversion);
    tputs(o, " - " KELMO_COPYRIGHT " ");
    tputnum(o, first < kitfirst ? first : kitfirst);
    tputc(o, '-');
    tputnum(o, later(kitlast, last));
    tputs(o, " " KELMO_MAKER_FULL "\n" KELMO_RIGHTS "\n");
    tflush(o);
}

// Ends a program built against another kit than this one: a header of
// another major version, or a foundname of another size, into which
// pathopen() and chnl() would write past its end. The report is the
// kit's message where its text can be found along TOLSPEC or the default
// search directory (the configuration file is not read for it), else
// plain words on standard error; either way status 4.
[[noreturn]] void refuse(const char *name, int header, size_t foundsize) {
    std::array<char, 160> why;
    if (header / 1000000 != TLK_VERSION_MAJOR)
        snprintf(why.data(), why.size(), "%.7s: built for tlk %d.%d.%d, this is tlk %s", name,
                 header / 1000000, header / 1000 % 1000, header % 1000, TLK_VERSION_TEXT);
    else
        snprintf(why.data(), why.size(),
                 "%.7s: built with file names of %zu bytes, this kit's are %zu bytes", name,
                 foundsize, sizeof(foundname));
    msgfind("tlkini", -14);
    if (msgcur != msgnone)
        msgfatal("tlkini", -14, why.data());
    tstream *e = tstderr();
    tputs(e, "! This program was built for another version of the kit (tlk): ");
    tputs(e, why.data());
    tputc(e, '\n');
    fatalexit();
}

}  // namespace

void envread() {
    if (const char *v = tgetenv("TOLSPEC")) {
        size_t i = 0;
        for (; v[i] != '\0' && i < dirsmax; i++)
            state::searchdirs[i] = v[i] == ';' ? '\0' : v[i];
        state::searchdirs[i] = '\0';
        state::searchdirs[i + 1] = '\0';
    }
    if (const char *v = tgetenv("TOLTEMP")) {
        strbcpy(state::tempdir, v);
        if (state::tempdir[0] == ';')
            state::tempdir[0] = '\0';
    }
}

void msgredir() {
    const char *w = state::argvec[1];
    if (strlen(w) <= 1)
        return;
    // When the log file cannot be opened, messages stay on standard error
    // rather than vanish.
    if (tstream *s = topen(w + 1, "a"))
        state::msgstream = s;
}

// Compiled into the kit, so these give the version of the library that
// runs, whatever header the program was built with.
int tlkversion() {
    return TLK_VERSION_NUMBER;
}

const char *tlkversiontext() {
    return TLK_VERSION_TEXT;
}

void tlkiniver(const char *name, const char *version, int first, int last, int argc, char **argv,
               int header, size_t foundsize) {
    // The reset leaves argmode, worstsev, respfile, the message lookup and
    // the name table as a run begins with them.
    kitreset();
    dosself(argc > 0 ? argv[0] : nullptr);
    envread();
    strbcpy(state::progname, name);
    state::msgready = true;
    // A later minor version of the kit serves a program built for an
    // earlier one, and the loader refuses one that needs calls which this
    // kit lacks; another major version serves none.
    if (header / 1000000 != TLK_VERSION_MAJOR || foundsize != sizeof(foundname))
        refuse(name, header, foundsize);
    foundname cfgfound;
    if (tstream *f = pathopen(cfgname, "r", &cfgfound))
        cfgread(f, cfgfound.data());
    state::argnext = 1;
    state::argvec = argv;
    state::argcount = static_cast<int16_t>(argc < INT16_MAX ? argc : INT16_MAX);
    state::conin = tstdin();
    const char *w = state::argcount > 1 ? state::argvec[1] : "";
    if (state::argcount <= 1) {
        state::argmode = modeconsole;
    } else if (w[0] == ':') {
        msgredir();
        state::argmode = modecmdline;
        state::argnext = 2;
    } else if (w[0] == '@') {
        // Without a response file the first word may well be that file
        // itself ("@job.rsp"): it is not taken as a log, so nothing is
        // written into it.
        state::argmode = moderesp;
        if (state::argcount >= 3)
            msgredir();
        banner(name, version, last);
        if (state::argcount < 3)
            msgfatal("tlkini", -2, "");
        state::respfile = pathopen(state::argvec[2], "r", nullptr);
        if (state::respfile == nullptr)
            msgfatal("tlkini", -3, state::argvec[2]);
    } else if (w[0] == '?' || w[0] == '!') {
        about(name, version, first, last);
        msgput(state::progname.data(), 1, sevnote, "");
        sevexit();
    } else if (strcmp(w, "--help") == 0 || strcmp(w, "-h") == 0 || strcmp(w, "--version") == 0 ||
               doshelp(w)) {
        // What users of this host's tools expect: the same texts as "?",
        // or the about text alone, on standard output. Reports of the
        // configuration have gone to standard error before this.
        state::msgstream = tstdout();
        about(name, version, first, last);
        if (strcmp(w, "--version") != 0)
            msgput(state::progname.data(), 1, sevnote, "");
        // Text that did not reach standard output (a full disk, a pipe
        // whose reader has gone) is no success: one line on standard
        // error says so.
        if (terror(state::msgstream)) {
            state::msgstream = tstderr();
            msgfatal("tlkini", -12, "CON");
        }
        sevexit();
    } else {
        state::argmode = modecmdline;
    }
    if (state::argmode != moderesp)
        banner(name, version, last);
    if (state::argmode == modeconsole)
        msgput("tlkini", -6, sevnote, "");
}

}  // namespace tlk
