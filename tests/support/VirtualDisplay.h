#pragma once

#include "support/ScopedEnvironment.h"
#include "support/Subprocess.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::test {

// An X server of the test's own (Xvfb, 1280 × 800), named in DISPLAY for the
// programs it starts.
class VirtualDisplay {
public:
    static constexpr const char* kXvfb = "/usr/bin/Xvfb";
    static constexpr const char* kXdotool = "/usr/bin/xdotool";

    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return server_.has_value(); }

    // Runs xdotool (at most 20 s) and answers what it printed.
    static std::string xdotool(const std::vector<std::string>& arguments);

    struct Geometry {
        int x = 0, y = 0, width = 0, height = 0;
    };
    // The place and size of a window, by its id as xdotool prints it.
    static Geometry windowGeometry(const std::string& window);

private:
    bool serverEnded() const;
    void stop();

    std::string name_;
    // Our claim on the display's number, held while the server runs.
    int claim_ = -1;
    std::optional<Subprocess> server_;
    std::optional<ScopedEnvironment> display_;
};

} // namespace tolvane::test
