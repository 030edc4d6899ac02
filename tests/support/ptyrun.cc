// ptyrun.cc: the pseudo-terminal runner of the end-to-end tests.

#ifndef _WIN32

#include "ptyrun.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

namespace pty {

namespace {

// Runs a program on a pseudo-terminal and keeps two records of its output: the raw bytes and a 24
// by 80 picture of the screen. start() forks the program and must come first, since it sets up the
// descriptor, the blank screen and the one deadline that every later wait shares. pump() is the
// only reader: it adds what arrives to raw and passes it to show(), which draws it. The wait
// functions test their condition first and pump only while it fails, so output that is already in
// can satisfy them.
constexpr int height = 24;
constexpr int width = 80;

// Finds a parameter by stepping over that many semicolons: in "5;10" number 1 starts behind the
// semicolon and gives 10. A missing, empty or zero parameter gives dflt, as does one that does not
// start with a number, such as "?25".
int number(const std::string &params, size_t which, int dflt) {
    size_t at = 0;
    for (size_t i = 0; i < which; i++) {
        at = params.find(';', at);
        if (at == std::string::npos)
            return dflt;
        at++;
    }
    int v = std::atoi(params.c_str() + at);
    return v > 0 ? v : dflt;
}

}  // namespace

// A pid above 0 means that the child has not been reaped yet. It is killed before the waitpid(),
// which could otherwise block for ever, and reaping it leaves no zombie.
term::~term() {
    if (pid > 0) {
        kill(pid, SIGKILL);
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (fd >= 0)
        close(fd);
}

bool term::start(const run::options &o) {
    rows.assign(height, std::string(width, ' '));
    deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.limit);
    std::vector<std::string> words{KELMO_BIN};
    words.insert(words.end(), o.args.begin(), o.args.end());
    std::vector<char *> argv = run::cstrings(words);
    std::vector<std::string> envcopy = o.env;
    std::vector<char *> envp = run::cstrings(envcopy);
    struct winsize ws = {};
    ws.ws_row = height;
    ws.ws_col = width;
    int slave = -1;
    if (openpty(&fd, &slave, nullptr, nullptr, &ws) != 0)
        return false;
    if (tcgetattr(slave, &first) != 0) {
        close(slave);
        return false;
    }
    // The flags are cleared before the fork, so the program finds them off from its first moment.
    // The modes are then read back, so that restored() compares with what the terminal really
    // reports.
    first.c_lflag &= ~lflagsoff;
    tcsetattr(slave, TCSANOW, &first);
    tcgetattr(slave, &first);
    pid = fork();
    if (pid == 0) {
        close(fd);
        // login_tty() makes the slave the controlling terminal and standard input, output and
        // error of the child. A failure here or in execve() shows as exit status 127; _exit()
        // keeps the child from running the test process's exit handlers.
        if (login_tty(slave) != 0 || chdir(o.dir.c_str()) != 0)
            _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // The parent must give up its copy of the slave: while it stayed open, the read in pump()
    // would never fail at the program's end, and wait() would run into the deadline.
    close(slave);
    return pid > 0;
}

// The unfinished escape sequence stays in esc between calls, so one that is split over two reads
// is still understood.
void term::show(const char *p, size_t n) {
    for (size_t i = 0; i < n; i++) {
        char c = p[i];
        if (!esc.empty()) {
            esc += c;
            if (esc.size() == 2 && c != '[') {
                // ESC and one character (ESC = and the like), or a
                // character-set choice with one more.
                if (c != '(' && c != ')')
                    esc.clear();
                continue;
            }
            if (esc.size() == 3 && (esc[1] == '(' || esc[1] == ')')) {
                esc.clear();
                continue;
            }
            // A byte from 0x40 to 0x7e ends the sequence. The size test is needed because '[' lies
            // in that range itself and would end it at once.
            if (esc.size() < 3 || c < 0x40 || c > 0x7e)
                continue;
            // Cuts off ESC and '[' in front and the final letter: ESC [5;10H leaves "5;10", which
            // moves to row 4 and column 9, counted from 0.
            std::string params = esc.substr(2, esc.size() - 3);
            esc.clear();
            int a = number(params, 0, 1);
            std::string &r = rows[static_cast<size_t>(row)];
            switch (c) {
            case 'A':
                row = std::max(0, row - a);
                break;
            case 'B':
                row = std::min(height - 1, row + a);
                break;
            case 'C':
                col = std::min(width - 1, col + a);
                break;
            case 'D':
                col = std::max(0, col - a);
                break;
            case 'G':
                col = std::min(width - 1, a - 1);
                break;
            case 'H':
            case 'f':
                row = std::min(height - 1, a - 1);
                col = std::min(width - 1, number(params, 1, 1) - 1);
                break;
            case 'K': {
                int how = number(params, 0, 0);
                size_t from = how == 0 ? static_cast<size_t>(col) : 0;
                size_t to = how == 1 ? static_cast<size_t>(col) + 1 : width;
                r.replace(from, to - from, to - from, ' ');
                break;
            }
            case 'J':
                for (int k = number(params, 0, 0) == 2 ? 0 : row + 1; k < height; k++)
                    rows[static_cast<size_t>(k)].assign(width, ' ');
                if (number(params, 0, 0) != 2)
                    r.replace(static_cast<size_t>(col), width - static_cast<size_t>(col),
                              width - static_cast<size_t>(col), ' ');
                break;
            case 'P': {
                // No more cells go than there are from the cursor to the edge: in column 78 a
                // count of 5 becomes 2. The blanks appended keep the row at 80.
                size_t k = std::min(static_cast<size_t>(a), width - static_cast<size_t>(col));
                r.erase(static_cast<size_t>(col), k);
                r.append(k, ' ');
                break;
            }
            case '@': {
                size_t k = std::min(static_cast<size_t>(a), width - static_cast<size_t>(col));
                r.insert(static_cast<size_t>(col), k, ' ');
                // Cells pushed over the right edge are lost, so the row keeps its width.
                r.resize(width);
                break;
            }
            default:  // colours, modes: nothing on the screen changes
                break;
            }
            continue;
        }
        switch (c) {
        case '\033':
            esc = c;
            break;
        case '\r':
            col = 0;
            break;
        case '\n':
            // Scrolling drops the top row and adds a blank one below, so there are always 24 rows.
            // The column stays; only '\r' returns it to 0.
            if (row == height - 1) {
                rows.erase(rows.begin());
                rows.emplace_back(width, ' ');
            } else {
                row++;
            }
            break;
        case '\b':
            col = std::max(0, col - 1);
            break;
        case '\t':
            // Goes to the next multiple of 8, from column 3 to 8, but not past the last column.
            col = std::min(width - 1, (col / 8 + 1) * 8);
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                break;
            // A character in the last column leaves col at 80, and the wrap waits for the next
            // printable one. A line of exactly 80 characters followed by CR LF therefore takes one
            // row, not two.
            if (col == width) {
                col = 0;
                show("\n", 1);
            }
            rows[static_cast<size_t>(row)][static_cast<size_t>(col++)] = c;
            break;
        }
    }
}

// Returns false only when no more can be read. A timeout or an interrupted call gives true, so
// callers must watch the deadline themselves.
bool term::pump(int ms) {
    pollfd pfd = {fd, POLLIN, 0};
    int k = poll(&pfd, 1, ms);
    if (k < 0)
        return errno == EINTR;
    if (k == 0)
        return true;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n > 0) {
        raw.append(buf, static_cast<size_t>(n));
        show(buf, static_cast<size_t>(n));
        return true;
    }
    // EIO once the program and every copy of the terminal are gone.
    return n < 0 && errno == EINTR;
}

namespace {

// Waits are cut into slices of at most 100 ms; 0 means that the deadline has passed.
int left(std::chrono::steady_clock::time_point deadline) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    return ms.count() > 0 ? static_cast<int>(std::min<long>(ms.count(), 100)) : 0;
}

std::string trimmed(const std::string &s) {
    size_t end = s.find_last_not_of(' ');
    return end == std::string::npos ? "" : s.substr(0, end + 1);
}

}  // namespace

