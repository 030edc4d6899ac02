// args.cc: answers from the command line, the response file or the
// console, help pages at the console, and asking for files.

#include <cstdio>
#include <cstring>

#include "kit.h"

namespace tlk {

namespace {

constexpr char helpkey = 0x05;  // Ctrl-E alone asks for help
constexpr int pagelines = 21;

// Reads a line typed at the console into answer (size bytes), as
// readfit() does; at the end of the console input answer is empty. A
// console that fails to be read (a read error, not its end) has lost
// what was typed, and an empty answer would take the default, ".." among
// them, as if it had been typed: the run ends, as it does when a response
// file fails.
void conread(char *answer, int size, int *fit) {
    *fit = fitwhole;
    // A console that is the file the messages go to (kelmo < y 2>> y)
    // would read back each question, and each report of an answer that
    // failed, as the next answer, without end: it is in use, and not read.
    if (state::conin == tstdin() && tstdsame(0, 2))
        msgfatal("chnl", -3, "CON");
    if (state::conin == nullptr || readfit(answer, size, state::conin, fit) == nullptr)
        answer[0] = '\0';
    if (state::conin != nullptr && terror(state::conin))
        msgfatal("cget", -6, "CON");
    // A console line without end leaves no console to read from.
    if (*fit == fitendless)
        state::conin = nullptr;
}

// Shows the help text of (owner, number) on msgstream, a page at a time.
// answer (size bytes) takes what is typed at a pause.
void help(const char *owner, int number, char *answer, int size) {
    std::array<char, linesize> key;
    // The help files hold 16-bit numbers only.
    bool haskey = number >= INT16_MIN && number <= INT16_MAX &&
                  msgkey(key, owner, static_cast<int16_t>(number));
    std::array<char, progsize + 4> name;
    if (number < 0)
        strbcpy(name, "TLK.EHL");
    else
        snprintf(name.data(), name.size(), "%s.EHL", state::progname.data());
    foundname found;
    tstream *f = kitopen(name.data(), "r", &found);
    if (f == nullptr) {
        msgput("cget", -1, sevnote, name.data());
        return;
    }
    std::array<char, linesize> line;
    do {
        if (!haskey || readln(line, f) == nullptr) {
            // A file that fails to be read may well hold the help: that
            // is no question without help.
            if (terror(f))
                msgput("cget", -7, sevwarning, found.data());
            else
                msgput("cget", -2, sevnote, "");
            tclose(f);
            return;
        }
    } while (strcmp(line.data(), key.data()) != 0);
    int count = 0;
    while (readln(line, f) != nullptr) {
        if (line[0] == ';')
            continue;
        if (line[0] == '>')
            break;
        if (count == pagelines) {
            // What is typed here is not used, but all of its line goes,
            // so that none of it is taken as the next answer.
            msgput("cget", -3, sevprompt, "");
            int fit;
            conread(answer, size, &fit);
            count = 0;
        }
        count++;
        // Line by line into a log, so that a line it cannot take is shown
        // on standard error, with the rest.
        for (bool again = true; again; again = msglost()) {
            tputs(state::msgstream, line.data());
            tputc(state::msgstream, '\n');
        }
    }
    // The help shown so far may be cut short.
    if (terror(f))
        msgput("cget", -7, sevwarning, found.data());
    tflush(state::msgstream);
    tclose(f);
}

// A shortened answer for a report: its first shownmax characters and "...".
constexpr size_t shownmax = 60;
using shownbuf = std::array<char, shownmax + 4>;

const char *shorten(shownbuf *b, const char *answer) {
    size_t n = strnlen(answer, shownmax);
    memcpy(b->data(), answer, n);
    memcpy(b->data() + n, "...", 4);
    return b->data();
}

}  // namespace

bool cget(const char *owner, int number, const char *deftext, int size, char *answer) {
    if (state::argmode == modecmdline || state::argmode == moderesp) {
        int fit = fitwhole;
        if (state::argmode == modecmdline) {
            const char *src = "";
            if (state::argnext < state::argcount)
                src = state::argvec[state::argnext++];
            if (strlen(src) >= static_cast<size_t>(size))
                fit = fitcut;
            strbcpy(answer, src, size);
        } else if (state::respfile == nullptr) {
            answer[0] = '\0';
        } else {
            // UTF-16 text read as bytes gives no name that was meant: a
            // zero byte behind every letter of it.
            if (tmark(state::respfile) == tmarkutf16)
                msgfatal("cget", -5, state::argcount > 2 ? state::argvec[2] : "");
            bool got = readfit(answer, size, state::respfile, &fit) != nullptr;
            // A response file that fails to be read has lost answers:
            // what came of the line may be part of a name, and its end
            // would give the defaults, so that ".." ended the run as if
            // asked to. Neither is taken.
            if (terror(state::respfile))
                msgfatal("cget", -4, state::argcount > 2 ? state::argvec[2] : "");
            // A line without end ends the file, too.
            if (!got || fit == fitendless) {
                tclose(state::respfile);
                state::respfile = nullptr;
            }
        }
        if (fit != fitwhole)
            return false;
        if (strcmp(answer, "~...") == 0)
            state::argmode = modeconsole;
        else if (strcmp(answer, "~") != 0)
            return true;
    }
    for (;;) {
        msgput(owner, number, sevprompt, deftext);
        int fit;
        conread(answer, size, &fit);
        if (fit != fitwhole)
            return false;
        if (answer[0] != helpkey || answer[1] != '\0')
            return true;
        help(owner, number, answer, size);
    }
}

tstream *chnl(const char *owner, int number, const char *mode, const char *defname,
              foundname *found) {
    std::array<char, filesize + 2> deftext;
    std::array<char, filesize> answer;
    for (;;) {
        snprintf(deftext.data(), deftext.size(), "[%s]", defname);
        if (!cget(owner, number, deftext.data(), filesize, answer.data())) {
            shownbuf shown;
            msgput("chnl", -2, sevserious, shorten(&shown, answer.data()));
            continue;
        }
        if (answer[0] == '\0')
            strbcpy(answer, defname);
        if (strcmp(answer.data(), "..") == 0)
            sevexit();
        // The name it opened under, also when the caller has no use for it.
        foundname mine;
        foundname *where = found != nullptr ? found : &mine;
        if (tstream *s = pathopen(answer.data(), mode, where)) {
            // A file written where the user did not say: a script must
            // learn that it is not where it looks for it.
            if (mode[0] != 'r' && strcmp(where->data(), answer.data()) != 0)
                msgput("chnl", -4, sevwarning, where->data());
            return s;
        }
        int why = pathfail();
        int report = -1;
        if (why == tbeingread || why == tbeingwritten || why == tinuse)
            report = -3;
        else if (why == tinstalled)
            report = -6;
        else if (why == ttoomany)
            report = -5;
        msgput("chnl", report, sevserious, answer.data());
    }
}

}  // namespace tlk
