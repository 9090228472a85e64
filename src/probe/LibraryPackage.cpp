#include "probe/LibraryPackage.h"

#include "probe/LibraryBundle.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <sys/stat.h>

namespace tolvane {

LibraryPackage::Examination LibraryPackage::examine(const std::filesystem::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        const int error = errno;
        // Anything but a missing name (an I/O error, a refused search, a loop
        // of links) is worth telling as it is.
        if (error == ENOENT || error == ENOTDIR)
            return {Kind::Missing, 0};
        return {Kind::Unreadable, error};
    }
    if (!S_ISDIR(status.st_mode) || !hasLibraryExtension(path))
        return {Kind::NotALibrary, 0};
    return {};
}

bool LibraryPackage::hasLibraryExtension(const std::filesystem::path& path)
{
    // Libraries made on a Mac may carry the extension in any case.
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "." + std::string(LibraryBundle::kPathExtension);
}

} // namespace tolvane
