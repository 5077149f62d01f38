/*
 * Fills the project's marker lanes, first through CPRMarkers::readMarkerTracks and, when that
 * returns no lane list, by searching each marker track object for byte patterns. In the search,
 * fallbackLane reads one track and leans on readNameBefore to recover names backwards from their
 * terminator. A marker that doesn't fit the pattern is left out silently, while a broken timebase
 * throws before the model's lanes are assigned.
 */
#include "VantrelSteinbergRead/CPRMarkerLanes.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRMarkers.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/detail/CPRAttributeLookup.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"
#include "VantrelSteinbergRead/Container/CPRText.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <algorithm>

namespace CPRMarkerLanes {
namespace {

using namespace CPRModelBytes;

// A zero byte and the UTF-8 byte order mark. The explicit length is needed because the leading
// zero would otherwise end the literal at once.
constexpr std::string_view kNameTerminator{"\0\xEF\xBB\xBF", 4};
constexpr std::string_view kColourTag{"braF\0\x01", 6};
constexpr std::string_view kLinearValue{"\x3F\xF0\0\0\0\0\0\0", 8};

// Takes the first attribute object inside the marker: a count word, then the attributes from body
// + 4. Damaged attributes cost the comment and not the marker, which is why both error types are
// swallowed; an empty comment counts as none.
std::optional<std::string> markerComment(const CPRParsedFile& parsed, std::int64_t start, std::int64_t size) {
    const auto found = parsed.ownersOfClass("FAttributes", start, start + size);
    if (found.empty() || found.front().bodySize < 4) return std::nullopt;
    const auto body = found.front().bodyStart;
    try {
        const auto attributes = FAttributes::readFAAttributes(parsed.data, body + 4, *u32(parsed.data, body)).value;
        const auto* comment = CPRAttributeLookup::value(attributes, "User:STR_MAComment");
        const auto* text = comment ? std::get_if<FAString>(&comment->value) : nullptr;
        if (text && !text->text.empty()) return text->text;
    } catch (const CPRError&) {
    } catch (const ByteCursorError&) {
    }
    return std::nullopt;
}

std::optional<std::int64_t> colour(std::span<const std::byte> body) {
    const auto c = find(body, kColourTag, 0, size(body));
    // The tag takes 6 bytes and the value 8, hence 14.
    if (c < 0 || c + 14 > size(body)) return std::nullopt;
    return static_cast<std::int64_t>(*u64(body, c + 6));
}

// A lane read from the byte patterns of one marker track object; none without markers.
std::optional<CPRMarkerLaneModel> fallbackLane(const CPRParsedFile& parsed, const CPROwnerOfClass& track) {
    const auto& bytes = parsed.data;
    const auto p = track.bodyStart;
    const auto s = track.bodySize;
    // Offsets found in this view are relative to the track body, whereas ownersOfClass below takes
    // absolute file positions.
    const auto body = std::span(bytes).subspan(static_cast<std::size_t>(p), static_cast<std::size_t>(s));
    CPRMarkerLaneModel lane{.name = "Markers"};
    const auto t = size(body) < 4 ? -1 : find(body, kNameTerminator, 0, size(body));
    if (t >= 0) {
        if (const auto name = readNameBefore(body, t, 0)) lane.name = name->name;
        // The 16 bytes are the terminator, the discriminator and a double (4 + 4 + 8); they are
        // required for discriminator 0 too. The name is set first so that the messages can show
        // it.
        if (size(body) < t + 16) throw CPRError(CPRError::Kind::malformed, "marker lane '" + lane.name + "' has a truncated timebase field");
        const auto discriminator = *u32(body, t + 4);
        if (discriminator == 1) {
            if (!matches(body, t + 8, kLinearValue))
                throw CPRError(CPRError::Kind::malformed, "marker lane '" + lane.name + "' has an invalid linear timebase field");
            lane.isLinear = true;
        } else if (discriminator != 0) {
            throw CPRError(CPRError::Kind::malformed, "marker lane '" + lane.name + "' has an unknown timebase discriminator");
        }
    }
    auto markerBody = [&](const CPROwnerOfClass& marker) {
        return std::span(bytes).subspan(static_cast<std::size_t>(marker.bodyStart), static_cast<std::size_t>(marker.bodySize));
    };
    for (const auto& marker : parsed.ownersOfClass("MMarkerEvent", p, p + s)) {
        const auto m = markerBody(marker);
        if (m.empty()) continue;
        CPRMarkerModel model{.colourIndex = size(m) >= 6 ? colour(m) : std::nullopt};
        if (size(m) < 4) continue;
        const auto u = find(m, kNameTerminator, 0, size(m));
        if (u >= 0) {
            const auto name = readNameBefore(m, u, 0);
            // The position lies 10 bytes after the terminator's start (4 of terminator, 4 and 2 of
            // other fields) and ends at 18.
            if (!name || size(m) < u + 18) continue;
            model.name = name->name;
            model.position = *f64(m, u + 10);
        } else {
            // An unnamed marker has a zero length word and no terminator, so the position again
            // starts at 10.
            if (size(m) < 18 || *u32(m, 0) != 0) continue;
            model.position = *f64(m, 10);
        }
        model.comment = markerComment(parsed, marker.bodyStart, marker.bodySize);
        lane.markers.push_back(std::move(model));
    }
    for (const auto& marker : parsed.ownersOfClass("MRangeMarkerEvent", p, p + s)) {
        const auto m = markerBody(marker);
        if (m.empty()) continue;
        CPRMarkerModel model{.colourIndex = size(m) >= 6 ? colour(m) : std::nullopt};
        if (size(m) < 4) continue;
        const auto u = find(m, kNameTerminator, 0, size(m));
        // A range has a second double, its length, at u + 18, so 26 bytes are needed. Ranges
        // without a name are passed over.
        if (u < 0 || size(m) < u + 26) continue;
        const auto name = readNameBefore(m, u, 0);
        if (!name) continue;
        const auto length = *f64(m, u + 18);
        // Written as a negation so that NaN is refused as well.
        if (!(length > 0.0)) continue;
        model.name = name->name;
        model.position = *f64(m, u + 10);
        model.end = model.position + length;
        model.comment = markerComment(parsed, marker.bodyStart, marker.bodySize);
        lane.markers.push_back(std::move(model));
    }
    if (lane.markers.empty()) return std::nullopt;
    // Point markers and ranges were collected in two passes, so they must be merged by position.
    // On a tie the stable sort keeps points before ranges.
    std::stable_sort(lane.markers.begin(), lane.markers.end(),
                     [](const auto& a, const auto& b) { return a.position < b.position; });
    return lane;
}

}  // namespace

std::optional<CPRNameBefore> readNameBefore(std::span<const std::byte> bytes, std::int64_t end, std::int64_t lowerBound) {
    const auto window = std::max(lowerBound, end - 1024);
    // Tries longer and longer names until the word before one equals its length plus the 4-byte
    // terminator; the shortest fit wins. With `end` at 100 and a 5-byte name, the word 9 is found
    // at 91 and the text at 95. An empty name is not tried.
    for (std::int64_t n = 1;; ++n) {
        const auto l = end - n - 4;
        if (l < window) return std::nullopt;
        if (l < 0) continue;
        // Lengths below 1029: the word's first two bytes are 0.
        if (!has(bytes, l, 4) || bytes[static_cast<std::size_t>(l)] != std::byte{0} || bytes[static_cast<std::size_t>(l + 1)] != std::byte{0}) continue;
        if (u32(bytes, l) == static_cast<std::uint32_t>(n + 4))
            return CPRNameBefore{CPRText::decodeReplacingInvalid(text(bytes, end - n, n)), l};
    }
}

void readMarkerLanes(const CPRParsedFile& parsed, CPRProjectModel& model) {
    auto read = CPRMarkers::readMarkerTracks(parsed);
    for (auto& diagnostic : read.diagnostics) model.diagnostics.push_back(std::move(diagnostic));
    // An empty list counts as an answer as well; the byte patterns are used when the list itself
    // is absent.
    if (read.lanes) {
        model.markerLanes = std::move(*read.lanes);
        return;
    }
    if (!parsed.classesByName.contains("MMarkerEvent") || !parsed.classesByName.contains("MMarkerTrackEvent")) return;
    std::vector<CPRMarkerLaneModel> lanes;
    for (const auto& track : parsed.ownersOfClass("MMarkerTrackEvent", 0, size(parsed.data)))
        if (auto lane = fallbackLane(parsed, track)) lanes.push_back(std::move(*lane));
    model.markerLanes = std::move(lanes);
}

}  // namespace CPRMarkerLanes
