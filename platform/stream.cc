// stream.cc: DOS text streams over the host's own calls.
//
// The kit was written for DOS, whose C library translated line ends and
// stopped at Ctrl-Z. This unit gives the rest of the program that world on
// any host: buffered streams of our own over the host's files, opened by
// DOS name (open.cc, dosname.cc). The raw calls are the host's (host.h).

#include "streams.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "dos.h"
#include "edit.h"
#include "host.h"
#include "writer.h"

// The address sanitizer, as g++ and clang each tell of it.
#if defined(__SANITIZE_ADDRESS__)
#define KELMO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELMO_ASAN 1
#endif
#endif
#if defined(KELMO_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace tlk {

using streams::maxstreams;
using streams::pool;

namespace {

// Every stream's buffer: a block, and behind it room for a line built in
// place (troom()) and for the tviewpad bytes that a pass may read behind
// the view (tview()), rounded up to whole pages. The buffers of the first
// streams are static, the others' are allocated when a stream first needs
// them and kept for the next one in its place; either way a page of one
// costs memory only once it is used, so a stream that reads a short file
// takes no more than that file. A read past a static buffer's end would
// land in the next one, unseen but by the sanitizer build (fence()).
constexpr size_t bufneed = tblock + troommax + tviewpad;
constexpr size_t bufsize = (bufneed + 4095) / 4096 * 4096;

constexpr size_t storemax = 16;
alignas(4096) std::array<std::array<char, bufsize>, storemax> store;
static_assert(sizeof(store[0]) >= bufneed);

}  // namespace

namespace {

// What of a buffer may be touched: its first upto bytes. The address-
// sanitizer build poisons the rest, so that a pass that reads further
// than the bytes read and the tviewpad behind them, or writes past the
// bytes buffered and the room given, is reported where it would otherwise
// land unseen in this buffer or the next one. The other builds do nothing.
// fencebuf() sets a whole buffer, for one that a stream takes; fence()
// moves the limit of a stream's buffer and touches only the bytes between
// its present limit and the one asked for, which keeps a line built in
// place cheap there too.
inline void fencebuf(char *buf, size_t upto) {
    assert(upto <= bufsize);
#if defined(KELMO_ASAN)
    ASAN_UNPOISON_MEMORY_REGION(buf, upto);
    ASAN_POISON_MEMORY_REGION(buf + upto, bufsize - upto);
#else
    static_cast<void>(buf);
    static_cast<void>(upto);
#endif
}

inline void fence(tstream *s, size_t upto) {
    assert(upto <= bufsize);
#if defined(KELMO_ASAN)
    if (upto > s->fenced)
        ASAN_UNPOISON_MEMORY_REGION(s->buf + s->fenced, upto - s->fenced);
    else
        ASAN_POISON_MEMORY_REGION(s->buf + upto, s->fenced - upto);
#endif
    s->fenced = upto;
}

// A reading stream may be read up to tviewpad bytes behind what it holds;
// a writing one holds what is buffered, and only troom() gives more, for
// as long as the room is in use. So a write past the room is seen
// wherever in the block the room lies.
size_t fencefor(const tstream *s) {
    return s->writing ? s->len : s->len + tviewpad;
}

}  // namespace

std::array<tstream, maxstreams> streams::pool;
size_t streams::high = 3;

namespace {

bool stdready = false;
tstream *lastput = nullptr;  // the stream written last, to tell who asked

void setupstd() {
    if (stdready)
        return;
    stdready = true;
    // Before anything is opened: a dead pipe is a write error like any
    // other, and a missing standard file stays missing to the program
    // instead of becoming the first file it opens.
    host::nopipesignal();
    for (int i = 0; i < 3; i++)
        host::standin(i);
    host::keepspare();
    for (size_t i = 0; i < 3; i++) {
        tstream *s = &pool[i];
        s->own = store[i].data();
        s->buf = s->own;
        s->fd = host::stdfile(static_cast<int>(i));
        s->used = true;
        s->isstd = true;
        s->tty = i != 0 && s->fd != host::nofile && host::isconsole(s->fd);
        s->caret = i == 2 && s->tty;
        s->writing = i != 0;
        s->fresh = i == 0;
        s->fenced = fencefor(s);
        fencebuf(s->buf, s->fenced);
        if (s->fd != host::nofile)
            s->id = host::identify(s->fd);
    }
    // Standard input that is a file on a disk is checked at its end as a
    // file read by name is, but for where its reading began.
    if (pool[0].fd != host::nofile)
        pool[0].atopen = host::inspect(pool[0].fd);
}

}  // namespace

