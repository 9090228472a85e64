/*
 * Checks that HostName::sameMachine ignores case, a trailing dot and a .local suffix, and lets a
 * bare name match a qualified one, yet keeps apart names in different domains, a name and a longer
 * one, and empty names.
 */
#include "platform/HostName.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(HostName, NamesOneMachineWhateverTheSpelling)
{
    struct Case {
        const char* first;
        const char* second;
        bool same;
    };
    for (const auto& [first, second, same] : std::initializer_list<Case>{
             {"edit-1", "edit-1", true},
             {"Edit-1.local", "edit-1", true},
             {"edit-1.local.", "EDIT-1", true},
             {"edit-1", "edit-1.studio.lan", true},
             {"edit-1.studio-a.lan", "edit-1.studio-b.lan", false},
             {"edit-1", "edit-10", false},
             {"", "", false},
             {"edit-1", "", false},
         }) {
        EXPECT_EQ(HostName::sameMachine(first, second), same) << first << " / " << second;
        // Each pair is checked both ways, so the comparison must be symmetric.
        EXPECT_EQ(HostName::sameMachine(second, first), same) << second << " / " << first;
    }
    EXPECT_FALSE(HostName::current().empty());
}

} // namespace
} // namespace tolvane
