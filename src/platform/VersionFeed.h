#pragma once

#include "base/Result.h"
#include "base/Signal.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tolvane {

// What one fetch of the feed may cost.
struct VersionFeedLimits {
    // However the bytes come: a server that sends one now and then would
    // otherwise keep the check open for ever.
    static constexpr double kTotalSeconds = 30;

    double timeoutSeconds = 15;  // without a byte received
    double totalSeconds = kTotalSeconds;
    std::size_t maxBytes = 256 * 1024;
};

// The document that names the latest release: a JSON object with its
// "version" (numbers and dots) and the "page" to download it from.
class VersionFeed {
public:
    struct Release {
        std::string version;
        std::string page;
    };
    enum class Error { Unreachable, Malformed };

    using Limits = VersionFeedLimits;

    // Fetches and reads the feed at an "https://" address, with the system's
    // certificate checks, following redirects to "https://" addresses only.
    // Subscribing starts the request on the calling thread, which must run
    // Qt's event loop (the application's main thread); the outcome arrives
    // there. Disposing aborts the request.
    static Signal<Release, Error> fetch(std::string address, Limits limits = {});

    // The page must be an "https://" address on the feed's own host, so that
    // a feed cannot send users anywhere else, nor over an open connection.
    static Result<Release, Error> parse(std::string_view json, const std::string& feedAddress);
};

} // namespace tolvane
