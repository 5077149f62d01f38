/*
 * Turns stored automation lanes into lists of points per track name. For volume, mute and pan,
 * automatedTracks first pairs the registry rows with their names and parsed mixer states; each
 * reader then picks its lane, a decode function makes points of it, and inSamples converts the
 * positions of tick-based tracks. The decode functions leave positions in the unit stored in the
 * lane, so the conversion has to follow them. MIDI track automation takes a separate path: its
 * lanes are read straight from the registry row, without a mixer state. Damaged lanes or points
 * are dropped, and the remaining tracks are still read.
 */
#include "VantrelPTXRead/PTXMixerReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/PTXAutomationLaneReader.h"
#include "VantrelPTXRead/PTXBlockLocator.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/detail/PTXMixerBlocks.h"

#include <limits>

// Volume, mute and pan lanes of mixer states, and the track automation read
// from them.
namespace PTXMixerReader {
namespace {

using namespace detail::PTXMixerBlocks;

// The limit itself is still a finite level: -1439 gives -143.9 dB, while -1440 gives minus
// infinity.
constexpr std::int64_t kSilentLevel = -1439;  // tenths of a decibel; anything lower is silence
constexpr std::int64_t kPanLimit = 100;

// One six-byte record, a signed 16-bit value followed by a 32-bit position. The value does not
// belong to the position beside it but to the point before; followingValue does the pairing.
struct Breakpoint {
    std::int64_t value = 0;
    std::int64_t position = 0;
};
// A lane of n breakpoints stores n + 1 values, the last of them without a position. That one is
// kept in trailing.
struct LaneValues {
    std::vector<Breakpoint> breakpoints;
    std::int64_t trailing = 0;
};

// The checked lane's breakpoints and trailing value.
LaneValues laneValues(const PTXReader& reader, const PTXReader::LaneCheck& check) {
    // Start and count come from the lane check that the callers run first; nothing is bounded
    // again here. With three breakpoints the records lie at +0, +6 and +12 and the trailing value
    // at +18.
    LaneValues values;
    values.breakpoints.reserve(check.count);
    for (std::int64_t k = 0; k < check.count; ++k) {
        const auto at = check.firstBreakpoint + 6 * k;
        values.breakpoints.push_back({s16(reader, at, "breakpoint value"), u32(reader, at + 2, "breakpoint position")});
    }
    values.trailing = s16(reader, check.firstBreakpoint + 6 * static_cast<std::int64_t>(check.count), "trailing value");
    return values;
}

// The value a point takes: the one stored with the following breakpoint, the
// trailing value for the last.
std::int64_t followingValue(const LaneValues& values, std::size_t k) {
    // For the records (-60, 0) and (-30, 48000) with a trailing value of 0, point 0 takes -30 and
    // point 1 takes 0. The first stored value, -60, reaches no point.
    return k + 1 < values.breakpoints.size() ? values.breakpoints[k + 1].value : values.trailing;
}

// Point k of a track lane: position 0 for the first (its stored position is
// not used), the stored position for the others.
std::int64_t trackLanePosition(const LaneValues& values, std::size_t k) {
    return k == 0 ? 0 : values.breakpoints[k].position;
}

double decibels(std::int64_t level) {
    return level >= kSilentLevel ? static_cast<double>(level) / 10.0 : -std::numeric_limits<double>::infinity();
}

}  // namespace

// Each point holds the level twice, in decibels and as the stored tenths, so silence keeps its raw
// number beside minus infinity. A lane without breakpoints gives no points, and its trailing value
// is not reported.
std::vector<PTXVolumeTransition> decodeVolumeLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<PTXVolumeTransition> points;
    const auto check = PTXAutomationLaneReader::inspectLane(reader, lane, "volume", 1);
    if (!check) return points;
    const auto values = laneValues(reader, *check);
    for (std::size_t k = 0; k < values.breakpoints.size(); ++k) {
        const auto level = followingValue(values, k);
        points.push_back({trackLanePosition(values, k), decibels(level), level});
    }
    return points;
}

// Any value other than 0 counts as muted. An empty result means the lane failed its check; a lane
// that passed gives at least one point.
std::vector<QRBReadMutePoint> decodeMuteLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadMutePoint> points;
    const auto check = PTXAutomationLaneReader::inspectLane(reader, lane, "mute", 0);
    if (!check) return points;
    const auto values = laneValues(reader, *check);
    // A lane of fewer than two breakpoints holds only its resting state.
    if (values.breakpoints.size() < 2) return {{0, values.trailing != 0}};
    for (std::size_t k = 0; k < values.breakpoints.size(); ++k)
        points.push_back({trackLanePosition(values, k), followingValue(values, k) != 0});
    return points;
}

