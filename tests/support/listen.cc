// listen.cc: tells the tests' runner which test runs, for the child
// processes of run::exits() where they run the test again.

#include <string>

#include "run.h"

#include <gtest/gtest.h>

namespace {

class listener : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &t) override {
        run::testbegins(std::string(t.test_suite_name()) + "." + t.name());
    }
};

const bool added = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new listener);
    return true;
}();

}  // namespace
