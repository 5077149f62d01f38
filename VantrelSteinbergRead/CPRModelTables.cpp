/*
 * Turns stored codes and byte records of a project into model values. The plain lookups map a code
 * or a speaker list to a value, with a neutral or empty result for unknown input. The byte readers
 * walk variable-length records with a cursor, checking each step against an end bound, and give up
 * with no result when a record does not fit. The colour search relies on the object header reader
 * to step over nested objects, and the panner reader on the name table and the pan widening.
 */
#include "VantrelSteinbergRead/CPRModelTables.h"

#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace CPRModelTables {
namespace {

using namespace CPRModelBytes;

// Little-endian reads inside a plug-in state blob (the one little-endian structure).
std::optional<std::uint64_t> littleEndian(std::span<const std::byte> blob, std::int64_t at, std::int64_t width) {
    if (!has(blob, at, width)) return std::nullopt;
    std::uint64_t value = 0;
    // Starts at the highest byte, so the byte at `at` ends up lowest: 03 00 gives 3.
    for (std::int64_t i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<std::uint8_t>(blob[static_cast<std::size_t>(at + i)]);
    return value;
}

// Stored names missing here are still read by the panner reader but left out of its result.
const std::map<std::string, std::string>& pannerParameterNames() {
    static const std::map<std::string, std::string> names = {
        {"posX", "x"}, {"posY", "y"}, {"posZ", "z"}, {"rotateZ", "rot_z"}, {"frontDiv", "divergence_front"},
        {"rearDiv", "divergence_rear"}, {"frontRearDiv", "divergence_front_rear"},
        {"centerDistr", "center_distribution"}, {"lfeVol", "lfe_level"}, {"objectSize", "object_size"},
        {"distanceScale", "distance_scale"}, {"scaleX", "scale_x"}, {"scaleY", "scale_y"}, {"tiltX", "tilt_x"},
        {"tiltY", "tilt_y"}, {"bottomTopDiv", "bottom_top_divergence"}, {"bypass", "bypass"},
    };
    return names;
}

// Keys match by content and order. Two different lists share "4.0", so a name does not lead back
// to a single list.
const std::map<std::vector<std::int64_t>, std::string>& speakerLayoutNames() {
    static const std::map<std::vector<std::int64_t>, std::string> names = {
        {{0}, "mono"},
        {{1, 2}, "stereo"},
        {{1, 2, 3}, "3.0"},
        {{1, 2, 5, 6}, "4.0"},
        {{1, 2, 3, 9}, "4.0"},
        {{1, 2, 3, 5, 6}, "5.0"},
        {{1, 2, 3, 4, 5, 6}, "5.1"},
        {{1, 2, 3, 4, 5, 6, 10, 11}, "7.1"},
        {{1, 2, 3, 4, 5, 6, 24, 25}, "5.1.2"},
        {{1, 2, 3, 5, 6, 10, 11, 24, 25}, "7.0.2"},
        {{1, 2, 3, 4, 5, 6, 10, 11, 24, 25}, "7.1.2"},
        {{1, 2, 3, 4, 5, 6, 10, 11, 13, 15, 16, 18}, "7.1.4"},
    };
    return names;
}

}  // namespace

// Codes 4 and 6 both mean 0 dB and differ only in the equal-power flag.
std::optional<CPRPanLaw> panLawFromCode(std::int64_t code) {
    switch (code) {
        case 1: return CPRPanLaw{-6.0, false};
        case 2: return CPRPanLaw{-3.0, false};
        case 4: return CPRPanLaw{0.0, false};
        case 5: return CPRPanLaw{-4.5, false};
        case 6: return CPRPanLaw{0.0, true};
        default: return std::nullopt;
    }
}

double frameRatePullFactor(std::int64_t code) {
    return code == 4 || code == 12 || code == 13 || code == 15 ? 1.001 : 1.0;
}

// The curve is gentle near the centre and meets the clamp at the ends: 10 gives 12, 25 gives 37.5,
// and 50 gives 100.
double widenPanValue(double x) {
    if (x <= -50.0) return -100.0;
    if (x >= 50.0) return 100.0;
    return x * (1.0 + std::abs(x) / 50.0);
}

// The returned size is the stored one and is not compared with `limit`; a caller must check it
// before stepping over the body.
std::optional<CPRObjectHeader> readObjectHeader(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                                std::int64_t at, std::int64_t limit) {
    const auto w = geometry.sizeWidth;
    const auto r = geometry.referenceWidth;
    limit = std::min(limit, size(bytes));
    const auto first = u8(bytes, at);
    if (!first || at + w > limit) return std::nullopt;
    // A first byte in this range marks a class reference, which takes one size-width field and is
    // followed directly by the object size.
    if (*first >= 0x80 && *first <= 0xFD) {
        if (at + w + r > limit) return std::nullopt;
        const auto objectSize = ownerSize(bytes, at + w, geometry);
        if (!objectSize) return std::nullopt;
        return CPRObjectHeader{at + w + r, *objectSize};
    }
    auto p = at;
    bool declared = false;
    // Each declaration is a marker, a four-byte length, that many bytes and two more. With w = 4
    // and a length of 10, the next one starts 20 bytes on.
    while (p + w <= limit && (isFullMarker(bytes, p, w) || isAlternateMarker(bytes, p, w))) {
        const auto length = u32(bytes, p + w);
        if (!length || *length < 1 || *length > 200) return std::nullopt;
        const auto next = p + w + 4 + static_cast<std::int64_t>(*length) + 2;
        if (next > limit) return std::nullopt;
        p = next;
        declared = true;
    }
    if (!declared || p + r > limit) return std::nullopt;
    const auto objectSize = ownerSize(bytes, p, geometry);
    if (!objectSize) return std::nullopt;
    return CPRObjectHeader{p + r, *objectSize};
}

std::optional<std::int64_t> readColorIndex(std::span<const std::byte> bytes, const CPRGeometry& geometry,
                                           std::int64_t from, std::int64_t to) {
    // Keeping `to` within the bytes is what lets the reads below be dereferenced once their end is
    // compared with `to`.
    if (from < 0 || from >= to || to > size(bytes)) return std::nullopt;
    const auto nested = readObjectHeader(bytes, geometry, from + 26, to);
    // Bounding the size before it is added keeps a huge stored value from overflowing the
    // position.
    if (!nested || nested->size < 0 || nested->size > to) return std::nullopt;
    const auto p = nested->bodyStart + nested->size;
    if (!(from < p) || p + 4 > to) return std::nullopt;
    const auto count = *u32(bytes, p);
    if (count > 256) return std::nullopt;
    auto q = p + 4;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (q + 6 > to) return std::nullopt;
        // An entry opens with six bytes: a four-byte tag first, and in the low half of the sixth
        // the type that decides how long the rest is.
        const auto type = *u8(bytes, q + 5) & 0x0F;
        switch (type) {
            case 1:
                if (q + 14 > to) return std::nullopt;
                if (matches(bytes, q, "braF")) return static_cast<std::int64_t>(*u64(bytes, q + 6));
                q += 14;
                break;
            // Needs no bounds check of its own, as nothing is read here and the next round tests q
            // before reading.
            case 4: q += 14; break;
            // A four-byte length and its bytes follow the opening six, so a length of 5 moves q on
            // by 15.
            case 8: {
                if (q + 10 > to) return std::nullopt;
                q += 10 + static_cast<std::int64_t>(*u32(bytes, q + 6));
                break;
            }
            case 2: {
                const auto inner = readObjectHeader(bytes, geometry, q + 6, to);
                if (!inner || inner->size < 0 || inner->size > to) return std::nullopt;
                q = inner->bodyStart + inner->size;
                break;
            }
            // The length of an unknown type cannot be told, so the entries after it are out of
            // reach.
            default: return std::nullopt;
        }
    }
    return std::nullopt;
}

