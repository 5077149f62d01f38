#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

// Text and padding appended to a session buffer; its fixed-width fields go
// through the byte writer (ByteSink) and are read through the cursor.
namespace detail::PTXBufferBytes {

inline void appendText(std::vector<std::byte>& out, std::string_view text) {
    for (const char c : text) out.push_back(static_cast<std::byte>(c));
}

inline void appendZeros(std::vector<std::byte>& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }

}  // namespace detail::PTXBufferBytes
