#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

// The folder tracks of a document as the folder tree of a Cubase/Nuendo project. A
// document's folder names its children by track name; the names resolve against the
// audio and MIDI tracks the projection wrote and against the other folders. A child a
// project folder cannot hold stays at the top level and is counted in one warning.
// Every folder keeps the unique name it was given, also when two folders of the
// document share one name.
namespace QRBToSteinbergFolderAdapter {

struct ChildTarget {
    enum class Kind { audio, midi };
    Kind kind = Kind::audio;
    std::int64_t index = 0;
    friend bool operator==(const ChildTarget&, const ChildTarget&) = default;
};

struct Result {
    std::vector<CPRFolderPlan> folders{};  // top-level folders
    std::vector<const QRBTrack*> folderTracks{};  // the document's folder track of each top-level folder
    std::vector<std::string> warnings{};
    friend bool operator==(const Result&, const Result&) = default;
};

// Never fails. `usedNames` receives the folders' names.
Result projectFolders(const QRBSession& session, const std::map<std::string, ChildTarget>& childTargets,
                      std::set<std::string>& usedNames, ColourRegistry& colours);

}  // namespace QRBToSteinbergFolderAdapter
