/*
 * Turns a session spec into a complete layout plan. init drives it: folder maps and track
 * positions come first, then video rows, marker rulers, the MIDI track list, the track rows and at
 * last the MIDI lanes, which read both the list and the rows. Ordinals come from running counters
 * in spec order, so moving a track in the spec changes them. Surround lanes and track object IDs
 * are worked out by two functions that can also be called on their own, and random bytes are drawn
 * only for video tracks.
 */
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <tuple>

namespace PTXSurroundPanWriter {

namespace {

bool among(std::string_view f, std::initializer_list<std::string_view> list) {
    return std::find(list.begin(), list.end(), f) != list.end();
}

// Formats must match exactly; any spelling not listed gets no side lane.
bool sidePercentFormat(std::string_view f) {
    return among(f, {"5.0", "5.1", "5.0.2", "5.0.4", "5.1.2", "5.1.4", "7.0", "7.1", "7.0.2", "7.0.4", "7.0.6", "7.1.2",
                     "7.1.4", "7.1.6", "9.0.4", "9.0.6", "9.1.4", "9.1.6"});
}

// This is the side percent list without 5.0, 5.1, 7.0 and 7.1, so a format with a height lane also
// has a side lane.
bool heightFormat(std::string_view f) {
    return among(f, {"7.0.2", "7.0.4", "7.0.6", "7.1.2", "7.1.4", "7.1.6", "5.0.2", "5.0.4", "5.1.2", "5.1.4", "9.0.4",
                     "9.0.6", "9.1.4", "9.1.6"});
}

// rfind with position 0 is a prefix test. The trailing dot lets "5.1.4" through but would refuse
// "5.10", and "5.0.4" fails as well.
bool carriesLFE(std::string_view f) {
    return f == "5.1" || f == "7.1" || f.rfind("5.1.", 0) == 0 || f.rfind("7.1.", 0) == 0 || f.rfind("9.1.", 0) == 0;
}

}  // namespace

// Which lanes come out, and under which names, depends on the output format and on whether the
// track is stereo. An absent lane gets no entry, while a present lane without points is kept as an
// empty entry, except for LFE.
std::map<std::string, std::vector<PTXAutomationPoint>> parameterLanes(const PTXSurroundPanSpec& spec,
                                                                      const std::optional<std::string>& outputFormat,
                                                                      std::string_view trackFormat) {
    // An unset output format compares unequal to "3.0" and so takes the names of the larger
    // formats.
    const bool is30 = outputFormat == "3.0";
    // Right side lanes, the ones ending in _r, are added only for a stereo track whose output is
    // not 3.0.
    const bool singleSource = is30 || trackFormat != "stereo";
    std::map<std::string, std::vector<PTXAutomationPoint>> lanes;
    const auto add = [&](const char* name, const PTXAutomationLane& lane) {
        if (lane) lanes.emplace(name, *lane);
    };
    // For 3.0 the front lanes are named "position" and "divergence", and the rear and front-rear
    // lanes are dropped. Center percent is written either way.
    add(is30 ? "position" : "front_pan", spec.frontPan);
    if (!is30) {
        add("rear_pan", spec.rearPan);
        add("front_rear", spec.frontRear);
    }
    add(is30 ? "divergence" : "divergence_front", spec.divergenceFront);
    if (!is30) {
        add("divergence_rear", spec.divergenceRear);
        add("divergence_fr", spec.divergenceFR);
    }
    add("center_percent", spec.centerPercent);
    // Shared by the left and right sides. Without an output format none of these lanes is added:
    // "5.1" gives side only, "5.1.4" side and height, and "7.1.2" all three.
    const auto formatLanes = [&](const char* side, const char* size, const char* height, const PTXAutomationLane& s,
                                 const PTXAutomationLane& z, const PTXAutomationLane& h) {
        if (!outputFormat) return;
        if (sidePercentFormat(*outputFormat)) add(side, s);
        if (*outputFormat == "7.1.2") add(size, z);
        if (heightFormat(*outputFormat)) add(height, h);
    };
    formatLanes("side_percent", "size", "height", spec.sidePercent, spec.size, spec.heightL);
    // LFE is stricter than the other lanes: it needs at least one point and an output format that
    // has an LFE channel, so a 5.0 output drops it.
    if (outputFormat && spec.lfe && !spec.lfe->empty() && carriesLFE(*outputFormat)) add("lfe", spec.lfe);
    if (!singleSource) {
        add("front_pan_r", spec.frontPanR);
        add("rear_pan_r", spec.rearPanR);
        add("front_rear_r", spec.frontRearR);
        add("divergence_front_r", spec.divergenceFrontR);
        add("divergence_rear_r", spec.divergenceRearR);
        add("divergence_fr_r", spec.divergenceFRR);
        add("center_percent_r", spec.centerPercentR);
        formatLanes("side_percent_r", "size_r", "height_r", spec.sidePercentR, spec.sizeR, spec.heightR);
    }
    return lanes;
}

}  // namespace PTXSurroundPanWriter

