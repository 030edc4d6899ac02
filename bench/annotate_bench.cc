// annotate_bench.cc: throughput of the key classifier, the line reader and
// the annotation pass over real entry data (words-g1.ent: one entry a
// line, the key, a blank, "$" and the print word).

#include "classifier.h"
#include "run.h"
#include "support.h"

#include <algorithm>
#include <array>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <benchmark/benchmark.h>

namespace {

const char corpus[] = KELMO_CORPUS "/words-g1.ent";

// The corpus file's bytes, read once; empty when it cannot be read.
const std::string &corpusbytes() {
    static const std::string bytes = support::readfile(corpus);
    return bytes;
}

// The keys of the corpus, each up to its line's first blank.
const std::vector<std::string> &corpuskeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        const std::string &b = corpusbytes();
        for (size_t at = 0; at < b.size();) {
            size_t nl = b.find('\n', at);
            if (nl == std::string::npos)
                nl = b.size();
            size_t end = b.find(' ', at);
            k.push_back(b.substr(at, (end < nl ? end : nl) - at));
            at = nl + 1;
        }
        return k;
    }();
    return keys;
}

// The corpus with CR LF line ends, as a DOS editor leaves an entry file.
const std::string &crlfbytes() {
    static const std::string bytes = [] {
        std::string b;
        for (char c : corpusbytes()) {
            if (c == '\n')
                b += '\r';
            b += c;
        }
        return b;
    }();
    return bytes;
}

// A memory file holding the corpus (with CR LF line ends when crlf), for
// streams that read it as a file; -1 when there is no corpus. Every pass
// reads this one file again rather than a fresh one from support::memin:
// the pages of a file just made read about a quarter slower, which the
// figures would count.
int corpusfile(bool crlf) {
    auto make = [](const std::string &b) { return b.empty() ? -1 : run::scratch(b); };
    static const int lf = make(corpusbytes());
    static const int cr = make(crlfbytes());
    return crlf ? cr : lf;
}

// A text stream that reads the corpus from its start. Each stream gets a
// descriptor of its own, since closing the stream closes it.
tstream *corpusstream(bool crlf = false) {
    int fd = corpusfile(crlf);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    return tfdopen(dup(fd), "r");
}

int64_t corpuslines() {
    const std::string &b = corpusbytes();
    return std::count(b.begin(), b.end(), '\n');
}

void keyclass_corpus(benchmark::State &state) {
    const std::vector<std::string> &keys = corpuskeys();
    if (keys.empty()) {
        state.SkipWithError("the corpus cannot be read");
        return;
    }
    int64_t bytes = 0;
    for (const std::string &k : keys)
        bytes += static_cast<int64_t>(k.size());
    for (auto _ : state)
        for (const std::string &k : keys)
            benchmark::DoNotOptimize(keyclass(k.c_str()));
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(keyclass_corpus);

// The fixed steps that the pass takes for the valid keys, each held with
// zeros behind it as the pass holds it.
void quickclass_corpus(benchmark::State &state) {
    std::vector<std::array<char, 48>> keys;
    for (const std::string &k : corpuskeys())
        if (k.size() < 32) {
            keys.emplace_back();
            keys.back().fill('\0');
            k.copy(keys.back().data(), k.size());
        }
    if (keys.empty()) {
        state.SkipWithError("the corpus cannot be read");
        return;
    }
    for (auto _ : state)
        for (const std::array<char, 48> &k : keys)
            benchmark::DoNotOptimize(quickclass(k.data())[0]);
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(keys.size()));
}
BENCHMARK(quickclass_corpus);

void readln_corpus(benchmark::State &state) {
    std::array<char, entrysize> line;
    for (auto _ : state) {
        tstream *in = corpusstream();
        if (in == nullptr) {
            state.SkipWithError("the corpus cannot be read");
            return;
        }
        while (readln(line, in) != nullptr)
            benchmark::DoNotOptimize(line.data());
        tclose(in);
    }
    state.SetItemsProcessed(state.iterations() * corpuslines());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(corpusbytes().size()));
}
BENCHMARK(readln_corpus);

// The pass with the annotated file going to /dev/null, so that the figure
// is the pass's own work and the kernel's copying of the input: crlf
// reads the corpus with CR LF line ends, and wide 0 takes the quick path
// without AVX2 where the processor has it.
void annotate_corpus(benchmark::State &state) {
    bool crlf = state.range(0) != 0;
    quickwide = haswide && state.range(1) != 0;
    tstream *out = tfdopen(open("/dev/null", O_WRONLY | O_CLOEXEC), "w");
    if (out == nullptr) {
        state.SkipWithError("/dev/null cannot be opened");
        return;
    }
    for (auto _ : state) {
        tstream *in = corpusstream(crlf);
        if (in == nullptr) {
            state.SkipWithError("the corpus cannot be read");
            break;
        }
        annotate(in, out);
        tclose(in);
        tflush(out);
    }
    tclose(out);
    quickwide = haswide;
    // The time a line, shown as nanoseconds ("ns").
    state.counters["per_line"] = benchmark::Counter(static_cast<double>(corpuslines()),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
    state.SetItemsProcessed(state.iterations() * corpuslines());
    state.SetBytesProcessed(state.iterations() *
                            static_cast<int64_t>((crlf ? crlfbytes() : corpusbytes()).size()));
}
BENCHMARK(annotate_corpus)->ArgNames({"crlf", "wide"})->ArgsProduct({{0, 1}, {1, 0}});

}  // namespace
