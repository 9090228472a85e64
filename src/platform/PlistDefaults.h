#pragma once

#include "platform/Defaults.h"

#include <ctime>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <sys/types.h>

namespace tolvane {

// The defaults store as an XML property list, rewritten atomically at each
// change. Another process (the command line, a second instance) may change
// the file meanwhile: reads pick up its changes, and each write merges into
// the file's current contents under a lock on the folder instead of
// replacing them with an old copy. While the file exists but what it holds
// is not known (it cannot be read, or it is unusable and cannot be moved
// aside), registered values do not stand in for the user's stored choices.
class PlistDefaults : public Defaults {
public:
    // A read-only store never renames, creates or rewrites a file; what is
    // set in it stays in memory.
    enum class Access { ReadWrite, ReadOnly };

    explicit PlistDefaults(std::filesystem::path path, Access access = Access::ReadWrite);

    // $XDG_CONFIG_HOME/tolvane/io.tolvane.Tolvane.plist
    static std::filesystem::path defaultPath();

    void registerDefaults(const PlistValue::Dictionary& defaults) override;
    bool boolForKey(std::string_view key) const override;
    void setBool(bool value, std::string_view key) override;
    std::optional<std::string> stringForKey(std::string_view key) const override;
    void setObject(std::string value, std::string_view key) override;
    bool commitValue(PlistValue value, std::string_view key) override;
    bool canStore() const override;

    // What the file holds under key, of any type, ignoring registered
    // values; for callers that must tell the two apart.
    std::optional<PlistValue> storedValue(std::string_view key) const;

    // False while the file exists but its contents are not known.
    bool contentsKnown() const;

    const std::filesystem::path& path() const { return path_; }

private:
    struct FileStamp {
        bool exists = false;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        timespec modified{};
        bool operator==(const FileStamp& other) const;
    };

    FileStamp stampOfFile() const;
    // Brings the memory up to date with the file when it changed; returns with the shared lock held.
    std::shared_lock<std::shared_mutex> lockCurrent() const;
    void loadLocked(const FileStamp& stamp) const;
    void setAsideLocked(const std::string& reason) const;
    std::optional<PlistValue> lookup(std::string_view key) const;
    enum class Commit { KeepInMemory, AllOrNothing };
    bool store(std::string_view key, PlistValue value, Commit commit);

    std::filesystem::path path_;
    Access access_;
    mutable std::shared_mutex mutex_;
    mutable PlistValue::Dictionary stored_;
    mutable FileStamp stamp_;
    // The file exists but could not be read or set aside (or may not be
    // touched): it is not replaced, and its contents are not known.
    mutable bool keepFile_ = false;
    PlistValue::Dictionary registered_;
    // Values set this run that did not reach the file yet.
    PlistValue::Dictionary unsaved_;
    std::mutex writeMutex_;
};

} // namespace tolvane
