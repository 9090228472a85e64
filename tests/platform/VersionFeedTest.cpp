#include "platform/VersionFeed.h"
#include "support/Skip.h"
#include "support/Subprocess.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QTcpSocket>

#include <chrono>
#include <map>
#include <optional>

namespace tolvane {
namespace {

namespace fs = std::filesystem;
using Release = VersionFeed::Release;
using Error = VersionFeed::Error;

TEST(VersionFeedTest, AcceptsAVersionAndAnHttpsPageOnTheFeedsHost)
{
    const std::string feed = "https://updates.example.org/feed.json";
    // The unknown notes field is ignored, and a page on the feed's own host over https is
    // accepted.
    auto release = VersionFeed::parse(R"j({"version": "1.10.2", "page": "https://updates.example.org/get?v=1", "notes": [1]})j", feed);
    ASSERT_TRUE(release.ok());
    EXPECT_EQ(release.value().version, "1.10.2");
    EXPECT_EQ(release.value().page, "https://updates.example.org/get?v=1");

    // Every entry must be rejected as Malformed, from empty input and JSON that is not an object
    // to a bad version, a page that is not https, a page on another host, and a last entry missing
    // its closing brace.
    const char* malformed[] = {
        "",
        "not json",
        R"j(["1.0"])j",
        R"j({"version": "1.0"})j",
        R"j({"version": 1.0, "page": "https://updates.example.org/"})j",
        R"j({"version": "1.0-beta", "page": "https://updates.example.org/"})j",
        R"j({"version": "", "page": "https://updates.example.org/"})j",
        R"j({"version": "1..0", "page": "https://updates.example.org/"})j",
        R"j({"version": "1.0", "page": "http://updates.example.org/"})j",
        R"j({"version": "1.0", "page": "javascript:alert(1)"})j",
        R"j({"version": "1.0", "page": "file:///etc/passwd"})j",
        R"j({"version": "1.0", "page": "https://elsewhere.example.net/updates.example.org"})j",
        R"j({"version": "1.0", "page": "https://updates.example.org.evil.net/"})j",
        R"j({"version": "1.0", "page": "https://updates.example.org/")j",
    };
    for (const char* json : malformed) {
        auto result = VersionFeed::parse(json, feed);
        ASSERT_FALSE(result.ok()) << json;
        EXPECT_EQ(result.error(), Error::Malformed) << json;
    }
}

// A throwaway certificate for 127.0.0.1, made by openssl for one test.
struct Identity {
    QSslCertificate certificate;
    QSslKey key;
};

// Returns nothing when openssl fails or its output cannot be loaded, so callers can skip the test
// instead of failing it.
std::optional<Identity> makeIdentity(const fs::path& folder)
{
    fs::create_directories(folder);
    const auto key = folder / "key.pem", certificate = folder / "certificate.pem";
    const auto made = test::Subprocess::run({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                                             "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                                             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                             "-keyout", key.string(), "-out", certificate.string()});
    if (made.status != 0)
        return std::nullopt;
    auto certificates = QSslCertificate::fromPath(QString::fromStdString(certificate.string()));
    QFile keyFile(QString::fromStdString(key.string()));
    if (certificates.size() != 1 || !keyFile.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The key is read as an elliptic-curve key, matching the ec option given to openssl.
    return Identity{certificates.front(), QSslKey(&keyFile, QSsl::Ec)};
}

// Each header passed in must end in CRLF; Content-Length comes from the body, and Connection:
// close tells the client the server hangs up after one answer.
std::string response(const std::string& status, const std::string& headers, const std::string& body)
{
    return "HTTP/1.1 " + status + "\r\n" + headers + "Content-Length: " + std::to_string(body.size())
           + "\r\nConnection: close\r\n\r\n" + body;
}

// An HTTPS server on 127.0.0.1, on the test's own thread, that answers each
// path with a fixed response, and 404 for others.
class FeedServer {
public:
    // Listening on port 0 takes a free port chosen by the system, which address then reads back.
    explicit FeedServer(const Identity& identity)
    {
        auto configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(identity.certificate);
        configuration.setPrivateKey(identity.key);
        // The server asks no certificate from clients.
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        server_.setSslConfiguration(configuration);
        // Drains every pending connection each time the signal fires, so none is left waiting.
        QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection())
                serve(socket);
        });
        server_.listen(QHostAddress::LocalHost, 0);
    }

    // Nothing for a path that is held unanswered.
    void respond(const std::string& path, std::optional<std::string> answer) { responses_[path] = std::move(answer); }
    // For `path`, a head that promises a long body, then one byte of it every
    // `every` for as long as the client listens.
    void trickle(const std::string& path, std::chrono::milliseconds every) { trickles_[path] = every; }
    int bytesTrickled() const { return trickled_; }

    std::string address(const std::string& path) const
    {
        return "https://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
    }
    // The paths asked for, in order.
    const std::vector<std::string>& requests() const { return requests_; }
    int connectionsClosed() const { return closed_; }

private:
    // The head buffer is shared by the readyRead handler's copies, so a request split over several
    // reads still gathers into one head.
    void serve(QTcpSocket* socket)
    {
        auto head = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::disconnected, [this] { ++closed_; });
        QObject::connect(socket, &QTcpSocket::readyRead, [this, socket, head] {
            *head += socket->readAll().toStdString();
            // Nothing happens until the blank line ending the request head has arrived.
            if (head->find("\r\n\r\n") == std::string::npos)
                return;
            // The path is the text between the first and the second space of the request line, as
            // in GET /feed.json HTTP/1.1.
            const auto start = head->find(' ') + 1;
            const std::string path = head->substr(start, head->find(' ', start) - start);
            // Cleared so that a later request on the same socket starts with an empty head.
            head->clear();
            requests_.push_back(path);
            if (auto slow = trickles_.find(path); slow != trickles_.end()) {
                // Promises 100,000 bytes so the client keeps waiting for more.
                socket->write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
                // Parented to the socket, so the timer goes away with it and the trickle stops.
                auto* beat = new QTimer(socket);
                QObject::connect(beat, &QTimer::timeout, socket, [this, socket] {
                    socket->write(" ");
                    ++trickled_;
                });
                beat->start(slow->second);
                return;
            }
            auto answer = responses_.find(path);
            // A path set to no answer gets no reply and the connection stays open.
            if (answer != responses_.end() && !answer->second)
                return;
            socket->write(QByteArray::fromStdString(answer == responses_.end() ? response("404 Not Found", "", "")
                                                                                : *answer->second));
            // Closing after the reply matches the Connection: close the response announces.
            socket->disconnectFromHost();
        });
    }

    QSslServer server_;
    // An empty optional marks a path that is held unanswered.
    std::map<std::string, std::optional<std::string>> responses_;
    std::vector<std::string> requests_;
    std::map<std::string, std::chrono::milliseconds> trickles_;
    int trickled_ = 0;
    // Counted on each socket's disconnected signal, so the dispose test can wait for the client's
    // abort to arrive.
    int closed_ = 0;
};

class VersionFeedFetch : public testing::Test {
protected:
    void SetUp() override
    {
        // Both a TLS backend and a working openssl are needed, and without either the tests are
        // skipped.
        if (!QSslSocket::supportsSsl())
            TOLVANE_SKIP() << "Qt has no TLS backend here";
        trusted = makeIdentity(folder / "trusted");
        stranger = makeIdentity(folder / "stranger");
        if (!trusted || !stranger)
            TOLVANE_SKIP() << "openssl cannot make a certificate here";
        // Trusted as if the system trusted it; certificate checks stay on.
        auto configuration = QSslConfiguration::defaultConfiguration();
        // Only the trusted certificate is added to the default configuration, so a server using
        // the stranger certificate fails verification.
        configuration.addCaCertificate(trusted->certificate);
        QSslConfiguration::setDefaultConfiguration(configuration);
        // A plain HTTP listener that no fetch may ever connect to; its connection count is checked
        // by the tests.
        plain.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&plain, &QTcpServer::newConnection, [this] { ++plainConnections; });
    }

