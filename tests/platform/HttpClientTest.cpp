/*
 * Tests the plain-HTTP client in three layers: addresses parsed into host, port and path, raw
 * responses parsed into a body or an Error, and whole fetches against a loopback server that
 * records each request and can stay silent or send too much. Failures are checked for their exact
 * Error, not just for failing.
 */
#include "platform/HttpClient.h"
#include "support/LoopbackHttpServer.h"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

using Error = HttpClient::Error;

TEST(HttpClientTest, ReadsPlainHttpAddressesOnly)
{
    struct Case {
        const char* address;
        const char* host;
        const char* port;
        const char* path;
    };
    // A missing path becomes "/", a missing port becomes 80, and the brackets of an IPv6 literal
    // are dropped from the host.
    const Case valid[] = {
        {"http://updates.example.org/feed.json", "updates.example.org", "80", "/feed.json"},
        {"http://127.0.0.1:8080", "127.0.0.1", "8080", "/"},
        {"http://[::1]:9/a?b=c", "::1", "9", "/a?b=c"},
    };
    for (const auto& c : valid) {
        auto parts = HttpClient::parseAddress(c.address);
        ASSERT_TRUE(parts) << c.address;
        EXPECT_EQ(parts->host, c.host);
        EXPECT_EQ(parts->port, c.port);
        EXPECT_EQ(parts->path, c.path);
    }
    // Refused: other schemes, an empty host, port 0 or above 65535 or with letters, user info, an
    // unclosed bracket, and a space or CR LF in the path that could split the request line.
    for (const char* address : {"https://example.org/", "ftp://example.org/", "http://", "http://:80/",
                                "http://host:0/", "http://host:65536/", "http://host:8x/", "http://user@host/",
                                "http://[::1/", "http://host/a b", "http://host/\r\nX: y", "example.org/feed"})
        EXPECT_FALSE(HttpClient::parseAddress(address)) << address;
}

TEST(HttpClientTest, TakesTheBodyOfCompleteResponsesOnly)
{
    struct Case {
        const char* name;
        std::string response;
        std::optional<std::string> body;
        Error error = Error::BadResponse;
    };
    // A Content-Length below what arrived cuts the body, one above it leaves the body truncated
    // and refused, and with neither length nor chunking the body runs to the end. Clashing
    // lengths, a non-hex or oversized chunk size, and the 404, 500 and 302 statuses are refused,
    // only 404 as NotFound.
    const Case cases[] = {
        {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "hello"},
        {"length shorter than what came", "HTTP/1.0 200 OK\r\ncontent-length: 2\r\n\r\nhello", "he"},
        {"until the end", "HTTP/1.1 200 OK\r\nServer: x\r\n\r\nhello", "hello"},
        {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhe\r\n3;x=y\r\nllo\r\n0\r\n\r\n", "hello"},
        {"truncated", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhello", std::nullopt},
        {"bad chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nz\r\nhe\r\n0\r\n\r\n", std::nullopt},
        {"chunk past the end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\nhe", std::nullopt},
        {"conflicting lengths", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nhe", std::nullopt},
        {"no end of head", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n", std::nullopt},
        {"not HTTP", "hello", std::nullopt},
        {"missing", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", std::nullopt, Error::NotFound},
        {"server error", "HTTP/1.1 500 Oops\r\n\r\n", std::nullopt},
        {"redirect", "HTTP/1.1 302 Found\r\nLocation: http://elsewhere/\r\n\r\n", std::nullopt},
    };
    for (const auto& c : cases) {
        auto body = HttpClient::parseResponse(c.response);
        EXPECT_EQ(body.ok(), c.body.has_value()) << c.name;
        if (body.ok() && c.body) {
            EXPECT_EQ(body.value(), *c.body) << c.name;
        }
        if (!body.ok() && !c.body) {
            EXPECT_EQ(body.error(), c.error) << c.name;
        }
    }
}

TEST(HttpClientTest, FetchesFromALoopbackServer)
{
    test::LoopbackHttpServer server(test::LoopbackHttpServer::ok("{\"version\":\"1.0\"}"));
    auto body = HttpClient::get(server.address("/feed.json"));
    ASSERT_TRUE(body.ok()) << HttpClient::describe(body.error());
    EXPECT_EQ(body.value(), "{\"version\":\"1.0\"}");
    ASSERT_EQ(server.requests().size(), 1u);
    // rfind at position 0 tests only a prefix: the request line, then a Host header carrying the
    // server's port.
    EXPECT_EQ(server.requests()[0].rfind("GET /feed.json HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()), 0), 0u);
}

TEST(HttpClientTest, FailsWithinItsLimits)
{
    // Nothing listens on closedPort, so the refused connection must come back as Unreachable.
    auto refused = HttpClient::get("http://127.0.0.1:" + std::to_string(test::LoopbackHttpServer::closedPort()) + "/");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), Error::Unreachable);

    test::LoopbackHttpServer silent(test::LoopbackHttpServer::ok("late"), true);
    // This server is built silent, so the 0.3 second limit must end the call with TimedOut rather
    // than a wait.
    auto late = HttpClient::get(silent.address("/"), {.timeoutSeconds = 0.3});
    ASSERT_FALSE(late.ok());
    EXPECT_EQ(late.error(), Error::TimedOut);

    test::LoopbackHttpServer large(test::LoopbackHttpServer::ok(std::string(100'000, 'x')));
    // A 100,000-byte body against a 10,000-byte cap fails as TooLarge instead of being cut short.
    auto tooLarge = HttpClient::get(large.address("/"), {.maxBytes = 10'000});
    ASSERT_FALSE(tooLarge.ok());
    EXPECT_EQ(tooLarge.error(), Error::TooLarge);

    // An https address fails as BadAddress, just as parseAddress refuses that scheme.
    EXPECT_EQ(HttpClient::get("https://example.org/").error(), Error::BadAddress);
}

} // namespace
} // namespace tolvane
