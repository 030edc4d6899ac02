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
    tstream *out = chnl("kelmo", 300, "w", "..", &outname);
    annotate(in, out);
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