tstream *streams::slot(bool kit) {
    setupstd();
    size_t most = kit ? maxstreams : maxstreams - kitkept;
    for (size_t i = 3; i < most; i++)
        if (!pool[i].used) {
            if (i >= high)
                high = i + 1;
            return &pool[i];
        }
    return nullptr;
}

bool streams::buffer(tstream *s) {
    if (s->own != nullptr)
        return true;
    auto i = static_cast<size_t>(s - pool.data());
    if (i < storemax) {
        s->own = store[i].data();
        return true;
    }
    // Aligned as the static ones are, to a page; never freed.
    auto *p = static_cast<char *>(std::malloc(bufsize + 4096));
    if (p == nullptr)
        return false;
    auto at = reinterpret_cast<uintptr_t>(p);
    s->own = p + (4096 - at % 4096) % 4096;
    return true;
}

tstream *streams::attach(tstream *s, host::file fd, bool writing, bool text, const host::ident &id,
                         bool update) {
    s->fd = fd;
    s->used = true;
    s->writing = writing;
    s->update = update;
    s->text = text;
    s->isstd = false;
    s->err = false;
    s->ended = false;
    s->fresh = !writing && text;
    s->mark = tmarknone;
    s->markend = 0;
    s->byname = false;
    s->atopen = host::facts{};
    s->got = 0;
    s->whole = false;
    s->sent = 0;
    s->id = id;
    s->buf = s->own;
    s->pos = 0;
    s->len = 0;
    s->crat = -1;
    s->zat = -1;
    s->fenced = fencefor(s);
    fencebuf(s->buf, s->fenced);
    return s;
}

