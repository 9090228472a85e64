/*
 * Turns a command-line argument into an absolute, normalised library path. Both entry points share
 * absoluteForm; resolve then has LibraryPackage examine the folder on disk, while named checks
 * only the extension.
 */
#include "app/LibraryArgument.h"

#include "base/Localized.h"

#include "probe/LibraryBundle.h"
#include "probe/LibraryPackage.h"

#include <system_error>

namespace tolvane {

namespace {

using Answer = Result<std::filesystem::path, std::string>;

std::string notALibrary(const std::string& argument)
{
    return Localized::format("cli.library.notALibrary", {argument});
}

// Absolute, without "." or ".." parts or a trailing slash; links stay as given.
Answer absoluteForm(const std::string& argument)
{
    if (argument.empty())
        return Answer::failure(Localized::text("cli.library.empty"));
    std::error_code error;
    auto path = std::filesystem::absolute(argument, error).lexically_normal();
    if (error)
        return Answer::failure(argument + ": " + error.message());
    // lexically_normal keeps a trailing separator as an empty filename, so "/a/b.fcpbundle/" stays
    // as it is until parent_path makes it "/a/b.fcpbundle"; the root "/" has no relative path and
    // is kept.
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
    const auto package = LibraryPackage::examine(path.value());
    switch (package.kind) {
    case LibraryPackage::Kind::Library:
        return path;
    case LibraryPackage::Kind::Missing:
        return Answer::failure(Localized::format("cli.library.missing", {argument}));
    case LibraryPackage::Kind::NotALibrary:
        return Answer::failure(notALibrary(argument));
    case LibraryPackage::Kind::Unreadable:
        // Unreadable falls through to a message built from the error code that the examination
        // returned.
        break;
    }
    return Answer::failure(argument + ": " + std::generic_category().message(package.error));
}

Result<std::filesystem::path, std::string> LibraryArgument::named(const std::string& argument)
{
    auto path = absoluteForm(argument);
    // A failure from absoluteForm passes through unchanged; only a well-formed path is checked for
    // the extension.
    if (path.ok() && !LibraryPackage::hasLibraryExtension(path.value()))
        return Answer::failure(notALibrary(argument));
    return path;
}

} // namespace tolvane
