/*
 * Reads TOLVANE_REQUIRE_ALL on each call and turns a skip into a fatal failure when it is exactly
 * "1".
 */
#include "support/Skip.h"

#include <cstdlib>
#include <string_view>

namespace tolvane::test {

bool everyNeedRequired()
{
    const char* value = std::getenv("TOLVANE_REQUIRE_ALL");
    return value && std::string_view(value) == "1";
}

::testing::TestPartResult::Type skipResult()
{
    return everyNeedRequired() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

} // namespace tolvane::test
