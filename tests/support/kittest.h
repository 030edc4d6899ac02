// kittest.h: the fixture of the kit's unit tests. Each test runs in a
// fresh current folder, with the kit reset before and after it and DOS
// "\" at the folder's "root" (there only if the test makes it), so that
// nothing of an installation is found. Messages can go to memory, the
// console can be read from memory, and the command line can be set.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support.h"

#include <gtest/gtest.h>

namespace support {

class kittest : public testing::Test {
  protected:
    tempdir dir;
    std::optional<kitstate> kit;
    std::unique_ptr<memout> out;
    std::unique_ptr<memconsole> con;
    std::unique_ptr<support::cmdline> cmd;

    void SetUp() override {
        kit.emplace(dir.path + "/root");
    }
    void TearDown() override {
        release();
        kit.reset();
    }

    // Drops the test's memory streams; each puts msgstream or conin back
    // as it goes, so that the kit's reset closes neither.
    void release() {
        out.reset();
        con.reset();
    }
    // Resets the kit in the middle of a test.
    void reset() {
        release();
        kitreset();
    }
    // Sends messages to a memory stream, which said() reads.
    void capture() {
        out = std::make_unique<memout>();
        state::msgstream = out->s;
    }
    // Everything written to the message stream since capture().
    std::string said() {
        return out->bytes();
    }
    // The console input, read from bytes.
    void console(const std::string &bytes) {
        con.reset();
        con = std::make_unique<memconsole>(bytes);
    }
    // Sets argvec and argcount to "kelmo" and these words after it.
    void cmdline(const std::vector<std::string> &after) {
        cmd = std::make_unique<support::cmdline>(after);
        state::argvec = cmd->argv();
        state::argcount = static_cast<int16_t>(cmd->argc());
    }
};

}  // namespace support