namespace {

// A stream opened for update (a "+" mode) reads and writes one file at
// the host's one place in it, as C's update streams do, and turns from
// the one to the other as the program goes. From writing to reading it
// writes out what it holds first, and reads on behind it. From reading
// to writing it turns only where the host's place is where the program
// stands: before anything was read, or once the input has met its end
// (then the output goes behind what was read). Anywhere else a write
// would land ahead of what the program has read, so it is refused.
//
// Makes s ready for output. False when it takes none: it only reads, or
// it is amid its input; its error is then set, and the output is lost.
bool towrite(tstream *s) {
    if (s->writing)
        return true;
    bool untouched = s->got == 0 && s->len == 0;
    if (!s->update || !(untouched || (s->ended && s->pos == s->len))) {
        s->err = true;
        return false;
    }
    s->writing = true;
    s->fresh = false;
    s->mark = tmarknone;
    s->pos = 0;
    s->len = 0;
    s->crat = -1;
    s->zat = -1;
    fence(s, 0);
    return true;
}

// Makes s ready for input. False when it only writes: its error is then
// set, and it gives no input.
bool toread(tstream *s) {
    if (!s->writing)
        return true;
    if (!s->update) {
        s->err = true;
        return false;
    }
    tflush(s);
    s->writing = false;
    s->ended = false;
    s->got = 0;
    s->pos = 0;
    s->len = 0;
    s->markend = 0;
    fence(s, fencefor(s));
    return true;
}

// Before the console is read, what was written for the user to see (a
// prompt, the annotated lines so far) must be out.
void flushforconsole(const tstream *s) {
    if (s != &pool[0])
        return;
    tflush(&pool[1]);
    tflush(&pool[2]);
}

// The marks of an encoding that a text file may begin with, as editors
// save them: UTF-8's, which is no text and goes, and UTF-16's, in either
// byte order, which stays for the program to refuse the text.
struct encmark {
    const char *bytes;
    size_t len;
    int mark;
};
constexpr std::array<encmark, 3> encmarks = {{
    {"\xEF\xBB\xBF", 3, tmarkutf8},
    {"\xFF\xFE", 2, tmarkutf16},
    {"\xFE\xFF", 2, tmarkutf16},
}};

// Takes note of the mark that the first bytes of a text input stream
// make, and reads behind a UTF-8 mark. Returns false while the bytes read
// so far are the start of a mark and more may come (a pipe may give them
// one at a time).
bool takemark(tstream *s) {
    const char *b = s->buf + s->pos;
    size_t n = s->len - s->pos;
    for (const encmark &m : encmarks) {
        if (memcmp(b, m.bytes, n < m.len ? n : m.len) != 0)
            continue;
        if (n < m.len) {
            if (!s->ended)
                return false;
            continue;
        }
        s->mark = m.mark;
        if (m.mark == tmarkutf8)
            s->pos += m.len;
        break;
    }
    s->fresh = false;
    s->markend = s->pos;
    return true;
}

// At the end of a file read: one whose bytes, or whose state at all,
// changed since its open (its times moved), or that is now shorter than
// at its open, was written by another program meanwhile (where the host
// holds no file against that), so what was read is no one version of the
// file. A file read by name from its start must also have ended at the
// size it had at its open, and not before what was read of it. A file
// that cannot be looked at now leaves what was read as it is.
void shrunk(tstream *s) {
    if (!s->atopen.known)
        return;
    host::facts now = host::inspect(s->fd);
    if (!now.known)
        return;
    const host::facts &was = s->atopen;
    bool moved = now.mtime != was.mtime || now.ctime != was.ctime || now.size < was.size;
    bool cut = s->got > now.size || (s->byname && s->got < was.size);
    if (moved || cut)
        s->err = true;
}

// At the close of a file written by name from its start: the file must
// still have a name, and hold what was written to it and no more. One
// that another program removed meanwhile (its folder too) keeps what was
// written nowhere; one of another size was written by another program as
// well (where the host holds no file against that), so neither is the
// file this run wrote. A file that cannot be looked at now is left as it
// is.
bool written(const tstream *s) {
    host::facts f = host::inspect(s->fd);
    return !f.known || (f.named && f.size == s->sent);
}

// The bytes not yet read go to the front of the buffer, so far from its
// start that the next block lands at the alignment modulo 64 that its
// offset in the file has, and the host reads the block behind them.
// Returns false when no more came. The kernel copies into a buffer out of
// step with the file much more slowly: behind a CR kept at the very front
// (a block of CR LF lines that ended in one), every later read took 0.31
// ms a block instead of 0.11 (strace -T), and kelmo 1.3 times as long on
// a CR LF file written to /dev/null.
bool refill(tstream *s) {
    flushforconsole(s);
    // Only the first block begins with the text's mark.
    if (!s->fresh)
        s->mark = tmarknone;
    size_t keep = s->len - s->pos;
    assert(keep < tblock / 2);
    size_t lead = (s->got - keep) & 63;
    memmove(s->buf + lead, s->buf + s->pos, keep);
    s->pos = lead;
    s->len = lead + keep;
    s->crat = -1;
    s->zat = -1;
    if (s->ended) {
        fence(s, fencefor(s));
        return false;
    }
    // The host fills the block behind the bytes kept.
    fence(s, tblock);
    // The console takes a line from the line editor when the question
    // was put on the same terminal, and while input that came with the
    // line it edited before is still waiting (edit.h).
    long n = editnone;
    if (s == &pool[0] && s->fd != host::nofile)
        n = editread(s->fd, lastput != nullptr ? lastput->fd : host::nofile, s->buf + s->len,
                     tblock - s->len);
    if (n == editnone)
        n = s->fd == host::nofile ? 0 : host::read(s->fd, s->buf + s->len, tblock - s->len);
    if (n < 0)
        s->err = true;
    if (n <= 0) {
        s->ended = true;
        if (n == 0)
            shrunk(s);
    } else {
        s->len += static_cast<size_t>(n);
        s->got += static_cast<uint64_t>(n);
    }
    fence(s, fencefor(s));
    if (s->fresh && !takemark(s))
        return refill(s) || n > 0;
    return n > 0;
}

// Where the first byte c at or after from lies in what was read, or where
// the search stopped: at len, or findmax bytes on. The pass takes most
// lines without asking; searched to the end of the block, the line that it
// leaves to the general way took both searches over most of every block,
// 2% of a whole run (bench/run.sh's kelmo on a new output file).
constexpr size_t findmax = 4096;

ptrdiff_t find(const tstream *s, size_t from, char c) {
    size_t to = s->len - from > findmax ? from + findmax : s->len;
    const void *at = memchr(s->buf + from, c, to - from);
    size_t i = at ? static_cast<size_t>(static_cast<const char *>(at) - s->buf) : to;
    return static_cast<ptrdiff_t>(i);
}

// Whether the search for c must go on at at: the byte found before lies
// behind at, or the search stopped at at and found nothing.
bool findagain(const tstream *s, ptrdiff_t found, ptrdiff_t at, char c) {
    return found < at || (found == at && s->buf[at] != c);
}

// Makes translated characters available at pos: returns how many there
// are, 0 at the end of the input.
size_t avail(tstream *s) {
    if (!toread(s))
        return 0;
    for (;;) {
        if (s->pos == s->len && !refill(s) && s->pos == s->len)
            return 0;
        if (!s->text)
            return s->len - s->pos;
        auto at = static_cast<ptrdiff_t>(s->pos);
        if (findagain(s, s->crat, at, '\r'))
            s->crat = find(s, s->pos, '\r');
        if (findagain(s, s->zat, at, 0x1A))
            s->zat = find(s, s->pos, 0x1A);
        ptrdiff_t stop = s->crat < s->zat ? s->crat : s->zat;
        if (at < stop)
            return static_cast<size_t>(stop - at);
        if (s->zat == at) {
            // Ctrl-Z ends the text; nothing behind it is ever delivered.
            s->ended = true;
            s->len = s->pos;
            fence(s, fencefor(s));
            return 0;
        }
        // A CR. It goes when a LF follows; a CR at the end of what was
        // read may still pair with the first byte of the next read, so it
        // waits for that.
        if (s->pos + 1 == s->len && !s->ended) {
            refill(s);
            continue;
        }
        s->crat = find(s, s->pos + 1, '\r');
        if (s->pos + 1 < s->len && s->buf[s->pos + 1] == '\n')
            s->pos++;
        stop = s->crat < s->zat ? s->crat : s->zat;
        if (static_cast<size_t>(stop) > s->pos)
            return static_cast<size_t>(stop) - s->pos;
        // A search stopped right at the LF: look on.
    }
}

// The stream whose full blocks the writer thread takes, from its first
// full block to its next flush; null when there is none.
tstream *threaded = nullptr;

// The stream's own block of store, which it writes into when it has not
// the spare block.
char *ownblock(const tstream *s) {
    return s->own;
}

// The writer thread (writer.cc) takes the blocks of one stream onto a
// regular file or a pipe, the first of them to fill a block, while the
// pass fills the next: this stream's buffer and the spare block take
// turns. Every other stream waits for the block on its way (settle())
// before it makes a write of its own, so the host is given every byte of
// every stream in the order in which the program wrote them, as if each
// block had been written on the spot.
alignas(4096) std::array<char, bufsize> spare;
static_assert(sizeof(spare) >= bufneed);

// Waits until the block on its way, if any, is written, and gives the
// threaded stream its failure.
void settle() {
    if (threaded != nullptr && writer::settle())
        threaded->err = true;
}

// Hands the first block of s's buffer, which is full, to the writer thread
// and moves what lies behind it to the front of the other block. False
// when s does not go through the thread: a terminal or a device, another
// stream's blocks already do, or there is no thread, which is also so in a
// child that fork() made of the process while s went through it.
bool handover(tstream *s) {
    if (threaded != s &&
        (threaded != nullptr || s->update || s->fd == host::nofile || !host::bulk(s->fd)))
        return false;
    if (!writer::ready())
        return false;
    threaded = s;
    settle();
    writer::send(s->fd, s->buf, tblock);
    s->sent += tblock;
    char *next = s->buf == spare.data() ? ownblock(s) : spare.data();
    s->len -= tblock;
    fencebuf(next, s->len);
    memcpy(next, s->buf + tblock, s->len);
    s->buf = next;
    s->fenced = s->len;
    return true;
}

// Writes out the first block of the buffer, which is full, and moves what
// lies behind it to the front. Writing whole blocks, which are whole pages,
// saves the kernel the work of pieces of pages: writing what bench/run.sh
// annotates onto a new file takes a fifth of the system time so that it
// takes in buffers of 64 KiB cut at line ends.
void spill(tstream *s) {
    if (handover(s))
        return;
    settle();
    if (s->fd == host::nofile || !host::write(s->fd, s->buf, tblock))
        s->err = true;
    s->sent += tblock;
    s->len -= tblock;
    memmove(s->buf, s->buf + tblock, s->len);
    fence(s, s->len);
}

void put(tstream *s, const char *p, size_t n) {
    lastput = s;
    s->wrote = true;
    while (n > 0) {
        size_t room = tblock - s->len;
        size_t m = n < room ? n : room;
        fence(s, s->len + m);
        memcpy(s->buf + s->len, p, m);
        s->len += m;
        p += m;
        n -= m;
        if (s->len == tblock)
            spill(s);
    }
}

}  // namespace
tstream *tstdin() {
    setupstd();
    return &pool[0];
}

