#pragma once

#include <cstdint>
#include <functional>
#include <sys/stat.h>
#include <sys/types.h>

namespace tolvane {

// Gives a newly created item what the file system keeps about its source:
// owner and group where permitted, mode, extended attributes with the POSIX
// access-control lists, and access and modification times to the nanosecond,
// last, so that nothing done after them changes them. Skips the calls whose
// outcome is already in place, so that a plain file costs few system calls.
// Shared by the threads of one copy.
class MetadataCopier {
public:
    // Told the errno value of an extended attribute that could not be copied.
    using AttributeError = std::function<void(int error)>;

    // `flags` are TreeCopy's; `destinationParent` is the folder that receives
    // the copy, whose inherited access-control list (if any) every new item
    // would otherwise keep.
    MetadataCopier(std::uint32_t flags, int destinationParent);

    // The permission bits to create a file or special file with.
    mode_t creationMode(mode_t sourceMode) const;
    // The group that a new item gets in the folder described by `folder`.
    gid_t groupOfNewItems(const struct stat& folder) const;

    // Each answers 0 or the errno value of the call that failed. `groupGiven`
    // is the group that the new item got at its creation.
    // For files and folders, open on both sides.
    int applyToOpened(int source, int destination, const struct stat& sourceStat, gid_t groupGiven,
                      const AttributeError& attributeError) const;
    // For links and special files, which are not opened: by name in a folder.
    int applyByName(int folder, const char* name, const struct stat& sourceStat, gid_t groupGiven) const;

private:
    bool wants(std::uint32_t flag) const { return (flags_ & flag) != 0; }
    int changeOwner(int fd, const char* name, const struct stat& sourceStat, gid_t groupGiven) const;
    void copyAttributes(int source, int destination, bool directory, const AttributeError& attributeError) const;
    bool needsModeChange(mode_t mode) const;

    std::uint32_t flags_;
    uid_t user_;
    gid_t group_;
    bool root_;
    // -1 when it could not be read.
    int umask_;
    // The destination folder hands an access-control list down to new items:
    // lists the source lacks must then be removed, and modes always set.
    bool inheritsAcl_;
};

} // namespace tolvane
