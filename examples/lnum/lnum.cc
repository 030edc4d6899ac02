// lnum.cc: a program of the suite, built on the run-time kit and nothing
// else. Asks for an input file and an output file, writes the input again
// with each line behind its number, reports how many lines it wrote, and
// ends with the status that the worst message reported gives.

#include <array>
#include <cstdio>

#include <tlk/tlk.h>

namespace {

// The owner of lnum's own messages, and the name of its message file
// (lnum.ERM) and help file (lnum.EHL).
constexpr const char *self = "lnum";

// Writes n right-aligned in six columns, then a blank.
void putnumber(tlk::tstream *out, long n) {
    std::array<char, 24> b{};
    int len = std::snprintf(b.data(), b.size(), "%6ld ", n);
    tlk::twrite(out, b.data(), static_cast<size_t>(len));
}

// Copies in to out, each line behind its number, and gives how many lines
// it wrote. Lines are taken a character at a time, so that a line of any
// length keeps one number; a last line without its line end gets one.
long numberlines(tlk::tstream *in, tlk::tstream *out) {
    long lines = 0;
    bool linestart = true;
    for (int c = tlk::tgetc(in); c != tlk::teof; c = tlk::tgetc(in)) {
        if (linestart)
            putnumber(out, ++lines);
        tlk::tputc(out, c);
        linestart = c == '\n';
    }
    if (!linestart)
        tlk::tputc(out, '\n');
    return lines;
}

}  // namespace

int main(int argc, char **argv) {
    // The kit first: it reads the command line, the environment and the
    // configuration file, and shows the banner.
    tlk::doswords(&argc, &argv);
    tlk::tlkini(self, "1;0", 1992, 1992, argc, argv);
    tlk::foundname inname;
    tlk::foundname outname;
    tlk::tstream *in = tlk::chnl(self, 200, "r", "..", &inname);
    tlk::tstream *out = tlk::chnl(self, 300, "w", "..", &outname);
    long lines = numberlines(in, out);
    // A full disk or a failing device must not pass for a complete file.
    bool readfailed = tlk::terror(in);
    bool writefailed = tlk::tclose(out) != 0;
    tlk::tclose(in);
    if (writefailed)
        tlk::msgfatal(self, 2, outname.data());
    if (readfailed)
        tlk::msgfatal(self, 3, inname.data());
    std::array<char, 24> count{};
    std::snprintf(count.data(), count.size(), "%ld", lines);
    tlk::msgput(self, 10, tlk::sevnote, count.data());
    tlk::sevexit();
}
