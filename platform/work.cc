// work.cc: the workers of a pass split over the processors, on the host's
// threads. A worker's thread is kept here, where the host's record of it
// stays put until it is joined.

#include <array>

#include <tlk/stream.h>

#include "host.h"

namespace tlk {

namespace {

// At most this many workers at once, each with its record of its thread.
constexpr size_t maxworkers = 8;
std::array<host::thread, maxworkers> threads;
std::array<bool, maxworkers> taken{};

}  // namespace

int tprocessors() {
    return host::processors();
}

bool tlaunch(void (*run)(void *), void *arg, tthread *t) {
#if defined(KELMO_NOTHREAD)
    static_cast<void>(run);
    static_cast<void>(arg);
    t->slot = -1;
    return false;
#else
    for (size_t i = 0; i < maxworkers; i++) {
        if (taken[i])
            continue;
        if (!host::launch(run, arg, &threads[i]))
            break;
        taken[i] = true;
        t->slot = static_cast<int>(i);
        return true;
    }
    t->slot = -1;
    return false;
#endif
}

void tjoin(tthread *t) {
    if (t->slot < 0)
        return;
    auto i = static_cast<size_t>(t->slot);
    host::join(&threads[i]);
    taken[i] = false;
    t->slot = -1;
}

// A word of its own for each waiter, through the standard library (a
// futex on Linux): the host's await() shares one condition among every
// word, the writer thread's too, and each wake() there woke every thread
// that waited; 9,000 futex calls for a file of 125 MB, a third of the run.
// On Windows the split pass runs only in the tests, where the standard
// library's wait under Wine never came back: the host's calls do there.
void tawait(const std::atomic<uint32_t> &w, uint32_t old) {
#if defined(_WIN32)
    host::await(w, old);
#else
    w.wait(old);
#endif
}

void twake(std::atomic<uint32_t> &w) {
#if defined(_WIN32)
    host::wake(w);
#else
    w.notify_all();
#endif
}

}  // namespace tlk
