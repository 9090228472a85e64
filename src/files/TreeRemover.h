#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Removes a folder and everything in it, working relative to directory
// descriptors and never following a symbolic link: a link is removed as a
// link, so a package holding a link to itself (or to anything outside) loses
// only the link. A tree renamed meanwhile cannot redirect the removal.
class TreeRemover {
public:
    struct Failure {
        int error = 0;           // errno of the first failure
        std::string path;        // the item it concerns
        // "“PATH” couldn’t be removed: REASON"
        std::string description() const;
    };

    // Removes the item at `path` (a folder with its contents, or anything
    // else). Answers the first failure; items removed before it stay removed.
    static std::optional<Failure> removeItem(const std::filesystem::path& path);

    // Removes the entry `name` of the folder open at `parentFd`.
    static std::optional<Failure> removeAt(int parentFd, const std::string& name,
                                           const std::filesystem::path& displayPath);

    // Empties the folder open at `folderFd`, which itself stays. Its entry
    // `removeLast`, if any, goes after all the others, so a removal that
    // fails midway leaves it in place.
    static std::optional<Failure> removeContents(int folderFd, const std::filesystem::path& displayPath,
                                                 std::string_view removeLast = {});
};

} // namespace tolvane
