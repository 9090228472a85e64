#pragma once

#include <memory>
#include <string>

namespace tolvane {

// Modal warnings shown to the user. The interface installs an implementation
// that runs a modal message box and returns once the user dismissed it; until
// one is installed, warnings go to standard error so they are never lost.
class Alerts {
public:
    virtual ~Alerts() = default;

    // Shows a warning with one default button and returns when it is dismissed.
    virtual void showWarning(const std::string& message, const std::string& informative) = 0;

    static std::shared_ptr<Alerts> shared();
    // Installs `alerts` for the whole process; null brings back the default.
    static void setShared(std::shared_ptr<Alerts> alerts);
};

} // namespace tolvane
