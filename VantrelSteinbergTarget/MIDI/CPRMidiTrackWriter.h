#pragma once

#include "VantrelSteinbergTarget/MIDI/CPRMidiOwners.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiRecords.h"
#include "VantrelSteinbergTarget/MIDI/CPRMidiTrackTemplates.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
    friend bool operator==(const CPRMidiTrackPlacement&, const CPRMidiTrackPlacement&) = default;
};

struct CPRMidiTrackBlock {
    std::vector<std::byte> bytes;
    std::optional<std::int64_t> runtimeIDMaximum;
    std::int64_t partCount = 0;
    friend bool operator==(const CPRMidiTrackBlock&, const CPRMidiTrackBlock&) = default;
};

// MIDI tracks of a Cubase/Nuendo project, written from the pack's MIDI track template:
// the saved name replaced, classes the project already declares referred to and those it
// lacks declared, the timebase, fresh RuntimeIDs, the parts (owner parts and shared
// copies) and the part-list node's size. Failures are CPRError; nothing is written then.
namespace CPRMidiTracks {

// The parts a track writes: its clips, or the active version's. Throws CPRError with the
// versions' messages ("MIDI track '<name>': ...").
std::vector<CPRMidiClipSpec> mainParts(const CPRMidiTrackSpec& track);
// The parts in writing order: without shared parts, the first part with events comes
// first (it declares the part classes).
std::vector<CPRMidiClipSpec> orderedParts(std::vector<CPRMidiClipSpec> parts);

// One track's block. Extends the class table and the owner registry.
CPRMidiTrackBlock writeMidiTrack(const CPRMidiTrackTemplate& midiTrack, const CPRMidiTrackSpec& track,
                                 const CPRMidiTrackPlacement& placement, CPRMidiClassTable& classes,
                                 CPRMidiOwnerRegistry& owners, CPRBuildReport& report);

// The project with the MIDI tracks appended to its track list, or to the list of the
// folder track whose head starts at `intoFolder` (with their index rows and layout
// entries). Throws CPRError naming the missing template, an instrument track, or what a
// block could not hold.
std::vector<std::byte> appendMidiTracks(std::span<const std::byte> project, const TemplatePack& pack,
                                        const std::vector<CPRMidiTrackSpec>& tracks, CPRBuildReport& report,
                                        std::optional<std::int64_t> intoFolder = std::nullopt);

}  // namespace CPRMidiTracks
