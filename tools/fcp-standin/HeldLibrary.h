#pragma once

#include "StandinOptions.h"

#include <filesystem>
#include <memory>
#include <string>
#include <variant>

namespace standin {

// One library held open the way the editor holds it: an exclusive flock on
// ".lock" for as long as the object lives, the owner files written, and
// "__Sync__" gone until a clean close puts it back.
class HeldLibrary {
public:
    // The held library, or why it could not be held.
    static std::variant<std::unique_ptr<HeldLibrary>, std::string> open(const std::filesystem::path& library,
                                                                         const StandinOptions& options);
    ~HeldLibrary();
    HeldLibrary(const HeldLibrary&) = delete;
    HeldLibrary& operator=(const HeldLibrary&) = delete;

    // Restores "__Sync__" before the lock goes, so that nobody sees the
    // library free but not cleanly closed.
    void closeCleanly();

    const std::filesystem::path& path() const { return path_; }

private:
    HeldLibrary(std::filesystem::path path, int lockDescriptor);

    std::filesystem::path path_;
    int lockDescriptor_;
};

} // namespace standin
