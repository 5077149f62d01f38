/*
 * Reads automation events into lanes of (seconds, value) points in the units the rest of the
 * program uses. Both readers take a range of the file, find its automation events, name the
 * parameter from a tag near the end of the event, fetch the raw points through readAutoList and
 * convert them by parameter. readSendAutomation should run first: it records the events it claimed
 * for send slots, and readTrackAutomation passes over these when given that set. Within a range
 * the order of events matters, because a send's slot name holds for the events after it.
 */
#include "VantrelSteinbergRead/CPRAutomation.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <charconv>
#include <cmath>

namespace CPRAutomation {
namespace {

using namespace CPRModelBytes;

struct RawPoint {
    double seconds;
    double value;  // the stored single, widened
};

// The events of the first "MAutoListNode" inside [G, G + S), times in seconds rounded to
// microseconds.
std::optional<std::vector<RawPoint>> readAutoList(const CPRParsedFile& parsed, std::int64_t G, std::int64_t S,
                                                  double defaultBPM, const std::vector<CPRTempoAnchor>& anchors) {
    const auto lists = parsed.ownersOfClass("MAutoListNode", G, G + S);
    if (lists.empty() || lists.front().bodySize < 1) return std::nullopt;
    const auto& bytes = parsed.data;
    const auto& g = parsed.geometry;
    const auto start = lists.front().bodyStart;
    const auto end = start + lists.front().bodySize;
    if (!has(bytes, start, end - start)) return std::nullopt;
    const auto header = readAutoListHeader(std::span(bytes).subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)), g);
    // A first event at 0 means the list was too short for its header, and the caller gets none. A
    // readable header with no usable events gives an empty vector instead.
    if (header.firstEvent == 0) return std::nullopt;
    std::vector<RawPoint> points;
    auto p = start + header.firstEvent;
    for (std::uint32_t i = 0; i < header.count; ++i) {
        // A record opened by a full marker spells out its class name: marker, 4-byte length, name,
        // two more bytes, then the size. With a 4-byte marker and a name length of 14 the size
        // stands at p + 24. Another record has it right behind its reference word.
        std::int64_t sizeAt;
        if (isFullMarker(bytes, p, g.sizeWidth)) {
            const auto length = u32(bytes, p + g.sizeWidth);
            if (!length) break;
            sizeAt = p + g.sizeWidth + 4 + *length + 2;
        } else {
            sizeAt = p + g.sizeWidth;
        }
        const auto size = ownerSize(bytes, sizeAt, g);
        const auto body = sizeAt + g.referenceWidth;
        // An event needs 12 bytes, a double for the time and a single for the value. The first
        // record that does not fit ends the list, and the points before it are kept.
        if (!size || *size < 12 || body > end || *size > end - body) break;
        double t = *f64(bytes, body);
        // A list not flagged as holding seconds counts in ticks, so its times go through the tempo
        // anchors, or the default tempo handed over with them.
        if (!header.inSeconds.value_or(false)) t = CPRTempoMap::secondsAtTick(t, anchors, defaultBPM);
        t = std::round(t * 1'000'000.0) / 1'000'000.0;
        const auto value = static_cast<double>(*f32(bytes, body + 8));
        // A point without a finite time, or a NaN value, has no place on the lane.
        if (std::isfinite(t) && !std::isnan(value)) points.push_back({t, value});
        // The step uses the stored size and not the 12 bytes read, so bytes behind the value are
        // skipped.
        p = body + *size;
    }
    return points;
}

double normalizedDecibels(double v) {
    // The branch point is compared on the stored single.
    return CPRVolumeScale::decibelsFromNormalizedLevel(static_cast<double>(static_cast<float>(v)));
}

}  // namespace

CPRAutoListHeader readAutoListHeader(std::span<const std::byte> body, const CPRGeometry& geometry) {
    // The count sits at byte 24 in a RIF2 file and at byte 16 otherwise, which puts the first
    // event at 28 or 20. Requiring c + 4 bytes also covers the 8-byte time flag at the front,
    // where the value 1 means seconds.
    const std::int64_t c = geometry.tag == "RIF2" ? 24 : 16;
    if (size(body) < c + 4) return {};
    return {*u32(body, c), *u64(body, 0) == 1, c + 4};
}