tstream *tstdout() {
    setupstd();
    return &pool[1];
}

tstream *tstderr() {
    setupstd();
    return &pool[2];
}

bool tstdsame(int a, int b) {
    setupstd();
    const tstream &x = pool[static_cast<size_t>(a)];
    const tstream &y = pool[static_cast<size_t>(b)];
    return x.fd != host::nofile && y.fd != host::nofile && host::same(x.id, x.fd, y.id, y.fd);
}

int tflush(tstream *s) {
    if (s->writing && (s->len > 0 || s == threaded)) {
        settle();
        if (s->len > 0 && (s->fd == host::nofile || !host::write(s->fd, s->buf, s->len)))
            s->err = true;
        s->sent += s->len;
        s->len = 0;
        fence(s, 0);
        // A flush ends the stream's hold on the writer thread.
        if (s == threaded) {
            threaded = nullptr;
            s->buf = ownblock(s);
            s->fenced = 0;
            fencebuf(s->buf, 0);
        }
    }
    return s->err ? -1 : 0;
}

int tclose(tstream *s) {
    int r = tflush(s);
    // A standard stream is flushed only: a program may be given one twice
    // ("CON" for two of its outputs), and the second close must find it
    // as the first left it. Standard output is closed at the end (tendout()).
    if (s->isstd)
        return r;
    if (s->whole && !s->err && !written(s))
        r = -1;
    if (!host::close(s->fd) && (s->writing || s->update))
        r = -1;
    s->used = false;
    s->fd = host::nofile;
    // A file is free again: the kit's reserve is taken back first.
    host::keepspare();
    return r;
}

