#pragma once

#include "platform/RecentDocumentsStore.h"

namespace tolvane {

// Recent documents as an XML property list (an array of paths), rewritten
// atomically on every change. Several processes keep the one list (the
// application, the command line): each change is made to the file's current
// contents under a lock on its folder.
class PlistRecentDocumentsStore : public RecentDocumentsStore {
public:
    explicit PlistRecentDocumentsStore(std::filesystem::path file = defaultPath());

    // "$XDG_DATA_HOME/tolvane/RecentDocuments.plist", XDG_DATA_HOME defaulting to ~/.local/share.
    static std::filesystem::path defaultPath();

    std::vector<std::filesystem::path> load() override;
    std::vector<std::filesystem::path> note(const std::filesystem::path& url, std::size_t maximum) override;

private:
    enum class Contents { Read, Unreadable };
    Contents read(std::vector<std::filesystem::path>& urls) const;

    std::filesystem::path file_;
    // The list last read or written, for when the file cannot be read.
    std::vector<std::filesystem::path> last_;
};

} // namespace tolvane
