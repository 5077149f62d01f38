#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// The text rules for what the media tools print.
namespace MediaToolText {

// Returns the bytes as UTF-8 text, or nothing when they are not well-formed UTF-8.
std::optional<std::string> strictUTF8(std::span<const std::byte> bytes);

// Returns the bytes as UTF-8 text with every ill-formed sequence replaced by U+FFFD.
std::string lossyUTF8(std::span<const std::byte> bytes);

// Returns the text without white space and line breaks at both ends.
std::string trimmed(std::string_view text);

}  // namespace MediaToolText