// The search starts at mark, behind the previous match, so each call needs new text and calls must
// follow the order of the output.
bool term::waitfor(const std::string &text) {
    for (;;) {
        size_t at = raw.find(text, mark);
        if (at != std::string::npos) {
            mark = at + text.size();
            return true;
        }
        int ms = left(deadline);
        if (ms == 0 || !pump(ms))
            return false;
    }
}

// Compares the whole cursor row without its trailing blanks, so text must not end in one: a prompt
// "> " is awaited as ">" with at 2. A negative at accepts any column.
bool term::waitline(const std::string &text, int at) {
    for (;;) {
        if (trimmed(rows[static_cast<size_t>(row)]) == text && (at < 0 || col == at))
            return true;
        int ms = left(deadline);
        if (ms == 0 || !pump(ms))
            return false;
    }
}

bool term::waitmode(bool canonical) {
    for (;;) {
        struct termios t;
        if (tcgetattr(fd, &t) == 0 && ((t.c_lflag & ICANON) != 0) == canonical)
            return true;
        // The modes change without output, so they are looked at again
        // every few milliseconds.
        int ms = std::min(left(deadline), 5);
        if (ms == 0 || !pump(ms))
            return false;
    }
}

bool term::waitkeys() {
    return waitmode(false);
}

bool term::waitlines() {
    return waitmode(true);
}

