#include "platform/VersionFeed.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(VersionFeedTest, AcceptsAVersionAndAPageOnTheFeedsHost)
{
    const std::string feed = "http://updates.example.org/feed.json";
    auto release = VersionFeed::parse(R"j({"version": "1.10.2", "page": "https://updates.example.org/get?v=1", "notes": [1]})j", feed);
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release.value().version, "1.10.2");
    EXPECT_EQ(release.value().page, "https://updates.example.org/get?v=1");

    const char* malformed[] = {
        "",
        "not json",
        R"j(["1.0"])j",
        R"j({"version": "1.0"})j",
        R"j({"version": 1.0, "page": "https://updates.example.org/"})j",
        R"j({"version": "1.0-beta", "page": "https://updates.example.org/"})j",
        R"j({"version": "", "page": "https://updates.example.org/"})j",
        R"j({"version": "1..0", "page": "https://updates.example.org/"})j",
        R"j({"version": "1.0", "page": "javascript:alert(1)"})j",
        R"j({"version": "1.0", "page": "file:///etc/passwd"})j",
        R"j({"version": "1.0", "page": "https://elsewhere.example.net/updates.example.org"})j",
        R"j({"version": "1.0", "page": "https://updates.example.org.evil.net/"})j",
        R"j({"version": "1.0", "page": "https://updates.example.org/")j",
    };
    for (const char* json : malformed) {
        auto result = VersionFeed::parse(json, feed);
        ASSERT_FALSE(result.ok()) << json;
        EXPECT_EQ(result.error(), VersionFeed::Error::Malformed) << json;
    }
}

} // namespace
} // namespace tolvane
