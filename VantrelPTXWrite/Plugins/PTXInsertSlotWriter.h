#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <string_view>
#include <vector>

// Places a track's insert slots into its container. The insert area (0x2627) is
// held by the mixer owner (0x261B, a child of the track row) of audio and aux
// rows, and directly by the row of an Instrument track: a u16 slot count, then
// one block per slot, an empty slot (0x2625) where nothing is inserted. Each
// slot body of the track row takes the place of the slot block at its index;
// the row, the mixer owner (when there is one) and the area grow or shrink by
// the difference. Nothing else of the container changes.
namespace PTXInsertSlotWriter {

using Bytes = std::vector<std::byte>;

// True for the kinds of track whose containers hold an insert area (audio, aux
// and Instrument tracks).
bool carries(std::string_view kind);

// Replaces the slots named by row.insertPayloads. A row without bodies leaves the
// container untouched (it is not even searched). Throws BuildFailure, before any
// byte changes: "Template not found: insert area for <track>" (a mixer owner
// without an area, or a row with neither), "Template not found: insert slot
// <index> for <track>" (an index below 0 or past the area's slots: the lowest
// such index), or a message when an index is given twice, a body is not one
// whole block, or a size would leave its 32-bit field.
void writeInsertSlots(Bytes& container, const PTXLayoutPlan::TrackRow& row);

// The empty slot block: 5A 01 00 0B 00 00 00 25 26, holding an empty 0x2626 block.
const Bytes& emptySlot();

// The container with every filled slot of its insert area emptied, for a track
// container taken from a saved session as a template: a slot it kept would name
// a declaration of the session it came from. A container without an insert
// area comes back as it is.
Bytes withEmptySlots(const Bytes& container);

// The track writer's per-container writer: the container's slots emptied
// (withEmptySlots), then writeInsertSlots.
void perTrack(Bytes& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan);

}  // namespace PTXInsertSlotWriter
