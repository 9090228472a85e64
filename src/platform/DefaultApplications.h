#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// The type system and the registry of default applications: which content
// type a file name has, and which desktop entry opens that type.
class DefaultApplications {
public:
    virtual ~DefaultApplications() = default;

    // The type the shared MIME database gives names ending in ".extension";
    // nothing when the database knows no such name.
    virtual std::optional<std::string> contentTypeForExtension(std::string_view extension) = 0;

    // Makes the desktop entry with this file ID the default application of the
    // type. Answers whether the registry accepted it.
    virtual bool setDefaultApplication(std::string_view contentType, std::string_view desktopId) = 0;

    // Whether a desktop entry with this file ID is installed.
    virtual bool hasApplication(std::string_view desktopId) = 0;

    // Takes back the user's choice of this desktop entry as the type's default,
    // if the user's list makes that choice, so that the type's default is what
    // it would be without it; a list that makes no such choice is left alone.
    // Answers whether the user's choice is gone.
    virtual bool withdrawDefaultApplication(std::string_view contentType, std::string_view desktopId) = 0;

    // The file ID of the type's default application, if there is one.
    virtual std::optional<std::string> defaultApplication(std::string_view contentType) = 0;

    // The desktop's registry unless another was installed.
    static std::shared_ptr<DefaultApplications> shared();
    static void setShared(std::shared_ptr<DefaultApplications> registry);
};

} // namespace tolvane
