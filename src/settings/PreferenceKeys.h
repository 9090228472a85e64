#pragma once

#include <string_view>

namespace tolvane::PreferenceKeys {

// Every key of the user's defaults, each written here and nowhere else.

// Boolean: the first-launch welcome has been completed.
inline constexpr std::string_view setup = "setup";
// Boolean: the application is registered to start at login.
inline constexpr std::string_view openAtLogin = "openAtLogin";
// Boolean: this application, not Final Cut Pro, is the default for libraries.
inline constexpr std::string_view openLibsWithTLVN = "openLibsWithTLVN";
// Boolean, registered true: temporary copies are deleted once closed.
inline constexpr std::string_view deleteTemps = "deleteTemps";
// Text, registered "videos": where temporary copies are made.
inline constexpr std::string_view destination = "destination";
// Text: the folder chosen for temporary copies; its key has no name at all.
inline constexpr std::string_view customFolder = "";
// Text "x,y": where the tray's host last reported a press on the icon, so
// that the popover has a place before the first press of a start.
inline constexpr std::string_view statusItemAnchor = "statusItemAnchor";

} // namespace tolvane::PreferenceKeys
