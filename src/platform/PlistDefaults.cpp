/*
 * Keeps a dictionary of preferences backed by a property-list file and reloads it whenever the
 * file's identity or modification time changes. Each read goes through lockCurrent, which stats
 * the file and reloads under the exclusive lock before handing back a shared lock. Values set with
 * KeepInMemory wait in unsaved_ and are laid over every reload until a write succeeds. Commits
 * reach memory only after the file is written. While keepFile_ is set, writes are refused and
 * registered defaults are hidden.
 */
#include "platform/PlistDefaults.h"

#include "base/SystemLog.h"
#include "platform/ExclusiveRename.h"
#include "platform/FolderLock.h"
#include "platform/PropertyListReader.h"
#include "platform/PropertyListWriter.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace {

// Renames without replacing anything already there.
bool renameAside(const std::filesystem::path& from, const std::filesystem::path& to)
{
    return ExclusiveRename::renameAt(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

} // namespace

// Device and inode catch a file replaced by rename, while size and nanosecond mtime catch an edit
// in place. Two missing files compare equal, so a missing file is not reloaded on every read.
bool PlistDefaults::FileStamp::operator==(const FileStamp& other) const
{
    return exists == other.exists && device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

PlistDefaults::PlistDefaults(std::filesystem::path path, Access access) : path_(std::move(path)), access_(access)
{
    std::unique_lock lock(mutex_);
    loadLocked(stampOfFile());
}

std::filesystem::path PlistDefaults::defaultPath()
{
    return XdgDirectories::configHome() / "tolvane" / "io.tolvane.Tolvane.plist";
}

PlistDefaults::FileStamp PlistDefaults::stampOfFile() const
{
    struct stat status {};
    if (::stat(path_.c_str(), &status) != 0)
        return {};
    return {true, status.st_dev, status.st_ino, status.st_size, status.st_mtim};
}

std::shared_lock<std::shared_mutex> PlistDefaults::lockCurrent() const
{
    // The file is stat'ed before any lock is taken. A shared lock cannot be upgraded, so after a
    // change it is dropped and the exclusive lock is taken. The stamp is then checked again in
    // case another thread reloaded in between.
    const FileStamp stamp = stampOfFile();
    std::shared_lock shared(mutex_);
    if (stamp == stamp_)
        return shared;
    shared.unlock();
    {
        std::unique_lock exclusive(mutex_);
        if (!(stamp == stamp_))
            loadLocked(stamp);
    }
    shared.lock();
    return shared;
}

void PlistDefaults::loadLocked(const FileStamp& stamp) const
{
    // A missing file means no stored values. An unreadable file, or any bad file in read-only
    // mode, is left alone and keepFile_ is set. In writable mode, any other bad file is moved
    // aside.
    stamp_ = stamp;
    keepFile_ = false;
    auto contents = PropertyListReader::readFile(path_);
    if (contents.ok() && contents.value().isDictionary()) {
        stored_ = *contents.value().asDictionary();
    } else if (!contents.ok() && contents.error() == PropertyListReader::Error::NotFound) {
        stored_.clear();
    } else if (!contents.ok() && contents.error() == PropertyListReader::Error::Unreadable) {
        // Perhaps a passing fault; the user's file is neither replaced nor moved.
        keepFile_ = true;
        systemLog("Unable to read preferences " + path_.string() + "; changes stay in memory");
    } else if (access_ == Access::ReadOnly) {
        stored_.clear();
        keepFile_ = true;
    } else {
        stored_.clear();
        setAsideLocked(contents.ok() ? "its root is not a dictionary" : PropertyListReader::describe(contents.error()));
    }
    // Pending in-memory values are laid over whatever was read, so they survive a reload.
    for (const auto& [key, value] : unsaved_)
        stored_.insert_or_assign(key, value);
}

void PlistDefaults::setAsideLocked(const std::string& reason) const
{
    std::filesystem::path aside = path_;
    aside += ".corrupt";
    bool moved = renameAside(path_, aside);
    // Tries ".corrupt", then ".corrupt-1" up to ".corrupt-99", but only while the failure is that
    // the name is taken. Any other error stops the attempts.
    for (int attempt = 1; !moved && errno == EEXIST && attempt < 100; ++attempt) {
        aside = path_;
        aside += ".corrupt-" + std::to_string(attempt);
        moved = renameAside(path_, aside);
    }
    if (!moved) {
        keepFile_ = true;
        systemLog("Preferences " + path_.string() + " are unusable (" + reason
                  + ") and could not be moved aside: " + std::strerror(errno) + "; changes stay in memory");
        return;
    }
    // The stamp records the state after the move, so the next read does not reload it.
    stamp_ = stampOfFile();
    systemLog("Preferences " + path_.string() + " are unusable (" + reason + "); moved them to " + aside.string()
              + " and started afresh");
}

void PlistDefaults::registerDefaults(const PlistValue::Dictionary& defaults)
{
    std::unique_lock lock(mutex_);
    for (const auto& [key, value] : defaults)
        registered_.insert_or_assign(key, value);
}

std::optional<PlistValue> PlistDefaults::lookup(std::string_view key) const
{
    auto lock = lockCurrent();
    if (auto found = stored_.find(key); found != stored_.end())
        return found->second;
    // A choice the user stored may be in the file we cannot read; a registered
    // value must not override it (it would turn deleting copies on).
    if (keepFile_)
        return std::nullopt;
    if (auto found = registered_.find(key); found != registered_.end())
        return found->second;
    return std::nullopt;
}

bool PlistDefaults::contentsKnown() const
{
    auto lock = lockCurrent();
    return !keepFile_;
}

std::optional<PlistValue> PlistDefaults::storedValue(std::string_view key) const
{
    auto lock = lockCurrent();
    if (auto found = stored_.find(key); found != stored_.end())
        return found->second;
    return std::nullopt;
}

bool PlistDefaults::boolForKey(std::string_view key) const
{
    const auto value = lookup(key);
    const bool* flag = value ? value->asBool() : nullptr;
    return flag && *flag;
}

std::optional<std::string> PlistDefaults::stringForKey(std::string_view key) const
{
    const auto value = lookup(key);
    const std::string* text = value ? value->asString() : nullptr;
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

void PlistDefaults::setBool(bool value, std::string_view key)
{
    store(key, PlistValue::boolean(value), Commit::KeepInMemory);
}

void PlistDefaults::setObject(std::string value, std::string_view key)
{
    store(key, PlistValue::string(std::move(value)), Commit::KeepInMemory);
}

bool PlistDefaults::commitValue(PlistValue value, std::string_view key)
{
    return store(key, std::move(value), Commit::AllOrNothing);
}

bool PlistDefaults::canStore() const
{
    if (access_ == Access::ReadOnly || !contentsKnown())
        return false;
    // The folder may not exist yet: then its nearest existing parent must take it.
    std::filesystem::path folder = path_.parent_path();
    std::error_code error;
    // has_relative_path is false at the root, so the walk stops there. AT_EACCESS makes the check
    // use the effective IDs.
    while (!std::filesystem::exists(folder, error) && folder.has_relative_path())
        folder = folder.parent_path();
    return ::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
}

bool PlistDefaults::store(std::string_view key, PlistValue value, Commit commit)
{
    // writeMutex_ keeps stores from interleaving their read, write and update steps. The folder
    // lock is held until return.
    std::lock_guard writing(writeMutex_);
    const bool readOnly = access_ == Access::ReadOnly;
    std::optional<FolderLock> folderLock;
    if (!readOnly) {
        std::error_code ignored;
        std::filesystem::create_directories(path_.parent_path(), ignored);
        folderLock.emplace(path_.parent_path());
    }

    PlistValue::Dictionary contents;
    {
        // Brings memory up to date with the file, then drops the shared lock, because the
        // exclusive lock below cannot be taken while it is held.
        lockCurrent().unlock();
        std::unique_lock lock(mutex_);
        const bool writable = !readOnly && !keepFile_;
        if (!writable && commit == Commit::AllOrNothing)
            return false;
        auto found = stored_.find(key);
        // An equal value already on disk needs no write. One still pending in unsaved_ does need a
        // write, so it goes on.
        if (found != stored_.end() && found->second == value && !unsaved_.contains(key))
            return writable;
        // KeepInMemory values become visible at once. If the file cannot be written, the caller
        // gets false but the value stays in memory.
        if (commit == Commit::KeepInMemory) {
            stored_.insert_or_assign(std::string(key), value);
            unsaved_.insert_or_assign(std::string(key), value);
        }
        if (!writable)
            return false;
        // The write works on a copy outside mutex_, so readers are not blocked by disk work.
        contents = stored_;
    }
    // A commit reaches memory only with the file, so no reader sees a value that is then taken back.
    contents.insert_or_assign(std::string(key), value);
    auto written = PropertyListWriter::writeAtomically(path_, PlistValue::dictionary(contents), PropertyListWriter::Format::Xml);
    if (!written.ok()) {
        systemLog("Unable to save preferences: " + written.error().message);
        return false;
    }
    std::unique_lock lock(mutex_);
    stored_.insert_or_assign(std::string(key), std::move(value));
    // The written copy held every pending value, so none remain unsaved. The new stamp keeps this
    // write from causing a reload.
    unsaved_.clear();
    stamp_ = stampOfFile();
    return true;
}

} // namespace tolvane
