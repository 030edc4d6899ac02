// harness.h: what the fuzz targets share beyond the support library
// (tests/support/: memory streams, files, command lines, the severity
// table). A scratch folder for the files that the kit looks for, a guard
// that turns the kit's ending of the process into a return, and the
// checks that every input leaves no stream and no descriptor open behind
// it.
//
// The kit ends the process on a fatal message, on ".." and after the
// about text. libFuzzer takes a call of exit() as a crash, and running
// each input in a child process would lose the coverage that guides the
// fuzzer. So the targets are linked with exit() wrapped (-Wl,--wrap=exit):
// while guard() runs the kit, exit() jumps back into guard() instead,
// after texit() has written out the streams as it always does. The kit's
// code between the call and the jump holds nothing that needs undoing but
// streams; topen() and tclose() are wrapped as well, so the harness knows
// which streams the kit opened by name and can close those that a fatal
// end left open, as the system would at a real exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "kit.h"
#include "support.h"

namespace fuzz {

// Each target's own set-up, run once per process after the harness's:
// the scratch folder, TOLSPEC pointing there, the DOS root inside it and
// a copy of the standard error for reports.
void prepare();

// Begins an input: resets the kit.
void begin();

// The scratch folder, with a trailing "/".
const std::string &scratch();

// Writes a file of the scratch folder, or removes it.
void putfile(const char *name, const std::string &bytes);
void dropfile(const char *name);
// Copies a file of the source tree's data/ into the scratch folder.
void shipfile(const char *name);

// Splits the input at its first n - 1 NUL bytes into at most n parts;
// the last part keeps any NUL bytes that follow. Parts that the input
// does not reach are missing from the result.
std::vector<std::string> split(const uint8_t *data, size_t size, size_t n);

// Writes text where the fuzzer's reports go (a copy of stderr).
void say(const char *text);

// Reports a broken property and aborts, which libFuzzer records as a
// crash with the input that caused it.
void need(bool ok, const char *what);

// Runs fn(ctx). Returns false when it returned, true when it ended the
// process; *status then holds the exit status.
bool guard(void (*fn)(void *), void *ctx, int *status);
template <typename F>
bool guarded(F &&f, int *status) {
    using fn = std::remove_reference_t<F>;
    return guard([](void *p) { (*static_cast<fn *>(p))(); }, &f, status);
}

// Ends an input: resets the kit, which closes the message files, the
// response file and a redirected message stream. After a fatal end the
// streams that the kit still held are closed; otherwise none may be
// left. Either way no descriptor may stay open that was not open before.
void finish(bool ended);

}  // namespace fuzz
