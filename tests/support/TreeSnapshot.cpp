/*
 * Records every item under a root by walking it depth-first with lstat, reading link targets,
 * extended attributes and a hash of each regular file's bytes, then compares two such records path
 * by path. Items are keyed by relative path, so trees in different places compare directly.
 * Opening tries not to update access times, so a snapshot leaves the tree as it was where the
 * kernel allows.
 */
#include "support/TreeSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

int openQuietly(const std::string& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_NOATIME | O_CLOEXEC);
    // O_NOATIME is refused with EPERM to anyone but the file's owner without privilege; the open
    // is then tried again without it.
    return fd >= 0 || errno != EPERM ? fd : ::open(path.c_str(), flags | O_CLOEXEC);
}

std::int64_t nanoseconds(const struct timespec& time)
{
    return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

std::uint64_t hashOf(int fd)
{
    // Each byte is XORed in and the result multiplied by the second constant; an empty file keeps
    // the starting value, and a read error ends the hash early.
    std::uint64_t hash = 14695981039346656037ull;
    char buffer[65536];
    for (ssize_t length; (length = ::read(fd, buffer, sizeof buffer)) > 0;) {
        for (ssize_t i = 0; i < length; ++i)
            hash = (hash ^ static_cast<unsigned char>(buffer[i])) * 1099511628211ull;
    }
    return hash;
}

std::map<std::string, std::string> attributesOf(const std::string& path)
{
    std::map<std::string, std::string> attributes;
    std::vector<char> names(65536);
    // Names come back one after another, each ended by a zero byte; a failed list gives a negative
    // length and no attributes.
    const ssize_t length = ::llistxattr(path.c_str(), names.data(), names.size());
    for (ssize_t at = 0; at < length;) {
        const std::string name(names.data() + at);
        at += ssize_t(name.size()) + 1;
        std::vector<char> value(65536);
        const ssize_t size = ::lgetxattr(path.c_str(), name.c_str(), value.data(), value.size());
        // A value that cannot be read, such as one over 64 KiB, is kept as "<unreadable>" so that
        // its presence still compares.
        attributes[name] = size >= 0 ? std::string(value.data(), std::size_t(size)) : "<unreadable>";
    }
    return attributes;
}

void walk(const std::string& root, const std::string& relative, TreeSnapshot& snapshot)
{
    const std::string path = relative.empty() ? root : root + "/" + relative;
    struct stat status {};
    // An item that vanishes between listing and lstat is left out and shows as missing or not
    // expected.
    if (::lstat(path.c_str(), &status) != 0)
        return;
    TreeSnapshot::Item item;
    item.mode = status.st_mode;
    item.user = status.st_uid;
    item.group = status.st_gid;
    item.size = status.st_size;
    item.blocks = status.st_blocks;
    item.modified = nanoseconds(status.st_mtim);
    item.accessed = nanoseconds(status.st_atim);
    if (S_ISCHR(status.st_mode) || S_ISBLK(status.st_mode))
        item.device = status.st_rdev;
    item.attributes = attributesOf(path);
    if (S_ISLNK(status.st_mode)) {
        std::vector<char> target(4097);
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        // readlink adds no zero byte and answers -1 on failure, which leaves the target empty.
        item.target.assign(target.data(), std::size_t(std::max<ssize_t>(length, 0)));
    } else if (S_ISREG(status.st_mode)) {
        const int fd = openQuietly(path, O_RDONLY | O_NONBLOCK);
        // Zero also stands for a regular file that could not be opened.
        item.contentHash = fd >= 0 ? hashOf(fd) : 0;
        if (fd >= 0)
            ::close(fd);
    }
    snapshot.items[relative] = item;
    if (!S_ISDIR(status.st_mode))
        return;
    const int fd = openQuietly(path, O_RDONLY | O_DIRECTORY);
    DIR* folder = fd >= 0 ? ::fdopendir(fd) : nullptr;
    if (!folder) {
        if (fd >= 0)
            ::close(fd);
        return;
    }
    // Names are gathered and the stream closed before recursing, so only one folder is open at a
    // time however deep the tree.
    std::vector<std::string> names;
    while (const struct dirent* entry = ::readdir(folder)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(folder);
    for (const auto& name : names)
        walk(root, relative.empty() ? name : relative + "/" + name, snapshot);
}

} // namespace

TreeSnapshot TreeSnapshot::of(const std::filesystem::path& root)
{
    TreeSnapshot snapshot;
    walk(root.string(), "", snapshot);
    return snapshot;
}

std::vector<std::string> TreeSnapshot::differences(const TreeSnapshot& expected, const TreeSnapshot& actual,
                                                   bool accessTimes)
{
    std::vector<std::string> lines;
    auto differ = [&](const std::string& path, const char* what, auto want, auto got) {
        if (want == got)
            return;
        std::ostringstream line;
        // A mode of 33188 expected against 33261 found reads "'a': mode 33188 expected, 33261
        // found"; numbers print in decimal.
        line << "'" << path << "': " << what << " " << want << " expected, " << got << " found";
        lines.push_back(line.str());
    };
    for (const auto& [path, want] : expected.items) {
        const auto found = actual.items.find(path);
        if (found == actual.items.end()) {
            lines.push_back("'" + path + "': missing");
            continue;
        }
        const Item& got = found->second;
        differ(path, "mode", want.mode, got.mode);
        differ(path, "user", want.user, got.user);
        differ(path, "group", want.group, got.group);
        if (!S_ISDIR(want.mode))
            differ(path, "size", want.size, got.size);
        differ(path, "modification time", want.modified, got.modified);
        if (accessTimes && !S_ISLNK(want.mode))
            differ(path, "access time", want.accessed, got.accessed);
        differ(path, "device", want.device, got.device);
        differ(path, "link target", want.target, got.target);
        differ(path, "content hash", want.contentHash, got.contentHash);
        differ(path, "attribute count", want.attributes.size(), got.attributes.size());
        for (const auto& [name, value] : want.attributes) {
            const auto other = got.attributes.find(name);
            // A missing attribute counts as size 0, and content is compared only when both sides
            // have it.
            differ(path, name.c_str(), value.size(), other == got.attributes.end() ? std::size_t(0) : other->second.size());
            if (other != got.attributes.end() && other->second != value)
                lines.push_back("'" + path + "': attribute " + name + " differs");
        }
    }
    // Items only the actual tree has are reported after all differences of expected items.
    for (const auto& [path, item] : actual.items) {
        if (!expected.items.count(path))
            lines.push_back("'" + path + "': not expected");
    }
    return lines;
}

} // namespace tolvane::test
