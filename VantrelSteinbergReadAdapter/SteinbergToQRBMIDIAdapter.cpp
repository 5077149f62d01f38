/*
 * Turns the MIDI tracks of the model into one Projection of track settings, playlists, event
 * sources and clips. A track is named first, because the per-track maps are keyed by that name;
 * then its lanes are settled, its versions become playlists, and its parts go through projectPart.
 * There each part yields a clip and a source, and parts with the same owner, even on different
 * tracks, share one source through sourceIndex. The alternatives adapter is told of a track's
 * lanes or versions before it receives the clips.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMIDIAdapter.h"

#include "VantrelSteinbergReadAdapter/SteinbergToQRBFolderAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMixerAdapter.h"
#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cmath>

namespace SteinbergToQRBMIDIAdapter {

using SteinbergImportNumbers::requireRounded;
using SteinbergImportNumbers::rounded;

namespace {

bool isMIDIKind(const std::string& kind) { return kind == "MIDI" || kind == "Instrument" || kind == "Sampler"; }

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

// The project model keeps a part's owner as the content it plays: the shared content for
// a copy, else its own.
std::int64_t ownerOffset(const CPRMidiPartModel& part) { return part.sharedContentOffset.value_or(part.contentOffset); }

// Holds the model by reference, so it must not outlive it. Both conversions use the same anchors
// and the same tempo argument, which keeps ticks and seconds consistent with each other.
struct Context {
    const CPRProjectModel& model;
    double rate = 48000.0;
    double tempo = 120.0;
    double secondsAt(double tick) const { return CPRTempoMap::secondsAtTick(tick, model.tempoAnchors, tempo); }
    double tickAt(double seconds) const { return CPRTempoMap::tickAtSeconds(seconds, model.tempoAnchors, tempo); }
};

// Lane facts shared by all parts of one track. activeLane and lanesSettled are set together, and
// both lane values here are already shifted, so a part's raw lane must have laneShift subtracted
// before it is compared with them.
struct TrackContext {
    std::string name;
    const CPRTrackModel* track = nullptr;
    std::size_t laneCount = 0;
    std::optional<std::int64_t> activeLane;
    bool lanesSettled = false;
    std::int64_t laneShift = 0;  // subtracted from the lanes of the track's own parts
    std::vector<std::int64_t> lanes;  // the distinct lanes of the track's own parts, ascending
};

std::string controllerKey(std::int64_t type, std::int64_t number, std::int64_t channel) {
    return std::to_string(type) + "/" + std::to_string(number) + "/" + std::to_string(channel);
}

// The events of one part on their way into a source. reachTicks and reachSamples tell how far into
// the source the part plays, counted from the source's own start; reachSamples is set only for a
// linear part.
struct Material {
    std::string sourceID;
    std::string name;
    std::int64_t owner = 0;
    bool linear = false;
    std::int64_t reachTicks = 0;
    std::optional<std::int64_t> reachSamples;
    std::vector<QRBMIDINote> notes;
    std::vector<QRBMIDIController> controllers;
    std::vector<QRBMIDISysEx> sysex;
};

[[noreturn]] void inconsistent(std::int64_t owner, const char* phrase) {
    fail("shared MIDI owner " + std::to_string(owner) + phrase);
}

// The first part with a given ID creates the source with its events. A later part adds no events:
// it can lengthen the source and, when linear, supply or confirm the sample positions.
void mergeSource(Material material, std::vector<QRBMIDISource>& sources, std::map<std::string, std::size_t>& index) {
    const auto found = index.find(material.sourceID);
    if (found == index.end()) {
        QRBMIDISource source{.id = material.sourceID, .lengthTick = material.reachTicks,
                             .lengthSamples = material.linear ? material.reachSamples : std::nullopt,
                             .notes = std::move(material.notes), .controllers = std::move(material.controllers),
                             .sysex = std::move(material.sysex),
                             .provenance = {{"cprOwnerOffset", std::to_string(material.owner)}}};
        if (!material.name.empty()) source.name = material.name;
        // The index is taken before the push, when the size is still the slot the new source will
        // get.
        index.emplace(material.sourceID, sources.size());
        sources.push_back(std::move(source));
        return;
    }
    auto& e = sources[found->second];
    // The source must cover the furthest reach of the parts that play it: reaches of 2400 and 960
    // leave 2400.
    e.lengthTick = std::max(e.lengthTick.value_or(0), material.reachTicks);
    // A musical part carries no sample positions, so it has nothing to compare or fill in below.
    if (!material.linear) return;
    e.lengthSamples = std::max(e.lengthSamples.value_or(0), material.reachSamples.value_or(0));
    // The loops below pair events by index, so equal counts are a precondition: without this check
    // a shorter list would be read past its end.
    if (material.notes.size() != e.notes.size() || material.controllers.size() != e.controllers.size() ||
        material.sysex.size() != e.sysex.size())
        inconsistent(material.owner, " has inconsistent event topology");
    for (std::size_t k = 0; k < e.notes.size(); ++k) {
        auto& known = e.notes[k];
        const auto& next = material.notes[k];
        // An absent value means a musical part created the source, and it is filled in below; a
        // present one must match exactly. Ticks are not compared, because the same seconds can
        // give other ticks where the tempo differs.
        if (known.positionSamples && known.positionSamples != next.positionSamples)
            inconsistent(material.owner, " has inconsistent note sample position");
        if (known.lengthSamples && known.lengthSamples != next.lengthSamples)
            inconsistent(material.owner, " has inconsistent note sample duration");
        known.positionSamples = next.positionSamples;
        known.lengthSamples = next.lengthSamples;
    }
    for (std::size_t k = 0; k < e.controllers.size(); ++k) {
        auto& known = e.controllers[k];
        const auto& next = material.controllers[k];
        // Lanes are paired by index too, which relies on orderedLanes having sorted both lists by
        // the same key.
        if (known.ctrlType != next.ctrlType || known.ctrlNum != next.ctrlNum || known.channel != next.channel ||
            known.breakpoints.size() != next.breakpoints.size())
            inconsistent(material.owner, " has inconsistent controller topology");
        if (known.breakpointSamples && known.breakpointSamples != next.breakpointSamples)
            inconsistent(material.owner, " has inconsistent controller sample positions");
        known.breakpointSamples = next.breakpointSamples;
    }
    for (std::size_t k = 0; k < e.sysex.size(); ++k) {
        auto& known = e.sysex[k];
        const auto& next = material.sysex[k];
        if (known.data != next.data) inconsistent(material.owner, " has inconsistent SysEx payload");
        if (known.positionSamples && known.positionSamples != next.positionSamples)
            inconsistent(material.owner, " has inconsistent SysEx sample position");
        known.positionSamples = next.positionSamples;
    }
}

// The part's window in both units: t0, t1 and the offset o are in project ticks, s0 and s1 in
// seconds. The unit the part is stored in is taken as it is and the other is converted.
struct PartCoordinates {
    bool linear = false;
    double t0 = 0, t1 = 0, o = 0, s0 = 0, s1 = 0;
};

PartCoordinates coordinates(const CPRMidiPartModel& part, const CPRTrackModel& track, const Context& ctx) {
    PartCoordinates c;
    // A unit stored with the part wins over the track's timebase.
    c.linear = part.coordinateUnit ? *part.coordinateUnit == CPRMidiCoordinateUnit::seconds : track.timebase == "linear";
    if (c.linear) {
        c.s0 = part.start;
        c.s1 = part.start + part.length;
        c.t0 = ctx.tickAt(c.s0);
        c.t1 = ctx.tickAt(c.s1);
        // With tempo changes a span of seconds has no fixed tick length, so the offset is measured
        // where it lies: an offset of 1 s on a part starting at 5 s is the number of ticks between
        // 4 s and 5 s.
        c.o = c.t0 - ctx.tickAt(c.s0 - part.offset);
    } else {
        c.t0 = part.start;
        c.t1 = part.start + part.length;
        c.o = part.offset;
        c.s0 = ctx.secondsAt(c.t0);
        c.s1 = ctx.secondsAt(c.t1);
    }
    return c;
}

// Finds or creates the lane of this type, number and channel and appends one point. A part gives
// sample positions for all its events or for none, so the two lists grow together and equal
// indexes mean the same point.
void addControllerPoint(std::map<std::string, QRBMIDIController>& lanes, std::int64_t type, std::int64_t number,
                        std::int64_t channel, std::int64_t tick, std::int64_t value, std::optional<std::int64_t> samples) {
    auto& lane = lanes.try_emplace(controllerKey(type, number, channel), QRBMIDIController{type, number, channel}).first->second;
    lane.breakpoints.push_back({tick, value});
    if (samples) {
        if (!lane.breakpointSamples) lane.breakpointSamples.emplace();
        lane.breakpointSamples->push_back(*samples);
    }
}

// The map orders its keys as text, where "2/10/0" comes before "2/7/0". Sorting by number gives
// the order that is stored and that mergeSource compares.
std::vector<QRBMIDIController> orderedLanes(const std::map<std::string, QRBMIDIController>& lanes) {
    std::vector<QRBMIDIController> ordered;
    for (const auto& [key, lane] : lanes) ordered.push_back(lane);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return std::tie(a.ctrlType, a.ctrlNum, a.channel) < std::tie(b.ctrlType, b.ctrlNum, b.channel);
    });
    return ordered;
}

// Lane 0 keeps the track's own name and the others count from one, so lane 1 of "Piano" is "Piano
// Lane 2".
std::string lanePlaylist(const std::string& trackName, std::int64_t lane) {
    return lane == 0 ? trackName : trackName + " Lane " + std::to_string(lane + 1);
}

// Converts one part into a source and a clip. Events are first placed relative to the part's
// start, then moved into source coordinates and merged; the clip refers to the source by ID and is
// filed under the track or under a playlist.
void projectPart(const CPRMidiPartModel& part, const std::optional<std::string>& versionPlaylist, const TrackContext& t,
                 const Context& ctx, Projection& out, SteinbergToQRBAlternativesAdapter& alternatives,
                 std::map<std::string, std::size_t>& sourceIndex) {
    const auto id = ownerID(part);
    const auto c = coordinates(part, *t.track, ctx);
    // Returns a callable, so the text is put together only when it is called. It refers to the
    // part and must not outlive it.
    const auto what = [&](const char* field) {
        return [&part, field] { return std::string("MIDI part \"") + part.name + "\" " + field; };
    };
    const auto positionSamples = requireRounded(ctx.rate * c.s0, what("position"));
    const auto lengthSamples = requireRounded(std::max(0.0, c.s1 - c.s0) * ctx.rate, what("length"));
    const auto lengthTick = requireRounded((c.t1 - c.t0) * kQRBTicksPerCPRTick, what("length in ticks"));
    const auto sourceOffsetTick = requireRounded(c.o * kQRBTicksPerCPRTick, what("source offset"));
    std::optional<std::int64_t> sourceOffsetSamples;
    // Taken directly from the stored seconds rather than from the tick offset, which avoids a
    // detour through the tempo map.
    if (c.linear) sourceOffsetSamples = requireRounded(part.offset * ctx.rate, what("source offset in samples"));

    // An offset of 480 ticks and a length of 1920 give a reach of 2400: the clip plays from 480 to
    // 2400 of its source.
    Material material{.sourceID = id, .name = part.name, .owner = ownerOffset(part), .linear = c.linear,
                      .reachTicks = sourceOffsetTick + lengthTick};
    if (c.linear) material.reachSamples = *sourceOffsetSamples + lengthSamples;
    std::map<std::string, QRBMIDIController> lanes;
    for (const auto& event : part.events) {
        const auto p = event.position;
        const double e = c.linear ? ctx.tickAt(p) : p;
        // Ticks are relative to the part's start here, so an event before that start is negative
        // until the offset is added further down.
        const auto tick = requireRounded((e - c.t0) * kQRBTicksPerCPRTick, what("event tick"));
        std::optional<std::int64_t> samples;
        // The offset is included at once for samples: at 48000 Hz, a part at 10 s with an offset
        // of 2 s puts an event at 11 s on sample 144000 of the source.
        if (c.linear) samples = requireRounded((p - c.s0 + part.offset) * ctx.rate, what("event position"));
        const auto ch = event.channel;
        std::visit(
            [&](const auto& kind) {
                using K = std::decay_t<decltype(kind)>;
                if constexpr (std::is_same_v<K, CPRMidiNote>) {
                    // For a linear part the length is the tick distance between the note's
                    // converted end and start, so a tempo change under the note is counted.
                    const double lengthTicks = c.linear ? ctx.tickAt(p + kind.length) - e : kind.length;
                    std::optional<std::int64_t> lengthSamplesOfNote;
                    if (c.linear) lengthSamplesOfNote = requireRounded(kind.length * ctx.rate, what("note length"));
                    material.notes.push_back({tick, kind.pitch, requireRounded(lengthTicks * kQRBTicksPerCPRTick, what("note length")),
                                              kind.velocity, ch, samples, lengthSamplesOfNote});
                } else if constexpr (std::is_same_v<K, CPRMidiPitchBend>) {
                    // Bend is stored around zero: 8192 becomes 0 and 0 becomes -8192. The first
                    // number is the lane type, 1 to 5 across these branches, and kinds without a
                    // number of their own use 0.
                    addControllerPoint(lanes, 1, 0, ch, tick, kind.value - 8192, samples);
                } else if constexpr (std::is_same_v<K, CPRMidiControlChange>) {
                    addControllerPoint(lanes, 2, kind.controller, ch, tick, kind.value, samples);
                } else if constexpr (std::is_same_v<K, CPRMidiProgramChange>) {
                    addControllerPoint(lanes, 3, 0, ch, tick, kind.program, samples);
                } else if constexpr (std::is_same_v<K, CPRMidiChannelPressure>) {
                    addControllerPoint(lanes, 4, 0, ch, tick, kind.value, samples);
                } else if constexpr (std::is_same_v<K, CPRMidiPolyPressure>) {
                    // The pitch serves as the lane number, so each key has its own pressure lane
                    // per channel.
                    addControllerPoint(lanes, 5, kind.pitch, ch, tick, kind.pressure, samples);
                } else {
                    // This branch takes whatever kind is left and needs it to have bytes, so a new
                    // event kind without them stops the build here.
                    std::vector<std::uint8_t> data;
                    for (const auto b : kind.bytes) data.push_back(static_cast<std::uint8_t>(b));
                    material.sysex.push_back(normalizeSysExBytes(tick, data, samples));
                }
            },
            event.kind);
    }

    // A part keeps its mute only where the track has one lane: with lanes, the muted parts
    // tell which lane plays, and the lanes become playlists instead.
    std::optional<std::string> playlist = versionPlaylist;
    const auto lane = part.lane - t.laneShift;
    // A clip stays on the track itself when it belongs to no version and the track has fewer than
    // two lanes, or when it lies on the settled active lane. If no lane is settled, each lane
    // becomes a playlist, lane 0 included. A version's playlist takes precedence, so the lane of
    // such a part does not matter.
    if (!playlist && t.laneCount >= 2 && !(t.lanesSettled && t.activeLane == lane)) playlist = lanePlaylist(t.name, lane);
    const bool muted = t.laneCount < 2 && part.muted;
    ++out.readClipCount;

    // The source holds the events in its own coordinates: shifted by the part's offset.
    for (auto& note : material.notes) note.tick += sourceOffsetTick;
    // Only ticks are shifted here, since the sample positions already contain the offset. The
    // lanes are copied into the material first, because the shift must reach the lists that are
    // merged.
    material.controllers = orderedLanes(lanes);
    for (auto& lane : material.controllers)
        for (auto& point : lane.breakpoints) point.tick += sourceOffsetTick;
    for (auto& sysex : material.sysex) sysex.tick += sourceOffsetTick;
    // The material is used up here, so this must follow the shifts. Merging before the clip is
    // filed also ensures that the clip's source exists.
    mergeSource(std::move(material), out.midiSources, sourceIndex);

    QRBMIDIClip clip{.sourceID = id, .name = part.name, .positionTick = requireRounded(c.t0 * kQRBTicksPerCPRTick, what("tick position")),
                     .lengthTick = lengthTick, .sourceOffsetTick = sourceOffsetTick,
                     .sourceOffsetSamples = sourceOffsetSamples, .positionSamples = positionSamples,
                     .lengthSamples = lengthSamples, .muted = muted};
    if (!playlist) {
        out.midiClipsByTrack[t.name].push_back(clip);
    } else {
        auto& clips = out.midiPlaylistClipsByTrack[t.name][*playlist];
        // An empty list means this is the playlist's first clip, so its name is recorded once. The
        // test has to come before the push.
        if (clips.empty()) out.midiPlaylistNamesByTrack[t.name].push_back(*playlist);
        clips.push_back(clip);
    }
    alternatives.addMIDIClip(std::move(clip), t.name, playlist);
}

// The lanes of a track's own parts, counted from the lowest when no part is on the first
// lane. Two or more lanes become playlists; when exactly one lane holds unmuted parts, it
// is the lane that plays.
TrackContext settleLanes(const std::string& name, const CPRTrackModel& track, Projection& out) {
    // Keeps a pointer to the track, which therefore has to outlive the returned context.
    TrackContext t{.name = name, .track = &track};
    std::set<std::int64_t> lanes, audible;
    for (const auto& part : track.midiParts) lanes.insert(part.lane);
    // Lanes 2 and 3 become 0 and 1 with a shift of 2, while lanes 0 and 2 stay as they are: gaps
    // are not closed.
    if (!lanes.empty() && !lanes.contains(0)) t.laneShift = *lanes.begin();
    for (const auto& part : track.midiParts)
        if (!part.muted) audible.insert(part.lane - t.laneShift);
    // The set yields lanes in ascending order, so the playlist names below and the active index
    // refer to the same sequence.
    for (const auto lane : lanes) t.lanes.push_back(lane - t.laneShift);
    t.laneCount = t.lanes.size();
    // With no lane or a single one there are no lane playlists, and the parts keep their mutes.
    if (t.laneCount < 2) return t;
    auto& names = out.playlistNamesByTrack[name];
    for (const auto lane : t.lanes) {
        names.push_back(lanePlaylist(name, lane));
        out.trackByPlaylist[names.back()] = name;
    }
    // If all parts are muted, or unmuted parts lie on several lanes, no lane is chosen and the
    // track gets no active playlist from its lanes.
    if (audible.size() == 1) {
        t.activeLane = *audible.begin();
        t.lanesSettled = true;
        // This is a place in the list, not a lane number: with lanes 0, 2 and 5 and only lane 5
        // unmuted, the result is 2.
        out.activePlaylistByTrack[name] = std::find(t.lanes.begin(), t.lanes.end(), *t.activeLane) - t.lanes.begin();
    }
    return t;
}

std::string versionPlaylist(const std::string& trackName, const CPRTrackVersionModel& version) {
    return version.name.empty() ? trackName + " v" + std::to_string(version.versionID) : trackName + " " + version.name;
}

}  // namespace

// The ID depends on the owner alone, so a copy and its original get the same one: owner 4096 gives
// "cpr-midi-owner-4096". A negative owner means it was not resolved and throws.
std::string ownerID(const CPRMidiPartModel& part) {
    const auto owner = ownerOffset(part);
    if (owner < 0) fail("MIDI part '" + part.name + "' has no resolved MMidiPart owner");
    return "cpr-midi-owner-" + std::to_string(owner);
}

Projection project(const CPRProjectModel& model, double sampleRate, double tempoBPM, std::set<std::string>& usedTrackNames,
                   SteinbergToQRBAlternativesAdapter& alternatives) {
    Projection out;
    const Context ctx{model, sampleRate, tempoBPM};
    // Declared outside the track loop so that copies of a part on different tracks find the same
    // source.
    std::map<std::string, std::size_t> sourceIndex;
    for (const auto& track : model.tracks) {
        if (!isMIDIKind(track.kind)) continue;
        const auto name = SteinbergToQRBFolderAdapter::uniqueTrackName(track.name, usedTrackNames);
        const bool musical = track.timebase == "musical";
        // A MIDI track is mono whatever its channel format says, and so is another kind that
        // states no format.
        const auto format = track.kind == "MIDI" || track.channelFormat.empty() ? std::string("mono") : track.channelFormat;
        out.trackInfos.emplace_back(name, QRBReadTrackInfo{.type = track.kind, .format = format, .isTickBased = musical,
                                                           .timebaseMode = QRBTimebaseMode{musical ? QRBTimebaseMode::beatsPositionLengthRate
                                                                                                   : QRBTimebaseMode::time}});
        if (track.midiChannel) out.midiChannelByTrack[name] = *track.midiChannel;
        // The routing and the track state read a track's own settings; its parts stay in the
        // model (three copies of every part and event of a large project were held here).
        auto kept = track;
        // Swapping with an empty temporary releases the storage, whereas clear would keep the
        // capacity.
        std::vector<CPRMidiPartModel>().swap(kept.midiParts);
        for (auto& version : kept.trackVersions) std::vector<CPRMidiPartModel>().swap(version.midiParts);
        // The copy has to come before the move in the next statement, which empties kept.
        out.midiTracksByName[name] = kept;
        out.tracksByName[name] = std::move(kept);
        out.trackNameByObject[track.objectStart] = name;
        // The channel's volume and mute: their lanes, else the static values; its pan lanes
        // (the left and the right position of the channel's stereo panner), else the
        // panner's positions (a balance's one).
        const auto mixer = SteinbergToQRBMixerAdapter::projectTrackMixerState(track, sampleRate);
        if (mixer.volume) out.volumeByTrack[name] = *mixer.volume;
        if (mixer.mute) out.muteByTrack[name] = *mixer.mute;
        for (const auto& [lane, into] : {std::pair{"pan", &out.panByTrack}, std::pair{"pan2", &out.secondPanByTrack}}) {
            const auto found = track.automationLanes.find(lane);
            // Leaving before the map is touched keeps an empty lane from creating an entry, which
            // would block the static pan below.
            if (found == track.automationLanes.end() || found->second.empty()) continue;
            auto& points = (*into)[name];
            for (const auto& point : found->second) {
                const auto position = rounded(point.seconds * sampleRate);
                // Pan is stored in hundredths, so 0.5 becomes 50. A point is dropped when its
                // position or its value cannot be rounded into range.
                const auto value = rounded(point.value * 100.0);
                if (position && value) points.push_back({*position, *value});
            }
        }
        // One automated side is enough to leave out both static positions, so lanes and static
        // values are not mixed.
        if (!out.panByTrack.contains(name) && !out.secondPanByTrack.contains(name)) {
            if (mixer.pan) out.panByTrack[name] = *mixer.pan;
            if (mixer.panRight) out.secondPanByTrack[name] = *mixer.panRight;
        }
        if (mixer.panBalance) out.panBalanceTracks.insert(name);

        // Must run before the version block, which extends or replaces the lane playlists and the
        // active index written here.
        auto t = settleLanes(name, track, out);
        // The pointers refer to parts inside the model, not to the stripped copy above. The
        // track's own parts come first and carry no playlist name.
        std::vector<std::pair<const CPRMidiPartModel*, std::optional<std::string>>> parts;
        for (const auto& part : track.midiParts) parts.emplace_back(&part, std::nullopt);

        const auto& versions = track.trackVersions;
        // A version with isEmpty set is treated as the active one, whose parts are the track's
        // own; the others bring their own parts.
        const bool anyInactive = std::any_of(versions.begin(), versions.end(), [](const auto& v) { return !v.isEmpty; });
        if (anyInactive) {
            std::vector<std::string> playlists;
            const auto active = std::find_if(versions.begin(), versions.end(), [](const auto& v) { return v.isEmpty; });
            // There is one playlist per version, in version order, so the active index fits: if
            // the second of three is active, the index is 1. This replaces any lane playlists and
            // their index.
            if (active != versions.end()) {
                out.activePlaylistByTrack[name] = active - versions.begin();
                for (const auto& v : versions) playlists.push_back(versionPlaylist(name, v));
            } else if (const auto lanes = out.playlistNamesByTrack.find(name); lanes != out.playlistNamesByTrack.end()) {
                playlists = lanes->second;
            } else {
                playlists = {name};
            }
            for (const auto& version : versions) {
                if (version.isEmpty) continue;
                const auto display = versionPlaylist(name, version);
                // Without an active version the names are appended after those already listed, so
                // an active index set by the lanes stays valid. With one, each name is already
                // present and nothing is added.
                if (std::find(playlists.begin(), playlists.end(), display) == playlists.end()) playlists.push_back(display);
                out.trackByPlaylist[display] = name;
                if (version.timebase) out.midiTimebaseByPlaylist[display] = *version.timebase;
                for (const auto& part : version.midiParts) parts.emplace_back(&part, display);
            }
            out.playlistNamesByTrack[name] = std::move(playlists);
        }
        // Lanes are offered as alternatives only when one is known to play and the track has fewer
        // than two versions; otherwise versions take their place, provided there are alternative
        // ones.
        if (t.laneCount >= 2 && t.lanesSettled && versions.size() < 2) {
            std::vector<std::pair<std::int64_t, std::string>> lanes;
            for (const auto lane : t.lanes) lanes.emplace_back(lane, lanePlaylist(name, lane));
            alternatives.registerLanes(name, lanes, *t.activeLane);
        } else if (!CPRTrackVersions::alternativeVersions(versions).empty()) {
            std::vector<std::pair<std::string, std::string>> pairs;
            // The second value uses the place in the version list, not the versionID: the second
            // version of "Piano" is "Piano/v1".
            for (std::size_t i = 0; i < versions.size(); ++i)
                if (!versions[i].isEmpty) pairs.emplace_back(versionPlaylist(name, versions[i]), name + "/v" + std::to_string(i));
            alternatives.registerTrackVersions(name, versions, SteinbergToQRBAlternativesAdapter::PayloadKind::midi, pairs);
        }
        for (const auto& [part, playlist] : parts) {
            // The try encloses a single part, so after a range error the loop goes on with the
            // track's next part.
            try {
                projectPart(*part, playlist, t, ctx, out, alternatives, sourceIndex);
            } catch (const SteinbergImportNumbers::RangeError& error) {
                // An unresolved or inconsistent owner ends the projection; a position that
                // does not fit the document costs only its part.
                out.skipped.push_back("MIDI part skipped on \"" + name + "\": " + error.what());
            }
        }
    }
    return out;
}

}  // namespace SteinbergToQRBMIDIAdapter
