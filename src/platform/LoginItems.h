#pragma once

#include <memory>
#include <string_view>

namespace tolvane {

// The login items of the session: helper applications, named by their
// bundle identifier, that the session starts when the user logs in.
class LoginItems {
public:
    virtual ~LoginItems() = default;

    // Answers whether the session accepted the change.
    virtual bool setEnabled(std::string_view identifier, bool enabled) = 0;
    virtual bool isEnabled(std::string_view identifier) = 0;

    // The session's login items unless others were installed.
    static std::shared_ptr<LoginItems> shared();
    static void setShared(std::shared_ptr<LoginItems> items);
};

} // namespace tolvane
