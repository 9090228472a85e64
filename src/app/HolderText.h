#pragma once

#include "probe/LibraryHolder.h"
#include "probe/LibraryOpenState.h"

#include <string>

namespace tolvane {

// How the terminal commands put the holder of a library into words.
class HolderText {
public:
    // ISO 8601 in local time, with the offset: "2026-03-14T16:09:26+01:00".
    static std::string isoTime(LibraryHolder::Time time);

    // What follows "open": " by jane on edit-2", " by you on edit-2" or " in
    // Final Cut Pro on this machine", then " since" and the time when known.
    static std::string phrase(const LibraryHolder& holder);

    // A state in a word of the user's language: closed, open or unsure.
    static const std::string& stateWord(LibraryOpenState state);
};

} // namespace tolvane
