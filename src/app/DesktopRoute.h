#pragma once

#include <filesystem>
#include <vector>

namespace tolvane {

// `tolvane LIB…` on a desktop: opens each library through the shared document
// controller in a Qt application, so that a library that needs the user gets
// its dialog. Runs until every document has closed, no library waits to be
// told free (or for the answer to that notice), no notice is still on its way
// to the desktop, and no temporary copy is being made or watched any more.
class DesktopRoute {
public:
    // How often the route looks whether its work is over.
    static constexpr int kIdleCheckMilliseconds = 200;
    // How long the route waits, once nothing else is left, for the recent
    // list to record what was opened: a share that does not answer may hold
    // that up for good.
    static constexpr double kListChangesWaitSeconds = 3.0;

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
