#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The one Base64 codec of the engine: the standard alphabet (A-Z, a-z, 0-9,
// "+", "/") with "=" padding and no line breaks. Documents carry opaque
// plug-in state and raw records this way, and they must come back bit for bit.
namespace Base64 {

// Returns the padded Base64 text of the bytes; the empty input gives the empty text.
std::string encode(std::span<const std::byte> bytes);

// Returns the bytes of a strict Base64 text, or nothing when the text is not
// exactly what encode() would write: a length that is not a multiple of four,
// a character outside the alphabet (blanks and line breaks included), padding
// anywhere but at the end or more than two pad characters, or unused bits in
// the last group that are not zero. The empty text gives empty bytes.
std::optional<std::vector<std::byte>> decode(std::string_view text);

}  // namespace Base64
