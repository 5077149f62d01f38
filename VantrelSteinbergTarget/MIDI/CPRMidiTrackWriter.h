#pragma once

#include "VantrelSteinbergTarget/Automation/CPRTrackAutomation.h"
#include "VantrelSteinbergTarget/Bytes/CPRChannelIdentities.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiOwners.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiRecords.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct CPRParsedFile;

// Where each class is declared in the project being written (absolute positions of the
// first declaration before the tracks' insertion point); the writer adds the classes
// its blocks declare.
struct CPRMidiClassTable {
    std::map<std::string, std::int64_t> declared;
    friend bool operator==(const CPRMidiClassTable&, const CPRMidiClassTable&) = default;
};

// Where a MIDI track block goes and what it must agree with.
struct CPRMidiTrackPlacement {
    std::int64_t base = 0;                        // absolute position of the block's first byte
    std::int64_t origin = 232;                    // the project's reference origin
    CPRMidiTimebasePrefix musicalPrefix{};        // the project's tempo and signature words
    std::optional<std::int64_t> runtimeIDMaximum;  // the largest RuntimeID written so far
    std::int64_t busUIDMaximum = 0;                // the largest bus identity of the project so far
    std::string rackSlot;                          // an instrument track's rack slot id ("Synth", "Synth 2", ...)
    // Plug-in instance numbers in use, by plug-in class id (an instance id is
    // "<class id>-<n>", one per instance in a project).
    std::map<std::string, std::set<std::int64_t>> pluginInstances;
    friend bool operator==(const CPRMidiTrackPlacement&, const CPRMidiTrackPlacement&) = default;
};

// The project's tempo, by which a musical track's automation points are placed.
struct CPRMidiTrackTiming {
    double tempoBpm = 120.0;
    std::vector<CPRTempoAnchor> tempoAnchors;
};

// What an instrument track's mixer channel gets of its track: the builder, which knows
// the project's buses and groups, writes the channel's main output and sends into the
// channel node that starts at `node` of the block (its "OutputBusValue" in place, its
// send folder as the replacement of [start, end), which the writer splices in).
struct CPRChannelMixerEdit {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::byte> bytes;                  // replaces [start, end); nothing when start == end and empty
    std::vector<std::string> warnings;             // what of the sends the channel's slots cannot hold
    std::vector<CPRSendSlotAutomation> sendSlots;  // the lanes of the sends' automation, for the automation node
};
using CPRChannelMixer =
    std::function<CPRChannelMixerEdit(std::vector<std::byte>& block, std::int64_t node, const CPRMidiTrackSpec& track)>;

struct CPRMidiTrackBlock {
    std::vector<std::byte> bytes;
    std::optional<std::int64_t> runtimeIDMaximum;
    std::int64_t busUIDMaximum = 0;
    std::map<std::string, std::set<std::int64_t>> pluginInstances;  // the placement's, with the block's
    std::int64_t partCount = 0;
    std::vector<CPRSendSlotAutomation> sendSlots;  // an instrument channel's send lanes, for its automation node
    friend bool operator==(const CPRMidiTrackBlock&, const CPRMidiTrackBlock&) = default;
};

