// wide.cc: UTF-8 and UTF-16, and the command-line splitter of the Windows
// C run-time. Names and console text cross between the two forms at the
// Windows API; a conversion that guessed would open another file than the
// one named, so every conversion here is exact or fails.

#include "wide.h"

namespace tlk::host::wide {

namespace {

bool cont(unsigned char b) {
    return (b & 0xC0) == 0x80;
}

// The length of the UTF-8 sequence that begins with b, 0 for a byte that
// begins none.
size_t seqlen(unsigned char b) {
    if (b < 0x80)
        return 1;
    if (b >= 0xC2 && b <= 0xDF)
        return 2;
    if (b >= 0xE0 && b <= 0xEF)
        return 3;
    if (b >= 0xF0 && b <= 0xF4)
        return 4;
    return 0;
}

// Decodes the sequence of k bytes at s: the code point, or -1 when it is
// not one (overlong, beyond U+10FFFF, or a continuation byte missing).
long decode(const unsigned char *s, size_t k) {
    if (k == 1)
        return s[0];
    for (size_t i = 1; i < k; i++)
        if (!cont(s[i]))
            return -1;
    if (k == 2)
        return (s[0] & 0x1F) << 6 | (s[1] & 0x3F);
    if (k == 3) {
        long c = (s[0] & 0x0F) << 12 | (s[1] & 0x3F) << 6 | (s[2] & 0x3F);
        return c < 0x800 ? -1 : c;
    }
    long c = static_cast<long>(s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 |
             (s[3] & 0x3F);
    return c < 0x10000 || c > 0x10FFFF ? -1 : c;
}

bool blank(char16_t c) {
    return c == u' ' || c == u'\t';
}

}  // namespace

bool to16(const char *s, size_t n, char16_t *out, size_t size, size_t *got) {
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    size_t j = 0;
    for (size_t i = 0; i < n;) {
        size_t k = seqlen(u[i]);
        if (k == 0 || k > n - i)
            return false;
        long c = decode(u + i, k);
        if (c < 0)
            return false;
        // Two surrogates written as two sequences of three bytes would be
        // one character spelt twice; only a lone one is taken so.
        if (c >= 0xD800 && c <= 0xDBFF && i + 6 <= n && u[i + 3] == 0xED && u[i + 4] >= 0xB0)
            return false;
        i += k;
        size_t units = c >= 0x10000 ? 2 : 1;
        if (j + units > size)
            return false;
        if (units == 2) {
            c -= 0x10000;
            out[j++] = static_cast<char16_t>(0xD800 + (c >> 10));
            out[j++] = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out[j++] = static_cast<char16_t>(c);
        }
    }
    *got = j;
    return true;
}

bool to8(const char16_t *w, size_t n, char *out, size_t size, size_t *got) {
    size_t j = 0;
    for (size_t i = 0; i < n; i++) {
        unsigned long c = w[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && w[i + 1] >= 0xDC00 && w[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (w[i + 1] - 0xDC00u);
            i++;
        }
        unsigned char b[4];
        size_t k;
        if (c < 0x80) {
            b[0] = static_cast<unsigned char>(c);
            k = 1;
        } else if (c < 0x800) {
            b[0] = static_cast<unsigned char>(0xC0 | c >> 6);
            b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            k = 2;
        } else if (c < 0x10000) {
            b[0] = static_cast<unsigned char>(0xE0 | c >> 12);
            b[1] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            k = 3;
        } else {
            b[0] = static_cast<unsigned char>(0xF0 | c >> 18);
            b[1] = static_cast<unsigned char>(0x80 | (c >> 12 & 0x3F));
            b[2] = static_cast<unsigned char>(0x80 | (c >> 6 & 0x3F));
            b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
            k = 4;
        }
        if (j + k > size)
            return false;
        for (size_t m = 0; m < k; m++)
            out[j++] = static_cast<char>(b[m]);
    }
    *got = j;
    return true;
}

size_t whole(const char *s, size_t n) {
    const auto *u = reinterpret_cast<const unsigned char *>(s);
    // A cut sequence begins at most three bytes before the end.
    for (size_t back = 1; back <= 3 && back <= n; back++) {
        unsigned char b = u[n - back];
        if (cont(b))
            continue;
        size_t k = seqlen(b);
        if (k > back) {
            for (size_t i = n - back + 1; i < n; i++)
                if (!cont(u[i]))
                    return n;
            return n - back;
        }
        return n;
    }
    return n;
}

size_t split(const char16_t *line, char16_t *out, size_t size) {
    size_t j = 0;
    size_t words = 0;
    const char16_t *p = line;
    auto put = [&](char16_t c) {
        if (j < size)
            out[j] = c;
        j++;
    };
    // Word 0, the program's path: quotes only group.
    bool quoted = false;
    while (*p != 0 && (quoted || !blank(*p))) {
        if (*p == u'"')
            quoted = !quoted;
        else
            put(*p);
        p++;
    }
    put(0);
    words++;
    for (;;) {
        while (blank(*p))
            p++;
        if (*p == 0)
            break;
        quoted = false;
        while (*p != 0 && (quoted || !blank(*p))) {
            size_t slashes = 0;
            while (*p == u'\\') {
                slashes++;
                p++;
            }
            if (*p != u'"') {
                for (; slashes > 0; slashes--)
                    put(u'\\');
                if (*p != 0 && (quoted || !blank(*p)))
                    put(*p++);
                continue;
            }
            for (size_t k = slashes / 2; k > 0; k--)
                put(u'\\');
            if (slashes % 2 == 1) {
                put(u'"');
            } else if (quoted && p[1] == u'"') {
                put(u'"');
                p++;
            } else {
                quoted = !quoted;
            }
            p++;
        }
        put(0);
        words++;
    }
    return j <= size ? words : 0;
}

}  // namespace tlk::host::wide
