#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A track's sends: for every send a copy of the carrier for (source width,
// destination format code), adapted to the destination bus and to the send's
// state, goes into the track's send table (a u16 count, then per send its u16
// slot ordinal and its 0x260D state, ascending) behind the track's mixer state:
// in the mixer owner of an Audio or Aux row, in the row itself for an
// Instrument row. A carrier replaces the placeholder state of its slot in a full
// table of ten, or joins the table. A table of fewer than ten states holds the
// sends of the session the container was saved in: those never stay, also for a
// track without sends. A send that cannot be written becomes a note naming the
// track, the slot and the bus; a container without a send table is a
// BuildFailure (layout) naming the track. A send whose panner moves more than its
// front and rear pan (needsFullPanner) to a surround bus gets full
// pan owners (PTXSurroundPanWriter::expandSendPanner); when its carrier is
// compact and the pack holds no default panner, that fails the same way (the
// preflight refuses such a session first, naming the template).
namespace PTXSendWriter {

// The carrier adapted to a destination: bus number, identity (8 bytes), name
// (the route and mixer state grow with it) and, unless suppressed, the format
// code after the name.
std::vector<std::byte> materializeCarrier(const PTXSendTemplates::Baked& baked, std::uint16_t busNumber,
                                          const std::string& busName, std::uint8_t formatCode, bool suppressFormat,
                                          const std::vector<std::byte>& identity);

// Writes the row's sends into the container and returns a note for each send
// or part of one it does not write. Checks everything before the container
// changes.
std::vector<std::string> writeSends(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                    const PTXLayoutPlan& plan, const TemplatePack& pack);

using ContainerWriter =
    std::function<void(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan)>;

// writeSends as a per-track container writer, followed by the routing injection
// table; notes go to `notes`. The pack and the notes must outlive it.
ContainerWriter writer(const TemplatePack& pack, std::vector<std::string>& notes);

}  // namespace PTXSendWriter
