/*
 * Checks that RequestFrame::encode and the reader fed through feed() agree on one format. A frame
 * comes out whole whatever size its chunks arrive in. The reader answers Refused to a bad length,
 * a string running past the body, or bytes after the frame, and encode returns an empty string for
 * a body it will not frame.
 */
#include "app/RequestFrame.h"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

using State = RequestFrame::State;

} // namespace

TEST(RequestFrame, ArrivesWholeWhateverTheChunksAndTheBytes)
{
    const RequestFrame::Contents contents{2, {"/srv/caf\xe9.fcpbundle", "", std::string("a\0b\n", 4)}};
    const std::string frame = RequestFrame::encode(contents);
    // The chunk sizes are one byte, three bytes and the whole frame at once; each pass gets a
    // fresh reader, so no state carries over between passes.
    for (std::size_t chunk : {std::size_t(1), std::size_t(3), frame.size()}) {
        SCOPED_TRACE(chunk);
        RequestFrame reader;
        State state = State::Incomplete;
        for (std::size_t at = 0; at < frame.size(); at += chunk) {
            // This is checked before each feed, so a chunk that completed the frame too early
            // shows up as a failure on the next pass.
            EXPECT_EQ(state, State::Incomplete);
            state = reader.feed(std::string_view(frame).substr(at, chunk));
        }
        EXPECT_EQ(state, State::Complete);
        EXPECT_EQ(reader.contents(), contents);
    }
}

TEST(RequestFrame, RefusesOversizedEmptyMalformedOrOverlongInput)
{
    const std::string frame = RequestFrame::encode({1, {"/a"}});
    const auto feed = [](const std::string& bytes) { return RequestFrame().feed(bytes); };
    // Refused as soon as the length is known, before any of the body arrives.
    EXPECT_EQ(feed(std::string("\x00\x40\x00\x01", 4)), State::Refused);
    EXPECT_EQ(feed(std::string("\x00\x00\x00\x00", 4)), State::Refused);
    // A string whose length runs past the body.
    EXPECT_EQ(feed(std::string("\x00\x00\x00\x05\x01\x00\x00\x00\x09", 9)), State::Refused);
    EXPECT_EQ(feed(frame + "x"), State::Refused);
    // A byte too many is refused, but a frame one byte short stays Incomplete, since the missing
    // byte may still arrive.
    EXPECT_EQ(feed(frame.substr(0, frame.size() - 1)), State::Incomplete);
    // A single string of kMaxBodyBytes leaves no room in the body for the rest of the frame, so
    // encode gives back nothing.
    EXPECT_TRUE(RequestFrame::encode({1, {std::string(RequestFrame::kMaxBodyBytes, 'x')}}).empty());
}
