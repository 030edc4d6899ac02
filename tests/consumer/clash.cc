// clash.cc: a program whose own names at global scope are names of the kit
// as well: a type tstream, a function filesize and a line reader readln
// with the kit's parameters. The kit keeps its names in namespace tlk, so
// both sets compile, link and run side by side; were the kit's names
// global, this would not compile, and a static link would find readln
// twice.
//
// Reads standard input through the kit, its lines with tlk::readln; each
// line goes to standard output through the program's own stream, once as
// the kit read it and once in the program's own pieces of three bytes.

#include <cstring>

#include <tlk/tlk.h>

// The program's own stream: a string and how far it has been read.
struct tstream {
    const char *text;
    size_t at;
};

// The program's own file size: what is left to read of its stream.
long filesize(const tstream *s) {
    return static_cast<long>(std::strlen(s->text + s->at));
}

// The program's own line reader, with the kit's parameters: up to size - 1
// bytes of s, to the line's end, which it consumes.
char *readln(char *buf, int size, tstream *s) {
    if (filesize(s) == 0)
        return nullptr;
    int n = 0;
    while (n < size - 1 && s->text[s->at] != '\0' && s->text[s->at] != '\n')
        buf[n++] = s->text[s->at++];
    if (s->text[s->at] == '\n')
        s->at++;
    buf[n] = '\0';
    return buf;
}

int main() {
    std::array<char, tlk::filesize> line;
    tlk::tstream *out = tlk::tstdout();
    while (tlk::readln(line, tlk::tstdin()) != nullptr) {
        tlk::tputs(out, line.data());
        tlk::tputs(out, " |");
        tstream own{line.data(), 0};
        char piece[4];
        while (readln(piece, static_cast<int>(sizeof piece), &own) != nullptr) {
            tlk::tputc(out, ' ');
            tlk::tputs(out, piece);
        }
        tlk::tputc(out, '\n');
    }
    tlk::texit(tlk::tclose(out) == 0 ? 0 : 1);
}
