#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>

namespace tolvane::test {

// A way to run code that may change nothing in one folder of a tree it can
// otherwise change, for tests of what happens when an item cannot be removed
// or written. Tests try every way in `all`: a read-only mount works for
// anyone; another user's folder only for root (CI runs as root).
struct UnchangeableFolder {
    enum class Way { ReadOnlyMount, AnotherUsersFolder };

    Way way;
    const char* name;
    int error;  // what the system answers a change in the folder

    static const std::array<UnchangeableFolder, 2> all;

    // Readies tree, which holds folder, for run: gives everything but folder
    // to the other user where there is one, which changes every item's
    // change time.
    void prepare(const std::filesystem::path& tree, const std::filesystem::path& folder) const;
    // Runs body in a child process that can change nothing in folder and
    // everything else in the prepared tree. Answers the child's exit status,
    // or nothing when this way is not open here (then whyNot says why).
    std::optional<int> run(const std::filesystem::path& folder, const std::function<int()>& body) const;
    const char* whyNot() const;
};

} // namespace tolvane::test
