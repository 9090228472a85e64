#pragma once

#include "probe/LockOwner.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Who holds a library open, whether that is the user here, the user on
// another machine or someone else, and since when, as far as the package's
// owner files and the editor's own list of open libraries tell.
struct LibraryHolder {
    enum class Kind {
        Unknown,       // nothing names a holder
        SomeoneElse,   // another user, elsewhere or on this machine
        YouElsewhere,  // this account, on another machine
        ThisMachine,   // Final Cut Pro here: a copy makes no sense while it
                       // holds the library; of an Unsure one, the editor here
                       // did not close it cleanly
    };
    using Time = std::chrono::system_clock::time_point;

    // The account and machine this process runs as.
    struct Self {
        std::vector<std::string> userNames;  // login name, then full name
        std::string hostName;

        static Self current();
    };

    Kind kind = Kind::Unknown;
    LockOwner owner;
    std::optional<Time> since;

    bool operator==(const LibraryHolder&) const = default;

    // The holder of a library that the probe found Open or Unsure, given the
    // libraries that the editor here lists as open in its preference file.
    // That list outlives a crash of the editor, so owner files that name
    // another machine win over it; it decides when they name no machine.
    static LibraryHolder of(const std::filesystem::path& library,
                            const std::vector<std::filesystem::path>& openInEditorHere,
                            const Self& self = Self::current(), Time now = std::chrono::system_clock::now());

    static Kind classify(const LockOwner& owner, bool openInEditorHere, const Self& self);

    // The modification time of the owner file (".lock-info", else
    // ".lockinfo"), which the editor writes when it takes the library.
    // Nothing when there is none, or when its time is at or before 1970 or
    // after now, which no holder can have.
    static std::optional<Time> heldSince(const std::filesystem::path& library, Time now);

    // "someoneElse", "youElsewhere", "thisMachine", "unknown".
    static std::string_view name(Kind kind);
};

} // namespace tolvane
