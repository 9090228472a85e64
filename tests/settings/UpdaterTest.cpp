#include "settings/Updater.h"

#include "base/ManualMainQueue.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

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

class UpdaterTest : public testing::Test {
protected:
    void SetUp() override { MainQueue::install(queue); }
    void TearDown() override { MainQueue::install(nullptr); }

    std::shared_ptr<Updater> updaterFor(const std::string& feed)
    {
        return Updater::create(reporter, {.feedAddress = feed, .currentVersion = "1.4.0", .timeoutSeconds = 5});
    }

    std::vector<std::string> check(const std::string& feed)
    {
        auto updater = updaterFor(feed);
        updater->checkForUpdates();
        queue->runUntil([&] { return !updater->isChecking(); });
        return reporter->reports;
    }

    std::shared_ptr<ManualMainQueue> queue = std::make_shared<ManualMainQueue>();
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
};

std::string feedBody(const std::string& version, const std::string& page)
{
    return R"({"version": ")" + version + R"(", "page": ")" + page + R"("})";
}

TEST_F(UpdaterTest, ComparesVersionsNumberByNumber)
{
    struct Case {
        const char* a;
        const char* b;
        std::optional<int> order;
    };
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
    test::LoopbackHttpServer server(test::LoopbackHttpServer::ok(feedBody("1.10.0", "http://127.0.0.1/download")));
    EXPECT_EQ(check(server.address("/feed.json")),
              std::vector<std::string>{"available 1.10.0 http://127.0.0.1/download"});
}

TEST_F(UpdaterTest, ReportsTheSameOrAnOlderVersionAsUpToDate)
{
    test::LoopbackHttpServer same(test::LoopbackHttpServer::ok(feedBody("1.4", "http://127.0.0.1/")));
    test::LoopbackHttpServer older(test::LoopbackHttpServer::ok(feedBody("1.3.9", "http://127.0.0.1/")));
    check(same.address("/feed.json"));
    EXPECT_EQ(check(older.address("/feed.json")), (std::vector<std::string>{"up to date 1.4.0", "up to date 1.4.0"}));
}

TEST_F(UpdaterTest, SurvivesFeedsThatAreMalformedOrAway)
{
    test::LoopbackHttpServer notJson(test::LoopbackHttpServer::ok("<html>moved</html>", "text/html"));
    test::LoopbackHttpServer badVersion(test::LoopbackHttpServer::ok(feedBody("next", "http://127.0.0.1/")));
    test::LoopbackHttpServer missing("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    test::LoopbackHttpServer garbage("\x01\x02 nonsense");
    const std::string feeds[] = {
        notJson.address("/feed.json"),
        badVersion.address("/feed.json"),
        missing.address("/feed.json"),
        garbage.address("/feed.json"),
        "http://127.0.0.1:" + std::to_string(test::LoopbackHttpServer::closedPort()) + "/feed.json",
    };
    for (const auto& feed : feeds)
        check(feed);
    EXPECT_EQ(reporter->reports, std::vector<std::string>(std::size(feeds), "failed"));
}

TEST_F(UpdaterTest, ChecksInTheBackgroundOneAtATime)
{
    test::LoopbackHttpServer server(test::LoopbackHttpServer::ok(feedBody("2.0", "http://127.0.0.1/")), true);
    auto updater = updaterFor(server.address("/feed.json"));
    updater->checkForUpdates();
    // The server has not answered, yet the call is back.
    ASSERT_TRUE(queue->runUntil([&] { return server.requests().size() == 1; }));
    updater->checkForUpdates();
    EXPECT_TRUE(updater->isChecking());
    EXPECT_TRUE(reporter->reports.empty());

    server.release();
    ASSERT_TRUE(queue->runUntil([&] { return !updater->isChecking(); }));
    EXPECT_EQ(reporter->reports, std::vector<std::string>{"available 2.0 http://127.0.0.1/"});
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(UpdaterTest, AnUpdaterGoneBeforeTheAnswerReportsNothing)
{
    test::LoopbackHttpServer server(test::LoopbackHttpServer::ok(feedBody("2.0", "http://127.0.0.1/")), true);
    auto updater = updaterFor(server.address("/feed.json"));
    updater->checkForUpdates();
    ASSERT_TRUE(queue->runUntil([&] { return server.requests().size() == 1; }));
    updater.reset();
    server.release();
    queue->runUntil([] { return false; }, 0.5);
    EXPECT_TRUE(reporter->reports.empty());
}

} // namespace
} // namespace tolvane
