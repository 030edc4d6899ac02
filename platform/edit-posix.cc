// edit-posix.cc: console lines from the libedit line editor, when the
// console input and the stream that asked are one terminal, and for the
// input that came while the editor had the terminal.
//
// The editor shows no prompt of its own: the question has been written
// already, and the editor starts on the line below it. It keeps the
// answers of this run in memory (Up and Down), completes file names with
// Tab, moves by words with Ctrl-Left and Ctrl-Right, and lets Ctrl-E
// stand in the line as itself, so that Ctrl-E then Enter still asks for
// help. A key it does not use does nothing: no byte of the sequence that
// a function key sends ends up in the answer. Between two lines the
// terminal is exactly as it was found, so however the program ends, it
// leaves it that way.

#include <algorithm>
#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <histedit.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "dos.h"
#include "edit.h"
#include "host.h"

namespace tlk {

namespace {

constexpr int histsize = 100;     // answers kept for Up and Down
constexpr size_t namemax = 1024;  // a name typed or found, terminator included
constexpr size_t pathmax = 4096;
constexpr size_t listmax = 512;        // names shown when Tab finds several
constexpr size_t arenasize = 1 << 15;  // their bytes

EditLine *el = nullptr;
History *hist = nullptr;
FILE *elin = nullptr;
FILE *elout = nullptr;
bool failed = false;  // the editor could not be set up: never try again

// What is left of the last line to hand out, and whether a LF must follow
// it (the editor's line always ends in one, unless a NUL byte cut it).
const char *pending = nullptr;
size_t pendlen = 0;
bool pendnl = false;

// Input was waiting, unread, when the last line was edited: typed ahead
// or pasted with it while the editor had the terminal. The terminal did
// not echo it (the editor reads with the echo off) and will not once its
// own line input reads it, so the editor reads and shows it as well, also
// when the stream written last is not the terminal (an entry file "CON"
// whose annotated lines go to a file).
bool ahead = false;

// The names that Tab found in a folder.
struct matchset {
    size_t count;   // every name that matched
    size_t common;  // how many leading bytes they all share
    bool folder;    // the first match is a folder
    std::array<char, namemax> first;
    size_t listed;  // names kept for showing
    std::array<const char *, listmax> list;
    size_t used;
    std::array<char, arenasize> arena;
};
matchset found;

const char *noprompt(EditLine *) {
    return "";
}

bool sameterminal(int in, int out) {
    if (out < 0 || isatty(in) != 1 || isatty(out) != 1)
        return false;
    struct stat a;
    struct stat b;
    return fstat(in, &a) == 0 && fstat(out, &b) == 0 && S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode) &&
           a.st_rdev == b.st_rdev;
}

// A terminal that cannot move the cursor cannot show an edited line.
bool capable() {
    const char *t = getenv("TERM");
    return t != nullptr && t[0] != '\0' && strcmp(t, "dumb") != 0;
}

bool same(char a, char b, bool blind) {
    return blind ? asciilower(a) == asciilower(b) : a == b;
}

bool begins(const char *name, const char *base, size_t n, bool blind) {
    for (size_t i = 0; i < n; i++)
        if (name[i] == '\0' || !same(name[i], base[i], blind))
            return false;
    return true;
}

bool isfolder(const char *dir, const char *name) {
    std::array<char, pathmax> path;
    size_t d = strlen(dir);
    size_t m = strlen(name);
    if (d + 1 + m >= path.size())
        return false;
    memcpy(path.data(), dir, d);
    path[d] = '/';
    memcpy(path.data() + d + 1, name, m + 1);
    struct stat st;
    return stat(path.data(), &st) == 0 && S_ISDIR(st.st_mode);
}

// What gather() looks for in a folder.
struct wanted {
    const char *dir;
    const char *base;
    size_t n;
    bool blind;
};

// Adds name to found when it begins with the n bytes of base. Names that
// begin with "." only when base does too.
void consider(const char *name, void *ctx) {
    const wanted *w = static_cast<const wanted *>(ctx);
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return;
    if (name[0] == '.' && (w->n == 0 || w->base[0] != '.'))
        return;
    size_t len = strlen(name);
    if (len >= namemax || !begins(name, w->base, w->n, w->blind))
        return;
    bool folder = isfolder(w->dir, name);
    bool blind = w->blind;
    if (found.count == 0) {
        memcpy(found.first.data(), name, len + 1);
        found.common = len;
        found.folder = folder;
    } else {
        size_t i = 0;
        while (i < found.common && same(found.first[i], name[i], blind))
            i++;
        found.common = i;
    }
    found.count++;
    if (found.listed < listmax && found.used + len + 2 <= found.arena.size()) {
        char *p = found.arena.data() + found.used;
        memcpy(p, name, len);
        if (folder)
            p[len++] = '/';
        p[len] = '\0';
        found.used += len + 1;
        found.list[found.listed++] = p;
    }
}

// Finds the entries of dir whose names begin with the n bytes of base.
void gather(const char *dir, const char *base, size_t n, bool blind) {
    found.count = 0;
    found.common = 0;
    found.listed = 0;
    found.used = 0;
    wanted w{dir, base, n, blind};
    bool many = false;
    host::list(dir, consider, &w, &many);
}

// Characters (not bytes) in the n bytes at p, as the editor counts them.
int chars(const char *p, size_t n) {
    mbstate_t st{};
    int c = 0;
    while (n > 0) {
        size_t k = mbrlen(p, n, &st);
        if (k == 0 || k > n) {
            k = 1;
            st = mbstate_t{};
        }
        p += k;
        n -= k;
        c++;
    }
    return c;
}

// Writes the names found below the line being edited, in columns sorted
// down, as ls does; control bytes in a name show as "?".
void show() {
    std::sort(found.list.begin(), found.list.begin() + static_cast<long>(found.listed),
              [](const char *a, const char *b) { return strcmp(a, b) < 0; });
    size_t wide = 1;
    for (size_t i = 0; i < found.listed; i++)
        wide = std::max(wide, strlen(found.list[i]) + 2);
    size_t cols = 80;
    struct winsize ws;
    if (ioctl(fileno(elout), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0)
        cols = ws.ws_col;
    size_t per = std::max<size_t>(1, cols / wide);
    size_t rows = (found.listed + per - 1) / per;
    fputs("\r\n", elout);
    for (size_t r = 0; r < rows; r++) {
        for (size_t c = 0; c < per; c++) {
            size_t i = c * rows + r;
            if (i >= found.listed)
                break;
            size_t len = 0;
            for (const char *p = found.list[i]; *p != '\0'; p++, len++) {
                unsigned char b = static_cast<unsigned char>(*p);
                fputc(b < 0x20 || b == 0x7f ? '?' : b, elout);
            }
            if (c + 1 < per && i + rows < found.listed)
                for (; len < wide; len++)
                    fputc(' ', elout);
        }
        fputs("\r\n", elout);
    }
    if (found.count > found.listed)
        fputs("...\r\n", elout);
    fflush(elout);
}

// Tab: the text before the cursor is a file name typed so far. Its last
// component is completed from the folder before it (the current folder
// when there is none): in full when one name fits, with a separator
// behind a folder, or as far as all the names that fit agree. When that
// adds nothing, the names are shown. Letter case counts unless no name
// fits with it, as file names are found without regard to case.
unsigned char complete(EditLine *e, int) {
    const LineInfo *li = el_line(e);
    size_t typed = static_cast<size_t>(li->cursor - li->buffer);
    std::array<char, namemax> t;
    if (typed >= t.size())
        return CC_ERROR;
    memcpy(t.data(), li->buffer, typed);
    t[typed] = '\0';
    size_t start = 0;
    char sep = '/';
    for (size_t i = 0; i < typed; i++)
        if (t[i] == '/' || t[i] == '\\') {
            start = i + 1;
            sep = t[i];
        }
    std::array<char, pathmax> dir;
    if (start == 0) {
        dir[0] = '.';
        dir[1] = '\0';
    } else {
        char keep = t[start];
        t[start] = '\0';
        bool ok = dosname(t.data(), dir.data(), dir.size());
        t[start] = keep;
        if (!ok)
            return CC_ERROR;
    }
    const char *base = t.data() + start;
    size_t n = typed - start;
    bool blind = false;
    gather(dir.data(), base, n, false);
    if (found.count == 0) {
        blind = true;
        gather(dir.data(), base, n, true);
    }
    if (found.count == 0)
        return CC_ERROR;
    std::array<char, namemax + 1> add;
    size_t alen = found.common;
    memcpy(add.data(), found.first.data(), alen);
    if (found.count == 1 && found.folder)
        add[alen++] = sep;
    add[alen] = '\0';
    bool changes = alen > n || (blind && memcmp(add.data(), base, n) != 0);
    if (!changes) {
        if (found.count == 1)
            return CC_NORM;
        show();
        return CC_REDISPLAY;
    }
    if (mbstowcs(nullptr, add.data(), 0) == static_cast<size_t>(-1))
        return CC_ERROR;
    el_deletestr(e, chars(base, n));
    if (el_insertstr(e, add.data()) != 0) {
        el_insertstr(e, base);
        return CC_ERROR;
    }
    return CC_REFRESH;
}

// Delete: the character under the cursor.
unsigned char deletenext(EditLine *e) {
    const LineInfoW *li = el_wline(e);
    if (li->cursor == li->lastchar)
        return CC_ERROR;
    el_cursor(e, 1);
    el_deletestr(e, 1);
    return CC_REFRESH;
}

// Ctrl-D: on an empty line the end of the input, shown as nothing, as at
// the terminal's own line input; elsewhere it deletes the character under
// the cursor.
unsigned char endordelete(EditLine *e, int) {
    const LineInfoW *li = el_wline(e);
    if (li->buffer == li->lastchar)
        return CC_EOF;
    return deletenext(e);
}

// Moves the cursor to the character at index to of the line.
unsigned char moveto(EditLine *e, long to) {
    const LineInfoW *li = el_wline(e);
    long at = li->cursor - li->buffer;
    if (to == at)
        return CC_ERROR;
    el_cursor(e, static_cast<int>(to - at));
    return CC_CURSOR;
}

bool inword(wchar_t c) {
    return iswalnum(static_cast<wint_t>(c)) != 0;
}

// A word is a run of letters and digits, so that a move by words stops at
// every separator and dot of a file name: back to the start of the word
// before the cursor, or on to the end of the word after it.
unsigned char wordleft(EditLine *e, int) {
    const LineInfoW *li = el_wline(e);
    const wchar_t *p = li->cursor;
    while (p > li->buffer && !inword(p[-1]))
        p--;
    while (p > li->buffer && inword(p[-1]))
        p--;
    return moveto(e, p - li->buffer);
}

unsigned char wordright(EditLine *e, int) {
    const LineInfoW *li = el_wline(e);
    const wchar_t *p = li->cursor;
    while (p < li->lastchar && !inword(*p))
        p++;
    while (p < li->lastchar && inword(*p))
        p++;
    return moveto(e, p - li->buffer);
}

unsigned char nothing(EditLine *, int) {
    return CC_NORM;
}

// Hands a control character that cut a sequence short back to the editor,
// as a key of its own (an ESC as the start of the next sequence).
void again(EditLine *e, wchar_t c) {
    const std::array<wchar_t, 2> k = {c, L'\0'};
    if (c != L'\0' && (c < 0x20 || c == 0x7f))
        el_wpush(e, k.data());
}

// The keys that terminals send as escape sequences, as far as the editor
// uses them.
enum class key { none, up, down, left, right, wordleft, wordright, home, end, del, eof };

// Names the key of a sequence whose ESC and lead ('[' or 'O') have been
// read, reading the rest of it: parameters (digits and ";"), then one
// final character. The forms of the common terminals: ESC [ A, ESC O A and ESC [ 3 ~ for
// plain keys; ESC [ 1 ; 5 D, ESC [ 5 D (older) and ESC O 5 D with a
// modifier, 1 more than the sum of Shift 1, Alt 2 and Ctrl 4; ESC O d
// for Ctrl-Left, and a "^", "$" or "@" in place of "~" for a modified
// key (rxvt); ESC [ [ A for F1 (the Linux console). A character that
// cannot stand in a sequence ends it and is read again as a key of its
// own. Alt is set when an ESC came before the sequence.
key readkey(EditLine *e, wchar_t lead, bool alt) {
    wchar_t c;
    if (el_wgetc(e, &c) != 1)
        return key::eof;
    if (lead == '[' && c == '[')
        return el_wgetc(e, &c) == 1 ? key::none : key::eof;
    std::array<int, 2> num = {0, 0};
    size_t nums = 1;
    bool odd = false;  // private or sub-parameters: no key of ours
    for (;;) {
        if (c >= '0' && c <= '9') {
            if (nums <= num.size())
                num[nums - 1] = std::min(num[nums - 1] * 10 + (c - '0'), 999);
        } else if (c == ';') {
            nums++;
        } else if (c >= 0x3a && c <= 0x3f) {
            odd = true;
        } else {
            break;
        }
        if (el_wgetc(e, &c) != 1)
            return key::eof;
    }
    if (c < 0x20 || c > 0x7e) {
        again(e, c);
        return key::none;
    }
    if (odd)
        return key::none;
    int mod = 1;
    if (c == '~' || nums > 1)
        mod = nums > 1 ? num[1] : 1;
    else if (num[0] > 1)
        mod = num[0];
    int bits = mod > 1 ? mod - 1 : 0;
    if (alt)
        bits |= 2;
    if (lead == 'O' && c >= 'a' && c <= 'd') {
        c = static_cast<wchar_t>(c - ('a' - 'A'));
        bits |= 4;
    }
    if (c == 'C' || c == 'D') {
        if (bits == 0)
            return c == 'C' ? key::right : key::left;
        if ((bits & 6) != 0)
            return c == 'C' ? key::wordright : key::wordleft;
        return key::none;
    }
    if (bits != 0)
        return key::none;
    switch (c) {
    case 'A':
        return key::up;
    case 'B':
        return key::down;
    case 'H':
        return key::home;
    case 'F':
        return key::end;
    case '~':
        if (lead != '[')
            return key::none;
        if (num[0] == 1 || num[0] == 7)
            return key::home;
        if (num[0] == 4 || num[0] == 8)
            return key::end;
        return num[0] == 3 ? key::del : key::none;
    default:
        return key::none;
    }
}

// Every escape sequence comes here, ESC [, ESC O, and either of them
// behind one more ESC (Alt in some terminals). The keys the editor uses
// are done; every other sequence, such as a function key, PageUp or a key
// of the keypad, is read to its end and does nothing, so that no part of
// it reaches the line.
unsigned char escape(EditLine *e, int ch) {
    bool alt = false;
    wchar_t lead = static_cast<wchar_t>(ch);
    if (lead == '\033') {
        alt = true;
        if (el_wgetc(e, &lead) != 1)
            return CC_EOF;
        if (lead != '[' && lead != 'O') {
            again(e, lead);
            return CC_NORM;
        }
    }
    key k = readkey(e, lead, alt);
    const LineInfoW *li = el_wline(e);
    long at = li->cursor - li->buffer;
    long end = li->lastchar - li->buffer;
    switch (k) {
    case key::up:
        el_wpush(e, L"\020");  // Ctrl-P
        return CC_NORM;
    case key::down:
        el_wpush(e, L"\016");  // Ctrl-N
        return CC_NORM;
    case key::left:
        return moveto(e, std::max(0L, at - 1));
    case key::right:
        return moveto(e, std::min(end, at + 1));
    case key::wordleft:
        return wordleft(e, 0);
    case key::wordright:
        return wordright(e, 0);
    case key::home:
    case key::end:
        moveto(e, k == key::home ? 0 : end);
        return CC_CURSOR;
    case key::del:
        return deletenext(e);
    case key::eof:
        return CC_EOF;
    case key::none:
        break;
    }
    return CC_NORM;
}

// Lets go of what a setup that failed had made.
bool giveup() {
    if (hist != nullptr)
        history_end(hist);
    hist = nullptr;
    for (FILE **f : {&elin, &elout}) {
        if (*f != nullptr)
            fclose(*f);
        *f = nullptr;
    }
    return false;
}

// Makes the editor, once. False when it cannot be had; libedit then
// reports a failure (for want of memory, say) as a null editor or
// history, and the terminal's own line input reads the answers.
bool setup(int in, int out) {
    failed = true;
    // The editor takes typed bytes as characters of the user's locale. It
    // would drop every byte above 0x7F in a locale of ASCII alone (the
    // "C" locale of an unset LANG), so UTF-8, what terminals send today,
    // is taken then.
    setlocale(LC_CTYPE, "");
    if (MB_CUR_MAX == 1 && btowc(0xE9) == WEOF)
        setlocale(LC_CTYPE, "C.UTF-8");
    int din = dup(in);
    int dout = dup(out);
    elin = din >= 0 ? fdopen(din, "r") : nullptr;
    elout = dout >= 0 ? fdopen(dout, "w") : nullptr;
    if (elin == nullptr && din >= 0)
        close(din);
    if (elout == nullptr && dout >= 0)
        close(dout);
    if (elin == nullptr || elout == nullptr)
        return giveup();
    // The editor comes last, since it takes the terminal: without a
    // history it is not made at all.
    hist = history_init();
    if (hist == nullptr)
        return giveup();
    el = el_init("kelmo", elin, elout, elout);
    if (el == nullptr)
        return giveup();
    HistEvent ev;
    history(hist, &ev, H_SETSIZE, histsize);
    history(hist, &ev, H_SETUNIQUE, 1);
    el_set(el, EL_EDITOR, "emacs");
    // A signal while a line is edited gives the terminal back first.
    el_set(el, EL_SIGNAL, 1);
    el_set(el, EL_PROMPT, noprompt);
    el_set(el, EL_HIST, history, hist);
    el_set(el, EL_ADDFN, "kelmo-complete", "Complete a file name", complete);
    el_set(el, EL_BIND, "^I", "kelmo-complete", nullptr);
    // Ctrl-E stands in the line as ^E: alone, then Enter, it asks for help.
    el_set(el, EL_BIND, "^E", "ed-insert", nullptr);
    el_set(el, EL_BIND, "^U", "em-kill-line", nullptr);
    el_set(el, EL_ADDFN, "kelmo-eof", "End of input or delete", endordelete);
    el_set(el, EL_BIND, "^D", "kelmo-eof", nullptr);
    // Up and Down come to these as well.
    el_set(el, EL_BIND, "^P", "ed-prev-history", nullptr);
    el_set(el, EL_BIND, "^N", "ed-next-history", nullptr);
    el_set(el, EL_ADDFN, "kelmo-word-left", "Back to the start of a word", wordleft);
    el_set(el, EL_ADDFN, "kelmo-word-right", "On to the end of a word", wordright);
    for (const char *k : {"\033b", "\033B"})
        el_set(el, EL_BIND, k, "kelmo-word-left", nullptr);
    for (const char *k : {"\033f", "\033F"})
        el_set(el, EL_BIND, k, "kelmo-word-right", nullptr);
    // Alt-x would open the editor's own command line.
    el_set(el, EL_ADDFN, "kelmo-nothing", "Nothing", nothing);
    for (const char *k : {"\033x", "\033X"})
        el_set(el, EL_BIND, k, "kelmo-nothing", nullptr);
    // The escape sequences of the terminal's keys, bound last: each of
    // these takes the place of every longer binding that begins with it.
    el_set(el, EL_ADDFN, "kelmo-escape", "A key sent as an escape sequence", escape);
    for (const char *k : {"\033[", "\033O", "\033\033"})
        el_set(el, EL_BIND, k, "kelmo-escape", nullptr);
    failed = false;
    return true;
}

// The terminal's modes as they were found before the line being edited.
struct termios modes;
int modesfd = -1;

// The signals that end the program while a line is edited. The editor
// hands each of them on after putting the terminal into its own idea of
// the normal modes, which need not be the ones found; so each comes on to
// ending(), which puts back the modes found and ends the program as the
// signal would have. A signal that was ignored, or had a handler of its
// own, is left as it was.
constexpr std::array<int, 4> endsigs = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};
std::array<struct sigaction, 4> oldends;
std::array<bool, 4> caught;

void ending(int sig) {
    tcsetattr(modesfd, TCSANOW, &modes);
    signal(sig, SIG_DFL);
    raise(sig);
}

void catchends() {
    for (size_t i = 0; i < endsigs.size(); i++) {
        caught[i] = sigaction(endsigs[i], nullptr, &oldends[i]) == 0 &&
                    (oldends[i].sa_flags & SA_SIGINFO) == 0 && oldends[i].sa_handler == SIG_DFL;
        if (caught[i]) {
            struct sigaction sa = {};
            sa.sa_handler = ending;
            sigemptyset(&sa.sa_mask);
            sigaction(endsigs[i], &sa, nullptr);
        }
    }
}

void releaseends() {
    for (size_t i = 0; i < endsigs.size(); i++)
        if (caught[i])
            sigaction(endsigs[i], &oldends[i], nullptr);
}

// Keeps a line for Up and Down, unless it is empty or only control
// bytes (such as the Ctrl-E that asks for help).
void remember(const char *line) {
    bool text = false;
    for (const char *p = line; *p != '\0'; p++) {
        unsigned char b = static_cast<unsigned char>(*p);
        if (b >= 0x20 && b != 0x7f)
            text = true;
    }
    if (text) {
        HistEvent ev;
        history(hist, &ev, H_ENTER, line);
    }
}

long handout(char *buf, size_t n) {
    size_t k = pendlen < n ? pendlen : n;
    memcpy(buf, pending, k);
    pending += k;
    pendlen -= k;
    if (pendlen == 0 && pendnl && k < n) {
        buf[k++] = '\n';
        pendnl = false;
    }
    return static_cast<long>(k);
}

}  // namespace

