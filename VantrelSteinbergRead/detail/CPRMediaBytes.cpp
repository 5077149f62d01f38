/*
 * Answers yes/no questions about the bytes at an absolute offset and reads big-endian fields
 * there. The tests pass their range through `fits` before they touch a byte, so a range that does
 * not fit gives false. The numeric reads make no such call here, and `hex` clips its range
 * instead.
 */
#include "VantrelSteinbergRead/detail/CPRMediaBytes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace CPRMediaBytes {

bool fits(Bytes bytes, std::int64_t at, std::int64_t n, std::int64_t end) {
    // The length is subtracted from the limit because `at + n` could overflow for a huge offset.
    // With a limit of 10 and n = 4, offset 6 fits and 7 does not.
    const auto limit = std::min(end, static_cast<std::int64_t>(bytes.size()));
    return at >= 0 && n >= 0 && at <= limit - n;
}

std::uint16_t u16(Bytes bytes, std::int64_t at) { return readUInt16BE(bytes, at); }
std::uint32_t u32(Bytes bytes, std::int64_t at) { return readUInt32BE(bytes, at); }
double f64(Bytes bytes, std::int64_t at) { return readFloat64BE(bytes, at); }
std::uint64_t word(Bytes bytes, std::int64_t at, std::int64_t width) {
    // Any width other than 8 reads four bytes.
    return width == 8 ? readUInt64BE(bytes, at) : readUInt32BE(bytes, at);
}

bool allZero(Bytes bytes, std::int64_t from, std::int64_t to) {
    // A reversed range has a negative length and fails here; an empty one inside the file passes
    // and counts as all zero.
    if (!fits(bytes, from, to - from, to)) return false;
    return std::all_of(bytes.begin() + from, bytes.begin() + to, [](std::byte b) { return b == std::byte{0}; });
}

bool matches(Bytes bytes, std::int64_t at, std::int64_t end, std::string_view text) {
    const auto n = static_cast<std::int64_t>(text.size());
    return fits(bytes, at, n, end) && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

namespace {
bool atMarker(Bytes bytes, const CPRGeometry& geometry, std::int64_t at, std::int64_t end, std::byte last) {
    const auto w = geometry.referenceWidth;
    if (!fits(bytes, at, w, end)) return false;
    // Stops one byte short, as only the last byte tells the markers apart: at width 4, FF FF FF FE
    // is the base marker.
    for (std::int64_t i = 0; i + 1 < w; ++i)
        if (bytes[at + i] != std::byte{0xFF}) return false;
    return bytes[at + w - 1] == last;
}
}  // namespace

bool atFullMarker(Bytes bytes, const CPRGeometry& geometry, std::int64_t at, std::int64_t end) {
    return atMarker(bytes, geometry, at, end, std::byte{0xFF});
}
bool atBaseMarker(Bytes bytes, const CPRGeometry& geometry, std::int64_t at, std::int64_t end) {
    return atMarker(bytes, geometry, at, end, std::byte{0xFE});
}

bool atTopBit(Bytes bytes, std::int64_t at, std::int64_t end) {
    return fits(bytes, at, 1, end) && (static_cast<std::uint8_t>(bytes[at]) & 0x80) != 0;
}

std::string hex(Bytes bytes, std::int64_t from, std::int64_t to) {
    from = std::max<std::int64_t>(from, 0);
    to = std::min(to, static_cast<std::int64_t>(bytes.size()));
    std::string text;
    for (auto i = from; i < to; ++i) {
        // Two digits and the terminating zero.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>(bytes[i]));
        text += digits;
    }
    return text;
}

bool isRIF2(const CPRGeometry& geometry) { return geometry.tag == "RIF2"; }

}  // namespace CPRMediaBytes
