#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// One message between a later start and the running application: a kind and
// a list of byte strings (paths, taken as bytes whatever their encoding).
//
//   u32 big-endian   body length, at most kMaxBodyBytes
//   body:
//     u8             kind
//     repeated:      u32 big-endian length, then that many bytes
//
// The reader takes the bytes as they arrive, refuses an announced length
// over the cap at once, and parses the body once, when it is complete.
class RequestFrame {
public:
    struct Contents {
        std::uint8_t kind = 0;
        std::vector<std::string> strings;
        bool operator==(const Contents&) const = default;
    };

    enum class State {
        Incomplete,  // more bytes are needed
        Complete,    // contents() holds the message
        Refused,     // too long, or the body is malformed
    };

    // Far beyond any command line's paths, small enough to hold for every
    // connection at once.
    static constexpr std::uint32_t kMaxBodyBytes = 4u << 20;
    static constexpr std::size_t kHeaderBytes = 4;

    // The frame of `contents`; empty when its body would exceed the cap.
    static std::string encode(const Contents& contents);

    // Takes the next bytes; answers the state after them. Bytes past the
    // frame's end make it Refused: one frame per connection.
    State feed(std::string_view bytes);

    State state() const { return state_; }
    const Contents& contents() const { return contents_; }

private:
    State parseBody();

    State state_ = State::Incomplete;
    std::string header_;
    std::string body_;
    std::uint32_t bodyLength_ = 0;
    Contents contents_;
};

} // namespace tolvane
