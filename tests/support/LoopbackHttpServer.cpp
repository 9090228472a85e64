/*
 * Runs a one-thread HTTP server on loopback that accepts one connection at a time. It records each
 * request's head, answers with the fixed response and closes the connection. A mutex and condition
 * variable let the test hold answers back and release them. A pipe wakes the poll so the
 * destructor can stop the thread.
 */
#include "support/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane::test {

namespace {

int listenOnLoopback(int& port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // The zeroed port asks the kernel for a free one, and getsockname reads back the port it
    // chose.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 8) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("cannot listen on the loopback interface");
    port = ntohs(address.sin_port);
    return fd;
}

} // namespace

LoopbackHttpServer::LoopbackHttpServer(std::string response, bool held) : response_(std::move(response)), held_(held)
{
    listener_ = listenOnLoopback(port_);
    if (::pipe2(wake_, O_CLOEXEC) != 0)
        throw std::runtime_error("cannot make a pipe");
    // The thread starts last, so serve() sees the listener, port and pipe already set.
    thread_ = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Clearing held_ here wakes a serve thread waiting on a request, so join cannot block
        // forever.
        held_ = false;
    }
    released_.notify_all();
    [[maybe_unused]] auto written = ::write(wake_[1], "x", 1);
    // The thread is joined before the descriptors close, so it never uses a closed one.
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string LoopbackHttpServer::ok(const std::string& body, const std::string& contentType)
{
    return "HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
}

std::string LoopbackHttpServer::address(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> LoopbackHttpServer::requests() const
{
    std::lock_guard lock(mutex_);
    return requests_;
}

void LoopbackHttpServer::release()
{
    {
        std::lock_guard lock(mutex_);
        held_ = false;
    }
    released_.notify_all();
}

int LoopbackHttpServer::closedPort()
{
    // The port was free and nothing listens on it once this returns.
    int port = 0;
    ::close(listenOnLoopback(port));
    return port;
}

void LoopbackHttpServer::serve()
{
    for (;;) {
        pollfd entries[2] = {{listener_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(entries, 2, -1) < 0)
            continue;
        // The wake pipe is checked before accept, so stopping wins over a pending connection.
        if (entries[1].revents)
            return;
        const int connection = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        std::string request;
        char buffer[4096];
        // Reads only up to the blank line after the headers, and a body is not read. If the peer
        // closes early, whatever arrived is recorded.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t count = ::recv(connection, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            request.append(buffer, static_cast<std::size_t>(count));
        }
        std::unique_lock lock(mutex_);
        requests_.push_back(request.substr(0, request.find("\r\n\r\n")));
        // While held, the whole server waits here, so later connections queue until release(). A
        // request released by the destructor is closed without an answer.
        released_.wait(lock, [this] { return !held_; });
        const bool stopping = stopping_;
        lock.unlock();
        if (!stopping)
            ::send(connection, response_.data(), response_.size(), MSG_NOSIGNAL);
        ::close(connection);
    }
}

} // namespace tolvane::test
