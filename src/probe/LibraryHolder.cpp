/*
 * Decides who holds a library open by combining its owner file, the editor's list of libraries it
 * has open here, and the account and host this process runs as. of reads the owner through
 * LibraryBundle, checks whether the library is in the list by path equality or file equivalence,
 * classifies the owner against Self and dates the hold by the owner file's modification time. name
 * maps each Kind to a fixed string.
 */
#include "probe/LibraryHolder.h"

#include "platform/HostName.h"
#include "platform/UserAccount.h"
#include "probe/LibraryBundle.h"

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace tolvane {

namespace fs = std::filesystem;

namespace {

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    // Lengths must match first; case is then folded one byte at a time with std::tolower.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

// The text owner file capitalises the name, so case does not tell users apart.
bool isSelf(const std::string& user, const LibraryHolder::Self& self)
{
    // Empty names in Self never match, so an empty login or full name cannot match an owner with
    // an empty user.
    return std::any_of(self.userNames.begin(), self.userNames.end(),
                       [&](const std::string& name) { return !name.empty() && equalIgnoringCase(name, user); });
}

std::optional<LibraryHolder::Time> modificationTime(const fs::path& path)
{
    struct stat status {};
    // lstat does not follow links, so a link or anything but a regular file gives no time.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds are added, then cast to the clock's duration, which truncates if
    // that duration is coarser.
    const auto sinceEpoch = std::chrono::seconds(status.st_mtim.tv_sec) + std::chrono::nanoseconds(status.st_mtim.tv_nsec);
    return LibraryHolder::Time(std::chrono::duration_cast<LibraryHolder::Time::duration>(sinceEpoch));
}

} // namespace

LibraryHolder::Self LibraryHolder::Self::current()
{
    Self self;
    // The login name always comes first; the full name follows only when it is not empty.
    self.userNames.push_back(UserAccount::name());
    if (auto fullName = UserAccount::fullName(); !fullName.empty())
        self.userNames.push_back(fullName);
    self.hostName = HostName::current();
    return self;
}

LibraryHolder::Kind LibraryHolder::classify(const LockOwner& owner, bool openInEditorHere, const Self& self)
{
    // A missing user is never you and a missing host never here.
    const bool you = owner.openBy && isSelf(*owner.openBy, self);
    const bool here = owner.openOn && HostName::sameMachine(*owner.openOn, self.hostName);
    // The editor's list decides only when the owner file names this host or no host; listed with
    // another machine's host falls through to the owner file.
    if (openInEditorHere && (here || !owner.openOn))
        return Kind::ThisMachine;
    // Not listed and nothing recorded in the owner file: Unknown.
    if (!owner.openBy && !owner.openOn)
        return Kind::Unknown;
    // Another account's editor on this machine is someone else's.
    if (here && (you || !owner.openBy))
        return Kind::ThisMachine;
    // Includes an owner file naming you with no host, when the library is not listed: not here, so
    // YouElsewhere.
    if (you && !here)
        return Kind::YouElsewhere;
    return Kind::SomeoneElse;
}

std::optional<LibraryHolder::Time> LibraryHolder::heldSince(const fs::path& library, Time now)
{
    auto time = modificationTime(library / ".lock-info");
    // The text file is consulted only when ".lock-info" is missing or not a regular file, not when
    // its time is out of range.
    if (!time)
        time = modificationTime(library / ".lockinfo");
    if (!time || time->time_since_epoch() <= Time::duration::zero() || *time > now)
        return std::nullopt;
    return time;
}

LibraryHolder LibraryHolder::of(const fs::path& library, const std::vector<fs::path>& openInEditorHere, const Self& self,
                                Time now)
{
    const bool listed = std::any_of(openInEditorHere.begin(), openInEditorHere.end(), [&](const fs::path& open) {
        std::error_code error;
        // Equal paths match without touching the disk; otherwise equivalent compares the files,
        // and any error, such as a missing path, counts as no match.
        return open == library || fs::equivalent(open, library, error);
    });
    LibraryHolder holder;
    holder.owner = LibraryBundle::readLockInfo(library);
    holder.kind = classify(holder.owner, listed, self);
    holder.since = heldSince(library, now);
    return holder;
}

std::string_view LibraryHolder::name(Kind kind)
{
    switch (kind) {
    case Kind::SomeoneElse: return "someoneElse";
    case Kind::YouElsewhere: return "youElsewhere";
    case Kind::ThisMachine: return "thisMachine";
    case Kind::Unknown: break;
    }
    // Unknown, and any value outside the enumerators, answers "unknown".
    return "unknown";
}

} // namespace tolvane
