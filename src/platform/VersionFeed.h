#pragma once

#include "base/Result.h"
#include "platform/HttpClient.h"

#include <string>
#include <string_view>

namespace tolvane {

// The document that names the latest release: a JSON object with its
// "version" (numbers and dots) and the "page" to download it from.
class VersionFeed {
public:
    struct Release {
        std::string version;
        std::string page;
    };
    enum class Error { Unreachable, Malformed };

    // Fetches and reads the feed; blocks, so it runs on a background thread.
    static Result<Release, Error> fetch(const std::string& address, HttpClient::Limits limits = {});

    // The page must be a web address on the feed's own host: a feed that
    // travels without encryption must not be able to send users elsewhere.
    static Result<Release, Error> parse(std::string_view json, const std::string& feedAddress);
};

} // namespace tolvane
