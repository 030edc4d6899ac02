// split.cc: the annotation pass split over the processors. The program's
// own thread cuts the entry text at line ends into tasks, hands them in
// turn to two or three workers, each of which annotates its tasks into
// memory of its own, and writes their annotated lines to the output
// stream in the order of the tasks; the writer thread of the stream layer
// still writes the blocks. Every piece of the split's state is in one
// struct, split below; its workers are joined before the pass returns.
//
// A task holds whole lines only, so no CR LF, lone CR, zero byte or
// piece of 300 characters lies across its edge. A task's first key is
// compared with the key before it, which the task before gave, once
// that task is written: the worker classifies the first line as if no key
// came before it, and its code becomes "dp" here when the key repeats.
// A Ctrl-Z ends the last task: no task is cut behind it.

#include <atomic>
#include <cstring>

#include "classifier.h"

using namespace tlk;

namespace {

constexpr size_t maxworkers = 3;
constexpr size_t maxtasks = 2 * maxworkers;

// The most input a task holds. An input byte gives at most seven bytes
// of output (an empty line, "= nv " and CR LF), so the output of a task
// is bounded by seven times its input; the quick path's moves of 32
// bytes write as many as 64 bytes behind what it keeps.
constexpr size_t taskmax = size_t{128} << 10;
constexpr size_t outmax = 7 * taskmax + 128;

// The split's task size, and the least entry file that it takes: below
// it, starting the workers costs more than they gain (bench: 1.40 times
// the serial pass's time on 1 MiB, 1.37 on 2, 0.98 on 4, 0.93 on 12).
constexpr size_t splittask = size_t{128} << 10;
constexpr uint64_t splitmin = uint64_t{8} << 20;

// A task's states: free for the main thread to fill, filled for a worker
// to annotate, done for the main thread to write; quit ends its worker.
constexpr uint32_t tfree = 0;
constexpr uint32_t tfilled = 1;
constexpr uint32_t tdone = 2;
constexpr uint32_t tquit = 3;

struct task {
    std::atomic<uint32_t> state{tfree};
    size_t n = 0;  // input bytes
    size_t outlen = 0;
    size_t lastlen = 0;  // of the key of its last line, in last
    std::array<char, entrysize> last{};
    // The input, and behind it the tviewpad bytes that the quick path may
    // read.
    std::array<char, taskmax + tviewpad + 1> in{};
    std::array<char, outmax> out{};
};

struct worker {
    size_t first = 0;   // the first of its tasks
    size_t stride = 0;  // the tasks between one of its own and the next
    size_t tasks = 0;   // of the split, in use
    tthread thread{};
    std::array<char, entrysize> entryline{};
    int16_t entrylen = 0;
    std::array<char, entrysize> curkey{};
    std::array<char, entrysize> prevkey{};
    size_t prevlen = 0;
    int16_t restpos = 0;
    std::array<char, 3> classcode{};
};

struct split {
    size_t workers = 0;  // started
    size_t tasks = 0;    // in use: twice the workers asked for
    std::array<task, maxtasks> tasklist{};
    std::array<worker, maxworkers> crew{};
};

// All zeros at the start, so that the program does not touch its pages
// (nor, with transparent huge pages, 2 MiB around each) unless it splits:
// with a worker's thread record of -1 at first, the serial pass took 1.5
// MiB more resident memory than without the split.
split sp;

void work(void *arg) {
    auto *w = static_cast<worker *>(arg);
    passstate st{w->entryline, w->entrylen, w->curkey,   w->prevkey,
                 w->prevlen,   w->restpos,  w->classcode};
    for (size_t i = w->first;; i = (i + w->stride) % w->tasks) {
        task &t = sp.tasklist[i];
        uint32_t s;
        while ((s = t.state.load()) != tfilled && s != tquit)
            tawait(t.state, s);
        if (s == tquit)
            return;
        blankkey(st);
        memsink m{t.out.data()};
        annotatetext(st, t.in.data(), t.n, &m);
        t.outlen = static_cast<size_t>(m.at - t.out.data());
        memcpy(t.last.data(), st.prevkey.data(), st.prevlen + 1);
        t.lastlen = st.prevlen;
        t.state.store(tdone);
        twake(t.state);
    }
}

// The last LF among the n bytes at p, or null.
const char *lastlf(const char *p, size_t n) {
    while (n > 0)
        if (p[--n] == '\n')
            return p + n;
    return nullptr;
}

// What fill() made.
enum class cut { task, end, toolong };

// Fills t with the next whole lines of in, at most size bytes of them
// but at least one line; a line at the end of the text needs no LF. end:
// no text is left; toolong: the next line does not fit in a task, and
// nothing was taken. ended is set when a Ctrl-Z ends the text behind t.
cut fill(task &t, tstream *in, size_t size, bool *ended) {
    const char *p;
    size_t v = tviewmore(in, &p, 1);
    for (;;) {
        if (v == 0)
            return cut::end;
        size_t m = v < taskmax ? v : taskmax;
        const auto *z = static_cast<const char *>(memchr(p, 0x1A, m));
        size_t text = z != nullptr ? static_cast<size_t>(z - p) : m;
        size_t upto = text < size ? text : size;
        const char *lf = lastlf(p, upto);
        if (lf == nullptr && text > upto)
            lf = static_cast<const char *>(memchr(p + upto, '\n', text - upto));
        size_t k = 0;
        if (lf != nullptr) {
            k = static_cast<size_t>(lf - p) + 1;
        } else if (z != nullptr) {
            k = text;
        } else {
            // No line end yet: more input, or the end of the text.
            if (m == taskmax || v >= tblock / 2)
                return cut::toolong;
            size_t before = v;
            v = tviewmore(in, &p, before + 1);
            if (v > before)
                continue;
            k = v;
        }
        if (z != nullptr && k == text)
            *ended = true;
        if (k == 0)
            return cut::end;
        memcpy(t.in.data(), p, k);
        t.n = k;
        tskip(in, static_cast<int>(k));
        return cut::task;
    }
}

// Writes what t annotated onto out, the first line's code made "dp" when
// its key is the key before (in prevkey); then its last key is the key
// before.
void emit(task &t, tstream *out) {
    char *o = t.out.data();
    const char *end = o + t.outlen;
    // The first line: "=", its key's entry form ("$$" for a dollar sign),
    // a blank and the code.
    const char *blank = static_cast<const char *>(memchr(o + 1, ' ', t.outlen - 1));
    size_t k = 0;
    bool same = true;
    for (const char *f = o + 1; f < blank && same; f++, k++) {
        same = k < prevlen && *f == prevkey[k];
        if (*f == '$')
            f++;
    }
    if (same && k == prevlen)
        memcpy(o + (blank - o) + 1, "dp", 2);
    while (o < end) {
        size_t n =
            static_cast<size_t>(end - o) < troommax ? static_cast<size_t>(end - o) : troommax;
        char *w = troom(out, n);
        memcpy(w, o, n);
        tcommit(out, w + n);
        o += n;
    }
    keepkey(t.last.data(), t.lastlen);
}

void stopworkers() {
    for (size_t i = 0; i < sp.tasks; i++) {
        sp.tasklist[i].state.store(tquit);
        twake(sp.tasklist[i].state);
    }
    for (size_t i = 0; i < sp.workers; i++)
        tjoin(&sp.crew[i].thread);
    for (size_t i = 0; i < sp.tasks; i++)
        sp.tasklist[i].state.store(tfree);
    sp.workers = 0;
}

// Whether workers could be started, all n of them.
bool startworkers(size_t n) {
    sp.workers = 0;
    sp.tasks = 2 * n;
    for (size_t i = 0; i < sp.tasks; i++)
        sp.tasklist[i].state.store(tfree);
    for (size_t i = 0; i < n; i++) {
        worker &w = sp.crew[i];
        w.first = i;
        w.stride = n;
        w.tasks = sp.tasks;
        if (!tlaunch(work, &w, &w.thread)) {
            stopworkers();
            return false;
        }
        sp.workers++;
    }
    return true;
}

}  // namespace

