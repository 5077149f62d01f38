#pragma once

#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// A REAPER project's master reaches the document as a routing folder fed by the
// bus "MASTER Bus" (the tracks that play to the master feed that bus or one of
// its sub-paths). In a Pro Tools session that folder is the main output itself:
// its tracks play to the main output, and the folder is no track of its own.
// What the master carries that a written session has no place for (its level,
// automation, pans, sends, clips) is named in a finding, one per element.
namespace PTXMasterBusProjection {

inline constexpr const char* kMasterBus = "MASTER Bus";

// The one routing folder fed by "MASTER Bus" whose output is none or the main
// output bus; none when there is no such folder or more than one.
std::optional<std::size_t> standInFolder(const std::vector<QRBTrack>& tracks, const PTXSessionSpec& spec);

// What became of the master.
struct Outcome {
    std::vector<QRBInsert> folderInserts;  // the folder's own inserts: they belong to the master
    std::vector<QRBTargetDiagnostic> findings;
};

// Takes the stand-in folder out of `tracks` and `spec.tracks` (parallel lists: the
// writer track i comes from tracks[i]) and routes what fed "MASTER Bus" to the folder's
// own output (a sub-path to the same sub-path of it when its format matches);
// "MASTER Bus" leaves the buses when nothing names it any more. The session's
// master volume is named as not written either way.
Outcome project(const QRBSession& session, std::vector<QRBTrack>& tracks, PTXSessionSpec& spec);

}  // namespace PTXMasterBusProjection
