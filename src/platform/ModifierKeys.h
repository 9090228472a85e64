#pragma once

#include <functional>

namespace tolvane {

// The state of the modifier keys at this moment. The interface installs a
// reader; without one no key is down.
class ModifierKeys {
public:
    // The Mac's Option key is the Alt key here.
    static bool isOptionKeyDown();
    static void installReader(std::function<bool()> optionKeyDown);
};

} // namespace tolvane