void annotatesplit(tstream *in, tstream *out, size_t tasksize, size_t workers) {
    annotatemark(in, out);
    if (workers > maxworkers)
        workers = maxworkers;
    if (tasksize > taskmax)
        tasksize = taskmax;
    if (workers == 0 || tasksize == 0 || !tlines(out) || !startworkers(workers)) {
        annotaterest(in, out);
        return;
    }
    size_t filled = 0;   // tasks handed out
    size_t written = 0;  // tasks written, in their order
    bool ended = false;  // the text has ended: no more tasks
    bool failed = false;
    bool serial = false;  // a line too long for a task: the rest goes serially
    for (;;) {
        while (!ended && !failed && filled - written < sp.tasks) {
            task &t = sp.tasklist[filled % sp.tasks];
            cut c = fill(t, in, tasksize, &ended);
            if (c != cut::task) {
                ended = true;
                serial = c == cut::toolong;
                break;
            }
            t.state.store(tfilled);
            twake(t.state);
            filled++;
        }
        if (written == filled)
            break;
        task &t = sp.tasklist[written % sp.tasks];
        uint32_t s;
        while ((s = t.state.load()) != tdone)
            tawait(t.state, s);
        // Once a write has failed, the annotated file cannot be had whole:
        // the tasks on their way are finished but not written.
        if (!failed) {
            emit(t, out);
            failed = terror(out);
        }
        t.state.store(tfree);
        written++;
    }
    stopworkers();
    if (serial && !failed)
        annotaterest(in, out);
}

void annotatefast(tstream *in, tstream *out) {
#if defined(_WIN32)
    annotate(in, out);
#else
    int procs = tprocessors();
    if (procs < 3 || tfilesize(in) < splitmin) {
        annotate(in, out);
        return;
    }
    annotatesplit(in, out, splittask, procs >= 4 ? 3 : 2);
#endif
}
