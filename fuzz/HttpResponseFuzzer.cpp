// Answers from the update server are untrusted: the HTTP framing and the
// feed inside it must be read without crashing whatever arrives.
#include "platform/HttpClient.h"
#include "platform/VersionFeed.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto body = tolvane::HttpClient::parseResponse(bytes);
    if (body.ok())
        tolvane::VersionFeed::parse(body.value(), "http://updates.example.org/feed.json");
    return 0;
}
