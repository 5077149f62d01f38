/*
 * Works out single rows and IDs of a layout plan, and links the plan to a built session buffer.
 * The helpers keep no state between calls and copy point lists before sorting, so the spec they
 * read stays as it was. A send row is the longest path: its letter becomes a slot, its mute points
 * become steps, its lanes are gathered under codes, and its start values are then read back from
 * those lanes. bindVideoRegistry relies on the video rows being filled in first. Failures are
 * built by the Fault functions.
 */
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <cctype>
#include <set>

using Fault = PTXLayoutPlan::Fault;
using Point = PTXLayoutPlan::Point;

// Like the other Fault functions, this only builds and returns the failure; the caller has to
// throw it.
BuildFailure Fault::missingTrackRow(std::int64_t index) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::missingTrackRow,
            "Layout plan has no row for track index " + std::to_string(index) + "."};
}

BuildFailure Fault::midiLanesWithoutContainer(const std::string& track, const std::string& kind) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::midiLanesWithoutContainer,
            "Track '" + track + "' carries MIDI lanes but its type '" + kind +
                "' has no lane container \u2014 Pro Tools cannot bind those playlists to any track."};
}

BuildFailure Fault::laneContainerOutOfRange(const std::string& track, std::int64_t expected, std::int64_t built) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::laneContainerOutOfRange,
            "Track '" + track + "' expects lane container #" + std::to_string(expected) +
                " but the session built only " + std::to_string(built) + "."};
}

BuildFailure Fault::unexpectedLayout(const std::string& site, const std::string& detail) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::unexpectedLayout,
            "Lane container of track '" + site + "' has an unexpected layout (" + detail +
                ") \u2014 the embedded template changed without updating its plan metadata."};
}

// The text names the found identity before the expected one, the reverse of the parameter order,
// so keep the arguments straight when calling.
BuildFailure Fault::identityMismatch(const std::string& track, const std::string& expected, const std::string& found) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::identityMismatch,
            "Lane container of track '" + track + "' carries identity " + found + ", expected " + expected +
                " \u2014 track order and container order disagree."};
}

// laneCount is the total with the main lane included: a track with two extra playlists passes 3,
// and the valid indices are 0 to 2.
BuildFailure Fault::laneIndexOutOfRange(const std::string& track, std::int64_t index, std::int64_t laneCount) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::laneIndexOutOfRange,
            "Track '" + track + "' selects lane index " + std::to_string(index) + ", but only " +
                std::to_string(laneCount) + " lanes exist \u2014 refusing to bind a different playlist silently."};
}

BuildFailure Fault::rangeMarkerWithoutEnd(const std::string& marker) {
    return {BuildFailure::Code::layout, BuildFailure::Kind::rangeMarkerWithoutEnd,
            "Range marker '" + marker + "' has no valid end coordinate."};
}

