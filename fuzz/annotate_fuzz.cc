// annotate_fuzz.cc: the annotation pass over arbitrary bytes.
//
// Input: the bytes of an entry file. An input that begins with the byte
// 0x01 is an entry file of its own behind a filler of whole lines, put in
// front so that its bytes meet the edge of the stream's read block
// (tblock) (the second byte, 0 to 255, says how far before the edge the
// entry file begins): a CR LF or a Ctrl-Z split by a refill is where line
// reading is most easily wrong. An input that begins with 0x02 is an
// entry file behind short plain lines whose annotated lines fill the
// output to just before the edge of its block (the second byte says how
// far before): the pass builds its lines in place in the output buffer,
// and here they are built across the edge, where the buffer spills.
//
// Checked for every input:
// - keyclass gives one of the ten codes, the same one when asked twice,
//   and the code that a plain statement of the sign machine gives;
// - keysplit gives the key and the remainder of a plain statement of the
//   entry line's form, over every byte that reading stored (zero bytes
//   too: one ends the key, and is kept in the remainder);
// - the annotated file holds exactly one CR LF ended line per line that
//   readlen (at 301) gives, each line the one that the entry line makes,
//   from the general way of the pass and from each quick one, behind the
//   mark of UTF-8 when the entry file begins with it;
// - the split pass gives the same bytes, its tasks a line each, of a
//   size that the input's last byte picks, and of 4 KiB;
// - when no annotated line is longer than 300 characters, annotating the
//   annotated file gives it back unchanged.

#include <array>
#include <cstdlib>
#include <cstring>

#include "classifier.h"
#include "harness.h"

namespace {

bool validcode(const char *c) {
    static const char *const codes[] = {"nv", "ge", "gw", "au", "aw", "sc", "sm", "sl", "sw", "sq"};
    for (const char *k : codes)
        if (strcmp(c, k) == 0)
            return true;
    return false;
}

// Classifies a key held in a buffer of exactly its size, so that a read
// past its terminator is caught, and checks the code.
std::string classify(const std::string &key) {
    char *k = static_cast<char *>(std::malloc(key.size() + 1));
    memcpy(k, key.c_str(), key.size() + 1);
    const char *a = keyclass(k);
    const char *b = keyclass(k);
    fuzz::need(validcode(a), "keyclass gave no valid code");
    fuzz::need(strcmp(a, b) == 0, "keyclass gave two codes for one key");
    fuzz::need(a == support::plainclass(key), "keyclass differs from the sign machine");
    std::string code = a;
    std::free(k);
    return code;
}

std::string run(const std::string &in) {
    support::memout out;
    tstream *s = support::memin(in);
    annotate(s, out.s);
    tclose(s);
    return out.bytes();
}

// The split pass, with tasks of about size bytes, so that their edges fall
// among the lines of even a short input.
std::string runsplit(const std::string &in, size_t size) {
    support::memout out;
    tstream *s = support::memin(in);
    annotatesplit(s, out.s, size, 2);
    tclose(s);
    return out.bytes();
}

std::string filler(size_t n) {
    std::string f;
    while (n >= 200) {
        f += std::string(199, 'a') + "\n";
        n -= 200;
    }
    if (n > 0)
        f += std::string(n - 1, 'a') + "\n";
    return f;
}

// Plain lines, each taken by the fast path, whose annotated lines take n
// bytes (n 8 or more): "a" and a remainder, written as "=a ge " or
// "=a dp ", the remainder and CR LF.
std::string outfiller(size_t n) {
    std::string f;
    while (n > 0) {
        size_t out = std::min<size_t>(n, 60);
        if (n - out > 0 && n - out < 8)
            out = n - 8;
        f += out == 8 ? "a\n" : "a $" + std::string(out - 9, 'x') + "\n";
        n -= out;
    }
    return f;
}

}  // namespace

void fuzz::prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin();
    std::string in(reinterpret_cast<const char *>(data), size);

    // Any run of bytes is a key for keyclass, blanks included.
    for (size_t i = 0; i < in.size();) {
        size_t n = std::min<size_t>(in.size() - i, 1 + static_cast<unsigned char>(in[i]) % 40);
        std::string key = in.substr(i, n);
        classify(key);
        i += n;
    }

    if (size >= 2 && data[0] == 0x01)
        in = filler(tblock - data[1]) + in.substr(2);
    if (size >= 2 && data[0] == 0x02)
        in = outfiller(tblock - data[1]) + in.substr(2);

    // What the annotated file must be, line by line, behind the mark of
    // UTF-8 when the entry file begins with it.
    const std::string mark = in.rfind("\xEF\xBB\xBF", 0) == 0 ? "\xEF\xBB\xBF" : "";
    std::string want = mark;
    std::string prev;
    size_t lines = 0;
    tstream *s = support::memin(in);
    for (int len; (len = readlen(entryline, s)) >= 0;) {
        lines++;
        entrylen = static_cast<int16_t>(len);
        const std::string line(entryline.data(), static_cast<size_t>(len));
        std::string key;
        std::string rest;
        support::plainsplit(line, &key, &rest);
        keysplit();
        fuzz::need(key == curkey.data(), "keysplit gave another key");
        fuzz::need(restpos >= 0 && static_cast<size_t>(restpos) <= line.size() &&
                       rest == line.substr(static_cast<size_t>(restpos)),
                   "keysplit gave another remainder");
        std::string code = key == prev ? "dp" : classify(key);
        want += support::plainline(key, code, rest);
        prev = key;
    }
    tclose(s);

    // The general way, and the quick one with the vector helpers of every
    // processor of this kind and, where this one has AVX2, with them:
    // each must give the same bytes. The last one run is the default.
    for (int way : {0, 1, 2}) {
        if (way == 2 && !haswide)
            continue;
        quickpass = way != 0;
        quickwide = way == 2;
        fuzz::need(run(in) == want, way == 0   ? "the general way gave another annotated file"
                                    : way == 1 ? "the quick way gave another annotated file"
                                               : "the quick way with AVX2 gave another one");
    }
    quickpass = true;
    quickwide = haswide;
    // The split pass, its task edges after every line and at sizes that
    // the input's last byte picks.
    const size_t tasksize = size > 0 ? 1 + data[size - 1] % 97 : 1;
    for (size_t tasks : {size_t{1}, tasksize, size_t{4096}})
        fuzz::need(runsplit(in, tasks) == want, "the split pass gave another annotated file");
    std::string got = run(in);
    size_t ends = 0;
    size_t longest = 0;
    for (size_t i = mark.size(), start = i; i < got.size(); i++) {
        if (got[i] != '\n')
            continue;
        fuzz::need(i > start && got[i - 1] == '\r', "an annotated line does not end with CR LF");
        longest = std::max(longest, i - 1 - start);
        start = i + 1;
        ends++;
    }
    fuzz::need(ends == lines, "the annotated file has not one line per line read");
    fuzz::need(got.size() <= mark.size() || got.back() == '\n',
               "the annotated file ends inside a line");
    fuzz::need(got == want, "an annotated line is not the one its entry line makes");
    if (longest <= 300)
        fuzz::need(run(got) == got, "annotating the annotated file changed it");
    fuzz::finish(false);
    return 0;
}
