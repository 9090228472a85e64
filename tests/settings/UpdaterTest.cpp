/*
 * Tests Updater against feeds built in the test. Updater asks its FeedSource for a Signal for the
 * feed address, compares the release's version with the current one given at creation, and reports
 * the outcome once to an UpdateReporter. RecordingReporter keeps each report as text, in order.
 * HeldFeed hands out a signal that keeps its observer, so a test can answer later or see the
 * subscription disposed. The tests cover version comparison, the three kinds of report, one check
 * at a time, and abandoning a check when the updater is released.
 */
#include "settings/Updater.h"

#include <gtest/gtest.h>

#include <optional>

namespace tolvane {
namespace {

class RecordingReporter : public UpdateReporter {
public:
    void updateAvailable(const std::string& version, const std::string& page) override
    {
        reports.push_back("available " + version + " " + page);
    }
    void upToDate(const std::string& version) override { reports.push_back("up to date " + version); }
    void checkFailed() override { reports.push_back("failed"); }

    std::vector<std::string> reports;
};

using Release = VersionFeed::Release;
using FeedError = VersionFeed::Error;

// The network is the platform's (its tests read a real feed over HTTPS);
// here the feed answers what each test needs, or holds its answer back.
class HeldFeed {
public:
    // Each subscription counts a request and replaces the stored observer; disposing of it counts
    // an abandonment.
    Signal<Release, FeedError> signal()
    {
        return Signal<Release, FeedError>([this](Observer<Release, FeedError> observer) {
            ++requests;
            observer_ = observer;
            return Disposable([this] { ++abandoned; });
        });
    }

    void answer(const Release& release)
    {
        // Requires an earlier subscription; with no observer stored, the optional is empty.
        observer_->next(release);
        observer_->completed();
    }

    int requests = 0;
    int abandoned = 0;

private:
    std::optional<Observer<Release, FeedError>> observer_;
};

class UpdaterTest : public testing::Test {
protected:
    std::shared_ptr<Updater> updaterFor(Updater::FeedSource source)
    {
        // Every updater in these tests believes it runs version 1.4.0, which is the version
        // up-to-date reports name.
        return Updater::create(reporter, {.currentVersion = "1.4.0", .readFeed = std::move(source)});
    }

    // One check against a feed that answers at once.
    std::vector<std::string> check(Signal<Release, FeedError> feed)
    {
        std::string asked;
        // The address asked for is recorded, so check can verify that Updater requests
        // kFeedAddress.
        auto updater = updaterFor([&](const std::string& address) {
            asked = address;
            return feed;
        });
        updater->checkForUpdates();
        // These feeds answer during subscription, so the check is already over when
        // checkForUpdates returns.
        EXPECT_FALSE(updater->isChecking());
        EXPECT_EQ(asked, Updater::kFeedAddress);
        // Reports build up across calls, because every check in a test shares the fixture's one
        // reporter.
        return reporter->reports;
    }

    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
};

TEST_F(UpdaterTest, ComparesVersionsNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
    // A result of nullopt marks texts that are not versions: a part that is not a number, an empty
    // text, a trailing dot, a sign, or a number too large. Missing trailing parts count as zero,
    // and 1.10 ranks above 1.9 because parts compare as numbers.
    const Case cases[] = {
        {"1.4.0", "1.4.0", 0}, {"1.4", "1.4.0", 0},  {"1.10", "1.9", 1},     {"2", "1.99.99", 1},
        {"1.4.0", "1.4.1", -1}, {"0.1.0", "0.1", 0}, {"1.x", "1.0", std::nullopt}, {"", "1", std::nullopt},
        {"1.", "1", std::nullopt}, {"-1", "1", std::nullopt}, {"1.0", "99999999999999999999999", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Updater::compareVersions(c.a, c.b), c.order) << c.a << " vs " << c.b;
}


TEST_F(UpdaterTest, ReportsANewerVersionWithItsPage)
{
    EXPECT_EQ(check(Signal<Release, FeedError>::just({"1.10.0", "https://updates.tolvane.io/download"})),
              std::vector<std::string>{"available 1.10.0 https://updates.tolvane.io/download"});
}

TEST_F(UpdaterTest, ReportsTheSameOrAnOlderVersionAsUpToDate)
{
    check(Signal<Release, FeedError>::just({"1.4", "https://updates.tolvane.io/"}));
    // Both checks share the reporter, so the result holds two lines. Each names the current 1.4.0
    // rather than the feed's version.
    EXPECT_EQ(check(Signal<Release, FeedError>::just({"1.3.9", "https://updates.tolvane.io/"})),
              (std::vector<std::string>{"up to date 1.4.0", "up to date 1.4.0"}));
}

TEST_F(UpdaterTest, SurvivesFeedsThatAreMalformedOrAway)
{
    check(Signal<Release, FeedError>::failure(FeedError::Malformed));
    check(Signal<Release, FeedError>::failure(FeedError::Unreachable));
    // A feed that completes without any release also counts as a failure.
    check(Signal<Release, FeedError>::empty());
    EXPECT_EQ(reporter->reports, std::vector<std::string>(3, "failed"));
}

TEST_F(UpdaterTest, ChecksOneAtATimeWithoutWaitingForTheAnswer)
{
    HeldFeed feed;
    auto updater = updaterFor([&](const std::string&) { return feed.signal(); });
    updater->checkForUpdates();
    // A second call while the first is pending starts no new request and waits for nothing.
    updater->checkForUpdates();
    EXPECT_TRUE(updater->isChecking());
    EXPECT_EQ(feed.requests, 1);
    EXPECT_TRUE(reporter->reports.empty());

    feed.answer({"2.0", "https://updates.tolvane.io/"});
    EXPECT_FALSE(updater->isChecking());
    EXPECT_EQ(reporter->reports, std::vector<std::string>{"available 2.0 https://updates.tolvane.io/"});
    // Once the answer is in, a new check subscribes again.
    updater->checkForUpdates();
    EXPECT_EQ(feed.requests, 2);
}

TEST_F(UpdaterTest, AnUpdaterGoneBeforeTheAnswerAbandonsTheCheck)
{
    HeldFeed feed;
    auto updater = updaterFor([&](const std::string&) { return feed.signal(); });
    updater->checkForUpdates();
    // Releasing the last reference disposes of the pending subscription, and nothing is reported
    // afterwards.
    updater.reset();
    EXPECT_EQ(feed.abandoned, 1);
    EXPECT_TRUE(reporter->reports.empty());
}

} // namespace
} // namespace tolvane
