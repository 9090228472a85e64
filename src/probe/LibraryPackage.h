#pragma once

#include <filesystem>

namespace tolvane {

// What a path that comes from outside (the command line, the recent lists, a
// row's button) names: only a folder whose name ends in ".fcpbundle", in any
// case, is a library; links are followed. Devices, pipes, sockets and files
// never are, so they are never listed nor handed to the editor.
class LibraryPackage {
public:
    enum class Kind { Library, Missing, NotALibrary, Unreadable };
    struct Examination {
        Kind kind = Kind::Library;
        int error = 0;  // the errno of an Unreadable path
        bool operator==(const Examination&) const = default;
    };

    // One stat of the path: touches its file system, so never on the main thread.
    static Examination examine(const std::filesystem::path& path);
    static bool hasLibraryExtension(const std::filesystem::path& path);
};

} // namespace tolvane
