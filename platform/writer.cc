// writer.cc: the writer thread. One block is on its way at a time: the
// program stores a block and its file, then sets the busy word to 1; the
// thread writes the block, notes a failure, and sets the word back to 0.
// The word is the only thing the two threads both touch while a block is
// on its way, so its store and load order everything else.

#include "writer.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tlk::writer {

#if defined(KELMO_NOTHREAD)

bool ready() {
    return false;
}

void send(host::file, const char *, size_t) {}

bool settle() {
    return false;
}

bool failing() {
    return false;
}

#else

namespace {

struct state {
    // 1 while a block is on its way: storing 1 hands blk, n and f to the
    // thread; its storing 0 gives them back.
    std::atomic<uint32_t> busy{0};
    const char *blk = nullptr;
    size_t n = 0;
    host::file f = host::nofile;
    std::atomic<bool> failed{false};  // a block could not be written
    bool started = false;             // ready() has tried to start the thread
    bool none = false;                // the host gave no thread
};

state w;

// In a child that fork() made of the process: the thread is the parent's
// alone, and so is a block that was on its way, which the parent writes.
// The child writes its blocks itself.
void gone() {
    w.none = true;
    w.busy.store(0);
    w.failed.store(false);
}

void writeloop(void *) {
    for (;;) {
        host::await(w.busy, 0);
        if (!host::write(w.f, w.blk, w.n))
            w.failed.store(true);
        w.busy.store(0);
        host::wake(w.busy);
    }
}

}  // namespace

bool ready() {
    if (!w.started) {
        w.started = true;
        w.none = !host::spawn(writeloop, nullptr, gone);
    }
    return !w.none;
}

void send(host::file f, const char *blk, size_t n) {
    w.blk = blk;
    w.n = n;
    w.f = f;
    w.busy.store(1);
    host::wake(w.busy);
}

bool settle() {
    host::await(w.busy, 1);
    return w.failed.exchange(false);
}

bool failing() {
    return w.failed.load();
}

#endif

}  // namespace tlk::writer
