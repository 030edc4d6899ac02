// answers_fuzz.cc: answers from the command line, a response file and
// the console, through cget and chnl, in argument modes 1, 3 and 2.
//
// Input: the command-line words, one a line (at most eight); a NUL byte and the bytes of
// the response file ANSWERS.TXT (not there when the input does not reach
// it); a NUL byte and what is typed at the console. No words gives
// console mode; a first word ":..." the command line, "@..." the response
// file named by the second word, "?", "-h", "--help" or "--version" the about
// text.
//
// So that no answer names a file outside the scratch folders, every "/"
// and "\" of the input becomes "_"; answers are opened for reading only.
// A first word that asks for a log file gets one inside a folder that no
// answer can name, and a response file named CON is renamed, since the
// console of the fuzzer is not ours to read.
//
// The utility's kind of dialogue is asked: two cget items of small
// buffers and one of 301 bytes, and two chnl items, one with the default
// ".." and one with a file that exists. chnl may end the process through
// sevexit (on "..") or a fatal -1 or -2 outside the console, and start-up on
// the about text and on a response file that will not open; the harness
// turns those ends into returns (harness.h).
//
// Checked: start-up chooses the argument mode and the first word to hand
// out from the first word, and ends exactly when the about text is asked
// for (status 0) or the response file is missing (status 4); a response
// file that begins as UTF-16 text ends the dialogue with status 4 when its
// first line is asked for; every answer,
// every name that chnl opened and every end of the process with its
// status is what a plain statement of cget and chnl gives for the same
// sources. No help file is there, so Ctrl-E gives a note and asks again.

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

#include "harness.h"

namespace {

struct item {
    bool file;  // chnl, else cget
    const char *owner;
    int16_t number;
    const char *deftext;
    int size;
};

constexpr item items[] = {
    {false, "kelmo", 100, "", 8},      {true, "kelmo", 200, "..", filesize},
    {false, "kelmo", -5, "[y]", 2},    {true, "kelmo", 300, "TLK.ERM", filesize},
    {false, "cget", 7, "", entrysize},
};

// cget and chnl, stated plainly, over their own streams of the same
// sources.
struct model {
    int16_t mode;
    int next;
    std::vector<std::string> words;  // the command line, word 0 included
    tstream *resp;
    bool resp16;  // the response file begins as UTF-16 text
    tstream *con;
    int worst;
    bool ended = false;
    int code = 0;

    // One whole line of s, cut to size - 1 characters and at a NUL byte;
    // *fits tells whether it was cut, *got whether there was a line.
    std::string line(tstream *s, int size, bool *fits, bool *got) {
        std::string raw;
        int c = tgetc(s);
        *got = c != teof;
        for (; c != teof && c != '\n'; c = tgetc(s))
            raw += static_cast<char>(c);
        *fits = raw.size() < static_cast<size_t>(size);
        raw.resize(std::min(raw.size(), static_cast<size_t>(size - 1)));
        return raw.substr(0, raw.find('\0'));
    }

    std::string ask(int size, bool *fits) {
        bool got;
        *fits = true;
        if (mode == 1 || mode == 3) {
            std::string a;
            if (mode == 1) {
                if (next < static_cast<int>(words.size())) {
                    a = words[static_cast<size_t>(next++)];
                    *fits = a.size() < static_cast<size_t>(size);
                    a = a.substr(0, static_cast<size_t>(size - 1));
                }
            } else if (resp16) {
                // Refused before any of its lines is taken.
                ended = true;
                code = 4;
                return "";
            } else if (resp != nullptr) {
                a = line(resp, size, fits, &got);
                if (!got) {
                    tclose(resp);
                    resp = nullptr;
                }
            }
            if (!*fits)
                return a;
            if (a == "~...")
                mode = 2;
            else if (a != "~")
                return a;
        }
        for (;;) {
            std::string a = line(con, size, fits, &got);
            if (!*fits || a != "\x05")
                return a;
            worst = std::max(worst, 10);  // no help file: a note
        }
    }

    std::string open(const char *deftext) {
        for (;;) {
            bool fits;
            std::string a = ask(filesize, &fits);
            if (ended)
                return "";
            if (fits) {
                if (a.empty())
                    a = deftext;
                if (a == "..") {
                    ended = true;
                    code = support::sevexitstatus(worst);
                    return "";
                }
                foundname found;
                if (tstream *s = pathopen(a.c_str(), "r", &found)) {
                    tclose(s);
                    return found.data();
                }
            }
            // Too long, or it will not open.
            worst = std::max(worst, 100);
            if (mode != 2) {
                ended = true;
                code = 4;
                return "";
            }
        }
    }
};

std::string clean(std::string s) {
    for (char &c : s)
        if (c == '/' || c == '\\')
            c = '_';
    return s;
}

}  // namespace