long editread(host::file hin, host::file hout, char *buf, size_t n) {
    // On this host a file is a descriptor.
    int in = static_cast<int>(hin);
    int out = static_cast<int>(hout);
    if (n == 0)
        return 0;
    if (pendlen > 0 || pendnl)
        return handout(buf, n);
    if (failed || !(ahead || sameterminal(in, out)) || !capable())
        return editnone;
    // The modes are taken before the editor is set up, which may already
    // change them.
    if (tcgetattr(in, &modes) != 0)
        return editnone;
    modesfd = in;
    if (el == nullptr && !setup(in, out)) {
        // el_init() puts modes of its own on the terminal before it can
        // fail; the terminal's line input reads with the ones found.
        tcsetattr(in, TCSADRAIN, &modes);
        return editnone;
    }
    catchends();
    int count = 0;
    const char *line;
    do {
        errno = 0;
        line = el_gets(el, &count);
    } while (line == nullptr && count < 0 && errno == EINTR);
    // Looked at before the terminal's modes are back: what comes after
    // that is echoed by the terminal itself.
    int waiting = 0;
    ahead = ioctl(in, FIONREAD, &waiting) == 0 && waiting > 0;
    tcsetattr(in, TCSADRAIN, &modes);
    releaseends();
    if (line == nullptr || count == 0)
        return count < 0 ? -1 : 0;
    remember(line);
    pending = line;
    pendlen = strnlen(line, static_cast<size_t>(count));
    pendnl = pendlen == 0 || line[pendlen - 1] != '\n';
    return handout(buf, n);
}

}  // namespace tlk
