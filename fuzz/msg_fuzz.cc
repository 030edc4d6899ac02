// msg_fuzz.cc: message lookup and reporting over arbitrary message files.
//
// Input: the bytes of TLK.ERM, a NUL byte, the bytes of kelmo.ERM, a NUL
// byte, and a script; a file that the input does not reach is not there.
// The script's first line gives labellevel, argmode and msgready as
// numbers ("2 1 1"); each further line is one step:
//   f OWNER NUMBER SIZE   msgfind, then msgline into SIZE bytes (0: none)
//                         until it gives false
//   p OWNER NUMBER SEV[ ARG]
//                         msgput; no ARG is a null argument, a blank and
//                         nothing is an empty one
//   c                     msgclose
// Numbers wrap to 16 bits as the kit's own do.
//
// Checked: every line that msgline delivers is a text line of at most 80
// characters and arrives in the destination cut to its size; a lookup
// finds exactly the keys that stand in the file as whole lines, and
// delivers the text under the key when it stands there once; every report
// ends with CR LF, begins with the prefix and label of its severity and
// labellevel, ends with "?:" when it is a prompt, and is exactly the
// report that the message's text and argument make; a report ends the
// process, with status 4, exactly at the fatal severities. Prefixes and
// fatal severities come from the documented table (support.h), not from
// the kit's constants. The oracle of
// the lookup holds for owners of up to five characters: longer ones make
// keys that the 14-character pending key line can match by its start.

#include <cstdlib>
#include <cstring>

#include "harness.h"

namespace {

std::vector<std::string> words(const std::string &line, size_t most) {
    std::vector<std::string> w;
    size_t p = 0;
    while (w.size() + 1 < most) {
        size_t q = line.find(' ', p);
        if (q == std::string::npos)
            break;
        w.push_back(line.substr(p, q - p));
        p = q + 1;
    }
    w.push_back(line.substr(p));
    return w;
}

int16_t number(const std::string &t) {
    size_t i = t.size() > 0 && t[0] == '-' ? 1 : 0;
    uint16_t v = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; i++)
        v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(t[i] - '0'));
    if (t.size() > 0 && t[0] == '-')
        v = static_cast<uint16_t>(0u - v);
    return static_cast<int16_t>(v);
}

// One message file as the lookup sees it.
struct msgfile {
    bool there = false;
    std::vector<std::string> lines;  // as readln at 81 gives them

    // How often the key stands as a whole line, and the text under its
    // first occurrence.
    int find(const std::string &key, std::vector<std::string> *text) const {
        int n = 0;
        for (size_t i = 0; i < lines.size(); i++) {
            if (lines[i] != key)
                continue;
            if (n++ > 0)
                continue;
            text->clear();
            for (size_t j = i + 1; j < lines.size() && lines[j][0] != '>'; j++)
                if (lines[j][0] != ';')
                    text->push_back(lines[j]);
        }
        return there ? n : 0;
    }
};

std::array<msgfile, 2> files;  // TLK.ERM, kelmo.ERM

// What the lookup of (owner, number) must give: -1 when the oracle does
// not apply, else how often the key stands in its file, and its text.
int expect(const std::string &owner, int16_t num, std::vector<std::string> *text) {
    if (owner.size() > 5)
        return -1;
    std::string key = ">" + owner + " " + std::to_string(num);
    return files[num < 0 ? 0 : 1].find(key, text);
}

// Checks one report against its severity and labellevel, and, when the
// text of its message is known, against the whole report it must be.
void checkreport(const std::string &got, const std::string &owner, int16_t num, int16_t sev,
                 const char *arg) {
    fuzz::need(got.size() >= 4, "a report is too short");
    fuzz::need(got.compare(got.size() - 2, 2, "\r\n") == 0, "a report does not end with CR LF");
    for (size_t i = 0; i < got.size(); i++)
        fuzz::need(got[i] != '\n' || (i > 0 && got[i - 1] == '\r'), "a report has a bare LF");
    std::string want;
    want += support::sevprefix(sev, state::argmode == 2);
    want += ' ';
    size_t col = 1;
    if (sev > 0 && state::labellevel > 0) {
        want += num < 0 ? "tlk" : "kelmo";
        col += 8;
        if (state::labellevel > 1) {
            want += "/" + owner;
            col += 7;
        }
        want += ": ";
    }
    fuzz::need(got.compare(0, want.size(), want) == 0, "a report has the wrong prefix or label");
    if (sev == 0)
        fuzz::need(got.compare(got.size() - 4, 4, "?:\r\n") == 0, "a prompt does not end with ?:");
    std::vector<std::string> text;
    int n = state::msgready && num >= -20000 ? expect(owner, num, &text) : 0;
    if (n < 0 || n > 1)
        return;
    if (n == 1) {
        for (size_t i = 0; i < text.size(); i++) {
            if (i > 0) {
                want += "\r\n";
                col = 0;
            }
            want += text[i];
            col += text[i].size();
        }
    } else {
        want += owner + " message #" + std::to_string(num) + "\r\n";
        col = 0;
    }
    // An empty argument brings its separator as any other does.
    if (arg != nullptr) {
        want += col + strlen(arg) > 77 ? "\r\n" : " ";
        want += arg;
    }
    if (sev == 0)
        want += "?:";
    want += "\r\n";
    fuzz::need(got == want, "a report is not the one its message and argument make");
}

