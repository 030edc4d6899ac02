// main.cc: kelmo, the entry classifier. Asks for an entry file and an
// annotated file, annotates the one onto the other, and ends with the
// status that the worst message reported gives.

#include "classifier.h"

using namespace tlk;

int main(int argc, char **argv) {
    doswords(&argc, &argv);
    tlkini("kelmo", "1;2", 1992, 1992, argc, argv);
    foundname inname;
    foundname outname;
    tstream *in = chnl("kelmo", 200, "r", "..", &inname);
    // UTF-16 text would give lines with a zero byte in every other place,
    // each one annotated as if it were an entry. A file is refused before
    // the annotated file is asked for; the console's text comes after the
    // answers still to be read there, so it is looked at once they are in.
    bool console = in == tstdin();
    if (!console && tmark(in) == tmarkutf16)
        msgfatal("kelmo", 4, inname.data());
    tstream *out = chnl("kelmo", 300, "w", "..", &outname);
    if (console && tmark(in) == tmarkutf16)
        msgfatal("kelmo", 4, inname.data());
    annotatefast(in, out);
    // A full disk or a failing device must not pass for a complete file.
    bool readfailed = terror(in);
    bool writefailed = tclose(out) != 0;
    tclose(in);
    if (writefailed)
        msgfatal("kelmo", 2, outname.data());
    if (readfailed)
        msgfatal("kelmo", 3, inname.data());
    sevexit();
}