    struct Outcome {
        std::optional<Release> release;
        std::optional<Error> error;
    };

    // The default limits give a 30-second timeout and a 64 KiB cap on the body.
    Outcome fetch(const std::string& address, VersionFeed::Limits limits = {.timeoutSeconds = 30, .maxBytes = 64 * 1024})
    {
        Outcome outcome;
        bool done = false;
        auto subscription = VersionFeed::fetch(address, limits).observe({
            .next = [&](const Release& release) { outcome.release = release; },
            .failed = [&](const Error& error) { outcome.error = error; done = true; },
            .completed = [&] { done = true; },
        });
        // Blocks on the event loop until the feed reports failure or completion, since next alone
        // does not end the wait.
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // Runs the deferred deletions the fetch left behind, so nothing carries over into the next
        // fetch.
        deleteWhatWasLeft();
        return outcome;
    }

    // What a fetch leaves to be deleted later, which an application's event
    // loop does between two events and processEvents never does.
    static void deleteWhatWasLeft() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    std::string plainAddress(const std::string& path) const
    {
        return "http://127.0.0.1:" + std::to_string(plain.serverPort()) + path;
    }

    // Declared before application so they are set when QCoreApplication is built, and they outlive
    // it, since it keeps a reference to argc.
    int argc = 1;
    char name[16] = "tests";
    char* argv[2] = {name, nullptr};
    QCoreApplication application{argc, argv};
    test::TemporaryDirectory folder;
    std::optional<Identity> trusted;
    std::optional<Identity> stranger;
    QTcpServer plain;
    int plainConnections = 0;
};

TEST_F(VersionFeedFetch, ReadsTheFeedOverHttpsFollowingRedirectsToHttpsOnly)
{
    const std::string feed = R"({"version": "9.1", "page": "https://127.0.0.1/get"})";
    FeedServer server(*trusted);
    server.respond("/feed.json", response("200 OK", "Content-Type: application/json\r\n", feed));
    server.respond("/moved", response("301 Moved Permanently", "Location: " + server.address("/feed.json") + "\r\n", ""));
    server.respond("/insecure", response("302 Found", "Location: " + plainAddress("/feed.json") + "\r\n", ""));
    server.respond("/large", response("200 OK", "", R"({"version": "9.1", "page": "https://127.0.0.1/get", "pad": ")"
                                                        + std::string(100'000, ' ') + "\"}"));
    server.respond("/garbage", response("200 OK", "", "<html>moved</html>"));

    struct Case {
        std::string path;
        std::optional<Error> error;
    };
    // A redirect to plain HTTP and a 404 both count as Unreachable; a body over the 64 KiB cap and
    // a body that is not JSON both count as Malformed.
    for (const auto& [path, error] : std::vector<Case>{
             {"/feed.json", std::nullopt},
             {"/moved", std::nullopt},
             {"/insecure", Error::Unreachable},
             {"/missing", Error::Unreachable},
             {"/large", Error::Malformed},
             {"/garbage", Error::Malformed},
         }) {
        const auto outcome = fetch(server.address(path));
        EXPECT_EQ(outcome.error, error) << path;
        if (!error) {
            ASSERT_TRUE(outcome.release) << path;
            EXPECT_EQ(outcome.release->version, "9.1");
            EXPECT_EQ(outcome.release->page, "https://127.0.0.1/get");
        }
    }
    // /feed.json appears twice because the 301 from /moved was followed to it.
    EXPECT_EQ(server.requests(),
              (std::vector<std::string>{"/feed.json", "/moved", "/feed.json", "/insecure", "/missing", "/large", "/garbage"}));
    EXPECT_EQ(plainConnections, 0) << "a redirect to plain HTTP is never followed";
}

TEST_F(VersionFeedFetch, NeitherAnUntrustedServerNorPlainHttpIsAsked)
{
    // Serves with the stranger certificate, which the client does not trust.
    FeedServer impostor(*stranger);
    impostor.respond("/feed.json", response("200 OK", "", R"({"version": "9.1", "page": "https://127.0.0.1/get"})"));
    EXPECT_EQ(fetch(impostor.address("/feed.json")).error, Error::Unreachable);
    // The TLS handshake fails, so no request reaches the server.
    EXPECT_TRUE(impostor.requests().empty());
    // A plain http address is refused without a single connection.
    EXPECT_EQ(fetch(plainAddress("/feed.json")).error, Error::Unreachable);
    EXPECT_EQ(plainConnections, 0);
}

TEST_F(VersionFeedFetch, AFeedThatTricklesIsGivenUpOnceItsTotalTimeIsOver)
{
    FeedServer server(*trusted);
    // Each byte comes long before the time without bytes runs out.
    server.trickle("/slow", std::chrono::milliseconds(20));
    // The 30-second timeout between bytes never runs out here, so only the 0.5-second total limit
    // can end the fetch, about 25 bytes in.
    const auto outcome = fetch(server.address("/slow"), {.timeoutSeconds = 30, .totalSeconds = 0.5});
    EXPECT_EQ(outcome.error, Error::Unreachable);
    EXPECT_FALSE(outcome.release);
    // More than one byte shows the server was still sending when the fetch gave up.
    EXPECT_GT(server.bytesTrickled(), 1) << "the bytes kept coming until the fetch gave up";
}

TEST_F(VersionFeedFetch, DisposingAbortsTheRequest)
{
    FeedServer server(*trusted);
    // The server gets this request but never answers it.
    server.respond("/held", std::nullopt);
    bool heard = false;
    auto subscription = VersionFeed::fetch(server.address("/held")).observe({
        .next = [&](const Release&) { heard = true; },
        .failed = [&](const Error&) { heard = true; },
        .completed = [&] { heard = true; },
    });
    // Disposing only after the server has seen the request checks that an open request is aborted.
    while (server.requests().empty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    subscription.dispose();
    // Deferred deletions run on each pass, since aborting the request may leave objects to be
    // deleted later, until the server sees the connection close.
    while (server.connectionsClosed() == 0) {
        deleteWhatWasLeft();
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // After disposal no callback runs, not even failed.
    EXPECT_FALSE(heard);
}

} // namespace
} // namespace tolvane
