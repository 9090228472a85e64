#pragma once

#include "base/Result.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

// What one exchange may cost.
struct HttpLimits {
    double timeoutSeconds = 15;  // for the whole exchange after the name lookup
    std::size_t maxBytes = 256 * 1024;
};

// A small HTTP/1.1 client for plain "http://" addresses: one GET, no
// redirects, bounded in time and size. It blocks, so it runs on a
// background thread.
class HttpClient {
public:
    enum class Error { BadAddress, Unreachable, TimedOut, BadResponse, NotFound, TooLarge };

    using Limits = HttpLimits;

    struct Address {
        std::string host;
        std::string port;
        std::string path;
    };

    static Result<std::string, Error> get(const std::string& address, Limits limits = {});

    // The parts of "http://host[:port][/path]"; nothing for anything else.
    static std::optional<Address> parseAddress(const std::string& address);

    // The body of a complete response, chunked or not.
    static Result<std::string, Error> parseResponse(std::string_view response);

    static const char* describe(Error error);
};

} // namespace tolvane
