#pragma once

#include <string>

namespace tolvane {

// Tells the user what an update check found; the interface implements it.
// Called on the main thread.
class UpdateReporter {
public:
    virtual ~UpdateReporter() = default;

    virtual void updateAvailable(const std::string& version, const std::string& page) = 0;
    virtual void upToDate(const std::string& version) = 0;
    // The feed could not be reached or read.
    virtual void checkFailed() = 0;
};

} // namespace tolvane