namespace PTXLayoutPlans {

namespace {
// These four bytes fill offsets 0 to 3 of an ID, which leaves the counter at offset 4, where
// deriveSecondaryObjectID looks for it.
constexpr std::byte kObjectIDPrefix[] = {std::byte{0xAF}, std::byte{0xC0}, std::byte{0x60}, std::byte{0xE6}};
// Goes into the track place of the unexpectedLayout message, since a registry failure belongs to
// no track.
const std::string kVideoSite = "<video registry>";
}  // namespace

std::optional<std::int64_t> sendSlotNumber(std::string_view letter) {
    if (letter.size() != 1) return std::nullopt;
    // The cast matters because toupper is undefined for negative char values. A letter 'c' becomes
    // 'C' and returns slot 3.
    const auto c = std::toupper(static_cast<unsigned char>(letter[0]));
    if (c < 'A' || c > 'J') return std::nullopt;
    return c - 'A' + 1;
}

std::vector<std::byte> makeObjectID(std::int64_t n) {
    std::vector<std::byte> id(std::begin(kObjectIDPrefix), std::end(kObjectIDPrefix));
    // Numbers that differ by a multiple of 2^32 get the same ID. For n = 5 the counter bytes are
    // 05 00 00 00.
    const auto counter = static_cast<std::uint32_t>(n);
    ByteSink::appendU32le(id, counter);
    return id;
}

std::vector<std::byte> deriveSecondaryObjectID(std::span<const std::byte> objectID) {
    std::vector<std::byte> id(objectID.begin(), objectID.end());
    // After this the ID has exactly 8 bytes even for empty input, so the counter at offset 4 can
    // be read. Five bytes 01 02 03 04 05 become 01 02 03 04 05 00 00 00.
    if (id.size() != 8) {
        id.resize(id.size() + 8, std::byte{0});
        id.resize(8);
    }
    const auto counter = ByteCursor::at(id, 4).u32le("object ID counter") + 1;
    ByteSink::patchU32le(id, 4, counter, "object ID counter");
    return id;
}

// Several points at one time form a jump: the first is the value before it, the last the value
// after it. Points (100,0), (100,1), (200,0) give steps (0,0), (100,1), (200,0), while (100,1),
// (200,1), (300,0) give (100,1), (300,0).
std::vector<Point> normaliseMuteSteps(std::span<const Point> points) {
    if (points.empty()) return {};
    std::vector<Point> sorted(points.begin(), points.end());
    // The sort must be stable, since the input order of points at equal times tells which side of
    // a jump each one is.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.position < b.position; });
    std::vector<std::pair<std::size_t, std::size_t>> groups;  // [first, last] indices of equal times
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (groups.empty() || sorted[groups.back().first].position != sorted[i].position) groups.push_back({i, i});
        else groups.back().second = i;
    }
    std::vector<Point> out;
    std::int64_t previous = 0;
    const auto& first = groups.front();
    const auto t0 = sorted[first.first].position;
    // A single first point, or one at or before zero, opens the list itself. A jump later than
    // zero needs an extra point at 0 that holds the value from before the jump.
    if (first.first == first.second || t0 <= 0) {
        out.push_back({t0, sorted[first.second].value, 0});
        previous = sorted[first.second].value;
    } else {
        out.push_back({0, sorted[first.first].value, 0});
        previous = sorted[first.first].value;
    }
    for (const auto& [begin, last] : groups) {
        // A jump is compared with its own first value, not with the value left by the previous
        // group.
        if (begin != last) previous = sorted[begin].value;
        const auto t = sorted[begin].position;
        const auto v = sorted[last].value;
        // The first group meets its own opening point here and replaces it, so that time does not
        // appear twice.
        if (out.size() == 1 && out.front().position == t) out.front() = {t, v, 0};
        else if (v != previous) out.push_back({t, v, 0});
        previous = v;
    }
    return out;
}

namespace {

// The value of the point with the smallest position (the first of equals).
std::optional<std::int64_t> startValue(const std::vector<Point>& points) {
    const Point* first = nullptr;
    for (const auto& p : points)
        if (!first || p.position < first->position) first = &p;
    return first ? std::optional(first->value) : std::nullopt;
}

// An absent lane and a present lane without points count alike, so neither gets a lane entry in a
// send row.
bool nonEmpty(const PTXAutomationLane& lane) { return lane && !lane->empty(); }

}  // namespace

