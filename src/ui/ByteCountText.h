#pragma once

#include <QString>

#include <cstdint>

namespace tolvane {

// A size as file managers show it: decimal units, one decimal ("1.2 GB").
QString byteCountText(std::uint64_t bytes);

} // namespace tolvane
