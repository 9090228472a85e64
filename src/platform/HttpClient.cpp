/*
 * Performs one blocking HTTP/1.1 GET on a plain http address. get splits the address with
 * parseAddress and turns the limits into a single deadline. It connects through connectTo, writes
 * the whole request and reads until the server closes the connection. parseResponse then checks
 * the status and removes chunked or length framing. Every socket wait goes through waitFor with
 * that one deadline, so connecting, sending and receiving share one time budget.
 */
#include "platform/HttpClient.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tolvane {

using Error = HttpClient::Error;

namespace {

using Clock = std::chrono::steady_clock;

// Owns a socket descriptor and closes it when it goes out of scope. Copying is deleted so only one
// owner closes it, and a negative descriptor is left alone.
class Socket {
public:
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

// Waits for the descriptor until the deadline; false when it passed.
bool waitFor(int fd, short events, Clock::time_point deadline)
{
    for (;;) {
        // The time left is worked out again on every pass, so a poll cut short by a signal retries
        // with what remains rather than with a fresh timeout.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd entry{fd, events, 0};
        // Each poll waits at most one minute so the millisecond count always fits poll's int
        // argument; longer budgets simply loop again.
        const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready > 0)
            return true;
        if (ready < 0 && errno != EINTR)
            return false;
    }
}

Result<int, Error> connectTo(const HttpClient::Address& address, Clock::time_point deadline)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // The name lookup itself is not bounded by the deadline. A failed or empty lookup counts as
    // unreachable.
    if (::getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found) != 0 || !found)
        return Result<int, Error>::failure(Error::Unreachable);
    Error error = Error::Unreachable;
    int connected = -1;
    for (addrinfo* candidate = found; candidate && connected < 0; candidate = candidate->ai_next) {
        // On a non-blocking socket connect returns EINPROGRESS at once, so the wait for it can be
        // bounded by the deadline. Close-on-exec keeps the descriptor out of child processes.
        const int fd = ::socket(candidate->ai_family, candidate->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                                candidate->ai_protocol);
        if (fd < 0)
            continue;
        if (::connect(fd, candidate->ai_addr, candidate->ai_addrlen) == 0) {
            connected = fd;
            break;
        }
        if (errno == EINPROGRESS) {
            if (waitFor(fd, POLLOUT, deadline)) {
                int status = 0;
                socklen_t length = sizeof status;
                // Writability alone is not success: SO_ERROR holds the outcome of the connect, and
                // only zero counts.
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &status, &length) == 0 && status == 0) {
                    connected = fd;
                    break;
                }
            } else {
                // Once any candidate times out, the final error stays TimedOut. Later candidates
                // find the deadline already passed and fail at once.
                error = Error::TimedOut;
            }
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    if (connected < 0)
        return Result<int, Error>::failure(error);
    return Result<int, Error>::success(connected);
}

std::string lowercase(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower;
}

// Accepts only a non-empty run of digits that fills the whole text and fits in size_t. In base 16,
// "1a" gives 26, while "", " 5", "-1" or an overflowing value give nothing.
std::optional<std::size_t> parseSize(std::string_view digits, int base)
{
    std::size_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return value;
}

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// Each chunk is a hex size line, which may carry ';' extensions, then that many bytes and a CRLF.
// A zero size ends the body, and anything after it is ignored. "5\r\nhello\r\n0\r\n\r\n" gives
// "hello".
Result<std::string, Error> dechunk(std::string_view body)
{
    std::string decoded;
    for (;;) {
        const auto lineEnd = body.find("\r\n");
        if (lineEnd == std::string_view::npos)
            return Result<std::string, Error>::failure(Error::BadResponse);
        std::string_view sizeText = body.substr(0, lineEnd);
        sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
        const auto size = parseSize(sizeText, 16);
        if (!size)
            return Result<std::string, Error>::failure(Error::BadResponse);
        body.remove_prefix(lineEnd + 2);
        if (*size == 0)
            return Result<std::string, Error>::success(std::move(decoded));
        // body.size() is tested first so that body.size() - 2 cannot wrap.
        if (body.size() < 2 || *size > body.size() - 2 || body.substr(*size, 2) != "\r\n")
            return Result<std::string, Error>::failure(Error::BadResponse);
        decoded.append(body.substr(0, *size));
        body.remove_prefix(*size + 2);
    }
}

} // namespace

