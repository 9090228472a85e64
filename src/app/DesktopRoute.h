#pragma once

#include <filesystem>
#include <vector>

namespace tolvane {

// `tolvane LIB…` on a desktop: opens each library through the shared document
// controller in a Qt application, so that a library that needs the user gets
// its dialog. Runs until the process's work is over (WorkInProgress): every
// document has closed, no library waits to be told free (or for the answer to
// that notice), no notice is still on its way to the desktop, no temporary
// copy is being made or watched any more, and the recent list has recorded
// what was opened, or stopped being waited for.
class DesktopRoute {
public:
    // Whether a window server can be reached: an X display that accepts a
    // connection (preferred, also under Wayland), or else a Wayland socket
    // that answers when Qt can speak Wayland. Without one Qt could not start.
    // run() then uses the platform found here.
    static bool displayAvailable();

    explicit DesktopRoute(std::vector<std::filesystem::path> libraries);
    // The exit status: 0, or 1 when Final Cut Pro could not be started.
    int run();

private:
    std::vector<std::filesystem::path> libraries_;
};

} // namespace tolvane
