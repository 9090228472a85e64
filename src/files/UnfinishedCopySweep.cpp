/*
 * Decides, per owner file, whether an unfinished copy's writer is gone, and if so removes the
 * copy's folder, then the owner file, then its record. removeIfAbandoned opens the owner file and
 * hands the descriptor to removeIfAbandonedAt, which checks the file's owner, size, lock, contents
 * and identity before deleting anything. removeAbandonedIn applies this to every owner file in one
 * folder, while records and removeRecorded reach copies through the links in the records folder,
 * wherever they were made. Every doubt, whether a failed call or an unreadable owner, ends in
 * Kept.
 */
#include "files/UnfinishedCopySweep.h"

#include "base/SystemLog.h"
#include "files/TreeRemover.h"
#include "files/UnfinishedCopy.h"
#include "platform/HostName.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

// Owner files hold four short lines.
constexpr off_t kMaxOwnerSize = 4096;

// Six alphanumeric characters between prefix and suffix, as mkostemps fills the "XXXXXX" of
// create's template: ".tolvane-unfinished-a1B2c3.owner" passes, with 20 + 6 + 6 = 32 characters.
bool isOwnerFileName(const std::string& name)
{
    const auto prefix = UnfinishedCopy::kPrefix;
    const auto suffix = UnfinishedCopy::kOwnerSuffix;
    if (name.size() != prefix.size() + 6 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return false;
    return std::all_of(name.begin() + static_cast<long>(prefix.size()), name.end() - static_cast<long>(suffix.size()),
                       [](unsigned char c) { return std::isalnum(c) != 0; });
}

// The record's name is the owner file's name stripped of prefix and suffix, as create names it:
// ".tolvane-unfinished-a1B2c3.owner" gives "a1B2c3" in the records folder.
fs::path recordOf(const fs::path& ownerFile)
{
    const std::string name = ownerFile.filename().string();
    return UnfinishedCopy::recordsFolder()
        / name.substr(UnfinishedCopy::kPrefix.size(), name.size() - UnfinishedCopy::kPrefix.size()
                                                          - UnfinishedCopy::kOwnerSuffix.size());
}

bool isAlive(pid_t pid)
{
    // Signal 0 only tests for the process; EPERM means it exists under another user, so it still
    // counts as alive.
    return ::kill(pid, 0) == 0 || errno == EPERM;
}

// Whether the owner file open at `fd` says that its writer is gone.
bool writerIsGone(int fd, const struct stat& status)
{
    // Sized by the fstat just made; a file that changed length since then reads short and is kept.
    std::string text(static_cast<std::size_t>(status.st_size), '\0');
    if (::pread(fd, text.data(), text.size(), 0) != static_cast<ssize_t>(text.size()))
        return false;
    const auto owner = UnfinishedCopy::Owner::parse(text);
    if (!owner)
        return false;
    const auto me = UnfinishedCopy::Owner::current();
    // Another machine's copy on a shared volume may well be written now.
    if (!HostName::sameMachine(owner->host, me.host))
        return false;
    // Pids are compared only within the same boot, since a new boot may reuse them; a different
    // boot id means the writer has ended.
    return owner->bootId != me.bootId || !isAlive(owner->pid);
}

UnfinishedCopySweep::Outcome removeIfAbandonedAt(const fs::path& ownerFile, int fd)
{
    using Outcome = UnfinishedCopySweep::Outcome;
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()
        || status.st_size > kMaxOwnerSize)
        return Outcome::Kept;
    // Held while its writer lives. A file system without locks answers
    // otherwise, and then the owner's process alone tells.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK)
        return Outcome::Kept;
    if (!writerIsGone(fd, status))
        return Outcome::Kept;
    // Still the file that was read, and not one made anew under its name.
    struct stat now {};
    // Compared by device and inode, so a file swapped in under the name after the open is not
    // acted on.
    if (::lstat(ownerFile.c_str(), &now) != 0 || now.st_ino != status.st_ino || now.st_dev != status.st_dev)
        return Outcome::Kept;
    const fs::path folder = ownerFile.string().substr(0, ownerFile.string().size() - UnfinishedCopy::kOwnerSuffix.size());
    struct stat item {};
    // A folder already gone still lets the owner file and record go; one that is not a directory,
    // or not this user's, keeps everything.
    if (::lstat(folder.c_str(), &item) == 0) {
        if (!S_ISDIR(item.st_mode) || item.st_uid != ::geteuid())
            return Outcome::Kept;
        if (auto failure = TreeRemover::removeItem(folder)) {
            systemLog("Unable to remove an unfinished copy:\n" + failure->description());
            return Outcome::Kept;
        }
    }
    ::unlink(ownerFile.c_str());
    const fs::path record = recordOf(ownerFile);
    std::error_code error;
    // Only a record that links back to this very owner file is removed, since the name might serve
    // another copy.
    if (fs::read_symlink(record, error) == ownerFile)
        ::unlink(record.c_str());
    systemLog("Removed an unfinished copy that was left behind: " + folder.string());
    return Outcome::Removed;
}

} // namespace

UnfinishedCopySweep::Outcome UnfinishedCopySweep::removeIfAbandoned(const fs::path& ownerFile)
{
    if (!isOwnerFileName(ownerFile.filename().string()))
        return Outcome::Kept;
    // O_NOFOLLOW refuses a link at the owner file's name, and O_NONBLOCK keeps a FIFO there from
    // blocking the open.
    const int fd = ::open(ownerFile.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Outcome::Kept;
    const auto outcome = removeIfAbandonedAt(ownerFile, fd);
    ::close(fd);
    return outcome;
}

void UnfinishedCopySweep::removeAbandonedIn(const fs::path& folder)
{
    std::error_code error;
    std::vector<fs::path> owners;
    // Listed first and removed afterwards, so removals do not disturb the iteration; a listing
    // error simply ends the list.
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error))
        if (isOwnerFileName(entry->path().filename().string()))
            owners.push_back(entry->path());
    for (const auto& owner : owners)
        removeIfAbandoned(owner);
}

std::vector<fs::path> UnfinishedCopySweep::records()
{
    std::error_code error;
    std::vector<fs::path> records;
    for (fs::directory_iterator entry(UnfinishedCopy::recordsFolder(), error), end; !error && entry != end;
         entry.increment(error))
        records.push_back(entry->path());
    return records;
}

UnfinishedCopySweep::Outcome UnfinishedCopySweep::removeRecorded(const fs::path& record)
{
    std::error_code error;
    const fs::path ownerFile = fs::read_symlink(record, error);
    if (error || !ownerFile.is_absolute() || !isOwnerFileName(ownerFile.filename().string()))
        return Outcome::Kept;
    struct stat status {};
    if (::lstat(ownerFile.c_str(), &status) == 0)
        return removeIfAbandoned(ownerFile);
    // Gone, and not merely out of reach: the record has served.
    if (errno == ENOENT && ::lstat(ownerFile.parent_path().c_str(), &status) == 0 && recordOf(ownerFile) == record) {
        ::unlink(record.c_str());
        return Outcome::Removed;
    }
    return Outcome::Kept;
}

} // namespace tolvane
