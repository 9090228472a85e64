#include "platform/PlistRecentDocumentsStore.h"

#include "base/SystemLog.h"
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

std::vector<std::filesystem::path> PlistRecentDocumentsStore::load()
{
    std::vector<std::filesystem::path> urls;
    auto list = PropertyListReader::readFile(file_);
    if (!list.ok()) {
        if (list.error() != PropertyListReader::Error::NotFound)
            systemLog("Unable to read recent documents " + file_.string() + ": " + PropertyListReader::describe(list.error()));
        return urls;
    }
    if (const auto* entries = list.value().asArray()) {
        for (const auto& entry : *entries) {
            if (const auto* path = entry.asString(); path && !path->empty() && path->front() == '/')
                urls.emplace_back(*path);
        }
    }
    return urls;
}

void PlistRecentDocumentsStore::save(const std::vector<std::filesystem::path>& urls)
{
    PlistValue::Array entries;
    for (const auto& url : urls)
        entries.push_back(PlistValue::string(url.string()));
    std::error_code ignored;
    std::filesystem::create_directories(file_.parent_path(), ignored);
    auto written = PropertyListWriter::writeAtomically(file_, PlistValue::array(std::move(entries)),
                                                       PropertyListWriter::Format::Xml);
    if (!written.ok())
        systemLog("Unable to save recent documents: " + written.error().message);
}

} // namespace tolvane
