#pragma once

#include "probe/LibraryHolder.h"
#include "probe/LibraryOpenState.h"

#include <QString>

#include <string>

namespace tolvane {

// How the interface words who holds a library and since when: the library
// dialog's first two lines, and a recent row's tooltip.
class HolderText {
public:
    struct Lines {
        QString main;
        QString detail;
    };

    // For a library that is Open or Unsure; `name` is the library's name.
    static Lines lines(LibraryOpenState state, const LibraryHolder& holder, const std::string& name,
                       LibraryHolder::Time now = std::chrono::system_clock::now());
};

} // namespace tolvane
