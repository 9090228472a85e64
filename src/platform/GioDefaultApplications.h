#pragma once

#include "platform/DefaultApplications.h"

namespace tolvane {

// The registry of a freedesktop session through GIO: defaults are set in the
// user's mimeapps.list, where GIO changes only the entries of the one type.
// GIO reads the XDG folders once per process.
class GioDefaultApplications : public DefaultApplications {
public:
    std::optional<std::string> contentTypeForExtension(std::string_view extension) override;
    bool setDefaultApplication(std::string_view contentType, std::string_view desktopId) override;
    bool hasApplication(std::string_view desktopId) override;
    bool withdrawDefaultApplication(std::string_view contentType, std::string_view desktopId) override;
    std::optional<std::string> defaultApplication(std::string_view contentType) override;
};

} // namespace tolvane
