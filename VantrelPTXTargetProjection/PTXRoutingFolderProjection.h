#pragma once

#include "VantrelCore/Model/QRBTargetDiagnostic.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <functional>
#include <string>
#include <vector>

// Folders on a Pro Tools version that cannot hold them. A REAPER folder reaches
// the session description as a routing folder fed by its own bus ("<folder> Bus"),
// its tracks playing to that bus. Pro Tools before 2020.3 has no folder tracks at
// all, and a template pack harvested from such a session has no container for
// them; there, a routing folder is written the way such a session holds a
// submix: an aux track fed by the folder's bus, with the folder's output, mixer,
// sends and inserts. Where basic folders exist but not routing folders of the
// folder's format, a basic folder keeps the hierarchy and holds the aux as its
// first track. Basic folders a pack cannot hold give way to their tracks.
namespace PTXRoutingFolderProjection {

// What the template pack the session is written with can hold.
struct Carriers {
    std::function<bool(const std::string& format)> routingFolder;  // a routing folder of that channel format
    bool basicFolders = false;                                      // basic folder tracks
};

// Rewrites the routing folders and basic folders of `spec` that `carriers` cannot
// hold (see above) and returns one finding per folder saying what it became and
// what of it is not written. A description without such folders is unchanged, so
// a second pass over the result changes nothing.
std::vector<QRBTargetDiagnostic> project(PTXSessionSpec& spec, const Carriers& carriers);

}  // namespace PTXRoutingFolderProjection
