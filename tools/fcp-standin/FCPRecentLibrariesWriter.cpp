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

namespace {

using Answer = Result<std::monostate, FCPRecentLibrariesWriter::Error>;

// The preference file's dictionary, or a new one when there is no file.
Result<PlistValue, FCPRecentLibrariesWriter::Error> load(const fs::path& preferenceFile)
{
    using Loaded = Result<PlistValue, FCPRecentLibrariesWriter::Error>;
    PlistValue root = PlistValue::dictionary();
    if (auto existing = PropertyListReader::readFile(preferenceFile); existing.ok()) {
        root = std::move(existing).value();
    } else if (existing.error() != PropertyListReader::Error::NotFound) {
        return Loaded::failure(FCPRecentLibrariesWriter::Error::Unreadable);
    }
    if (!root.isDictionary())
        return Loaded::failure(FCPRecentLibrariesWriter::Error::Unreadable);
    return Loaded::success(std::move(root));
}

Answer save(const fs::path& preferenceFile, const PlistValue& root)
{
    std::error_code error;
    fs::create_directories(preferenceFile.parent_path(), error);
    if (!PropertyListWriter::writeAtomically(preferenceFile, root, PropertyListWriter::Format::Binary).ok())
        return Answer::failure(FCPRecentLibrariesWriter::Error::Unwritable);
    return Answer::success({});
}

PlistValue::Data bookmarkFor(const fs::path& library)
{
    std::error_code error;
    return BookmarkWriter::bookmarkForPath(fs::absolute(library, error).string());
}

} // namespace

Answer FCPRecentLibrariesWriter::noteRecentLibrary(const fs::path& preferenceFile, const fs::path& library)
{
    auto root = load(preferenceFile);
    if (!root)
        return Answer::failure(root.error());
    const auto bookmark = bookmarkFor(library);
    // Compared as the bookmark names it, so that spellings of one path match.
    const auto path = BookmarkResolver::resolve(bookmark);

    PlistValue::Array recents = {PlistValue::data(bookmark)};
    if (const auto* list = root.value().find(FCPRecentLibraries::kRecentLibrariesKey); list && list->asArray()) {
        for (const auto& entry : *list->asArray()) {
            if (!path.ok() || FCPRecentLibraryEntry::path(entry) != path.value())
                recents.push_back(entry);
        }
    }
    root.value().set(FCPRecentLibraries::kRecentLibrariesKey, PlistValue::array(std::move(recents)));
    return save(preferenceFile, root.value());
}

Answer FCPRecentLibrariesWriter::noteActiveLibraries(const fs::path& preferenceFile, const std::vector<fs::path>& libraries)
{
    auto root = load(preferenceFile);
    if (!root)
        return Answer::failure(root.error());
    PlistValue::Array active;
    for (const auto& library : libraries)
        active.push_back(PlistValue::data(bookmarkFor(library)));
    root.value().set(FCPRecentLibraries::kActiveLibrariesKey, PlistValue::array(std::move(active)));
    return save(preferenceFile, root.value());
}

} // namespace tolvane
