/*
 * Builds the folder tree in several passes over the session's tracks. The folders are indexed by
 * name, the top-level ones get a sort key among the audio tracks, and each folder gets its unique
 * name; only then does a recursive build resolve the children. One state object is shared by the
 * whole recursion, and its visited set keeps a folder from being placed twice. Warnings and the
 * count of unresolved children gather there and reach the result last.
 */
#include "VantrelSteinbergTarget/Projection/CPRFolderProjection.h"

#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"

#include <algorithm>

namespace QRBToSteinbergFolderAdapter {
namespace {

// Holds references to the caller's map and colour registry, so it must not outlive the call that
// made it.
struct FolderState {
    const std::map<std::string, ChildTarget>& childTargets;
    ColourRegistry& colours;
    std::map<std::string, const QRBTrack*> folderTracksByName;  // the first folder of a name
    std::map<const QRBTrack*, std::string> uniqueNames;         // each folder's own name
    std::set<const QRBTrack*> visited;
    std::int64_t unwritableChildren = 0;
    std::vector<std::string> emptied;  // warnings for folders written without a track

    // The folder must already have its entry in `uniqueNames`, as at() throws without one, and
    // must be marked visited by the caller.
    CPRFolderPlan build(const QRBTrack& folder) {
        CPRFolderPlan plan;
        plan.name = uniqueNames.at(&folder);
        plan.isOpen = folder.folderOpen.value_or(true);
        plan.solo = folder.solo;
        // The plan has one mute flag for a whole list of switch points: a single point that is on
        // mutes the folder, wherever it lies.
        plan.muted = folder.mute && std::any_of(folder.mute->begin(), folder.mute->end(),
                                                [](const QRBSwitchPoint& point) { return point.on; });
        if (folder.color)
            plan.colour = colours.colourIndex(folder.color->red, folder.color->green, folder.color->blue);
        for (const std::string& child : folder.children) {
            // A folder wins over an audio or MIDI track of the same name. One that is already
            // placed falls through to those tracks, and is counted as unwritable when none has the
            // name.
            if (const auto nested = folderTracksByName.find(child);
                nested != folderTracksByName.end() && !visited.contains(nested->second)) {
                // Marked before the recursion: when A lists B and B lists A, the inner lookup
                // finds A visited and the recursion ends.
                visited.insert(nested->second);
                plan.children.push_back({.kind = CPRFolderChild::Kind::folder, .folder = {build(*nested->second)}});
            } else if (const auto target = childTargets.find(child); target != childTargets.end()) {
                plan.children.push_back({.kind = target->second.kind == ChildTarget::Kind::audio
                                                     ? CPRFolderChild::Kind::audioTrack
                                                     : CPRFolderChild::Kind::midiTrack,
                                         .index = target->second.index});
            } else {
                ++unwritableChildren;
            }
        }
        // A folder none of whose tracks is written is written empty, and an empty folder
        // is no track when the project is read back: say so, by the folder's own name.
        if (plan.children.empty() && !folder.children.empty())
            emptied.push_back("Folder '" + folder.name + "': none of its " + std::to_string(folder.children.size()) +
                              " track(s) is written, so the folder is written empty and reads back as no track");
        return plan;
    }
};

}  // namespace

Result projectFolders(const QRBSession& session, const std::map<std::string, ChildTarget>& childTargets,
                      std::set<std::string>& usedNames, ColourRegistry& colours) {
    Result result;
    std::vector<const QRBTrack*> folders;
    for (const QRBTrack& track : session.tracks)
        if (track.kind == QRBTrackKind::folder)
            folders.push_back(&track);
    if (folders.empty())
        return result;

    FolderState state{.childTargets = childTargets, .colours = colours};
    std::set<std::string> childNames;
    for (const QRBTrack* folder : folders) {
        state.folderTracksByName.emplace(folder->name, folder);
        childNames.insert(folder->children.begin(), folder->children.end());
    }

    // A key is the number of audio tracks before the folder plus a small fraction for its rank
    // among the other top-level tracks since the last one. After two audio tracks and a MIDI track
    // outside any folder, a folder gets 2 + 2 / 4096.
    std::map<const QRBTrack*, double> orderKeys;
    double audioBefore = 0;
    double othersSince = 0;
    for (const QRBTrack& track : session.tracks) {
        const auto target = childTargets.find(track.name);
        if (target != childTargets.end() && target->second.kind == ChildTarget::Kind::audio) {
            audioBefore += 1;
            othersSince = 0;
        } else if (!childNames.contains(track.name)) {
            othersSince += 1;
            if (track.kind == QRBTrackKind::folder)
                orderKeys[&track] = audioBefore + othersSince / 4096.0;
        }
    }

    for (const QRBTrack* folder : folders)
        state.uniqueNames[folder] = QRBToSteinbergTrackAdapter::uniqueName(folder->name, "Folder", usedNames);

    const auto place = [&](const QRBTrack* folder) {
        state.visited.insert(folder);
        CPRFolderPlan plan = state.build(*folder);
        if (const auto key = orderKeys.find(folder); key != orderKeys.end())
            plan.orderKey = key->second;
        result.folders.push_back(std::move(plan));
        result.folderTracks.push_back(folder);
    };
    for (const QRBTrack* folder : folders)
        if (!childNames.contains(folder->name) && !state.visited.contains(folder))
            place(folder);
    // Folders left here were named as a child but not reached from the first pass, such as those
    // of a cycle: its first folder becomes top-level and pulls in the others. They have no sort
    // key, so the plan keeps its default.
    for (const QRBTrack* folder : folders)
        if (!state.visited.contains(folder))
            place(folder);

    result.warnings.insert(result.warnings.end(), state.emptied.begin(), state.emptied.end());
    if (state.unwritableChildren >= 1)
        result.warnings.push_back(std::to_string(state.unwritableChildren) +
                                  " folder child track(s) are not writable inside a Cubase/Nuendo folder — emitted at "
                                  "top level instead");
    return result;
}

}  // namespace QRBToSteinbergFolderAdapter
