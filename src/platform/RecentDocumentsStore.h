#pragma once

#include <filesystem>
#include <vector>

namespace tolvane {

// Where the document controller keeps its recent documents between runs,
// most recent first.
class RecentDocumentsStore {
public:
    virtual ~RecentDocumentsStore() = default;
    virtual std::vector<std::filesystem::path> load() = 0;
    virtual void save(const std::vector<std::filesystem::path>& urls) = 0;
};

// A store that forgets everything with the process.
class MemoryRecentDocumentsStore : public RecentDocumentsStore {
public:
    explicit MemoryRecentDocumentsStore(std::vector<std::filesystem::path> urls = {}) : urls_(std::move(urls)) {}
    std::vector<std::filesystem::path> load() override { return urls_; }
    void save(const std::vector<std::filesystem::path>& urls) override { urls_ = urls; }

private:
    std::vector<std::filesystem::path> urls_;
};

} // namespace tolvane
