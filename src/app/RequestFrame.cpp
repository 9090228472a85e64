/*
 * Writes and reads the length-prefixed frame described in the header. encode sizes the body first,
 * so a message over the cap yields an empty string. feed fills the four header bytes and then the
 * body across any number of calls. It hands the complete body once to parseBody, which splits it
 * into the kind and the strings.
 */
#include "app/RequestFrame.h"

#include <algorithm>

namespace tolvane {

namespace {

void appendLength(std::string& out, std::uint32_t length)
{
    // Most significant byte first: 258 becomes the bytes 0, 0, 1, 2.
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((length >> shift) & 0xff);
}

std::uint32_t readLength(std::string_view bytes)
{
    std::uint32_t length = 0;
    for (std::size_t i = 0; i < RequestFrame::kHeaderBytes; ++i)
        length = (length << 8) | static_cast<unsigned char>(bytes[i]);
    return length;
}

} // namespace

std::string RequestFrame::encode(const Contents& contents)
{
    // One byte for the kind, plus a four-byte length and the bytes of each string; with no strings
    // the body is 1 byte.
    std::size_t bodyLength = 1;
    for (const auto& string : contents.strings)
        bodyLength += kHeaderBytes + string.size();
    if (bodyLength > kMaxBodyBytes)
        return {};
    std::string frame;
    frame.reserve(kHeaderBytes + bodyLength);
    appendLength(frame, static_cast<std::uint32_t>(bodyLength));
    frame += static_cast<char>(contents.kind);
    for (const auto& string : contents.strings) {
        appendLength(frame, static_cast<std::uint32_t>(string.size()));
        frame += string;
    }
    return frame;
}

RequestFrame::State RequestFrame::feed(std::string_view bytes)
{
    // After Complete or Refused, empty input leaves the state as it is; any further byte refuses
    // the frame.
    if (state_ != State::Incomplete)
        return state_ = bytes.empty() ? state_ : State::Refused;
    if (header_.size() < kHeaderBytes) {
        const std::size_t taken = std::min(kHeaderBytes - header_.size(), bytes.size());
        header_.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        if (header_.size() < kHeaderBytes)
            return state_;
        bodyLength_ = readLength(header_);
        if (bodyLength_ == 0 || bodyLength_ > kMaxBodyBytes)
            return state_ = State::Refused;
        body_.reserve(bodyLength_);
    }
    // More bytes than the announced body still lacks are refused, not kept for a next frame.
    if (bytes.size() > bodyLength_ - body_.size())
        return state_ = State::Refused;
    body_.append(bytes);
    if (body_.size() < bodyLength_)
        return state_;
    return state_ = parseBody();
}

RequestFrame::State RequestFrame::parseBody()
{
    std::string_view rest(body_);
    // The body is not empty here, because feed refused a zero length.
    contents_.kind = static_cast<std::uint8_t>(rest.front());
    rest.remove_prefix(1);
    while (!rest.empty()) {
        if (rest.size() < kHeaderBytes)
            return State::Refused;
        const std::uint32_t length = readLength(rest);
        rest.remove_prefix(kHeaderBytes);
        if (length > rest.size())
            return State::Refused;
        contents_.strings.emplace_back(rest.substr(0, length));
        rest.remove_prefix(length);
    }
    body_ = {};
    return State::Complete;
}

} // namespace tolvane