// Unlike a volume lane, a pan lane without breakpoints still gives one point, its trailing value
// at position 0.
std::vector<QRBReadPanPoint> decodePanLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadPanPoint> points;
    const auto check = PTXAutomationLaneReader::inspectPanLane(reader, lane, "pan");
    if (!check) return points;
    const auto values = laneValues(reader, *check);
    const auto keep = [&](std::int64_t position, std::int64_t value) {
        if (value >= -kPanLimit && value <= kPanLimit) {
            points.push_back({position, value});
            return;
        }
        // One stray value costs only its own point: the rest of the lane is sound.
        reader.noteDiagnostic({"pan lane", lane.offset,
                               "PTX pan lane at byte " + std::to_string(lane.offset) + ": the point at position " +
                                   std::to_string(position) + " holds the pan value " + std::to_string(value) +
                                   ", outside -100...100; the point is dropped."});
    };
    if (values.breakpoints.empty()) {
        keep(0, values.trailing);
        return points;
    }
    for (std::size_t k = 0; k < values.breakpoints.size(); ++k) keep(trackLanePosition(values, k), followingValue(values, k));
    return points;
}

// Differs from decodePanLane in two ways: the first point keeps its stored position instead of
// moving to 0, and values are passed on without a range check.
std::vector<QRBReadPanPoint> decodeSurroundPanLane(const PTXReader& reader, const BlockHeader& lane) {
    std::vector<QRBReadPanPoint> points;
    const auto check = PTXAutomationLaneReader::inspectPanLane(reader, lane, "surround pan");
    if (!check) return points;
    const auto values = laneValues(reader, *check);
    if (values.breakpoints.empty()) return {{0, values.trailing}};
    for (std::size_t k = 0; k < values.breakpoints.size(); ++k)
        points.push_back({values.breakpoints[k].position, followingValue(values, k)});
    return points;
}

// Track automation -------------------------------------------------------------

namespace {

// One track of the road the three readers share: its name and parsed mixer state.
struct AutomatedTrack {
    std::string name;
    std::string kind;
    MixerStateChildren state;
    bool isTickBased = false;
};

// A row gets an entry only if its identity leads to a name, the name is in the caller's table and
// its mixer state can be parsed. Other rows are passed over, and without a single track registry
// the list is empty.
std::vector<AutomatedTrack> automatedTracks(const PTXReader& reader, const TrackTable& tracks) {
    std::vector<AutomatedTrack> road;
    const auto registry = singleTrackRegistry(reader);
    if (!registry) return road;
    const auto names = readTrackNamesByIdentity(reader);
    auto refs = readTrackKinds(reader, *registry);
    // readTrackKinds has no case for Instrument rows, so they are fetched separately and appended.
    const auto instruments = instrumentTrackRefs(reader);
    refs.insert(refs.end(), instruments.begin(), instruments.end());
    const auto tickBased = readFlaggedTrackNames(reader);
    for (const auto& ref : refs) {
        auto name = trackNameAt(reader, names, ref.start, ref.end);
        if (!name || !tracks.contains(*name)) continue;
        const auto stateBlock = mixerStateBlock(reader, ref);
        if (!stateBlock) continue;
        auto state = readMixerStateChildren(reader, *stateBlock);
        if (!state) continue;
        // Looked up before the entry is built, because the name is moved into it on the next line.
        const bool ticks = tickBased.contains(*name);
        road.push_back({std::move(*name), ref.kind, std::move(*state), ticks});
    }
    return road;
}

// Converts tick positions to samples; a point whose position cannot be
// converted is dropped with a diagnostic naming its lane.
template <class Point>
std::vector<Point> inSamples(const PTXReader& reader, std::vector<Point> points, bool isTickBased,
                             const BlockHeader& lane) {
    // Lanes of sample-based tracks already hold sample positions and are returned as they are.
    if (!isTickBased) return points;
    std::vector<Point> converted;
    converted.reserve(points.size());
    for (auto point : points) {
        try {
            point.position = PTXTimeReader::samplesFromTicks(reader, point.position);
            converted.push_back(point);
        } catch (const PTXPositionConversionError& fault) {
            reader.noteDiagnostic({"automation lane", lane.offset,
                                   "PTX automation lane at byte " + std::to_string(lane.offset) + ": " + fault.what()});
        }
    }
    return converted;
}

}  // namespace

std::map<std::string, std::vector<PTXVolumeTransition>> readVolumeAutomation(const PTXReader& reader,
                                                                             const TrackTable& tracks) {
    std::map<std::string, std::vector<PTXVolumeTransition>> result;
    for (const auto& track : automatedTracks(reader, tracks)) {
        const auto& lane = track.state.lanes[0];
        // Slot 0 of the mixer state is the volume lane. A track without it, or without a usable
        // point in it, has no entry in the result.
        if (!lane) continue;
        auto points = inSamples(reader, decodeVolumeLane(reader, *lane), track.isTickBased, *lane);
        if (!points.empty()) result[track.name] = std::move(points);
    }
    return result;
}

