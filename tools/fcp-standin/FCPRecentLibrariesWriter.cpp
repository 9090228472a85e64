/*
 * Reads the preference file as a property list, or starts from an empty dictionary when the file
 * is missing. It then rebuilds "FFRecentLibraries" with a new bookmark for the library first,
 * followed by the old entries that name another library, and writes the whole dictionary back.
 * Other keys pass through untouched.
 */
#include "fcp-standin/FCPRecentLibrariesWriter.h"

#include "platform/BookmarkResolver.h"
#include "platform/BookmarkWriter.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "recents/FCPRecentLibraries.h"
#include "recents/FCPRecentLibraryEntry.h"

#include <system_error>

namespace tolvane {

namespace fs = std::filesystem;

Result<std::monostate, FCPRecentLibrariesWriter::Error> FCPRecentLibrariesWriter::noteRecentLibrary(
    const fs::path& preferenceFile, const fs::path& library)
{
    using Answer = Result<std::monostate, Error>;
    PlistValue root = PlistValue::dictionary();
    if (auto existing = PropertyListReader::readFile(preferenceFile); existing.ok()) {
        root = std::move(existing).value();
    } else if (existing.error() != PropertyListReader::Error::NotFound) {
        return Answer::failure(Error::Unreadable);
    }
    // A file that parses but holds something other than a dictionary is reported the same way.
    if (!root.isDictionary())
        return Answer::failure(Error::Unreadable);

    std::error_code error;
    const auto bookmark = BookmarkWriter::bookmarkForPath(fs::absolute(library, error).string());
    // Compared as the bookmark names it, so that spellings of one path match.
    const auto path = BookmarkResolver::resolve(bookmark);

    PlistValue::Array recents = {PlistValue::data(bookmark)};
    if (const auto* list = root.find(FCPRecentLibraries::kRecentLibrariesKey); list && list->asArray()) {
        for (const auto& entry : *list->asArray()) {
            // When the new bookmark cannot be resolved, every old entry is kept.
            if (!path.ok() || FCPRecentLibraryEntry::path(entry) != path.value())
                recents.push_back(entry);
        }
    }
    root.set(FCPRecentLibraries::kRecentLibrariesKey, PlistValue::array(std::move(recents)));

    fs::create_directories(preferenceFile.parent_path(), error);
    if (!PropertyListWriter::writeAtomically(preferenceFile, root, PropertyListWriter::Format::Binary).ok())
        return Answer::failure(Error::Unwritable);
    return Answer::success({});
}

} // namespace tolvane
