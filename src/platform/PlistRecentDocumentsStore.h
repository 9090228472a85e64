#pragma once

#include "platform/RecentDocumentsStore.h"

namespace tolvane {

// Recent documents as an XML property list (an array of paths), rewritten
// atomically on every change.
class PlistRecentDocumentsStore : public RecentDocumentsStore {
public:
    explicit PlistRecentDocumentsStore(std::filesystem::path file = defaultPath());

    // "$XDG_DATA_HOME/tolvane/RecentDocuments.plist", XDG_DATA_HOME defaulting to ~/.local/share.
    static std::filesystem::path defaultPath();

    std::vector<std::filesystem::path> load() override;
    void save(const std::vector<std::filesystem::path>& urls) override;

private:
    std::filesystem::path file_;
};

} // namespace tolvane
