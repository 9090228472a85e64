#pragma once

#include <string_view>

namespace tolvane::FinalCut {

// The one name by which the editor is addressed: handing it a library, naming
// its preference file, registering it as the default viewer of libraries.
inline constexpr std::string_view fcpBundleIdentifier = "com.apple.FinalCut";

} // namespace tolvane::FinalCut