namespace PTXLayoutPlans {

namespace {

using Point = PTXAutomationPoint;
using Fault = PTXLayoutPlan::Fault;

// Lets byte rows be written as plain integers; each value is cut to its low 8 bits.
std::vector<std::byte> identity(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Both maps are keyed by track name, so tracks that share a name also share an entry.
struct Folders {
    std::map<std::string, std::string> parentByChild;
    std::map<std::string, bool> openByName;
};

// Only the exact type "folder" counts; a "routing_folder" track adds neither children nor an open
// state. A child listed by two folders belongs to the later one, because the assignment
// overwrites.
Folders folderMaps(const PTXSessionSpec& spec) {
    Folders f;
    for (const auto& t : spec.tracks) {
        if (t.type != "folder") continue;
        f.openByName[t.name] = t.folderOpen;
        for (const auto& c : t.children) f.parentByChild[c] = t.name;
    }
    return f;
}

// The points need not be sorted, and the strict comparison keeps the first of equal times:
// (200,5), (100,7), (100,9) gives 7.
std::optional<std::int64_t> startValue(const PTXAutomationLane& lane) {
    if (!lane || lane->empty()) return std::nullopt;
    const Point* first = &lane->front();
    for (const auto& p : *lane)
        if (p.position < first->position) first = &p;
    return first->value;
}

// Steps 5 and 6: the rulers (ranges to the first, at most five) and the numbered rows.
void markerRulers(const PTXSessionSpec& spec, PTXLayoutPlan& plan) {
    std::vector<PTXMarkerLaneSpec> rulers = spec.markerLanes;
    // The spec's flat marker list is used only when it has no rulers, and then becomes one unnamed
    // ruler. With neither, the plan gets no marker rows at all.
    if (rulers.empty()) {
        if (spec.markers.empty()) return;
        rulers.push_back(PTXMarkerLaneSpec{.name = "", .markers = spec.markers});
    }
    std::vector<PTXMarkerSpec> ranges;
    for (auto& r : rulers) {
        // Point markers move to the front and ranges to the back, each in their old order. Ranges
        // are collected from all rulers before any is appended, so the first ruler ends up with
        // its own points, then its own ranges, then those of later rulers.
        auto split = std::stable_partition(r.markers.begin(), r.markers.end(), [](const PTXMarkerSpec& m) { return !isRangeMarker(m); });
        ranges.insert(ranges.end(), split, r.markers.end());
        r.markers.erase(split, r.markers.end());
    }
    rulers.front().markers.insert(rulers.front().markers.end(), ranges.begin(), ranges.end());
    // With seven rulers the fifth takes the markers of the sixth and seventh and " + 2 more" is
    // added to its name. The surplus rulers are cut off only after their markers are copied.
    if (rulers.size() >= 6) {
        auto& fifth = rulers[4];
        const auto more = rulers.size() - 5;
        for (std::size_t i = 5; i < rulers.size(); ++i)
            fifth.markers.insert(fifth.markers.end(), rulers[i].markers.begin(), rulers[i].markers.end());
        fifth.name += " + " + std::to_string(more) + " more";
        rulers.resize(5);
    }
    // A marker keeps its own number if it is at least 1 and still free; otherwise it gets the next
    // candidate, which always stays above the number given last. Requests 3, none, 3 become 3, 4,
    // 5. A number handed out automatically can therefore be taken from a later marker that asks
    // for it.
    std::set<std::int64_t> used;
    std::int64_t candidate = 1;
    for (std::size_t l = 0; l < rulers.size(); ++l) {
        PTXLayoutPlan::MarkerLaneRow lane{.laneIndex = static_cast<std::int64_t>(l), .name = rulers[l].name};
        for (std::size_t j = 0; j < rulers[l].markers.size(); ++j) {
            const auto& m = rulers[l].markers[j];
            // Only a marker of kind "range" can fail here, since any other marker counts as a
            // range just by having an end.
            if (m.kind == "range" && !m.end && !m.endTickPosition) throw Fault::rangeMarkerWithoutEnd(m.name);
            const bool range = isRangeMarker(m);
            std::int64_t number = 0;
            if (m.number && *m.number >= 1 && !used.contains(*m.number)) {
                number = *m.number;
            } else {
                while (used.contains(candidate)) ++candidate;
                number = candidate;
            }
            used.insert(number);
            candidate = std::max(candidate + 1, number + 1);
            PTXLayoutPlan::MarkerRow row{.laneIndex = static_cast<std::int64_t>(l),
                                         .indexInLane = static_cast<std::int64_t>(j),
                                         .number = number,
                                         .name = m.name,
                                         .comments = m.comments.value_or(""),
                                         .position = m.position,
                                         .end = range ? m.end : std::nullopt,
                                         .tickPosition = range && !m.endTickPosition ? std::nullopt : m.tickPosition,
                                         // A range whose end is given in ticks keeps both ends in ticks;
                                         // one whose end is in samples is placed in samples.
                                         .endTick = range ? m.endTickPosition : std::nullopt};
            if (m.color) row.color = std::array<std::uint8_t, 3>{m.color->red, m.color->green, m.color->blue};
            // The row is stored twice: in its ruler in ruler order, and in the plan's flat list,
            // which is sorted by number afterwards.
            lane.markers.push_back(row);
            plan.markers.push_back(row);
        }
        plan.markerLanes.push_back(std::move(lane));
    }
    // Numbers are unique by now, so they settle the order; ruler and index are mere tie-breakers.
    std::stable_sort(plan.markers.begin(), plan.markers.end(), [](const auto& a, const auto& b) {
        return std::tie(a.number, a.laneIndex, a.indexInLane) < std::tie(b.number, b.laneIndex, b.indexInLane);
    });
}

// The first three lists are indexed by track, while videoIndices lists the track indices of the
// video tracks. Visible ordinals start at 1, with 0 for a video track or one inside a closed
// folder; the other two positions start at 0.
struct Positions {
    std::vector<std::int64_t> visible, videoFirst, videoLast, videoIndices;
};

Positions positions(const PTXSessionSpec& spec, const Folders& folders) {
    const auto n = spec.tracks.size();
    Positions p{std::vector<std::int64_t>(n), std::vector<std::int64_t>(n), std::vector<std::int64_t>(n), {}};
    std::vector<std::int64_t> others;
    std::int64_t counter = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto& t = spec.tracks[i];
        if (t.type == "video") {
            p.videoIndices.push_back(static_cast<std::int64_t>(i));
            continue;
        }
        others.push_back(static_cast<std::int64_t>(i));
        // Only closed folders matter here; the track's own hidden flag does not. A skipped track
        // leaves no gap, as the counter moves just for visible ones.
        if (!isHiddenByClosedFolder(t.name, folders.parentByChild, folders.openByName)) p.visible[i] = ++counter;
    }
    std::vector<std::int64_t> first = p.videoIndices, last = others;
    first.insert(first.end(), others.begin(), others.end());
    last.insert(last.end(), p.videoIndices.begin(), p.videoIndices.end());
    // Turns each order into a position per track. For audio, video, audio the video-first order is
    // 1, 0, 2 and the video-last order 0, 2, 1, so track 1 gets positions 0 and 2.
    for (std::size_t k = 0; k < n; ++k) {
        p.videoFirst[static_cast<std::size_t>(first[k])] = static_cast<std::int64_t>(k);
        p.videoLast[static_cast<std::size_t>(last[k])] = static_cast<std::int64_t>(k);
    }
    return p;
}

std::optional<std::int64_t> roundedPan(const std::optional<double>& pan) {
    // llround has no defined result for infinity or NaN, so such a pan counts as unset. Halves
    // round away from zero: -2.5 becomes -3.
    if (!pan || !std::isfinite(*pan)) return std::nullopt;
    return static_cast<std::int64_t>(std::llround(*pan));
}

// Builds one track's row from the spec and the maps made beforehand. The lanes of MIDI tracks and
// their ordinals are not set here; init and laneRows add those.
PTXLayoutPlan::TrackRow trackRow(const PTXSessionSpec& spec, std::size_t i, const Folders& folders,
                                 const Positions& pos, double startSeconds, PTXRandomSource& random) {
    const auto& t = spec.tracks[i];
    PTXLayoutPlan::TrackRow row;
    row.trackIndex = static_cast<std::int64_t>(i);
    row.name = t.name;
    row.mainPlaylistName = t.activePlaylistName.value_or(t.name);
    row.kind = t.type;
    // The index passed is one less because trackObjectID adds 1 again, so track 0 gets family
    // entry 0. The index counts video tracks too, so each of them leaves a gap in the sequence.
    row.objectID = t.type == "video" ? random.bytes(8) : trackObjectID(static_cast<std::int64_t>(i) - 1, false);
    row.secondaryObjectID = deriveSecondaryObjectID(*row.objectID);
    row.format = t.format;
    row.ticksTimebase = t.isTickBased;
    row.visibleOrdinal = pos.visible[i];
    row.videoFirstPosition = pos.videoFirst[i];
    row.videoLastPosition = pos.videoLast[i];
    row.isInFolder = folders.parentByChild.contains(t.name);
    row.folderOpen = t.folderOpen;
    row.output = t.output;
    row.additionalOutputs = t.extraOutputs;
    row.input = t.input;
    row.notes = t.notes;
    // The shift binds tighter than the or, so the first part is the low byte: 0x12 and 0x34 give
    // 0x3412.
    if (t.color) row.color = static_cast<std::uint16_t>(t.color->first | t.color->second << 8);
    if (const auto it = spec.insertsByTrack.find(t.name); it != spec.insertsByTrack.end())
        for (const auto& insert : it->second) row.insertPayloads.emplace_back(insert.slot, insert.body);
    for (const auto& [letter, send] : t.sends)
        if (auto s = makeSendRow(letter, send, t.format)) row.sends.push_back(std::move(*s));
    // Sorting by slot number puts letters of mixed case in order. Sends with a letter outside the
    // slots have already been dropped.
    std::stable_sort(row.sends.begin(), row.sends.end(), [](const auto& a, const auto& b) { return a.slot < b.slot; });
    if (t.surroundPan) {
        // Taken from the first bus named like the track's output. If none matches it stays unset,
        // and the format-dependent lanes are left out.
        std::optional<std::string> outputFormat;
        for (const auto& bus : spec.buses)
            if (t.output && bus.name == *t.output) {
                outputFormat = bus.format;
                break;
            }
        row.surroundPanLanes = PTXSurroundPanWriter::parameterLanes(*t.surroundPan, outputFormat, t.format);
        row.hasSurroundPan = true;
        // Looks at the spec alone, so it can be true while the output format keeps the "lfe" lane
        // out of surroundPanLanes.
        row.hasLFEAutomation = t.surroundPan->lfe && !t.surroundPan->lfe->empty();
    }
    const auto inTicks = [&](const std::vector<Point>& points) {
        return ticksForInstrument(points, t.type, t.isTickBased, spec.sampleRate, spec.tempoMap, startSeconds);
    };
    if (t.volumeAutomation) row.volumeLane = inTicks(*t.volumeAutomation);
    if (t.muteAutomation) {
        // Steps are worked out on the spec's positions and only then converted, so the rule for
        // jumps later than zero applies to the original times.
        const auto steps = normaliseMuteSteps(*t.muteAutomation);
        row.muteLane = inTicks(steps);
        row.initiallyMuted = !steps.empty() && steps.front().value != 0;
    }
    if (t.panAutomation) row.panLane = inTicks(*t.panAutomation);
    if (t.panRAutomation) row.rightPanLane = inTicks(*t.panRAutomation);
    // Other track types keep an empty initial volume even when they have volume automation.
    if (t.type == "audio" || t.type == "aux" || t.type == "routing_folder") row.initialVolume = startValue(t.volumeAutomation);
    if (t.type == "audio" || t.type == "aux") {
        row.staticPan = roundedPan(t.panStaticL);
        row.staticRightPan = roundedPan(t.panStaticR);
    }
    row.active = t.active;
    row.hidden = t.hidden;
    row.solo = t.solo;
    row.soloSafe = t.soloSafe;
    return row;
}

// Step 9: the lanes of the MIDI and Instrument tracks and their ordinals.
void laneRows(const PTXSessionSpec& spec, PTXLayoutPlan& plan) {
    // Main lanes take ordinals 0 to n-1 for n MIDI tracks, and extra playlists continue from n
    // across all tracks. With two tracks, the first having two extras, the mains are 0 and 1 and
    // the extras 2 and 3.
    auto counter = static_cast<std::int64_t>(plan.midiTrackIndices.size());
    for (std::size_t k = 0; k < plan.midiTrackIndices.size(); ++k) {
        const auto t = plan.midiTrackIndices[k];
        const auto& row = plan.trackRows[static_cast<std::size_t>(t)];
        const auto& track = spec.tracks[static_cast<std::size_t>(t)];
        if (!row.objectID || (row.kind != "MIDI" && row.kind != "Instrument"))
            throw Fault::midiLanesWithoutContainer(row.name, row.kind);
        const auto& extra = track.midiPlaylists;
        const auto main = static_cast<std::int64_t>(k);
        // A lane row without a laneIndex is the main lane. Its next ordinal is set only when extra
        // playlists exist, and ordinalIdentities skips lanes that have none.
        plan.laneRows.push_back({.trackIndex = t,
                                 .playlistName = row.mainPlaylistName,
                                 .objectID = *row.objectID,
                                 .secondaryObjectID = deriveSecondaryObjectID(*row.objectID),
                                 .ordinal = main,
                                 .nextOrdinal = extra.empty() ? std::nullopt : std::optional(main + 1),
                                 .laneOrdinal = extra.empty() ? std::nullopt : std::optional(main)});
        // A track with no extra playlists ends here, so its active playlist index is not looked
        // at.
        if (extra.empty()) {
            plan.laneOrdinalsByTrack[t] = {main};
            continue;
        }
        std::vector<std::int64_t> noted;
        for (std::size_t j = 0; j < extra.size(); ++j) {
            const auto c = counter++;
            // The ID number equals nextOrdinal, so ordinalIdentities later makes the same ID for
            // this lane.
            const auto id = makeObjectID(c + 1);
            plan.laneRows.push_back({.trackIndex = t,
                                     .laneIndex = static_cast<std::int64_t>(j),
                                     .playlistName = extra[j].name,
                                     .objectID = id,
                                     .secondaryObjectID = deriveSecondaryObjectID(id),
                                     .ordinal = c,
                                     .nextOrdinal = c + 1,
                                     .laneOrdinal = c});
            noted.push_back(c);
        }
        const auto s = track.activePlaylistIndex.value_or(0);
        // An index equal to the number of extras is valid, since it puts the main lane last.
        if (s < 0 || s > static_cast<std::int64_t>(extra.size()))
            throw Fault::laneIndexOutOfRange(row.name, s, static_cast<std::int64_t>(extra.size()) + 1);
        // The main lane goes in at the active index among the extras: extras 2 and 3, main 0 and
        // index 1 give 2, 0, 3.
        noted.insert(noted.begin() + s, main);
        plan.laneOrdinalsByTrack[t] = noted;
    }
    // Rows were added track by track, so this brings all main lanes ahead of the extras.
    std::stable_sort(plan.laneRows.begin(), plan.laneRows.end(), [](const auto& a, const auto& b) { return a.ordinal < b.ordinal; });
}

}  // namespace

std::vector<std::byte> trackObjectID(std::int64_t k, bool playlistFamily) {
    static const std::vector<std::byte> family[5] = {
        identity({0x92, 0x5A, 0xA9, 0xE5, 0xB7, 0xC3, 0x9D, 0x1C}), identity({0x60, 0xBB, 0xB2, 0xE5, 0x4C, 0x56, 0xE5, 0x0F}),
        identity({0xDD, 0xFF, 0xB4, 0xE5, 0x86, 0xB9, 0x51, 0x8F}), identity({0xEE, 0xFF, 0xB4, 0xE5, 0x8B, 0xB9, 0x51, 0x8F}),
        identity({0xF8, 0xFF, 0xB4, 0xE5, 0x90, 0xB9, 0x51, 0x8F})};
    // Results 0 to 4 select a table entry directly, and anything lower falls back to entry 0. From
    // 5 on, the excess over 4 is added to the last entry.
    const auto p = k + 1;
    auto id = family[std::clamp<std::int64_t>(p, 0, 4)];
    // The playlist family is the track family with byte 4 raised by one.
    if (playlistFamily) id[4] = static_cast<std::byte>(std::to_integer<int>(id[4]) + 1);
    if (p <= 4) return id;
    // The sum treats all 8 bytes as one little-endian number, so it carries: for k = 11 the excess
    // is 8, and the leading bytes F8 FF B4 become 00 00 B5.
    const auto v = ByteCursor::at(id, 0).u64le("family identity") + static_cast<std::uint64_t>(p - 4);
    ByteSink::patchU64le(id, 0, v, "family identity");
    return id;
}

PTXLayoutPlan init(const PTXSessionSpec& spec, const std::string& sessionFilePath, double startSeconds,
                   PTXRandomSource& random) {
    PTXLayoutPlan plan;
    plan.interleaved = spec.interleaved;
    plan.sessionFilePath = sessionFilePath;
    const auto folders = folderMaps(spec);
    const auto pos = positions(spec, folders);
    // Extra video playlists are numbered after all main ones. With two video tracks that have one
    // and two extras, the mains are 0 and 1 and the extras 2, then 3 and 4.
    auto playlistCounter = static_cast<std::int64_t>(pos.videoIndices.size());
    for (std::size_t k = 0; k < pos.videoIndices.size(); ++k) {
        const auto t = pos.videoIndices[k];
        PTXLayoutPlan::VideoRow row{.trackIndex = t,
                                    .videoIndex = static_cast<std::int64_t>(k),
                                    .mainPlaylistOrdinal = static_cast<std::int64_t>(k),
                                    .isFirst = k == 0};
        for (const auto& p : spec.tracks[static_cast<std::size_t>(t)].playlists) {
            row.extraPlaylistOrdinals.push_back(playlistCounter++);
            row.playlistNames.push_back(p.name);
        }
        plan.videoRows.push_back(std::move(row));
    }
    markerRulers(spec, plan);
    // The list must be complete before track rows are built, because a track's MIDI ordinal is its
    // place in it.
    for (std::size_t i = 0; i < spec.tracks.size(); ++i)
        if (spec.tracks[i].type == "MIDI" || spec.tracks[i].type == "Instrument")
            plan.midiTrackIndices.push_back(static_cast<std::int64_t>(i));
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        auto row = trackRow(spec, i, folders, pos, startSeconds, random);
        const auto midi = std::find(plan.midiTrackIndices.begin(), plan.midiTrackIndices.end(), static_cast<std::int64_t>(i));
        // Both ordinals start as the same list position; tracks of other types leave them unset.
        if (midi != plan.midiTrackIndices.end()) row.midiOrdinal = row.midiLaneOrdinal = midi - plan.midiTrackIndices.begin();
        plan.trackRows.push_back(std::move(row));
    }
    laneRows(spec, plan);
    return plan;
}

}  // namespace PTXLayoutPlans
