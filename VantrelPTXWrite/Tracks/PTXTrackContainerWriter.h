#pragma once

#include "VantrelPTXWrite/Blocks/PTXRandomSource.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

// One container per track in the track registry block (0x2624): a copy of the
// pack's template for the track's kind and format, with the track's name, its
// identities and ordinals, the per-track writers' changes and a declared size
// that fits what follows it. A template that is not as declared stops the write.
namespace PTXTrackContainerWriter {

using Bytes = std::vector<std::byte>;

// A writer of another area that fills its part of a container (routing, sends,
// panners, automation, display timebase, ...), run in the given order.
using PerTrackWriter = std::function<void(Bytes& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan)>;

struct FolderState {
    bool solo = false;
    bool muted = false;
};

struct Input {
    Bytes block;  // the track registry as cut from the session
    const PTXLayoutPlan* plan = nullptr;
    const TemplatePack* pack = nullptr;
    PTXRandomSource* random = nullptr;
    std::map<std::int64_t, Bytes> videoIdentities;
    std::map<std::string, FolderState> folderStates;
    std::set<std::int64_t> defaultEntryRemovals;
    std::vector<PerTrackWriter> perTrackWriters;  // after colour and note, before the insert slots
    // What a container could not carry, for the report (comments where the
    // container has no comments slot); none: such comments are a failure.
    std::vector<std::string>* notes = nullptr;
};

// The loaded template of a track and its id.
struct Template {
    Bytes bytes;
    std::string id;
};

// Returns the grown track registry block. Throws BuildFailure (expand, a template the
// pack lacks: "Missing template: <format>", "aux 5.1", "RF stereo", "folder",
// "video"), BuildFailure (layout, a template not as declared, naming the track
// and the reason) and the per-track writers' errors.
Bytes write(const Input& input);

// The template for a kind and format. An audio track takes its format's
// template (or its channel-count name); a format without one is a missing
// template, never another format's container. An Instrument track of another
// format than the pack's shape fact "track.instrument.format" names is one too
// ("Missing template: Instrument <format>").
Template containerTemplate(const TemplatePack& pack, const std::string& kind, const std::string& format,
                           bool removeDefaultEntry);

std::int64_t nameFieldOffset(const std::string& kind);

// Each declared offset moved by the insertions at or before it and the name growth.
std::vector<std::int64_t> shiftedSites(std::span<const std::int64_t> sites,
                                       std::span<const std::pair<std::int64_t, std::int64_t>> insertions,
                                       std::int64_t growth);

// Replaces the container's name; returns the growth. Throws BuildFailure (layout).
std::int64_t replaceName(Bytes& container, const std::string& kind, const std::string& name, const std::string& track);

// Brings the declared size to the form the registry needs: the container's
// length when a trailer follows it, its length - 7 otherwise.
void normalizeDeclaredSpan(Bytes& container, const std::string& track, bool trailerFollows);

// The lane slot list of a MIDI or Instrument container: the track's lane
// container id (its MIDI ordinal) and its lanes' ordinals in lane order, in place
// of the template's default list. `declaredCount` is where the pack declares the
// list's count ("laneSlotSites", moved by the name growth); without it the
// documented place is searched (MIDI: after the identity group, default 1 slot;
// Instrument: before the first 0x2010 block, default 3 slots). Throws
// BuildFailure (layout): a missing row or lane list, a track without a lane
// container, a list not of the expected shape.
void bindLaneSlots(Bytes& container, std::int64_t rowIndex, const std::string& kind, const PTXLayoutPlan& plan,
                   std::optional<std::int64_t> declaredCount = std::nullopt);

// The track's colour and note (comments) in its display record. A track without
// comments gets the empty text where its container holds a comments slot.
void writeTrackColor(Bytes& container, const PTXLayoutPlan::TrackRow& row);
void writeTrackNote(Bytes& container, const PTXLayoutPlan::TrackRow& row);
// The track's display timebase: the state byte of its display record (0x2015),
// 1 samples, 2 ticks, from the row's ticksTimebase; Audio and Aux containers keep
// it in their metadata chain, MIDI and Instrument containers in their own payload.
// Other kinds have none. Throws BuildFailure naming the track when an Audio, Aux,
// MIDI or Instrument container has no such field (the donor's timebase would stay).
void writeTrackTimebase(Bytes& container, const PTXLayoutPlan::TrackRow& row);

}  // namespace PTXTrackContainerWriter
