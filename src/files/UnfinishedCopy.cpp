#include "files/UnfinishedCopy.h"

#include "base/SystemLog.h"
#include "platform/HostName.h"
#include "platform/XdgDirectories.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kOwnerHeading = "tolvane unfinished copy\n";

// A name already taken by an item without owner file is tried again this often.
constexpr int kCreateTries = 8;

std::string readBootId()
{
    std::ifstream file("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(file, id);
    return id;
}

// The value of the line "KEY VALUE" that starts `text`, which then moves past it.
std::optional<std::string_view> takeLine(std::string_view& text, std::string_view key)
{
    if (!text.starts_with(key) || text.size() <= key.size() || text[key.size()] != ' ')
        return std::nullopt;
    const auto end = text.find('\n');
    if (end == std::string_view::npos)
        return std::nullopt;
    const auto value = text.substr(key.size() + 1, end - key.size() - 1);
    text.remove_prefix(end + 1);
    return value;
}

} // namespace

std::string UnfinishedCopy::Owner::text() const
{
    return std::string(kOwnerHeading) + "pid " + std::to_string(pid) + "\nboot " + bootId + "\nhost " + host + "\n";
}

std::optional<UnfinishedCopy::Owner> UnfinishedCopy::Owner::parse(std::string_view text)
{
    if (!text.starts_with(kOwnerHeading))
        return std::nullopt;
    text.remove_prefix(kOwnerHeading.size());
    const auto pid = takeLine(text, "pid");
    const auto boot = takeLine(text, "boot");
    const auto host = takeLine(text, "host");
    if (!pid || !boot || !host || boot->empty() || !text.empty())
        return std::nullopt;
    Owner owner{0, std::string(*boot), std::string(*host)};
    const auto [end, error] = std::from_chars(pid->data(), pid->data() + pid->size(), owner.pid);
    if (error != std::errc() || end != pid->data() + pid->size() || owner.pid <= 0)
        return std::nullopt;
    return owner;
}

UnfinishedCopy::Owner UnfinishedCopy::Owner::current()
{
    return {::getpid(), readBootId(), HostName::current()};
}

fs::path UnfinishedCopy::recordsFolder()
{
    return XdgDirectories::dataHome() / "tolvane" / "unfinished-copies";
}

Result<std::unique_ptr<UnfinishedCopy>, FileUtilities::NameError> UnfinishedCopy::create(const fs::path& folder)
{
    using Answer = Result<std::unique_ptr<UnfinishedCopy>, FileUtilities::NameError>;
    const std::string ownerText = Owner::current().text();
    for (int tries = 0; tries < kCreateTries; ++tries) {
        std::string owner = (folder / (std::string(kPrefix) + "XXXXXX" + std::string(kOwnerSuffix))).string();
        const int fd = ::mkostemps(owner.data(), static_cast<int>(kOwnerSuffix.size()), O_CLOEXEC);
        if (fd < 0)
            return Answer::failure({errno, owner});
        // Locked before anything is written, so that no one takes a copy
        // whose owner is still being written for an abandoned one. Where the
        // file system has no locks, the owner's pid and boot still tell.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0)
            systemLog("Unfinished copy not locked (" + std::error_code(errno, std::generic_category()).message()
                      + "): " + owner);
        // A few short lines: a regular file takes them in one write, or fails.
        errno = 0;
        if (::write(fd, ownerText.data(), ownerText.size()) != static_cast<ssize_t>(ownerText.size())) {
            const int error = errno ? errno : EIO;
            ::unlink(owner.c_str());
            ::close(fd);
            return Answer::failure({error, owner});
        }
        const fs::path path = owner.substr(0, owner.size() - kOwnerSuffix.size());
        // Recorded before the folder exists: a crash from here on leaves
        // nothing that a later start does not find.
        std::error_code error;
        fs::path record = recordsFolder() / path.filename().string().substr(kPrefix.size());
        fs::create_directories(record.parent_path(), error);
        if (::symlink(owner.c_str(), record.c_str()) != 0) {
            systemLog("Unfinished copy not recorded (" + std::error_code(errno, std::generic_category()).message()
                      + "): " + owner);
            record.clear();  // the name may be another copy's record
        }
        if (::mkdir(path.c_str(), 0700) == 0)
            return Answer::success(std::unique_ptr<UnfinishedCopy>(new UnfinishedCopy(path, owner, record, fd)));
        const int made = errno;
        if (!record.empty())
            ::unlink(record.c_str());
        ::unlink(owner.c_str());
        ::close(fd);
        if (made != EEXIST)
            return Answer::failure({made, path});
    }
    return Answer::failure({EEXIST, folder / (std::string(kPrefix) + "XXXXXX")});
}

UnfinishedCopy::UnfinishedCopy(fs::path path, fs::path ownerFile, fs::path record, int lockFd)
    : path_(std::move(path)), ownerFile_(std::move(ownerFile)), record_(std::move(record)), lockFd_(lockFd)
{
}

UnfinishedCopy::~UnfinishedCopy()
{
    if (lockFd_ >= 0)
        ::close(lockFd_);
}

Result<fs::path, FileUtilities::NameError> UnfinishedCopy::finish(const FileUtilities::FreeName& name)
{
    auto renamed = FileUtilities::renameToUniqueName(path_, name);
    if (renamed)
        release();
    return renamed;
}

std::optional<TreeRemover::Failure> UnfinishedCopy::discard()
{
    auto failure = TreeRemover::removeItem(path_);
    if (failure && failure->error == ENOENT)
        failure.reset();
    if (!failure)
        release();
    return failure;
}

void UnfinishedCopy::release()
{
    if (lockFd_ < 0)
        return;
    // The owner file goes while it is still locked, so that no cleaner takes
    // it in between for an abandoned copy.
    ::unlink(ownerFile_.c_str());
    if (!record_.empty())
        ::unlink(record_.c_str());
    ::close(lockFd_);
    lockFd_ = -1;
}

} // namespace tolvane
