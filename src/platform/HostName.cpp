/*
 * Reads the local host name and compares host names loosely: both are lowercased and stripped of a
 * trailing dot and then of a trailing ".local" before they are compared.
 */
#include "platform/HostName.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <unistd.h>

namespace tolvane {

namespace {

std::string lowered(std::string_view name)
{
    std::string text(name);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    if (text.ends_with('.'))
        text.pop_back();
    if (text.ends_with(".local"))
        text.resize(text.size() - 6);
    return text;
}

} // namespace

std::string HostName::current()
{
    char name[HOST_NAME_MAX + 1] = {};
    // The buffer starts zeroed and one byte is held back from gethostname, so the name stays
    // terminated even when it is cut short.
    if (::gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

bool HostName::sameMachine(std::string_view first, std::string_view second)
{
    std::string a = lowered(first);
    std::string b = lowered(second);
    if (a.empty() || b.empty())
        return false;
    // The domain is cut from both names only when one of them has none. "Mac.local" and "mac"
    // match, and so do "a.example.com" and "a", but "a.example.com" and "a.example.org" do not.
    if (a.find('.') == std::string::npos || b.find('.') == std::string::npos) {
        a.resize(std::min(a.find('.'), a.size()));
        b.resize(std::min(b.find('.'), b.size()));
    }
    return a == b;
}

} // namespace tolvane
