// args.cc: answers from the command line, the response file or the
// console, help pages at the console, and asking for files.

#include <cstdio>
#include <cstring>

#include "kit.h"

namespace {

constexpr char helpkey = 0x05;  // Ctrl-E alone asks for help
constexpr int pagelines = 21;

// Shows the help text of (owner, number) on msgstream, a page at a time.
// answer (size bytes) takes what is typed at a pause.
void help(const char *owner, int16_t number, char *answer, int size) {
    std::array<char, linesize> key;
    bool haskey = msgkey(key, owner, number);
    std::array<char, progsize + 4> name;
    if (number < 0)
        strbcpy(name, "TLK.EHL");
    else
        snprintf(name.data(), name.size(), "%s.EHL", progname.data());
    tstream *f = pathopen(name.data(), "r", nullptr);
    if (f == nullptr) {
        msgput("cget", -1, sevnote, name.data());
        return;
    }
    std::array<char, linesize> line;
    do {
        if (!haskey || readln(line, f) == nullptr) {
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
            msgput("cget", -3, sevprompt, "");
            readln(answer, size, conin);
            count = 0;
        }
        count++;
        tputs(msgstream, line.data());
        tputc(msgstream, '\n');
    }
    tflush(msgstream);
    tclose(f);
}

}  // namespace

void cget(const char *owner, int16_t number, const char *deftext, int size, char *answer) {
    if (argmode == modecmdline || argmode == moderesp) {
        if (argmode == modecmdline) {
            const char *src = "";
            if (argnext < argcount)
                src = argvec[argnext++];
            strbcpy(answer, src, size);
        } else if (respfile == nullptr) {
            answer[0] = '\0';
        } else if (readln(answer, size, respfile) == nullptr) {
            tclose(respfile);
            respfile = nullptr;
        }
        if (strcmp(answer, "~...") == 0)
            argmode = modeconsole;
        else if (strcmp(answer, "~") != 0)
            return;
    }
    for (;;) {
        msgput(owner, number, sevprompt, deftext);
        if (conin == nullptr || readln(answer, size, conin) == nullptr)
            answer[0] = '\0';
        if (answer[0] != helpkey || answer[1] != '\0')
            return;
        help(owner, number, answer, size);
    }
}

tstream *chnl(const char *owner, int16_t number, const char *mode, const char *defname,
              char *found) {
    std::array<char, namesize + 2> deftext;
    std::array<char, namesize> answer;
    for (;;) {
        snprintf(deftext.data(), deftext.size(), "[%s]", defname);
        cget(owner, number, deftext.data(), namesize, answer.data());
        if (answer[0] == '\0')
            strbcpy(answer, defname);
        if (strcmp(answer.data(), "..") == 0)
            sevexit();
        if (tstream *s = pathopen(answer.data(), mode, found))
            return s;
        msgput("chnl", -1, sevserious, answer.data());
    }
}
