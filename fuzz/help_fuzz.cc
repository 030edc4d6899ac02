// help_fuzz.cc: help pages at the console over arbitrary help files.
//
// Input: what is typed at the console, then optionally a NUL byte and the
// bytes of the help file, then optionally a NUL byte and the item asked
// for, "OWNER NUMBER SIZE DEFAULT" ("kelmo 200 65" when the input does
// not reach it). The help file is kelmo.EHL for a number of 0 or more and
// TLK.EHL for a negative one; without it, help cannot be opened.
//
// cget runs in console mode (argmode 2), reading from the typed bytes and
// writing to a memory message stream; the message files are the shipped
// ones, so prompts and notes have their real texts.
//
// Checked: the answer fits its buffer and is never the help request
// itself (but for the cut start of a longer line); the message stream gets exactly what a plain
// statement of the prompt loop and of the help pages gives: the prompt, and for each Ctrl-E the
// item's help lines, 21 to a page with a pause prompt (which reads one whole typed line) before
// each further page, or the note that there is no help. The oracle of the pages holds for keys of
// up to 15 characters, which the help key buffer holds.

#include <cstdlib>
#include <cstring>

#include "harness.h"

namespace {

int number(const std::string &t, int fallback) {
    if (t.empty())
        return fallback;
    size_t i = t[0] == '-' ? 1 : 0;
    int v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9' && v < 100000; i++)
        v = v * 10 + (t[i] - '0');
    return t[0] == '-' ? -v : v;
}

// One report as msgput writes it.
std::string report(const char *owner, int16_t num, int16_t sev, const char *arg) {
    support::memout o;
    tstream *keep = state::msgstream;
    state::msgstream = o.s;
    msgput(owner, num, sev, arg);
    state::msgstream = keep;
    return o.bytes();
}

// The lines typed, each whole, as cget takes them at size: cut to size - 1
// characters and at a NUL byte, and whether it fitted. (Inputs stay far
// below the length at which a line counts as endless.)
struct typedline {
    std::string text;
    bool fits;
};
std::vector<typedline> wholelines(const std::string &bytes, int size) {
    std::vector<typedline> out;
    tstream *s = support::memin(bytes);
    for (int c = tgetc(s); c != teof; c = tgetc(s)) {
        std::string raw;
        for (; c != teof && c != '\n'; c = tgetc(s))
            raw += static_cast<char>(c);
        bool fits = raw.size() < static_cast<size_t>(size);
        raw.resize(std::min(raw.size(), static_cast<size_t>(size - 1)));
        out.push_back({raw.substr(0, raw.find('\0')), fits});
        if (c == teof)
            break;
    }
    tclose(s);
    return out;
}

}  // namespace

void fuzz::prepare() {
    fuzz::shipfile("TLK.ERM");
    fuzz::shipfile("kelmo.ERM");
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin();
    std::vector<std::string> parts = fuzz::split(data, size, 3);
    std::string owner = "kelmo";
    int num = 200;
    int bufsize = namesize;
    std::string deftext;
    if (parts.size() > 2) {
        std::string item = parts[2].substr(0, parts[2].find_first_of(std::string("\r\n\0", 3)));
        size_t a = item.find(' ');
        owner = item.substr(0, a);
        size_t b = a == std::string::npos ? a : item.find(' ', a + 1);
        size_t c = b == std::string::npos ? b : item.find(' ', b + 1);
        if (a != std::string::npos)
            num = number(item.substr(a + 1, b - a - 1), 200);
        if (b != std::string::npos)
            bufsize = number(item.substr(b + 1, c - b - 1), namesize);
        if (c != std::string::npos)
            deftext = item.substr(c + 1);
    }
    owner = owner.substr(0, 20);
    int16_t n16 = static_cast<int16_t>(std::max(-32768, std::min(32767, num)));
    bufsize = std::max(1, std::min(bufsize, 400));
    const char *helpname = n16 < 0 ? "TLK.EHL" : "kelmo.EHL";
    fuzz::dropfile("TLK.EHL");
    fuzz::dropfile("kelmo.EHL");
    if (parts.size() > 1)
        fuzz::putfile(helpname, parts[1]);

    envread();
    strbcpy(state::progname, "kelmo");
    msginit();
    state::msgready = true;
    state::argmode = 2;
    std::string got;
    bool fits = true;
    char *answer = static_cast<char *>(std::malloc(static_cast<size_t>(bufsize)));
    {
        support::memout out;
        state::msgstream = out.s;
        state::conin = support::memin(parts[0]);
        fits = cget(owner.c_str(), n16, deftext.c_str(), bufsize, answer);
        tclose(state::conin);
        got = out.bytes();
    }
    fuzz::need(strnlen(answer, static_cast<size_t>(bufsize)) < static_cast<size_t>(bufsize),
               "the answer overran its buffer");
    fuzz::need(!fits || strcmp(answer, "\x05") != 0,
               "cget returned the help request as the answer");

    std::string key = ">" + owner + " " + std::to_string(n16);
    if (key.size() <= 15) {
        // The same dialogue, stated plainly.
        std::vector<typedline> typed = wholelines(parts[0], bufsize);
        std::vector<std::string> help;
        if (parts.size() > 1)
            help = support::pieces(parts[1], linesize);
        size_t next = 0;
        auto read = [&] { return next < typed.size() ? typed[next++] : typedline{"", true}; };
        std::string want;
        std::string last;
        for (;;) {
            want += report(owner.c_str(), n16, 0, deftext.c_str());
            typedline line = read();
            last = line.text;
            if (!line.fits || last != "\x05")
                break;
            if (parts.size() < 2) {
                want += report("cget", -1, 10, helpname);
                continue;
            }
            size_t k = 0;
            while (k < help.size() && help[k] != key)
                k++;
            if (k == help.size()) {
                want += report("cget", -2, 10, "");
                continue;
            }
            int count = 0;
            for (k++; k < help.size() && help[k][0] != '>'; k++) {
                if (help[k][0] == ';')
                    continue;
                if (count == 21) {
                    want += report("cget", -3, 0, "");
                    read();
                    count = 0;
                }
                count++;
                want += help[k] + "\r\n";
            }
        }
        fuzz::need(got == want, "the console dialogue is not the one the help file makes");
        fuzz::need(last == answer, "cget's answer is not the line typed last");
    }
    std::free(answer);
    fuzz::finish(false);
    return 0;
}