void fuzz::prepare() {
    fuzz::shipfile("TLK.ERM");
    fuzz::shipfile("kelmo.ERM");
    mkdir((fuzz::scratch() + "logs").c_str(), 0755);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::begin();
    std::vector<std::string> parts = fuzz::split(data, size, 3);
    for (std::string &p : parts)
        p = clean(p);
    support::cmdline cmd;
    std::vector<std::string> &words = cmd.words;
    for (size_t p = 0; p < parts[0].size() && words.size() < 9;) {
        size_t q = parts[0].find('\n', p);
        if (q == std::string::npos)
            q = parts[0].size();
        words.push_back(parts[0].substr(p, q - p));
        p = q + 1;
    }
    char first = words.size() > 1 ? words[1][0] : '\0';
    if ((first == ':' || first == '@') && words[1].size() > 1)
        words[1] = std::string(1, first) + fuzz::scratch() + "logs/msg.log";
    if (first == '@' && words.size() > 2 && nocasecmp(words[2].c_str(), "CON") == 0)
        words[2] += "_";
    if (parts.size() > 1)
        fuzz::putfile("ANSWERS.TXT", parts[1]);
    else
        fuzz::dropfile("ANSWERS.TXT");
    std::string typed = parts.size() > 2 ? parts[2] : "";

    int argc = cmd.argc();

    // What start-up must choose.
    bool about =
        first == '?' || first == '!' ||
        (words.size() > 1 && (words[1] == "--help" || words[1] == "-h" || words[1] == "--version"));
    bool noresp = false;
    envread();  // the response file is looked for along TOLSPEC
    if (first == '@' && argc > 2) {
        tstream *r = pathopen(words[2].c_str(), "r", nullptr);
        noresp = r == nullptr;
        if (r != nullptr)
            tclose(r);
    }
    bool bad = first == '@' && (argc < 3 || noresp);

    int code = 0;
    char **av = cmd.argv();
    bool ended = fuzz::guarded([&] { tlkini("kelmo", "1;2", 1992, 1992, argc, av); }, &code);
    fuzz::need(ended == (about || bad), "start-up ended, or went on, against its first word");
    if (ended) {
        fuzz::need(code == (about ? 0 : 4), "start-up ended with the wrong status");
        fuzz::finish(true);
        fuzz::dropfile("logs/msg.log");
        return 0;
    }
    int16_t wantmode = argc <= 1 ? 2 : first == ':' ? 1 : first == '@' ? 3 : 1;
    fuzz::need(state::argmode == wantmode, "start-up chose the wrong argument mode");
    fuzz::need(state::argnext == (first == ':' ? 2 : 1), "start-up chose the wrong first word");

    model m{state::argmode, state::argnext,        words,          nullptr,
            false,          support::memin(typed), state::worstsev};
    if (state::argmode == 3) {
        m.resp = pathopen(words[2].c_str(), "r", nullptr);
        if (tstream *raw = pathopen(words[2].c_str(), "rb", nullptr)) {
            int b0 = tgetc(raw);
            int b1 = tgetc(raw);
            m.resp16 = (b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF);
            tclose(raw);
        }
    }
    state::conin = support::memin(typed);

    std::vector<std::string> got;
    std::vector<std::string> want;
    for (const item &it : items) {
        foundname found{};
        std::vector<char> answer(static_cast<size_t>(it.size));
        tstream *s = nullptr;
        ended = fuzz::guarded(
            [&] {
                if (it.file)
                    s = chnl(it.owner, it.number, "r", it.deftext, &found);
                else
                    cget(it.owner, it.number, it.deftext, it.size, answer.data());
            },
            &code);
        if (ended)
            break;
        if (s != nullptr)
            tclose(s);
        fuzz::need(!it.file || s != nullptr, "chnl returned no stream");
        got.emplace_back(it.file ? found.data() : answer.data());
    }
    for (const item &it : items) {
        bool fits;
        std::string a = it.file ? m.open(it.deftext) : m.ask(it.size, &fits);
        if (m.ended)
            break;
        want.push_back(a);
    }
    fuzz::need(got == want, "an answer is not the one its source gives");
    fuzz::need(ended == m.ended, "the dialogue ended, or went on, against its answers");
    fuzz::need(!ended || code == m.code, "the dialogue ended with the wrong status");

    tclose(state::conin);
    tclose(m.con);
    if (m.resp != nullptr)
        tclose(m.resp);
    fuzz::finish(ended);
    fuzz::dropfile("logs/msg.log");
    return 0;
}