std::optional<std::string> automationParameterName(std::span<const std::byte> bytes, std::int64_t p, std::int64_t kind,
                                                   bool surround) {
    // p is the end of the event's body, so the tag is read from ten bytes before that end. The
    // caller takes `kind` from the last two bytes of the same body.
    const auto tag = u32(bytes, p - 10);
    if (!tag) return std::nullopt;
    const auto t = *tag;
    // Tags from 4201 to 4427 are settled in this branch whatever comes of it. With a surround
    // panner the same 4201 means pan_x instead of pan, and a kind of 0 is accepted.
    if (t >= 4201 && t <= 4427) {
        if (!surround) {
            if (kind == 0) return std::nullopt;
            if (t == 4201) return "pan";
            if (t == 4204) return "pan2";
            return std::nullopt;
        }
        static const std::map<std::uint32_t, std::string> kSurround = {
            {4201, "pan_x"}, {4202, "pan_y"}, {4203, "pan_z"}, {4207, "center_distribution"},
            {4208, "divergence_front"}, {4209, "divergence_rear"}, {4210, "divergence_front_rear"},
            {4212, "lfe_level"}, {4401, "scale_x"}, {4403, "rot_z"}};
        const auto found = kSurround.find(t);
        return found == kSurround.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    if (kind == 0) return std::nullopt;
    if (t == 1027) return "mute";
    if (t == 1025 && kind == 4) return "volume";
    return std::nullopt;
}

std::optional<std::string> readAutomationTrackName(std::span<const std::byte> bytes, std::int64_t p, std::int64_t size,
                                                   const CPRGeometry& geometry) {
    if (size <= 9 || u16(bytes, p) != 1) return std::nullopt;
    // The two layouts differ in the width of the count: two bytes at p + 4 for RIF2, four at p + 2
    // otherwise. Both end at p + 6, where the name begins.
    const auto count = geometry.tag == "RIF2" ? std::optional<std::uint32_t>(u16(bytes, p + 4)) : u32(bytes, p + 2);
    if (count != 7u) return std::nullopt;
    return FAttributes::readLenstr(bytes, p + 6).value.text;
}

std::optional<CPRSendSlot> sendSlotIndex(std::string_view path) {
    constexpr std::string_view kPrefix = "Sends\\Slot";
    if (!path.starts_with(kPrefix)) return std::nullopt;
    auto rest = path.substr(kPrefix.size());
    CPRSendSlot slot;
    if (rest.ends_with("\\Panner")) {
        slot.isPanner = true;
        rest.remove_suffix(7);
    }
    // A path without a number means slot 0. "Sends\Slot 2" gives slot 1, and "Sends\Slot 2\Panner"
    // gives slot 1 with isPanner set.
    if (rest.empty()) return slot;
    if (rest.front() != ' ') return std::nullopt;
    rest.remove_prefix(1);
    if (rest.empty()) return std::nullopt;
    // std::from_chars does not accept a leading plus sign, so it is taken off beforehand.
    if (rest.front() == '+') rest.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    // The number must use up the rest of the path, so "2x" is refused. The smallest 64-bit value
    // is refused because number - 1 would overflow.
    if (error != std::errc() || end != rest.data() + rest.size() || number == std::numeric_limits<std::int64_t>::min())
        return std::nullopt;
    slot.slot = number - 1;
    return slot;
}

CPRSendAutomation readSendAutomation(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to, double defaultBPM,
                                     const std::vector<CPRTempoAnchor>& anchors) {
    CPRSendAutomation result;
    if (!parsed.classesByName.contains("MAutomationTrackEvent") || !parsed.classesByName.contains("MAutoListNode") ||
        !parsed.classesByName.contains("MAutomationTrack"))
        return result;
    // The last slot named stays in force. An event without a name of its own, or with one that is
    // not a send slot, is counted to the slot named before it.
    std::optional<CPRSendSlot> state;
    for (const auto& event : parsed.ownersOfClass("MAutomationTrackEvent", from, to)) {
        const auto G = event.bodyStart;
        const auto S = event.bodySize;
        if (S < 12) continue;
        if (const auto tracks = parsed.ownersOfClass("MAutomationTrack", G, G + S); !tracks.empty()) {
            try {
                if (const auto name = readAutomationTrackName(parsed.data, tracks.front().bodyStart, tracks.front().bodySize,
                                                              parsed.geometry))
                    if (const auto slot = sendSlotIndex(*name)) state = slot;
            } catch (const CPRError&) {
            } catch (const ByteCursorError&) {
            }
        }
        if (!state) continue;
        // The event is marked even if its tag or its list gives no lane below, so that the track
        // reader does not take a send's event for one of the track's own.
        result.consumed.insert(G);
        const auto tag = *u32(parsed.data, G + S - 10);
        int lane = -1;
        // Lanes 0 to 3 are level, mute, pan and pan2. The tag picks within a pair, while isPanner
        // decides which pair is open to it.
        if (!state->isPanner && (tag == 4096 || tag == 4097)) lane = tag == 4097 ? 0 : 1;
        if (state->isPanner && (tag == 4201 || tag == 4204)) lane = tag == 4201 ? 2 : 3;
        if (lane < 0) continue;
        const auto points = readAutoList(parsed, G, S, defaultBPM, anchors);
        if (!points || points->empty()) continue;
        CPRAutomationLane converted;
        for (const auto& point : *points) {
            double value = 0.0;
            switch (lane) {
                case 0: value = normalizedDecibels(point.value); break;
                // This lane is inverted: a stored value under 0.5 becomes 1.0, which is muted. The
                // pan lanes stretch 0..1 to -1..1, so 0.25 becomes -0.5.
                case 1: value = point.value < 0.5 ? 1.0 : 0.0; break;
                default: value = 2.0 * point.value - 1.0; break;
            }
            converted.push_back({point.seconds, value});
        }
        auto& lanes = result.lanesBySlot[state->slot];
        // A later event for the same slot and lane replaces the points of an earlier one; the two
        // are not merged.
        lanes[static_cast<std::size_t>(lane)] = std::move(converted);
    }
    return result;
}

std::map<std::string, CPRAutomationLane> readTrackAutomation(const CPRParsedFile& parsed, const TrackAutomationRequest& request) {
    std::map<std::string, CPRAutomationLane> lanes;
    if (!parsed.classesByName.contains("MAutomationTrackEvent") || !parsed.classesByName.contains("MAutoListNode")) return lanes;
    static const std::vector<CPRTempoAnchor> kNoAnchors;
    const auto& anchors = request.anchors ? *request.anchors : kNoAnchors;
    for (const auto& event : parsed.ownersOfClass("MAutomationTrackEvent", request.from, request.to)) {
        const auto G = event.bodyStart;
        const auto S = event.bodySize;
        if (S < 2 || (request.consumed && request.consumed->contains(G))) continue;
        const auto kind = *u16(parsed.data, G + S - 2);
        std::optional<std::string> name;
        // On a device track, kind 8 settles the parameter as volume without looking at the tag.
        // This is also the one way a volume lane can reach the kind 8 conversion below.
        if (request.isDeviceTrack && kind == 8) name = "volume";
        else name = automationParameterName(parsed.data, G + S, kind, request.hasSurroundPanner);
        if (!name) continue;
        const auto points = readAutoList(parsed, G, S, request.defaultBPM, anchors);
        if (!points || points->empty()) continue;
        CPRAutomationLane lane;
        for (const auto& [seconds, v] : *points) {
            double value;
            if (*name == "volume") {
                value = kind == 8 ? CPRVolumeScale::decibelsFromSteinbergVolume(v + 6.0, request.plus12Scale)
                                  : normalizedDecibels(v);
            } else if (*name == "pan" || *name == "pan2") {
                value = 2.0 * v - 1.0;
            } else if (*name == "pan_x" || *name == "pan_z") {
                // 0..1 becomes -100..100, so 0.75 gives 50.
                value = 200.0 * v - 100.0;
            } else if (*name == "pan_y") {
                // The vertical axis runs the other way, so 0.75 gives -50.
                value = 100.0 - 200.0 * v;
            } else if (*name == "rot_z") {
                value = 360.0 * v;
            } else if (*name == "scale_x") {
                // A full value of 1.0 gives about 141.42, not 100.
                value = 100.0 * v * 1.4142135623730951;
            } else if (*name == "lfe_level") {
                // The range is -180 to 20, and 0.9 gives 0.
                value = 200.0 * v - 180.0;
            } else if (*name == "center_distribution" || name->starts_with("divergence_")) {
                value = 100.0 * v;
            } else {
                // What is left here is mute, with 1.0 for muted. The sense is the opposite of the
                // send mute lane, where low stored values mean muted.
                value = v >= 0.5 ? 1.0 : 0.0;
            }
            lane.push_back({seconds, value});
        }
        lanes[*name] = std::move(lane);
    }
    return lanes;
}

}  // namespace CPRAutomation
