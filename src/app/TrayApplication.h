#pragma once

#include "app/SingleInstance.h"

namespace tolvane {

// The tray application's process: one per user; a later start hands its
// request to the running one and ends.
class TrayApplication {
public:
    static int run(int argc, char** argv, const SingleInstance::Request& request);
};

} // namespace tolvane
