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
    t->slot = 0;
    return false;
#else
    for (size_t i = 0; i < maxworkers; i++) {
        if (taken[i])
            continue;
        if (!host::launch(run, arg, &threads[i]))
            break;
        taken[i] = true;
        t->slot = static_cast<int>(i) + 1;
        return true;
    }
    t->slot = 0;
    return false;
#endif
}

void tjoin(tthread *t) {
    if (t->slot <= 0)
        return;
    auto i = static_cast<size_t>(t->slot - 1);
    host::join(&threads[i]);
    taken[i] = false;
    t->slot = 0;
}

void tawait(const std::atomic<uint32_t> &w, uint32_t old) {
    host::await(w, old);
}

void twake(std::atomic<uint32_t> &w) {
    host::wake(w);
}

}  // namespace tlk