std::map<std::string, std::vector<QRBReadMutePoint>> readMuteAutomation(const PTXReader& reader, const TrackTable& tracks) {
    std::map<std::string, std::vector<QRBReadMutePoint>> result;
    for (const auto& track : automatedTracks(reader, tracks)) {
        const auto& head = track.state.head;
        // The mute state outside automation is byte 5 of the state's head block. It is the
        // starting answer, so a track with no mute lane still gets an entry with one point at 0.
        const bool staticMute = head.payloadStart + 5 < detail::PTXMixerBlocks::sessionEnd(reader) &&
                                u8(reader, head.payloadStart + 5, "static mute") == 1;
        std::vector<QRBReadMutePoint> points{{0, staticMute}};
        if (const auto& lane = track.state.lanes[1]) {
            auto decoded = decodeMuteLane(reader, *lane);
            // A single decoded point is only a resting state, and an empty list a rejected lane;
            // in both cases the static mute stays in force.
            if (decoded.size() >= 2) points = inSamples(reader, std::move(decoded), track.isTickBased, *lane);
        }
        result[track.name] = std::move(points);
    }
    return result;
}

PanAutomation readPanAutomation(const PTXReader& reader, const TrackTable& tracks) {
    PanAutomation result;
    for (const auto& track : automatedTracks(reader, tracks)) {
        // VCA, Master and MasterFader tracks are left out of the pan result.
        if (track.kind != "Audio" && track.kind != "Aux" && track.kind != "Instrument") continue;
        // Owner 0 fills the first map of the result and owner 1 the second. Only the lane in slot
        // 0 of an owner is read here, and a missing one leaves the other owner unaffected.
        for (std::size_t owner = 0; owner < 2; ++owner) {
            const auto lanes = readPanOwnerLanes(reader, track.state.panOwners[owner]);
            if (!lanes || !lanes->contains(0)) continue;
            const auto& lane = lanes->at(0);
            auto points = inSamples(reader, decodePanLane(reader, lane), track.isTickBased, lane);
            if (points.empty()) continue;
            (owner == 0 ? result.first : result.second)[track.name] = std::move(points);
        }
    }
    return result;
}

// Reads the first automation lane directly inside each MIDI row. Positions are always converted
// from ticks; the track's own timebase is not consulted as it is in automatedTracks.
std::map<std::string, std::vector<QRBReadMutePoint>> readMIDITrackAutomation(const PTXReader& reader,
                                                                            const TrackTable& tracks) {
    std::map<std::string, std::vector<QRBReadMutePoint>> result;
    const auto rows = PTXBlockLocator::readTrackRegistry(reader);
    if (!rows) return result;
    const auto names = readTrackNamesByIdentity(reader);
    const auto end = sessionEnd(reader);
    for (const auto& row : *rows) {
        if (row.contentType != PTXContentType::midiTrackRow) continue;
        const auto name = trackNameAt(reader, names, row.payloadStart, row.end);
        if (!name) continue;
        const auto track = tracks.find(*name);
        if (track == tracks.end() || (track->second.kind != "MIDI" && track->second.kind != "Instrument")) continue;
        const auto lanes = reader.childBlocks(PTXContentType::automationLane, std::pair{row.payloadStart, row.end});
        if (lanes.empty()) continue;
        const auto& lane = lanes.front();
        const auto P = lane.payloadStart;
        // Byte 26 holds the first state, so a lane shorter than 28 bytes has nothing to offer.
        if (P + 28 > lane.end || lane.end > end) continue;
        const auto count = u32(reader, P + 10, "breakpoint count");
        if (count < 1 || count > 9999) continue;
        // The low byte of a value is the state; the high byte carries nothing here.
        std::vector<QRBReadMutePoint> points{{0, u8(reader, P + 26, "mute state") == 1}};
        // Each position is paired with the value stored right after it, the same pairing
        // followingValue makes. For k = 2 the position is at P + 34 and the state at P + 38, and
        // the lane must reach P + 40.
        for (std::int64_t k = 1; k < count; ++k) {
            // A lane shorter than its count keeps the points read so far.
            if (P + 28 + 6 * k > lane.end) break;
            try {
                points.push_back({PTXTimeReader::samplesFromTicks(reader, u32(reader, P + 22 + 6 * k, "breakpoint position")),
                                  u8(reader, P + 26 + 6 * k, "mute state") == 1});
            } catch (const PTXPositionConversionError& fault) {
                reader.noteDiagnostic({"automation lane", lane.offset,
                                       "PTX automation lane at byte " + std::to_string(lane.offset) + ": " + fault.what()});
            }
        }
        // One point alone is no automation, so such a track is left out.
        if (points.size() >= 2) result[*name] = std::move(points);
    }
    return result;
}

}  // namespace PTXMixerReader
