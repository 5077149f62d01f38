#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <string>
#include <vector>

// What a written Pro Tools or Cubase/Nuendo session holds once read back through
// this engine's own reader, set against the document it was written from. The
// check looks at what a listener would miss: the clips of the active playlists
// (each by its place on the timeline, on any track: a target may split or merge
// tracks), whether every clip still plays a file, the media files the clips
// play, and the markers. Each difference becomes one line for the answer; the
// writers report the losses they know of themselves, so a line here may repeat
// one of theirs, but no loss goes unsaid.
namespace WrittenSessionCheck {

// The differences, at most a few named one by one and then counted.
std::vector<std::string> differences(const QRBSession& source, const QRBSession& written);

}  // namespace WrittenSessionCheck
