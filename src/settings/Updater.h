#pragma once

#include "settings/UpdateReporter.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Checks the release feed for a version newer than the running one, on a
// background thread, and reports the outcome on the main queue.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr std::string_view kFeedAddress = "http://updates.tolvane.io/feed.json";

    struct Options {
        std::string feedAddress = std::string(kFeedAddress);
        std::string currentVersion = TOLVANE_VERSION;
        double timeoutSeconds = 15;
    };

    // Without a reporter, outcomes are only logged.
    static std::shared_ptr<Updater> create(std::shared_ptr<UpdateReporter> reporter);
    static std::shared_ptr<Updater> create(std::shared_ptr<UpdateReporter> reporter, Options options);

    // The updater that start-up made; one that only logs when none was installed.
    static std::shared_ptr<Updater> shared();
    static void setShared(std::shared_ptr<Updater> updater);

    // Starts a check unless one is running. Main thread.
    void checkForUpdates();
    bool isChecking() const { return checking_; }

    // Negative, zero or positive as a is older, the same or newer than b;
    // missing trailing numbers count as zero. Nothing unless both are dotted numbers.
    static std::optional<int> compareVersions(std::string_view a, std::string_view b);

private:
    Updater(std::shared_ptr<UpdateReporter> reporter, Options options);

    std::shared_ptr<UpdateReporter> reporter_;
    Options options_;
    bool checking_ = false;
};

} // namespace tolvane
