#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <string>
#include <vector>

// What a written Pro Tools or Cubase/Nuendo session holds once read back through
// this engine's own reader, set against the document it was written from, by the
// shared comparison rules (QRBSessionComparison): tracks, the clips of the active
// playlists (each by its place on the timeline, on any track: a target may split
// or merge tracks) with their length, offset, file, fades and clip gain, the
// media files the clips play, markers, the tempo and meter maps, MIDI notes,
// sends and buses. Each difference becomes one line for the answer; the writers
// report the losses they know of themselves, so a line here may repeat one of
// theirs, but no loss goes unsaid.
namespace WrittenSessionCheck {

// The differences, at most five of each kind named one by one and the rest of the kind counted.
std::vector<std::string> differences(const QRBSession& source, const QRBSession& written);

}  // namespace WrittenSessionCheck
