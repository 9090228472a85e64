#pragma once

#include <gtest/gtest.h>

namespace tolvane::test {

// Whether TOLVANE_REQUIRE_ALL=1 is set (CI sets it): then every test's needs
// must be present, and a test that would skip fails instead.
bool everyNeedRequired();

// What a skip becomes: a skip, or a failure when every need is required.
::testing::TestPartResult::Type skipResult();

} // namespace tolvane::test

// Skips the current test for want of something the machine lacks, with the
// reason streamed after it; fails it instead under TOLVANE_REQUIRE_ALL=1.
// Every skip of the suite goes through here.
#define TOLVANE_SKIP()                                                                             \
    return ::testing::internal::AssertHelper(::tolvane::test::skipResult(), __FILE__, __LINE__,     \
                                             ::tolvane::test::everyNeedRequired()                 \
                                                 ? "TOLVANE_REQUIRE_ALL=1 and a need is missing"  \
                                                 : "")                                            \
        = ::testing::Message()
