// text.cc: line reading, bounded copy and case-blind comparison.
// No state, no messages, no allocation.

#include <bit>
#include <cstring>

#include "kit.h"
#include "scan.h"

namespace tlk {

int readlen(char *buf, int size, tstream *s) {
    // With no room for a character, each call still consumes one, so a
    // loop over readln always makes progress.
    if (size <= 1) {
        int c = tgetc(s);
        if (size == 1)
            buf[0] = '\0';
        return c == teof ? -1 : 0;
    }
    int want = size - 1;
    int n = 0;
    bool any = false;
    for (;;) {
        const char *p;
        int avail = tpeek(s, &p);
        if (avail == 0)
            break;
        any = true;
        int room = want - n;
        int m = avail < room ? avail : room;
        // Whole windows of 32 characters first: a line that ends in one
        // is stored with its terminator in whole stores (see bytecut()).
        // The rest, less than a window, goes the general way. On the
        // corpus readln takes half the time a line so that it takes with
        // memchr() and memcpy() alone (kelmo_bench).
        int i = 0;
        for (; i + 32 <= m; i += 32) {
            if (uint32_t nl = bytemask(p + i, '\n')) {
                int k = std::countr_zero(nl);
                bytecut(buf + n + i, p + i, static_cast<size_t>(k));
                tskip(s, i + k + 1);
                return n + i + k;
            }
            memcpy(buf + n + i, p + i, 32);
        }
        n += i;
        tskip(s, i);
        p += i;
        m -= i;
        if (const void *nl = memchr(p, '\n', static_cast<size_t>(m))) {
            int k = static_cast<int>(static_cast<const char *>(nl) - p);
            memcpy(buf + n, p, static_cast<size_t>(k));
            n += k;
            tskip(s, k + 1);
            break;
        }
        memcpy(buf + n, p, static_cast<size_t>(m));
        n += m;
        tskip(s, m);
        if (n == want) {
            // The buffer is full: a newline here still ends the line; any
            // other character is kept for the next piece.
            int c = tgetc(s);
            if (c != '\n')
                tungetc(s, c);
            break;
        }
    }
    buf[n] = '\0';
    return any ? n : -1;
}

char *readln(char *buf, int size, tstream *s) {
    return readlen(buf, size, s) < 0 ? nullptr : buf;
}

// Answers are short and read seldom, so a character at a time will do.
// A source that never ends its line (such as /dev/zero) must not hold the
// program, hence the bound.
char *readfit(char *buf, int size, tstream *s, int *fit) {
    *fit = fitwhole;
    int n = 0;
    long seen = 0;
    int c = tgetc(s);
    bool any = c != teof;
    for (; c != teof && c != '\n'; c = tgetc(s)) {
        if (n < size - 1) {
            buf[n++] = static_cast<char>(c);
        } else if (++seen > answermax) {
            *fit = fitendless;
            break;
        } else {
            *fit = fitcut;
        }
    }
    buf[n] = '\0';
    return any ? buf : nullptr;
}

char *strbcpy(char *dst, const char *src, int size) {
    for (int i = 0; i < size; i++) {
        dst[i] = src[i];
        if (src[i] == '\0')
            return dst;
    }
    if (size > 0)
        dst[size - 1] = '\0';
    return dst;
}

// Our own, because the C library's case-blind comparisons depend on the
// locale and on how they take bytes above 0x7F; ours folds only A-Z and
// compares the folded bytes as signed values.
int nocasecmp(const char *a, const char *b) {
    for (;; a++, b++) {
        auto x = static_cast<signed char>(asciilower(*a));
        auto y = static_cast<signed char>(asciilower(*b));
        if (x != y)
            return x - y;
        if (x == 0)
            return 0;
    }
}

}  // namespace tlk
