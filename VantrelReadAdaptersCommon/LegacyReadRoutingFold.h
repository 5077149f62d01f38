#pragma once

#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelReadAdaptersCommon/Model/PTXRoutingModel.h"

#include <optional>
#include <vector>

// Writes a routing model into the document's tracks: outputs, inputs, folders,
// colours, comments, inserts, solo and active states, surround panners and
// sends. Shared by the Pro Tools and the Steinberg import, each calling it once
// right after the track assembly; the model is the format-neutral one both fill.
namespace LegacyReadRoutingFold {

// Folds `routing` into `tracks` by exact track name; nothing changes when it is
// absent or there are no tracks. A track the model does not name is reset to the
// defaults (no colour, no comment, no sends, active ...), since the model speaks
// for every track of its session. Never fails; the list's length and order stay.
void fold(const std::optional<PTXRoutingData>& routing, std::vector<QRBTrack>& tracks);

// What fold does, walking the model's lists once for each track instead of
// indexing them by name first: the plain form fold is tested against.
void foldByWalk(const std::optional<PTXRoutingData>& routing, std::vector<QRBTrack>& tracks);

// The send and panner conversions the fold uses, for tests and for callers that
// hold a single record.
QRBSend convertSend(const PTXSend& send);
QRBSurroundPan convertSurroundPan(const PTXSurroundPan& pan);

}  // namespace LegacyReadRoutingFold
