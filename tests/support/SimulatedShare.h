#pragma once

#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace tolvane::test {

// A folder mirrored at a mount point by the simulated share (tools/share-sim),
// a FUSE file system that behaves like a file server: a round trip for every
// call, a bandwidth cap, and a switch that makes it stop answering. Dying,
// it answers again and unmounts, so nothing stays blocked on it.
class SimulatedShare {
public:
    struct Options {
        double delayMilliseconds = 0;
        std::uint64_t bytesPerSecond = 0; // 0: no cap
    };

    // Mounts a mirror of `folder` at the empty folder `mountPoint`. Answers
    // nothing, with the reason in `whyNot`, where FUSE cannot mount here (no
    // /dev/fuse, no permission); throws when the simulator fails otherwise.
    static std::unique_ptr<SimulatedShare> mount(const std::filesystem::path& folder,
                                                 const std::filesystem::path& mountPoint, const Options& options,
                                                 std::string& whyNot);
    ~SimulatedShare();
    SimulatedShare(const SimulatedShare&) = delete;
    SimulatedShare& operator=(const SimulatedShare&) = delete;

    const std::filesystem::path& mountPoint() const { return mountPoint_; }
    // Every call from now on waits, and so do those still in flight, until answer().
    void hang();
    // Whether some call since hang() is held; the wait for one.
    bool aCallIsHeld() const;
    bool waitUntilACallIsHeld() const;
    void answer();

private:
    SimulatedShare(std::filesystem::path mountPoint, std::unique_ptr<TemporaryDirectory> control, Subprocess process);

    std::filesystem::path mountPoint_;
    std::unique_ptr<TemporaryDirectory> control_;
    Subprocess process_;
};

} // namespace tolvane::test
