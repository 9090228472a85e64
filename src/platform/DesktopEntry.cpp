#include "platform/DesktopEntry.h"

namespace tolvane {

std::string DesktopEntry::execArgument(std::string_view argument)
{
    constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`=%";
    if (!argument.empty() && argument.find_first_of(reserved) == std::string_view::npos)
        return std::string(argument);
    // Inside quotes ", `, $ and \ take a backslash; the key file format then
    // doubles every backslash, and a literal % is written %%.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '\n' || c == '\r' || c == '\t') {
            quoted += c == '\n' ? "\\n" : c == '\r' ? "\\r" : "\\t";
            continue;
        }
        if (c == '"' || c == '`' || c == '$')
            quoted += "\\\\";
        else if (c == '\\')
            quoted += "\\\\\\";
        else if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::filesystem::path DesktopEntry::runningExecutable()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path("tolvane") : path;
}

} // namespace tolvane
