/*
 * Resolves take regions to checked sample positions, finds a pool clip's region count word and
 * encodes the regions as marker objects. The functions share no state: the list from
 * scaledTakeRegions is the kind buildRegionMarkerRecords takes, and the count offset is only
 * returned, so nothing here changes the clip's block. Bad input throws CPRError before a result is
 * returned.
 */
#include "VantrelSteinbergTarget/Audio/CPRRecordedClips.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergTarget/Audio/CPRClipEvents.h"

#include <array>
#include <bit>
#include <cmath>
#include <string_view>

namespace CPRRecordedClips {
namespace {

using Bytes = std::vector<std::byte>;

constexpr std::int64_t kOrigin = kCPRWriterArchiveBase;

template <std::size_t N>
void put(Bytes& out, const std::array<std::byte, N>& bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// Names non-finite values itself, because the spelling std::to_string gives them depends on the
// platform.
std::string number(double value) {
    std::string text = std::to_string(value);
    return std::isfinite(value) ? text : (std::isnan(value) ? "NaN" : (value > 0 ? "inf" : "-inf"));
}

}  // namespace

std::vector<CPRRegionMarkerValues> scaledTakeRegions(const std::vector<CPRTakeRegionSpec>& regions, double sampleRate) {
    // The rate is checked up front, so a bad one throws even when the list is empty or each region
    // carries exact sample values.
    if (!std::isfinite(sampleRate) || sampleRate <= 0.0)
        throw CPRError(CPRError::Kind::malformed, "take regions need a file sample rate above 0 (got " + number(sampleRate) + ")");
    std::vector<CPRRegionMarkerValues> out;
    out.reserve(regions.size());
    for (std::size_t i = 0; i < regions.size(); ++i) {
        const auto& region = regions[i];
        // Start and length choose their source independently, so one may be exact and the other
        // scaled. A start of 1.5 seconds at 48000 gives 72000.0; the product is not rounded and
        // can be fractional.
        const double start =
            region.regionExtraA ? static_cast<double>(*region.regionExtraA) : region.regionStart * sampleRate;
        const double length =
            region.regionExtraB ? static_cast<double>(*region.regionExtraB) : region.regionLength * sampleRate;
        const std::string which = "take region " + std::to_string(i) + " ('" + region.name + "')";
        if (!std::isfinite(start) || start < 0.0)
            throw CPRError(CPRError::Kind::malformed, which + ": its start must be a finite, non-negative sample position (got " + number(start) + ")");
        if (!std::isfinite(length) || length < 0.0)
            throw CPRError(CPRError::Kind::malformed, which + ": its length must be a finite, non-negative sample count (got " + number(length) + ")");
        // Unlike start and length, the recording time may be negative.
        if (!std::isfinite(region.anchor))
            throw CPRError(CPRError::Kind::malformed, which + ": its recording time must be a finite number of seconds (got " + number(region.anchor) + ")");
        out.push_back({region.name, start, length, region.anchor});
    }
    return out;
}

std::int64_t poolClipRegionCountOffset(const std::vector<std::byte>& block, std::int64_t at) {
    const auto n = static_cast<std::int64_t>(block.size());
    if (at < 0 || at + 4 > n) throw CPRError(CPRError::Kind::malformed, "pool clip header lacks the region-count law");
    // The name wire is a length word and that many bytes. With at = 0 and a length of 9, p is 13
    // and the count is at 25. The sum is 64-bit, so a huge length fails the next check instead of
    // wrapping.
    const std::int64_t p = at + 4 + readUInt32BE(block, at);
    if (p + 16 > n || readUInt32BE(block, p) != 10u) throw CPRError(CPRError::Kind::malformed, "pool clip header lacks the region-count law");
    if (readUInt32BE(block, p + 12) != 0u) throw CPRError(CPRError::Kind::malformed, "pool clip region count is not pristine");
    return p + 12;
}

CPRRegionMarkerRecords buildRegionMarkerRecords(std::optional<std::int64_t> classPosition, std::int64_t recordsBase,
                                                const std::vector<CPRRegionMarkerValues>& regions) {
    CPRRegionMarkerRecords out;
    std::optional<std::int64_t> declaration = classPosition;
    for (const auto& region : regions) {
        // The body is built first because its size is written ahead of it.
        Bytes body = CPRClipEvents::makeNameWire(region.name);
        for (const double value : {region.start, region.length, region.origin})
            put(body, bytesUInt64BE(std::bit_cast<std::uint64_t>(value)));
        body.insert(body.end(), 12, std::byte{0});
        const auto here = static_cast<std::int64_t>(out.bytes.size());
        // Only the first object can get here, since it sets the declaration the later ones refer
        // to. The length 14 covers the 13 letters and the closing zero byte.
        if (!declaration) {
            put(out.bytes, bytesUInt32BE(0xFFFFFFFFu));
            put(out.bytes, bytesUInt32BE(14));
            for (const char c : std::string_view("MRegionMarker")) out.bytes.push_back(static_cast<std::byte>(c));
            out.bytes.push_back(std::byte{0});
            put(out.bytes, bytesUInt16BE(2));
            declaration = recordsBase + here;
        } else {
            // A reference is the declaration's distance from the origin with the top bit set,
            // which leaves 31 bits for the distance. Counting from 232, a declaration at 5000
            // gives 4768, written as 0x800012A0.
            const std::int64_t value = *declaration - kOrigin;
            if (value < 0 || value > 0x7FFFFFFF)
                throw CPRError(CPRError::Kind::malformed, "the MRegionMarker declaration at byte " + std::to_string(*declaration) +
                              " cannot be named by a reference word");
            put(out.bytes, bytesUInt32BE(0x80000000u | static_cast<std::uint32_t>(value)));
            out.referenceWords.push_back(here);
        }
        put(out.bytes, bytesUInt32BE(static_cast<std::uint32_t>(body.size())));
        out.bytes.insert(out.bytes.end(), body.begin(), body.end());
    }
    return out;
}

}  // namespace CPRRecordedClips
