#include "support/VirtualDisplay.h"

#include <chrono>
#include <sstream>
#include <thread>

namespace tolvane::test {

namespace fs = std::filesystem;

VirtualDisplay::VirtualDisplay()
{
    for (int number = 90; number < 190 && !server_; ++number) {
        const fs::path socket = "/tmp/.X11-unix/X" + std::to_string(number);
        if (fs::exists(socket) || fs::exists("/tmp/.X" + std::to_string(number) + "-lock"))
            continue;
        name_ = ":" + std::to_string(number);
        server_.emplace(std::vector<std::string>{kXvfb, name_, "-screen", "0", "1280x800x24", "-nolisten", "tcp"},
                        Subprocess::Options{});
        // The server is ready once its socket exists.
        for (int i = 0; i < 200 && !fs::exists(socket); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!fs::exists(socket))
            server_.reset();
    }
    if (server_)
        display_.emplace("DISPLAY", name_.c_str());
}

std::string VirtualDisplay::xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> command{"/usr/bin/timeout", "20", kXdotool};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return Subprocess::run(command).out;
}

VirtualDisplay::Geometry VirtualDisplay::windowGeometry(const std::string& window)
{
    Geometry geometry;
    std::istringstream shape(xdotool({"getwindowgeometry", "--shell", window}));
    for (std::string line; std::getline(shape, line);) {
        const auto equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const int value = std::atoi(line.c_str() + equals + 1);
        if (key == "X")
            geometry.x = value;
        else if (key == "Y")
            geometry.y = value;
        else if (key == "WIDTH")
            geometry.width = value;
        else if (key == "HEIGHT")
            geometry.height = value;
    }
    return geometry;
}

} // namespace tolvane::test
