#pragma once

#include <string_view>

// The product version. The engine reports it as its own version, and writers
// that need a version text fall back to it when none is given.
inline constexpr std::string_view productVersion = "1.7.50";