std::optional<HttpClient::Address> HttpClient::parseAddress(const std::string& address)
{
    constexpr std::string_view scheme = "http://";
    if (address.rfind(scheme, 0) != 0)
        return std::nullopt;
    std::string_view rest = std::string_view(address).substr(scheme.size());
    const auto pathStart = rest.find('/');
    std::string_view authority = rest.substr(0, pathStart);
    Address parts{{}, "80", pathStart == std::string_view::npos ? "/" : std::string(rest.substr(pathStart))};
    if (authority.find('@') != std::string_view::npos)
        return std::nullopt;
    std::string_view port;
    // A bracketed host is an IPv6 literal, and only a colon and a port may follow the closing
    // bracket.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        parts.host = std::string(authority.substr(1, close - 1));
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':')
                return std::nullopt;
            port = authority.substr(close + 2);
        }
    } else {
        const auto colon = authority.find(':');
        parts.host = std::string(authority.substr(0, colon));
        if (colon != std::string_view::npos)
            port = authority.substr(colon + 1);
    }
    if (!port.empty()) {
        const auto number = parseSize(port, 10);
        if (!number || *number == 0 || *number > 65535)
            return std::nullopt;
        parts.port = std::string(port);
    }
    // A byte at or below space, or DEL, in the host or path would break the request line or the
    // headers once it is written into the request.
    const auto unsafe = [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; };
    if (parts.host.empty() || std::any_of(parts.host.begin(), parts.host.end(), unsafe)
        || std::any_of(parts.path.begin(), parts.path.end(), unsafe) || parts.path.find('#') != std::string::npos)
        return std::nullopt;
    return parts;
}

Result<std::string, Error> HttpClient::parseResponse(std::string_view response)
{
    using Answer = Result<std::string, Error>;
    const auto headerEnd = response.find("\r\n\r\n");
    if (headerEnd == std::string_view::npos || response.rfind("HTTP/1.", 0) != 0)
        return Answer::failure(Error::BadResponse);
    // The head keeps the CRLF of its last header line, so each header line below ends in CRLF and
    // the loop always finds one.
    std::string_view head = response.substr(0, headerEnd + 2);
    std::string_view body = response.substr(headerEnd + 4);

    const auto statusEnd = head.find("\r\n");
    const std::string_view statusLine = head.substr(0, statusEnd);
    const auto space = statusLine.find(' ');
    // In "HTTP/1.1 200 OK" the first space is at 8, and at least three characters must follow it
    // for the status code.
    if (space == std::string_view::npos || statusLine.size() < space + 4)
        return Answer::failure(Error::BadResponse);
    const auto status = parseSize(statusLine.substr(space + 1, 3), 10);
    if (!status)
        return Answer::failure(Error::BadResponse);
    // Only 200 yields a body. 404 and 410 become NotFound, and every other status, redirects
    // included, becomes BadResponse.
    if (*status != 200)
        return Answer::failure(*status == 404 || *status == 410 ? Error::NotFound : Error::BadResponse);

    std::optional<std::size_t> contentLength;
    bool chunked = false;
    for (std::string_view lines = head.substr(statusEnd + 2); !lines.empty();) {
        const auto end = lines.find("\r\n");
        const std::string_view line = lines.substr(0, end);
        lines.remove_prefix(end + 2);
        const auto colon = line.find(':');
        if (colon == std::string_view::npos)
            return Answer::failure(Error::BadResponse);
        const std::string name = lowercase(line.substr(0, colon));
        const std::string_view value = trimmed(line.substr(colon + 1));
        if (name == "transfer-encoding")
            chunked = lowercase(value).find("chunked") != std::string::npos;
        if (name == "content-length") {
            const auto length = parseSize(value, 10);
            // Repeated Content-Length headers must agree. Chunked framing is tested first below,
            // so it wins over a length.
            if (!length || (contentLength && *contentLength != *length))
                return Answer::failure(Error::BadResponse);
            contentLength = length;
        }
    }
    if (chunked)
        return dechunk(body);
    // Without either header the body runs to the end of the data. With a length, extra bytes are
    // dropped and too few bytes give BadResponse.
    if (contentLength) {
        if (body.size() < *contentLength)
            return Answer::failure(Error::BadResponse);
        body = body.substr(0, *contentLength);
    }
    return Answer::success(std::string(body));
}

