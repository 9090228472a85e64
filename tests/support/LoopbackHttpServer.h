#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::test {

// An HTTP server on 127.0.0.1 that answers every request with one fixed
// response and closes the connection. Held, it keeps each connection open
// without answering until released.
class LoopbackHttpServer {
public:
    explicit LoopbackHttpServer(std::string response, bool held = false);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // A complete 200 response carrying body.
    static std::string ok(const std::string& body, const std::string& contentType = "application/json");

    std::string address(const std::string& path) const;
    int port() const { return port_; }
    // The request heads received so far.
    std::vector<std::string> requests() const;
    void release();

    // A loopback port that nothing listens on.
    static int closedPort();

private:
    void serve();

    std::string response_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    bool held_;
    bool stopping_ = false;
    std::vector<std::string> requests_;
    std::thread thread_;
};

} // namespace tolvane::test