// MIDI and instrument tracks of a Cubase/Nuendo project, written from the pack's MIDI
// track template or instrument track template: the saved name replaced, classes the
// project already declares referred to and those it lacks declared, the timebase, fresh
// RuntimeIDs, the parts (owner parts and shared copies) and the part-list node's size;
// an instrument track's channel also gets its own rack slot and bus identities. Failures
// are CPRError; nothing is written then.
namespace CPRMidiTracks {

// The rack slot id of the instrument track at `index` (from 0): "Synth", "Synth 2", ...
std::string rackSlotId(std::int64_t index);

// Every plug-in instance id ("<32 hex digits>-<n>") the bytes name, by class id.
using CPRChannelIdentities::pluginInstanceIds;

// The parts a track writes: its clips, or the active version's. Throws CPRError with the
// versions' messages ("MIDI track '<name>': ..." or "instrument track '<name>': ...").
std::vector<CPRMidiClipSpec> mainParts(const CPRMidiTrackSpec& track);
// The parts in writing order: without shared parts, the first part with events comes
// first (it declares the part classes).
std::vector<CPRMidiClipSpec> orderedParts(std::vector<CPRMidiClipSpec> parts);

// One track's block, from a MIDI or an instrument track template. Extends the class table
// and the owner registry. An instrument track's channel gets its output and sends from
// `mixer`; without one (or on a MIDI track, whose channel has no audio) they are named
// in the report's warnings as not written. The placement's plug-in instances move into the
// block (with the block's own): the next track is placed with the block's.
CPRMidiTrackBlock writeMidiTrack(const CPRMidiTrackTemplate& midiTrack, const CPRMidiTrackSpec& track,
                                 CPRMidiTrackPlacement& placement, CPRMidiClassTable& classes,
                                 CPRMidiOwnerRegistry& owners, CPRBuildReport& report,
                                 const CPRChannelMixer* mixer = nullptr);

// Whether the template holds a Track Version collection for the versions of a track to
// be written into. A template of a project Cubase LE or Elements saved holds none: they
// have no track versions.
bool holdsTrackVersionCollection(const CPRMidiTrackTemplate& midiTrack);

// What MIDI tracks of one build share: the pack their templates come from (each read
// once, when first needed), the report, the owners of the parts written so far (parts of
// one source are shared across the build) and the project's tempo.
struct CPRMidiTrackBuild {
    const TemplatePack& pack;
    CPRBuildReport& report;
    CPRMidiOwnerRegistry& owners;
    CPRMidiTrackTiming timing;
    std::map<std::string, std::optional<CPRMidiTrackTemplate>, std::less<>> templates;  // by template id
    CPRChannelMixer channelMixer;  // an instrument channel's output and sends; empty: named as not written
};

// What MIDI tracks written apart from the project take from the place they go to (see
// CPRSplice::BrickInProject, whose `start` is where the first of them lies): the
// Arrangement around it, the project's tempo and signature words and the identities
// the project holds in front of it.
struct CPRMidiTracksAround {
    std::int64_t arrangementStart = 0;
    std::int64_t arrangementBehind = 0;  // how far the Arrangement reaches behind the place
    CPRMidiTimebasePrefix musicalPrefix{};
    std::optional<std::int64_t> runtimeIDMaximum;
    std::int64_t busUIDMaximum = 0;
    std::map<std::string, std::set<std::int64_t>> pluginInstances;
    std::int64_t instrumentsBefore = 0;  // the rack slots the project's instrument channels name
};

struct CPRMidiTracksWritten {
    std::vector<std::byte> bytes;  // the tracks one after another, their automation written
    std::int64_t instruments = 0;  // the instrument tracks among them (each takes the next rack slot)
};

// What MIDI tracks going in at `insertAt`, the end of a track list of the parsed project,
// take from it. Throws CPRError when the project has no Arrangement archive or lacks the
// hidden tempo or signature track.
CPRMidiTracksAround midiTracksAround(const CPRParsedFile& parsed, std::int64_t insertAt);

// The rack slots the instrument channels of the bytes name: one past the largest slot
// index of an "IDString" ("Synth" is 0, "Synth 2" is 1, ...); 0 when none.
std::int64_t rackSlotsNamed(std::span<const std::byte> bytes);

// The MIDI tracks written one after another apart from the project, to go in together
// at `place`, the end of one track list (the caller splices them in, raises the list's
// count, adds their index rows and layout entries, and gives the rack its slots): as
// appendMidiTracks writes them there. Throws CPRError as appendMidiTracks.
CPRMidiTracksWritten writeMidiTracksApart(CPRMidiTrackBuild& build, const std::vector<CPRMidiTrackSpec>& tracks,
                                          const CPRSplice::BrickInProject& place, const CPRMidiTracksAround& around);

// The project with the MIDI tracks appended to its track list, or to the list of the
// folder track whose head starts at `intoFolder` (with their index rows and layout
// entries). A track of kind "instr" is an instrument track when the pack holds the
// instrument track template (the project's instrument rack then holds one slot per
// instrument track), else a MIDI track; the report names what either does not carry.
// With `owners`, parts written by earlier calls of the build (tracks placed apart) are
// shared by source as within one call; their owners must lie before the tracks placed now.
// An instrument track's automation lanes go into its automation node (on its timebase,
// through `timing`); a MIDI track's channel has no lane for them: they are named in the
// report's warnings. Throws CPRError naming the missing template or what a block could
// not hold.
std::vector<std::byte> appendMidiTracks(std::span<const std::byte> project, const TemplatePack& pack,
                                        const std::vector<CPRMidiTrackSpec>& tracks, CPRBuildReport& report,
                                        std::optional<std::int64_t> intoFolder = std::nullopt,
                                        CPRMidiOwnerRegistry* owners = nullptr, const CPRMidiTrackTiming& timing = {});

}  // namespace CPRMidiTracks