Result<std::string, Error> HttpClient::get(const std::string& address, Limits limits)
{
    using Answer = Result<std::string, Error>;
    const auto parts = parseAddress(address);
    if (!parts)
        return Answer::failure(Error::BadAddress);
    const auto deadline = Clock::now()
        + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.timeoutSeconds));
    auto connected = connectTo(*parts, deadline);
    if (!connected.ok())
        return Answer::failure(connected.error());
    Socket socket(connected.value());

    // A host with a colon is an IPv6 literal and is bracketed again for the Host header. The port
    // appears there only when it is not 80.
    const std::string host = parts->host.find(':') != std::string::npos ? "[" + parts->host + "]" : parts->host;
    // Connection: close makes the server end the response by closing the connection, which is how
    // the read loop knows it has everything.
    const std::string request = "GET " + parts->path + " HTTP/1.1\r\nHost: " + host
        + (parts->port == "80" ? "" : ":" + parts->port) + "\r\nUser-Agent: tolvane/" TOLVANE_VERSION
        + "\r\nAccept: application/json\r\nConnection: close\r\n\r\n";
    for (std::string_view unsent = request; !unsent.empty();) {
        if (!waitFor(socket.fd(), POLLOUT, deadline))
            return Answer::failure(Error::TimedOut);
        // MSG_NOSIGNAL turns a peer that has closed into an error return instead of a SIGPIPE
        // signal.
        const ssize_t sent = ::send(socket.fd(), unsent.data(), unsent.size(), MSG_NOSIGNAL);
        if (sent < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (sent <= 0)
            return Answer::failure(Error::Unreachable);
        unsent.remove_prefix(static_cast<std::size_t>(sent));
    }

    // The headers come on top of the body.
    const std::size_t maxResponse = limits.maxBytes + 16 * 1024;
    std::string response;
    char buffer[16 * 1024];
    // Reads until the server closes the connection. With the default 256 KiB limit, reading stops
    // once more than 272 KiB have arrived.
    for (;;) {
        if (!waitFor(socket.fd(), POLLIN, deadline))
            return Answer::failure(Error::TimedOut);
        const ssize_t count = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        if (count < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (count < 0)
            return Answer::failure(Error::BadResponse);
        if (count == 0)
            break;
        response.append(buffer, static_cast<std::size_t>(count));
        if (response.size() > maxResponse)
            return Answer::failure(Error::TooLarge);
    }
    auto body = parseResponse(response);
    // The body is checked again after decoding. The read cap also counted headers and chunk
    // framing, so a body up to 16 KiB over the limit could otherwise pass.
    if (body.ok() && body.value().size() > limits.maxBytes)
        return Answer::failure(Error::TooLarge);
    return body;
}

const char* HttpClient::describe(Error error)
{
    switch (error) {
    case Error::BadAddress: return "not an http address";
    case Error::Unreachable: return "the server cannot be reached";
    case Error::TimedOut: return "the server did not answer in time";
    case Error::BadResponse: return "the server's answer is not a usable HTTP response";
    case Error::NotFound: return "the server has no such document";
    case Error::TooLarge: return "the server's answer is too large";
    }
    return "unknown error";
}

} // namespace tolvane
