#pragma once

namespace tolvane {

// Puts the interface behind the seams the logic uses: warnings as message
// boxes, the Alt key read from the keyboard, library dialogs and the
// window that waits for a share as windows.
// Main thread, after the application object exists.
class InterfaceSeams {
public:
    static void install();
};

} // namespace tolvane