int tendout() {
    static bool ended = false;
    if (ended)
        return 0;
    ended = true;
    tstream *s = tstdout();
    bool before = s->err;
    tflush(s);
    // Closed and its close checked: a file system may report a failure to
    // write only then. Its number is taken by the stand-in at once, so that
    // no file opened later writes where it went.
    if (s->fd != host::nofile) {
        if (!host::close(s->fd) && s->wrote)
            s->err = true;
        host::standin(1);
        s->fd = host::stdfile(1);
    }
    return s->err && !before ? -1 : 0;
}

bool terror(const tstream *s) {
    return s->err || (s == threaded && writer::failing());
}

int tgetc(tstream *s) {
    auto at = static_cast<ptrdiff_t>(s->pos);
    if (s->pos < s->len && !s->writing && (!s->text || (at < s->crat && at < s->zat)))
        return static_cast<unsigned char>(s->buf[s->pos++]);
    if (avail(s) == 0)
        return teof;
    return static_cast<unsigned char>(s->buf[s->pos++]);
}

void tungetc(tstream *s, int c) {
    if (c != teof && s->pos > 0)
        s->pos--;
}

int tmark(tstream *s) {
    if (s->fresh)
        refill(s);
    return s->pos == s->markend ? s->mark : tmarknone;
}

int tpeek(tstream *s, const char **p) {
    size_t n = avail(s);
    *p = s->buf + s->pos;
    return static_cast<int>(n);
}

void tskip(tstream *s, int n) {
    s->pos += static_cast<size_t>(n);
}

