/*
 * Keeps the recent-documents list in one property-list file that several processes share. read
 * turns the file's array into absolute paths and load returns them. note re-reads the file under a
 * folder lock, puts the new path first and writes the whole array back atomically. When the file
 * exists but cannot be read, both fall back to last_, the list this object last read or built, and
 * note does not write, so an unreadable file is never overwritten.
 */
#include "platform/PlistRecentDocumentsStore.h"

#include "base/SystemLog.h"
#include "platform/FolderLock.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "platform/XdgDirectories.h"

#include <system_error>

namespace tolvane {

PlistRecentDocumentsStore::PlistRecentDocumentsStore(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path PlistRecentDocumentsStore::defaultPath()
{
    return XdgDirectories::dataHome() / "tolvane" / "RecentDocuments.plist";
}

PlistRecentDocumentsStore::Contents PlistRecentDocumentsStore::read(std::vector<std::filesystem::path>& urls) const
{
    urls.clear();
    auto list = PropertyListReader::readFile(file_);
    // A missing file counts as an empty list that was read. A damaged one (any error but
    // Unreadable) is logged and also counts as read with no entries, so the next note replaces it.
    if (!list.ok()) {
        if (list.error() == PropertyListReader::Error::NotFound)
            return Contents::Read;
        systemLog("Unable to read recent documents " + file_.string() + ": " + PropertyListReader::describe(list.error()));
        // A damaged list is replaced at the next change; one that cannot be read is left alone.
        return list.error() == PropertyListReader::Error::Unreadable ? Contents::Unreadable : Contents::Read;
    }
    if (const auto* entries = list.value().asArray()) {
        for (const auto& entry : *entries) {
            // Only absolute paths are kept, so empty or relative strings and entries of other
            // types are dropped. A root that is not an array gives an empty list.
            if (const auto* path = entry.asString(); path && !path->empty() && path->front() == '/')
                urls.emplace_back(*path);
        }
    }
    return Contents::Read;
}

std::vector<std::filesystem::path> PlistRecentDocumentsStore::load()
{
    std::vector<std::filesystem::path> urls;
    // On Unreadable, last_ keeps its old value and is returned, so a file that cannot be read does
    // not empty the list.
    if (read(urls) == Contents::Read)
        last_ = urls;
    return last_;
}

std::vector<std::filesystem::path> PlistRecentDocumentsStore::note(const std::filesystem::path& url, std::size_t maximum)
{
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    // The lock is held from the read through the write, so a change another process makes
    // meanwhile is merged rather than lost. The folder is created first, and errors from that are
    // ignored.
    FolderLock lock(file_.parent_path());
    std::vector<std::filesystem::path> urls;
    const bool readable = read(urls) == Contents::Read;
    if (!readable)
        urls = last_;
    putFirst(urls, url, maximum);
    last_ = urls;
    // An unreadable file is left as it is; the new entry lives only in last_ for the rest of this
    // run.
    if (!readable)
        return urls;
    PlistValue::Array entries;
    for (const auto& entry : urls)
        entries.push_back(PlistValue::string(entry.string()));
    auto written = PropertyListWriter::writeAtomically(file_, PlistValue::array(std::move(entries)),
                                                       PropertyListWriter::Format::Xml);
    // A failed write is only logged; the caller still gets the list with the new entry first.
    if (!written.ok())
        systemLog("Unable to save recent documents: " + written.error().message);
    return urls;
}

} // namespace tolvane