// Lane codes used here are 0 volume, 1 mute, 2 pan when a right pan exists, 3 right pan, 4 front
// pan or a lone pan, and 5 to 11 the other surround lanes.
std::optional<PTXLayoutPlan::SendRow> makeSendRow(std::string_view letter, const PTXSendSpec& send,
                                                  std::string_view trackFormat) {
    const auto slot = sendSlotNumber(letter);
    if (!slot) return std::nullopt;
    PTXLayoutPlan::SendRow row{.slot = *slot, .destination = send.bus, .active = send.active, .preFader = send.preFader};
    auto volume = send.volumeAutomation.value_or(std::vector<Point>{});
    // Sorting makes volume.front() the earliest point, which the initial volume below depends on.
    std::stable_sort(volume.begin(), volume.end(), [](const Point& a, const Point& b) { return a.position < b.position; });
    if (!volume.empty()) row.lanes.emplace_back(0, volume);
    const auto steps = normaliseMuteSteps(send.muteAutomation.value_or(std::vector<Point>{}));
    if (!steps.empty()) row.lanes.emplace_back(1, steps);
    if (const auto& s = send.surroundPan) {
        // Lanes are added in this listed order, not by code, so LFE with code 11 comes ahead of
        // code 4.
        const std::pair<std::uint8_t, const PTXAutomationLane*> surround[] = {
            {11, &s->lfe},           {4, &s->frontPan},        {5, &s->rearPan},      {6, &s->frontRear},
            {7, &s->divergenceFront}, {8, &s->divergenceRear}, {9, &s->divergenceFR}, {10, &s->centerPercent}};
        for (const auto& [code, lane] : surround)
            if (nonEmpty(*lane)) row.lanes.emplace_back(code, **lane);
    }
    // Code 4 serves both surround front pan and a lone plain pan. Once front pan has taken it, the
    // plain pan lanes are left out; surround data with only LFE points still lets them in.
    const bool surroundPan = std::any_of(row.lanes.begin(), row.lanes.end(), [](const auto& l) { return l.first == 4; });
    if (!surroundPan) {
        if (nonEmpty(send.panRAutomation)) {
            if (nonEmpty(send.panAutomation)) row.lanes.emplace_back(2, *send.panAutomation);
            row.lanes.emplace_back(3, *send.panRAutomation);
        } else if (nonEmpty(send.panAutomation)) {
            row.lanes.emplace_back(4, *send.panAutomation);
        }
    }
    // The result points into row.lanes, so it may be used only once all lanes are added.
    const auto firstLane = [&](std::initializer_list<std::uint8_t> codes) -> const std::vector<Point>* {
        for (const auto& [code, points] : row.lanes)
            if (std::find(codes.begin(), codes.end(), code) != codes.end()) return &points;
        return nullptr;
    };
    if (const auto* pan = firstLane({2, 4})) row.initialPan = startValue(*pan);
    std::optional<std::int64_t> rightStart;
    if (const auto* right = firstLane({3})) rightStart = startValue(*right);
    if (!volume.empty()) row.initialVolume = volume.front().value;
    // Without right pan automation the right side starts where the left does: a stereo send whose
    // only pan lane starts at 40 gets 40 for both. A mono track leaves the right value unset.
    if (trackFormat != "mono") row.initialRightPan = rightStart ? rightStart : row.initialPan;
    // Mute automation overrides the send's static mute flag, which counts only when there are no
    // steps.
    row.initiallyMuted = steps.empty() ? send.muted : steps.front().value != 0;
    row.muteIsStatic = steps.empty();
    if (const auto& s = send.surroundPan) {
        row.hasLFEAutomation = nonEmpty(s->lfe);
        row.needsFullPanner = PTXSurroundPanSpecs::needsFullPanner(*s);
    }
    return row;
}

std::vector<Point> ticksForInstrument(std::span<const Point> points, std::string_view kind, bool ticksTimebase,
                                      std::int64_t sampleRate, std::span<const PTXTempoPointSpec> tempoMap,
                                      double startSeconds) {
    std::vector<Point> out(points.begin(), points.end());
    // This return comes before the rate check, so other tracks pass even with a sample rate of
    // zero.
    if (kind != "Instrument" || !ticksTimebase) return out;
    if (sampleRate <= 0)
        throw BuildFailure::of(BuildFailure::Code::time,
                               "An Instrument track's automation needs a positive sample rate");
    // Only positions change. At 48000 Hz with startSeconds 1.0, position 72000 is 1.5 s, less 1.0,
    // so 0.5 s goes to the tempo map.
    for (auto& p : out)
        p.position = convertSecondsToTicks(static_cast<double>(p.position) / static_cast<double>(sampleRate) - startSeconds,
                                           tempoMap);
    return out;
}