size_t tview(tstream *s, const char **p) {
    *p = s->buf + s->pos;
    if (!toread(s))
        return 0;
    *p = s->buf + s->pos;
    if (!s->text || s->ended)
        return 0;
    if (s->pos == s->len && !refill(s))
        return 0;
    *p = s->buf + s->pos;
    return s->len - s->pos;
}

size_t tviewmore(tstream *s, const char **p, size_t need) {
    *p = s->buf + s->pos;
    if (s->writing || !s->text)
        return 0;
    if (!s->ended && s->len - s->pos < need && need <= tblock / 2)
        refill(s);
    *p = s->buf + s->pos;
    return s->len - s->pos;
}

uint64_t tfilesize(const tstream *s) {
    return !s->writing && s->atopen.known ? s->atopen.size : 0;
}

namespace {

// Writes n bytes, turning each LF into CR LF on a text stream.
void putlines(tstream *s, const char *p, size_t n) {
    while (n > 0) {
        const void *nl = s->text ? memchr(p, '\n', n) : nullptr;
        if (nl == nullptr) {
            put(s, p, n);
            break;
        }
        size_t k = static_cast<size_t>(static_cast<const char *>(nl) - p);
        put(s, p, k);
        put(s, "\r\n", 2);
        p += k + 1;
        n -= k + 1;
    }
}

bool control(char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return (b < 0x20 && b != '\n') || b == 0x7f;
}

}  // namespace

void twrite(tstream *s, const char *p, size_t n) {
    if (!towrite(s))
        return;
    if (!s->caret) {
        putlines(s, p, n);
    } else {
        // A stray ESC or other control byte must not move the cursor or
        // change the screen: it shows as ^[, ^E, ^? and so on.
        while (n > 0) {
            size_t k = 0;
            while (k < n && !control(p[k]))
                k++;
            putlines(s, p, k);
            if (k == n)
                break;
            const char shown[2] = {'^', static_cast<char>(p[k] ^ 0x40)};
            put(s, shown, 2);
            p += k + 1;
            n -= k + 1;
        }
    }
    if (s->tty)
        tflush(s);
}

void tputs(tstream *s, const char *str) {
    twrite(s, str, strlen(str));
}

void tputc(tstream *s, int c) {
    char ch = static_cast<char>(c);
    twrite(s, &ch, 1);
}

void tputnum(tstream *s, long n) {
    std::array<char, 24> b;
    size_t i = b.size();
    unsigned long u = n < 0 ? 0UL - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do {
        b[--i] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u != 0);
    if (n < 0)
        b[--i] = '-';
    if (!towrite(s))
        return;
    put(s, b.data() + i, b.size() - i);
}

// The bytes buffered are fewer than a block at any call, since a commit
// that fills one writes it out; so a room of troommax bytes always fits.
// A stream that takes no output gives room behind its input all the
// same, where its reads never look, and takes nothing of it.
char *troom(tstream *s, size_t n) {
    towrite(s);
    assert(n <= troommax && s->len + n <= tblock + troommax);
    s->roomend = s->buf + s->len + n;
    fence(s, s->len + n);
    return s->buf + s->len;
}

void tendln(tstream *s, char *end) {
    assert(end + (s->text ? 2 : 1) <= s->roomend);
    if (s->text)
        *end++ = '\r';
    *end++ = '\n';
    tcommit(s, end);
}

void tcommit(tstream *s, char *end) {
    assert(end >= s->buf + s->len && end <= s->roomend);
    s->roomend = nullptr;
    if (!s->writing) {
        fence(s, fencefor(s));
        return;
    }
    lastput = s;
    s->wrote = true;
    s->len = static_cast<size_t>(end - s->buf);
    if (s->len >= tblock)
        spill(s);
    fence(s, s->len);
    if (s->tty)
        tflush(s);
}

bool tlines(const tstream *s) {
    return s->text && !s->tty;
}

void tletgo() {
    host::letgo();
}

void texit(int status) {
    // Standard output first: a failure that its last flush shows is as new
    // as one that its close shows.
    if (tendout() != 0 && status < 4)
        status = 4;
    for (size_t i = 0; i < streams::high; i++)
        if (pool[i].used && pool[i].writing)
            tflush(&pool[i]);
    std::exit(status);
}

const char *tgetenv(const char *name) {
    return host::getenv(name);
}

}  // namespace tlk
