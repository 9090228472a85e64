/*
 * Starts the share-sim FUSE program over a folder and steers it through two files in a private
 * temporary folder: the hang file, whose presence makes the simulator hold calls, and the held
 * file, which the simulator creates once a call waits. mount() probes /dev/fuse, then waits for a
 * ready line on an inherited pipe; on failure it kills the process, detaches any leftover mount
 * and separates platform refusal from other errors.
 */
#include "support/SimulatedShare.h"

#include "support/Eventually.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/mount.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

constexpr int kMountTimeoutMilliseconds = 20'000;
// The child sees the pipe's write end as descriptor 3 and is told so by --ready-fd.
constexpr int kReadyDescriptor = 3;

std::filesystem::path hangFile(const TemporaryDirectory& control)
{
    return control / "hang";
}

// Made by the simulator when a call starts to wait on the flag.
std::filesystem::path heldFile(const TemporaryDirectory& control)
{
    return control / "hang.held";
}

bool isMounted(const std::filesystem::path& mountPoint)
{
    std::ifstream mounts("/proc/self/mounts");
    std::string device, point;
    std::string rest;
    // Each line of /proc/self/mounts starts with the device and the mount point; the rest of the
    // line is read and discarded.
    while (mounts >> device >> point && std::getline(mounts, rest)) {
        if (point == mountPoint.string())
            return true;
    }
    return false;
}

bool refusedByThePlatform(const std::string& message)
{
    // Messages that mean this machine forbids FUSE mounts, so the test skips rather than fails.
    for (const char* sign : {"Operation not permitted", "Permission denied", "fuse: device not found",
                             "failed to exec fusermount"}) {
        if (message.find(sign) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

std::unique_ptr<SimulatedShare> SimulatedShare::mount(const std::filesystem::path& folder,
                                                      const std::filesystem::path& mountPoint, const Options& options,
                                                      std::string& whyNot)
{
    // Opening and closing /dev/fuse only checks access, giving a clear reason before any process
    // starts.
    const int device = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (device < 0) {
        whyNot = std::string("/dev/fuse cannot be opened: ") + std::strerror(errno);
        return nullptr;
    }
    ::close(device);

    auto control = std::make_unique<TemporaryDirectory>();
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the simulated share");
    char delay[32];
    std::snprintf(delay, sizeof delay, "%g", options.delayMilliseconds);
    Subprocess process({Subprocess::builtProgram("tools/share-sim/share-sim").string(), "--delay-ms", delay,
                        "--bandwidth", std::to_string(options.bytesPerSecond), "--hang-file",
                        hangFile(*control).string(), "--ready-fd", std::to_string(kReadyDescriptor), folder.string(),
                        mountPoint.string()},
                       {.descriptors = {{ready[1], kReadyDescriptor}}});
    ::close(ready[1]);
    pollfd waiting{ready[0], POLLIN, 0};
    char line[16] = {};
    // Mounted only if data arrives within 20 seconds; the parent closed its write end, so a
    // simulator that exits first makes read return 0.
    const bool mounted = ::poll(&waiting, 1, kMountTimeoutMilliseconds) == 1 && ::read(ready[0], line, sizeof line) > 0;
    ::close(ready[0]);
    if (!mounted) {
        process.signal(SIGKILL);
        const auto finished = process.wait();
        // A killed simulator may leave its mount in place; a lazy unmount detaches it even while
        // busy.
        if (isMounted(mountPoint))
            ::umount2(mountPoint.c_str(), MNT_DETACH);
        if (refusedByThePlatform(finished.err)) {
            whyNot = "FUSE cannot mount here: " + finished.err;
            return nullptr;
        }
        throw std::runtime_error("the simulated share did not mount: " + finished.err);
    }
    return std::unique_ptr<SimulatedShare>(new SimulatedShare(mountPoint, std::move(control), std::move(process)));
}

SimulatedShare::SimulatedShare(std::filesystem::path mountPoint, std::unique_ptr<TemporaryDirectory> control,
                               Subprocess process)
    : mountPoint_(std::move(mountPoint)), control_(std::move(control)), process_(std::move(process))
{
}

SimulatedShare::~SimulatedShare()
{
    // Held calls are released first, so the simulator can act on SIGTERM instead of staying
    // blocked.
    answer();
    process_.signal(SIGTERM);
    process_.wait();
    // A simulator that died without unmounting leaves a dead mount behind.
    if (isMounted(mountPoint_))
        ::umount2(mountPoint_.c_str(), MNT_DETACH);
}

void SimulatedShare::hang()
{
    std::error_code ignored;
    // The held file is removed before the hang starts, so aCallIsHeld reports only calls held
    // after this hang().
    std::filesystem::remove(heldFile(*control_), ignored);
    std::ofstream{hangFile(*control_)};
}

bool SimulatedShare::aCallIsHeld() const
{
    return std::filesystem::exists(heldFile(*control_));
}

bool SimulatedShare::waitUntilACallIsHeld() const
{
    return eventually([&] { return aCallIsHeld(); });
}

void SimulatedShare::answer()
{
    std::error_code ignored;
    std::filesystem::remove(hangFile(*control_), ignored);
    std::filesystem::remove(heldFile(*control_), ignored);
}

} // namespace tolvane::test
