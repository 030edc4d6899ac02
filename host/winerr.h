// winerr.h: what the Windows host makes of the error codes of its calls.
// Plain code with the codes' numbers, so that it is tested on every host;
// host-win32.cc checks the numbers against the Windows headers.
#pragma once

#include <cstdint>

namespace tlk::host::winerr {

constexpr uint32_t accessdenied = 5;     // ERROR_ACCESS_DENIED
constexpr uint32_t sharing = 32;         // ERROR_SHARING_VIOLATION
constexpr uint32_t lock = 33;            // ERROR_LOCK_VIOLATION
constexpr uint32_t notsupported = 50;    // ERROR_NOT_SUPPORTED
constexpr uint32_t invalidfunction = 1;  // ERROR_INVALID_FUNCTION
constexpr uint32_t usermapped = 1224;    // ERROR_USER_MAPPED_FILE

// Whether a failed open, emptying or lock says that another program holds
// the file: it opened it in a way that refuses the access asked, locked
// bytes of it, or mapped it into its memory, where it cannot be made
// shorter. Such a file is there and in use; any other failure (a
// read-only file among them: access denied) is one of opening.
constexpr bool inuse(uint32_t error) {
    return error == sharing || error == lock || error == usermapped;
}

// Whether a lock failed because the file system keeps no locks, on which
// no other program can hold one either.
constexpr bool nolocks(uint32_t error) {
    return error == notsupported || error == invalidfunction;
}

}  // namespace tlk::host::winerr