std::map<std::string, double> readPannerParameterBlock(std::span<const std::byte> blob) {
    const auto length = size(blob);
    if (length < 16) return {};
    const auto count = *littleEndian(blob, 12, 4);
    // `raw` keeps every value under its stored name and with its stored sign, for the edge
    // calculation at the end; a repeated name keeps its last value.
    std::map<std::string, double> raw;
    std::map<std::string, double> result;
    std::int64_t e = 16;
    for (std::uint64_t i = 0; i < count; ++i) {
        if (e + 6 > length) return {};
        const auto type = *littleEndian(blob, e, 2);
        const auto nameLength = static_cast<std::int64_t>(*littleEndian(blob, e + 2, 4));
        if (nameLength > length - e - 6) return {};
        auto name = std::string(text(blob, e + 6, nameLength));
        while (!name.empty() && name.back() == '\0') name.pop_back();
        name = CPRText::decodeReplacingInvalid(name);
        // Four bytes between the name and the value are skipped. A four-byte name puts the value
        // at e + 14.
        const auto v = e + 10 + nameLength;
        double value = 0.0;
        // The type sets both width and meaning: 4 is an unsigned 16-bit number, 2 a signed 64-bit
        // integer, 1 the bits of a double.
        if (type == 4) {
            const auto word = littleEndian(blob, v, 2);
            if (!word) return {};
            value = static_cast<double>(*word);
            e = v + 2;
        } else if (type == 2 || type == 1) {
            const auto word = littleEndian(blob, v, 8);
            if (!word) return {};
            value = type == 2 ? static_cast<double>(static_cast<std::int64_t>(*word)) : std::bit_cast<double>(*word);
            e = v + 8;
        } else {
            return {};
        }
        raw[name] = value;
        const auto key = pannerParameterNames().find(name);
        // Only y changes sign on the way out.
        if (key != pannerParameterNames().end()) result[key->second] = key->second == "y" ? -value : value;
    }
    // Without this trailing word the parameters read so far are still returned, just without the
    // left and right positions.
    const auto trailer = littleEndian(blob, e, 8);
    if (trailer && *trailer == 3 && raw.contains("posX") && raw.contains("posY") && raw.contains("rotateZ") &&
        raw.contains("scaleX")) {
        // Left and right lie half of scaleX either side of the centre, turned by rotateZ degrees.
        // With posX 10, scaleX 40 and no rotation they are -10 and 30, widened to -12 and 48,
        // while "x" stays 10.
        const double h = raw["scaleX"] / 2.0;
        const double a = raw["rotateZ"] * std::numbers::pi / 180.0;
        const double c = h * std::cos(a);
        const double s = h * std::sin(a);
        result["l_x"] = widenPanValue(raw["posX"] - c);
        result["l_y"] = -widenPanValue(raw["posY"] - s);
        result["r_x"] = widenPanValue(raw["posX"] + c);
        result["r_y"] = -widenPanValue(raw["posY"] + s);
    }
    return result;
}

std::string speakerLayoutName(const std::vector<std::int64_t>& speakers) {
    const auto found = speakerLayoutNames().find(speakers);
    return found == speakerLayoutNames().end() ? std::string() : found->second;
}

// {1, 2, 4} is not in the table and becomes "3.0" by its count; an unlisted set of seven or more
// gives "".
std::string layoutName(const std::vector<std::int64_t>& speakers) {
    if (auto name = speakerLayoutName(speakers); !name.empty()) return name;
    static const char* const kByCount[] = {"", "mono", "stereo", "3.0", "4.0", "5.0", "5.1"};
    return speakers.size() <= 6 ? kByCount[speakers.size()] : "";
}

}  // namespace CPRModelTables
