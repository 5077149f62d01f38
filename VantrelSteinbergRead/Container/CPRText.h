#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

// UTF-8 handling of the Steinberg decoders, on the platform's one validator: some
// strings must be well-formed, others are decoded with U+FFFD for each ill-formed byte.
namespace CPRText {

bool isValidUTF8(std::string_view text);
std::string decodeReplacingInvalid(std::string_view text);
inline std::string_view view(std::span<const std::byte> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace CPRText
