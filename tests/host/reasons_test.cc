// What the host makes of the error codes of a failed open or lock: the
// reason decides whether a name is looked for behind the search
// directories (name), refused as another program's (busy), refused as
// not known (unsure), or refused for the host's limit of open files
// (many). A failure on the way (an input or output error, no memory, no
// descriptor left, a lock service out of reach) must never pass for "no
// such file", which would send the file elsewhere, nor for "no locks
// here", which would let two runs share it.

#include "host.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#endif

#include <string>

#include <gtest/gtest.h>

namespace {

using tlk::host::fail;

struct reason {
    const char *what;
    long code;
    fail open;
    fail lock;
};

std::string named(fail f) {
    switch (f) {
    case fail::none:
        return "none";
    case fail::name:
        return "name";
    case fail::busy:
        return "busy";
    case fail::unsure:
        return "unsure";
    case fail::many:
        return "many";
    }
    return "?";
}

#if defined(_WIN32)
const reason reasons[] = {
    {"ERROR_FILE_NOT_FOUND", ERROR_FILE_NOT_FOUND, fail::name, fail::unsure},
    {"ERROR_PATH_NOT_FOUND", ERROR_PATH_NOT_FOUND, fail::name, fail::unsure},
    {"ERROR_ACCESS_DENIED", ERROR_ACCESS_DENIED, fail::name, fail::unsure},
    {"ERROR_INVALID_NAME", ERROR_INVALID_NAME, fail::name, fail::unsure},
    {"ERROR_WRITE_PROTECT", ERROR_WRITE_PROTECT, fail::name, fail::unsure},
    {"ERROR_INVALID_HANDLE", ERROR_INVALID_HANDLE, fail::name, fail::unsure},
    {"ERROR_SHARING_VIOLATION", ERROR_SHARING_VIOLATION, fail::busy, fail::busy},
    {"ERROR_LOCK_VIOLATION", ERROR_LOCK_VIOLATION, fail::busy, fail::busy},
    {"ERROR_USER_MAPPED_FILE", ERROR_USER_MAPPED_FILE, fail::busy, fail::busy},
    {"ERROR_NOT_SUPPORTED", ERROR_NOT_SUPPORTED, fail::unsure, fail::none},
    {"ERROR_INVALID_FUNCTION", ERROR_INVALID_FUNCTION, fail::unsure, fail::none},
    {"ERROR_NOT_ENOUGH_MEMORY", ERROR_NOT_ENOUGH_MEMORY, fail::unsure, fail::unsure},
    {"ERROR_TOO_MANY_OPEN_FILES", ERROR_TOO_MANY_OPEN_FILES, fail::many, fail::unsure},
    {"ERROR_NETNAME_DELETED", ERROR_NETNAME_DELETED, fail::unsure, fail::unsure},
    {"ERROR_IO_DEVICE", ERROR_IO_DEVICE, fail::unsure, fail::unsure},
};
#else
const reason reasons[] = {
    {"ENOENT", ENOENT, fail::name, fail::unsure},
    {"ENOTDIR", ENOTDIR, fail::name, fail::unsure},
    {"EISDIR", EISDIR, fail::name, fail::unsure},
    {"EROFS", EROFS, fail::name, fail::unsure},
    {"ENOSPC", ENOSPC, fail::name, fail::unsure},
    {"EEXIST", EEXIST, fail::name, fail::unsure},
    {"EACCES", EACCES, fail::name, fail::busy},
    {"EAGAIN", EAGAIN, fail::unsure, fail::busy},
    {"ETXTBSY", ETXTBSY, fail::busy, fail::unsure},
    {"EBUSY", EBUSY, fail::busy, fail::unsure},
    {"EINVAL", EINVAL, fail::name, fail::none},
    {"EOPNOTSUPP", EOPNOTSUPP, fail::unsure, fail::none},
    {"ENOSYS", ENOSYS, fail::unsure, fail::none},
    {"EIO", EIO, fail::unsure, fail::unsure},
    {"ENOMEM", ENOMEM, fail::unsure, fail::unsure},
    {"EMFILE", EMFILE, fail::many, fail::unsure},
    {"ENFILE", ENFILE, fail::many, fail::unsure},
    {"EINTR", EINTR, fail::unsure, fail::unsure},
    {"ENOLCK", ENOLCK, fail::unsure, fail::unsure},
};
#endif

TEST(reasons, each_error_of_an_open_or_a_lock_has_its_reason) {
    for (const reason &r : reasons) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(named(tlk::host::whyopen(r.code)), named(r.open));
        EXPECT_EQ(named(tlk::host::whylock(r.code)), named(r.lock));
    }
}

}  // namespace