void term::type(const std::string &keys) {
    for (size_t done = 0; done < keys.size();) {
        ssize_t n = write(fd, keys.data() + done, keys.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        // write() may take only part of the keys; the loop goes on with the rest.
        done += static_cast<size_t>(n);
    }
}

int term::wait() {
    // Everything is read up to the program's end, so that it never waits
    // on a full terminal; the reading ends when no one has the terminal
    // open any more.
    bool ended = false;
    while (!ended) {
        int ms = left(deadline);
        if (ms == 0)
            break;
        ended = !pump(ms);
    }
    if (!ended)
        kill(pid, SIGKILL);
    int st = 0;
    while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
    }
    // The child is reaped, so the destructor must not signal a number that may by now belong to
    // another process.
    pid = -1;
    if (!ended)
        return -1;
    if (WIFEXITED(st))
        return WEXITSTATUS(st);
    return WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
}

std::vector<std::string> term::screen() const {
    std::vector<std::string> out;
    for (const std::string &r : rows)
        out.push_back(trimmed(r));
    while (!out.empty() && out.back().empty())
        out.pop_back();
    return out;
}

std::string term::dump() const {
    std::string out = "screen:\n";
    for (const std::string &r : screen())
        out += "|" + r + "\n";
    out += "output:\n";
    // Only the last 400 bytes are shown, with unprintable ones in hex: ESC becomes \x1b.
    size_t from = raw.size() > 400 ? raw.size() - 400 : 0;
    for (size_t i = from; i < raw.size(); i++) {
        unsigned char b = static_cast<unsigned char>(raw[i]);
        if (b == '\n' || (b >= 0x20 && b < 0x7f)) {
            out += static_cast<char>(b);
        } else {
            const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

bool term::restored() const {
    struct termios now;
    return tcgetattr(fd, &now) == 0 && now.c_iflag == first.c_iflag &&
           now.c_oflag == first.c_oflag && now.c_cflag == first.c_cflag &&
           now.c_lflag == first.c_lflag && memcmp(now.c_cc, first.c_cc, sizeof now.c_cc) == 0;
}

}  // namespace pty

#endif
