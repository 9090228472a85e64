#include "app/LibraryArgument.h"

#include "probe/LibraryBundle.h"

#include <algorithm>
#include <cctype>
#include <system_error>

namespace tolvane {

namespace {

// Libraries made on a Mac may carry the extension in any case.
bool hasLibraryExtension(const std::filesystem::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension == "." + std::string(LibraryBundle::kPathExtension);
}

using Answer = Result<std::filesystem::path, std::string>;

std::string notALibrary(const std::string& argument)
{
    return argument + ": not a Final Cut Pro library (a folder named *." + std::string(LibraryBundle::kPathExtension) + ")";
}

// Absolute, without "." or ".." parts or a trailing slash; links stay as given.
Answer absoluteForm(const std::string& argument)
{
    if (argument.empty())
        return Answer::failure("an empty argument is not a library");
    std::error_code error;
    auto path = std::filesystem::absolute(argument, error).lexically_normal();
    if (error)
        return Answer::failure(argument + ": " + error.message());
    if (!path.has_filename() && path.has_relative_path())
        path = path.parent_path();
    return Answer::success(path);
}

} // namespace

Result<std::filesystem::path, std::string> LibraryArgument::resolve(const std::string& argument)
{
    auto path = absoluteForm(argument);
    if (!path.ok())
        return path;
    std::error_code error;
    const auto status = std::filesystem::status(path.value(), error);
    if (!std::filesystem::exists(status))
        return Answer::failure(argument + ": no such library");
    if (!std::filesystem::is_directory(status) || !hasLibraryExtension(path.value()))
        return Answer::failure(notALibrary(argument));
    return path;
}

Result<std::filesystem::path, std::string> LibraryArgument::named(const std::string& argument)
{
    auto path = absoluteForm(argument);
    if (path.ok() && !hasLibraryExtension(path.value()))
        return Answer::failure(notALibrary(argument));
    return path;
}

} // namespace tolvane
