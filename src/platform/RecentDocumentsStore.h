#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

namespace tolvane {

// Where the document controller keeps its recent documents between runs,
// most recent first.
class RecentDocumentsStore {
public:
    virtual ~RecentDocumentsStore() = default;
    virtual std::vector<std::filesystem::path> load() = 0;
    // Moves or adds url to the front of the list as it is now, cuts the list
    // to `maximum` entries, keeps it, and answers it. Others may change the
    // list meanwhile (another process); their entries are kept.
    virtual std::vector<std::filesystem::path> note(const std::filesystem::path& url, std::size_t maximum) = 0;

    // Front insertion without duplicates, cut to maximum.
    static void putFirst(std::vector<std::filesystem::path>& urls, const std::filesystem::path& url, std::size_t maximum);
};

// A store that forgets everything with the process.
class MemoryRecentDocumentsStore : public RecentDocumentsStore {
public:
    explicit MemoryRecentDocumentsStore(std::vector<std::filesystem::path> urls = {}) : urls_(std::move(urls)) {}
    std::vector<std::filesystem::path> load() override { return urls_; }
    std::vector<std::filesystem::path> note(const std::filesystem::path& url, std::size_t maximum) override
    {
        putFirst(urls_, url, maximum);
        return urls_;
    }

private:
    std::vector<std::filesystem::path> urls_;
};

} // namespace tolvane
