/*
 * Holds a library folder the way the editor does. open checks the folder, takes an exclusive,
 * non-blocking flock on ".lock" and writes the chosen owner files. It then removes "__Sync__" and,
 * with edit set, appends a line to the edited file. The lock's descriptor lives in the object, and
 * the destructor closes it, releasing the lock. closeCleanly recreates "__Sync__" before closing
 * the descriptor, so the folder never looks free but unclean.
 */
#include "HeldLibrary.h"

#include "platform/AtomicFile.h"
#include "platform/PlistValue.h"
#include "platform/PropertyListWriter.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <unistd.h>

namespace standin {

namespace fs = std::filesystem;
using tolvane::PlistValue;

namespace {

constexpr const char* kSyncName = "__Sync__";
constexpr const char* kEditedName = "CurrentVersion.flexolibrary";

// Sixteen bytes from random_device, so each hold writes a different identifier.
PlistValue::Data lockIdentifier()
{
    std::random_device random;
    PlistValue::Data bytes(16);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random());
    return bytes;
}

std::string writeOwnerFiles(const fs::path& library, const StandinOptions& options)
{
    // Both sets both flags; None sets neither, and nothing is written.
    const bool propertyList = options.ownerFiles == OwnerFiles::PropertyList || options.ownerFiles == OwnerFiles::Both;
    const bool text = options.ownerFiles == OwnerFiles::Text || options.ownerFiles == OwnerFiles::Both;
    if (propertyList) {
        const PlistValue owner = PlistValue::dictionary({
            {"FFFileLockIdentifier", PlistValue::data(lockIdentifier())},
            {"hostname", PlistValue::string(options.host)},
            {"user", PlistValue::string(options.user)},
        });
        const auto written = tolvane::PropertyListWriter::writeAtomically(
            library / ".lock-info", owner, tolvane::PropertyListWriter::Format::Xml);
        if (!written)
            return written.error().message;
    }
    if (text) {
        const auto written = tolvane::AtomicFile::write(library / ".lockinfo", options.user + "," + options.host + "\n");
        if (!written)
            return written.error().message;
    }
    // An empty string means success; open treats any other text as the reason for failing.
    return {};
}

} // namespace

std::variant<std::unique_ptr<HeldLibrary>, std::string> HeldLibrary::open(const fs::path& library,
                                                                            const StandinOptions& options)
{
    std::error_code error;
    if (!fs::is_directory(library, error))
        return std::string("not a library folder");
    const fs::path lockPath = library / ".lock";
    const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return std::string("cannot open .lock: ") + std::strerror(errno);
    // LOCK_NB makes a lock held elsewhere fail at once with EWOULDBLOCK, reported as "in use",
    // instead of waiting.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // errno is saved before close, which may change it.
        const int code = errno;
        ::close(fd);
        return code == EWOULDBLOCK ? std::string("in use") : std::string("cannot lock: ") + std::strerror(code);
    }
    // The object owns the descriptor from here on, so any early return below releases the lock
    // through the destructor.
    std::unique_ptr<HeldLibrary> held(new HeldLibrary(library, fd));
    if (std::string problem = writeOwnerFiles(library, options); !problem.empty())
        return problem;
    fs::remove_all(library / kSyncName, error);
    if (error)
        return "cannot remove " + std::string(kSyncName) + ": " + error.message();
    if (options.edit) {
        // Appending keeps earlier contents; each hold adds one line.
        std::ofstream edits(library / kEditedName, std::ios::app);
        if (!(edits << "edited by " << options.user << "\n"))
            return "cannot edit " + std::string(kEditedName);
    }
    return held;
}

HeldLibrary::HeldLibrary(fs::path path, int lockDescriptor) : path_(std::move(path)), lockDescriptor_(lockDescriptor) {}

HeldLibrary::~HeldLibrary()
{
    if (lockDescriptor_ >= 0)
        ::close(lockDescriptor_);
}

void HeldLibrary::closeCleanly()
{
    std::error_code error;
    fs::create_directory(path_ / kSyncName, error);
    ::close(lockDescriptor_);
    // Marked closed so the destructor does not close the descriptor a second time.
    lockDescriptor_ = -1;
}

} // namespace standin
