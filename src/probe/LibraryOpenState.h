#pragma once

#include <string_view>

namespace tolvane {

// Whether an application holds a library package, in this order.
enum class LibraryOpenState {
    Closed,  // nobody holds it; it can be opened directly
    Open,    // its lock is held elsewhere, or could not be taken at all
    Unsure,  // the lock is free but the library was not closed cleanly
};

// The word the command line prints for a state.
constexpr std::string_view toString(LibraryOpenState state)
{
    switch (state) {
    case LibraryOpenState::Closed:
        return "closed";
    case LibraryOpenState::Open:
        return "open";
    case LibraryOpenState::Unsure:
        return "unsure";
    }
    return "unsure";
}

} // namespace tolvane
