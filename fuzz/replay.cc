// replay.cc: runs a fuzz target over kept inputs, without libFuzzer, so
// that the ordinary build and its tests put every input that was kept (the
// seeds, the grown corpus and the inputs that once failed) through the
// target's checks again.
//
//   NAME_replay FOLDER...
//
// Every regular file of each folder, in the order of their names, goes to
// LLVMFuzzerTestOneInput once; names that begin with "." are passed over. A file NAME.off beside an
// input NAME holds the reason why NAME is not run: a fault found and kept, not yet mended. A broken
// property aborts, as under the fuzzer; the file being run is named on standard error first, so the
// test's output says which one.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "support.h"

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace fs = std::filesystem;

namespace {

bool endswith(const std::string &s, const char *tail) {
    size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; i++) {
        std::error_code ec;
        if (!fs::is_directory(argv[i], ec)) {
            fprintf(stderr, "replay: %s is no folder\n", argv[i]);
            return 2;
        }
        std::vector<fs::path> here;
        for (const fs::directory_entry &e : fs::directory_iterator(argv[i], ec))
            if (std::string name = e.path().filename().string();
                e.is_regular_file(ec) && name[0] != '.' && !endswith(name, ".off"))
                here.push_back(e.path());
        std::sort(here.begin(), here.end());
        inputs.insert(inputs.end(), here.begin(), here.end());
    }
    int run = 0;
    int off = 0;
    for (const fs::path &p : inputs) {
        fs::path why = p;
        why += ".off";
        std::error_code ec;
        if (fs::exists(why, ec)) {
            std::string reason = support::readfile(why);
            fprintf(stderr, "replay: not run: %s: %s", p.string().c_str(), reason.c_str());
            if (reason.empty() || reason.back() != '\n')
                fputc('\n', stderr);
            off++;
            continue;
        }
        std::string bytes = support::readfile(p);
        fprintf(stderr, "replay: %s\n", p.string().c_str());
        fflush(stderr);
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
        run++;
    }
    fprintf(stderr, "replay: %d inputs run, %d not run\n", run, off);
    if (run == 0) {
        fprintf(stderr, "replay: no input to run\n");
        return 1;
    }
    return 0;
}
