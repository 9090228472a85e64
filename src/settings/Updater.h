#pragma once

#include "base/Disposable.h"
#include "base/Signal.h"
#include "platform/VersionFeed.h"
#include "settings/UpdateReporter.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// Checks the release feed for a version newer than the running one, without
// holding up the main thread, and reports the outcome there.
class Updater : public std::enable_shared_from_this<Updater> {
public:
    static constexpr std::string_view kFeedAddress = "https://updates.tolvane.io/feed.json";

    using FeedSource = std::function<Signal<VersionFeed::Release, VersionFeed::Error>(const std::string& address)>;

    struct Options {
        std::string feedAddress = std::string(kFeedAddress);
        std::string currentVersion = TOLVANE_VERSION;
        VersionFeed::Limits limits;
        // Where the feed is read from: the network (VersionFeed::fetch) unless set.
        FeedSource readFeed;
    };

    // Without a reporter, outcomes are only logged.
    static std::shared_ptr<Updater> create(std::shared_ptr<UpdateReporter> reporter);
    static std::shared_ptr<Updater> create(std::shared_ptr<UpdateReporter> reporter, Options options);
    // A check still running is abandoned, and reports nothing.
    ~Updater();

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

    // Reports a release read from the feed, or the failure to read one.
    void finish(const VersionFeed::Release* release);

    std::shared_ptr<UpdateReporter> reporter_;
    Options options_;
    bool checking_ = false;
    Disposable check_;
};

} // namespace tolvane
