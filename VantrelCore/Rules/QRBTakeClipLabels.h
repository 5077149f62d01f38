#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBSession.h"

#include <map>
#include <optional>
#include <string>

// Cubase and Nuendo name the takes and lane events of a track after the track,
// so once takes become playlists or tracks they are hard to tell apart. These
// functions append the name of the media a take or lane clip plays, in
// parentheses: "Take" playing pool file "Gtr_03" becomes "Take (Gtr_03)".
namespace QRBTakeClipLabels {

// Pool file id to pool file name, for files with an id and a non-empty name; a
// later file of the same id wins.
std::map<std::string, std::string> poolNameMap(const QRBSession& session);

// The clip's name with its source label appended, or nothing when the clip keeps
// its name: no name, no label (pool name by sourcePoolID, else sourceFile without
// its extension), a label equal to the name, or a name already ending in "(label)".
std::optional<std::string> nameWithSourceLabel(const QRBNestedClip& clip,
                                               const std::map<std::string, std::string>& poolNames);

// Labels the take clips (and the clips that carry takes) and the lane clips of
// every track, its playlists and its audio alternatives, for sessions whose
// sourceFormat is "cpr" or "npr"; leaves other sessions alone. Running it twice
// changes nothing more.
void labelTakeClipsWithSources(QRBSession& session);

}  // namespace QRBTakeClipLabels