bool isHiddenByClosedFolder(const std::string& track, const std::map<std::string, std::string>& parentByChild,
                            const std::map<std::string, bool>& folderOpenByName) {
    // The climb starts at the parent, so a closed folder does not hide itself, only what lies
    // below it.
    auto parent = parentByChild.find(track);
    if (parent == parentByChild.end()) return false;
    std::string folder = parent->second;
    std::set<std::string> visited{folder};
    while (true) {
        const auto open = folderOpenByName.find(folder);
        if (open != folderOpenByName.end() && !open->second) return true;
        const auto up = parentByChild.find(folder);
        if (up == parentByChild.end()) return false;
        folder = up->second;
        if (!visited.insert(folder).second) return true;  // the chain loops
    }
}

bool isRangeMarker(const PTXMarkerSpec& marker) {
    return marker.kind == "range" || marker.end.has_value() || marker.endTickPosition.has_value();
}

PTXLayoutPlan::TrackRow trackRow(const PTXLayoutPlan& plan, std::int64_t index) {
    // The signed comparison runs before the cast, as a negative index would turn into a huge
    // unsigned one. The lookup goes by place in trackRows; the row's trackIndex field is not
    // consulted.
    if (index < 0 || index >= static_cast<std::int64_t>(plan.trackRows.size())) throw Fault::missingTrackRow(index);
    return plan.trackRows[static_cast<std::size_t>(index)];
}

std::optional<PTXLayoutPlan::VideoRow> videoRowIfPresent(const PTXLayoutPlan& plan, std::int64_t index) {
    // The index counts video rows, not session tracks, and a miss is a normal answer here, unlike
    // in trackRow.
    if (index < 0 || index >= static_cast<std::int64_t>(plan.videoRows.size())) return std::nullopt;
    return plan.videoRows[static_cast<std::size_t>(index)];
}

std::vector<PTXLayoutPlan::LaneIdentity> ordinalIdentities(const PTXLayoutPlan& plan) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (const auto& lane : plan.laneRows)
        if (lane.nextOrdinal && lane.laneOrdinal) pairs.emplace_back(*lane.nextOrdinal, *lane.laneOrdinal);
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<PTXLayoutPlan::LaneIdentity> out;
    // Positions count from 1 after sorting, and each identity is made from the next ordinal, not
    // copied from the lane row. Pairs (1,0) and (3,2) give position 1 with ID number 1 and
    // position 2 with ID number 3.
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out.push_back({static_cast<std::int64_t>(i + 1), pairs[i].second, makeObjectID(pairs[i].first)});
    return out;
}

std::int64_t locateVideoRegistryOwner(std::span<const std::byte> session) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault&) {
        throw Fault::unexpectedLayout(kVideoSite, "template root structure is invalid");
    }
    const auto video = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::videoRegistry);
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!video || !registry) throw Fault::unexpectedLayout(kVideoSite, "template owners are not unique");
    const auto rows = PTXRegistry::parseEntries(session.subspan(static_cast<std::size_t>(registry->payloadStart),
                                                                static_cast<std::size_t>(registry->end - registry->payloadStart)));
    std::vector<std::int64_t> owners;
    // A registry that yields no row list is treated as empty and so ends in the "found 0" failure
    // below.
    for (const auto& row : rows.value_or(std::vector<PTXRegistry::Entry0002>{})) {
        // Valid lengths are 19 plus one or more times 15, so 34 and 49 pass and 35 does not.
        // Testing the length first keeps the reads at bytes 4 and 18 inside the row.
        if (row.length < 34 || (row.length - 19) % 15 != 0 || row.bytes[4] != std::byte{1}) continue;
        const auto address = ByteCursor::at(row.bytes, 18).u32le("registry row address");
        if (address == video->offset) owners.push_back(row.index);
    }
    // With none or several owners there is no single ordinal to record, so the search fails
    // instead of picking one.
    if (owners.size() != 1)
        throw Fault::unexpectedLayout(kVideoSite, "expected one lane owner, found " + std::to_string(owners.size()));
    return owners.front();
}

void bindVideoRegistry(PTXLayoutPlan& plan, std::span<const std::byte> session) {
    if (plan.videoRows.empty()) {
        plan.videoRegistryOwner.reset();
        return;
    }
    // If the search throws, the plan keeps the owner it had before.
    plan.videoRegistryOwner = locateVideoRegistryOwner(session);
}

}  // namespace PTXLayoutPlans