void lookup(const std::string &owner, int16_t num, int size) {
    msgfind(owner.c_str(), num);
    fuzz::need(msgcur == msgfound || msgcur == msgnone, "msgcur is neither found nor none");
    std::vector<std::string> text;
    int n = expect(owner, num, &text);
    if (n >= 0)
        fuzz::need((msgcur == msgfound) == (n > 0), "a lookup found what is not there, or missed");
    char *dst = size > 0 ? static_cast<char *>(std::malloc(static_cast<size_t>(size))) : nullptr;
    std::vector<std::string> got;
    while (msgline(dst, size)) {
        size_t len = strnlen(msgtext.data(), msgtext.size());
        fuzz::need(len <= 80, "msgline gave a line of more than 80 characters");
        fuzz::need(msgtext[0] != '>' && msgtext[0] != ';', "msgline gave a key or comment line");
        if (dst != nullptr) {
            std::string cut(msgtext.data(), std::min(len, static_cast<size_t>(size - 1)));
            fuzz::need(cut == dst, "msgline's destination is not the line cut to its size");
        }
        got.emplace_back(msgtext.data());
    }
    std::free(dst);
    if (n == 1)
        fuzz::need(got == text, "msgline did not deliver the message's text");
}

}  // namespace

void fuzz::prepare() {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin();
    std::vector<std::string> parts = fuzz::split(data, size, 3);
    const char *names[] = {"TLK.ERM", "kelmo.ERM"};
    for (size_t i = 0; i < 2; i++) {
        files[i].there = parts.size() > i;
        files[i].lines =
            files[i].there ? support::pieces(parts[i], linesize) : std::vector<std::string>();
        if (files[i].there)
            fuzz::putfile(names[i], parts[i]);
        else
            fuzz::dropfile(names[i]);
    }
    std::vector<std::string> script =
        parts.size() > 2 ? support::pieces(parts[2], 200) : std::vector<std::string>();

    envread();
    strbcpy(state::progname, "kelmo");
    msginit();
    std::vector<std::string> set =
        script.empty() ? std::vector<std::string>() : words(script[0], 3);
    state::labellevel = set.size() > 0 ? number(set[0]) : 2;
    state::argmode = set.size() > 1 ? number(set[1]) : 1;
    state::msgready = set.size() > 2 ? number(set[2]) != 0 : true;
    bool ended = false;
    {
        support::memout out;
        state::msgstream = out.s;
        size_t seen = 0;
        for (size_t i = 1; i < script.size() && i <= 64 && !ended; i++) {
            const std::string &line = script[i];
            if (line == "c") {
                msgclose();
            } else if (line.compare(0, 2, "f ") == 0) {
                std::vector<std::string> w = words(line.substr(2), 3);
                int n = w.size() > 2 ? number(w[2]) : linesize;
                lookup(w[0], w.size() > 1 ? number(w[1]) : 0, std::min(std::max(n, 0), 200));
            } else if (line.compare(0, 2, "p ") == 0) {
                std::vector<std::string> w = words(line.substr(2), 4);
                int16_t num = w.size() > 1 ? number(w[1]) : 0;
                int16_t sev = w.size() > 2 ? number(w[2]) : 0;
                const char *arg = w.size() > 3 ? w[3].c_str() : nullptr;
                const char *owner = w[0].c_str();
                int status = 0;
                ended = fuzz::guarded([&] { msgput(owner, num, sev, arg); }, &status);
                fuzz::need(ended == support::sevends(sev, state::argmode == 2),
                           "msgput ended the process at the wrong severity");
                fuzz::need(!ended || status == 4, "a fatal report did not end with status 4");
                std::string all = out.bytes();
                checkreport(all.substr(seen), w[0], num, sev, arg);
                seen = all.size();
            }
        }
    }
    fuzz::finish(ended);
    return 0;
}
