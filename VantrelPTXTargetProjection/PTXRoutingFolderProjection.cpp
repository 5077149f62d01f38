/*
 * Replaces folder tracks that the carriers cannot hold with tracks they can. One pass over
 * spec.tracks drops basic folders, turns routing folders into an aux track, alone or inside a
 * basic folder, and moves the other tracks across unchanged. Inserts are keyed by track name in
 * spec.insertsByTrack, so that map is updated along with the names. A second pass repairs the
 * child lists that still name dropped folders, and the new list then takes the place of the old
 * one.
 */
#include "VantrelPTXTargetProjection/PTXRoutingFolderProjection.h"

#include "VantrelPTXWrite/Spec/PTXSessionSpecOperations.h"

#include <algorithm>
#include <map>
#include <set>

namespace PTXRoutingFolderProjection {
namespace {

constexpr std::size_t kNamesShown = 8;
// Why a folder track cannot be written.
const std::string kNoFolders =
    "the template pack holds no folder track (Pro Tools before 2020.3 has none; a pack harvested from later "
    "sessions holds one only when a session with a folder track was harvested)";

// Keeps messages short: ten names give the first eight in quotes followed by " and 2 more".
std::string quotedList(const std::vector<std::string>& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i)
        text += (i == 0 ? "'" : ", '") + names[i] + "'";
    if (names.size() > kNamesShown)
        text += " and " + std::to_string(names.size() - kNamesShown) + " more";
    return text;
}

// The names a new track must not take: every track's and playlist's, as Pro Tools compares them.
std::set<std::string> usedNames(const PTXSessionSpec& spec) {
    std::set<std::string> used;
    for (const PTXTrackSpec& track : spec.tracks) {
        used.insert(normalisedName(track.name));
        if (track.activePlaylistName)
            used.insert(normalisedName(*track.activePlaylistName));
        for (const PTXPlaylistSpec& playlist : track.playlists)
            used.insert(normalisedName(playlist.name));
        for (const PTXMIDIPlaylist& playlist : track.midiPlaylists)
            used.insert(normalisedName(playlist.name));
    }
    return used;
}

// What the aux track carries of the folder's routing, in words.
std::string feedText(const PTXTrackSpec& folder) {
    // An empty input name is treated like no input.
    return folder.input && !folder.input->empty() ? "fed by the bus '" + *folder.input + "' that its tracks play to"
                                                  : "fed by no bus (none of its tracks plays to it)";
}

// The clips a routing folder held (it should hold none): an aux track holds none either.
std::string clipsText(const PTXTrackSpec& folder) {
    std::size_t clips = folder.clips.size() + folder.midiClips.size();
    for (const PTXPlaylistSpec& playlist : folder.playlists)
        clips += playlist.clips.size();
    for (const PTXMIDIPlaylist& playlist : folder.midiPlaylists)
        clips += playlist.clips.size();
    // The text starts with a semicolon because callers splice it into a sentence just before the
    // full stop; with no clips it adds nothing.
    return clips == 0 ? std::string() : "; its " + std::to_string(clips) + " clip(s) are not written (an aux track holds none)";
}

// Starts from a full copy and clears what an aux track does not hold, so a field added to
// PTXTrackSpec is carried to the aux unless it is cleared here.
PTXTrackSpec auxOf(const PTXTrackSpec& folder) {
    PTXTrackSpec aux = folder;
    aux.type = "aux";
    aux.children.clear();
    aux.folderOpen = true;
    aux.clips.clear();
    aux.playlists.clear();
    aux.midiClips.clear();
    aux.midiPlaylists.clear();
    aux.activePlaylistName.reset();
    aux.activePlaylistIndex.reset();
    return aux;
}

// Built the opposite way from auxOf: only the fields set here reach the folder. Output, volume,
// pan, sends and the like are left to the aux track, which comes first among the children.
PTXTrackSpec basicFolderOf(const PTXTrackSpec& folder, const std::string& auxName) {
    PTXTrackSpec basic{.name = folder.name, .type = "folder", .format = folder.format};
    basic.color = folder.color;
    basic.hidden = folder.hidden;
    basic.notes = folder.notes;
    basic.children = {auxName};
    basic.children.insert(basic.children.end(), folder.children.begin(), folder.children.end());
    basic.folderOpen = folder.folderOpen;
    return basic;
}

}  // namespace

std::vector<QRBTargetDiagnostic> project(PTXSessionSpec& spec, const Carriers& carriers) {
    std::vector<QRBTargetDiagnostic> findings;
    const auto finding = [&](std::string id, DiagnosticSeverity severity, const std::string& track, std::string message) {
        findings.push_back({.id = std::move(id) + "." + std::to_string(findings.size()),
                            .severity = severity,
                            .category = "Folders",
                            .message = std::move(message),
                            .trackName = track});
    };
    // Gathered before the loop, since the loop moves tracks out of spec.tracks and their names can
    // no longer be relied on afterwards.
    std::set<std::string> used = usedNames(spec);
    std::vector<std::string> renames;
    std::map<std::string, std::vector<std::string>> givenWay;  // a basic folder not written: its tracks
    // The tracks that stay as they are move over: the description is projected
    // twice per write (before and at the write) and holds every clip.
    std::vector<PTXTrackSpec> tracks;
    tracks.reserve(spec.tracks.size());
    for (PTXTrackSpec& track : spec.tracks) {
        if (track.type == "folder" && !carriers.basicFolders) {
            // Recorded for the second pass, because a folder holding this one may come earlier in
            // the list and have been moved already.
            givenWay[track.name] = track.children;
            // The entry is removed with the folder, so no inserts remain under the name of a track
            // that is gone.
            const bool inserts = spec.insertsByTrack.erase(track.name) > 0;
            finding("ptx.folder-not-written", DiagnosticSeverity::warning, track.name,
                    "Folder '" + track.name + "' is not written: " + kNoFolders +
                        (track.children.empty() ? std::string(".")
                                                : "; its tracks " + quotedList(track.children) + " stand where it stood.") +
                        (track.notes.empty() ? std::string() : " Its comments are not written.") +
                        (inserts ? " Its inserts are not written." : ""));
            continue;
        }
        // An unset routingFolder callback counts as no support. When it is set, it is asked per
        // format, so one routing folder may stay while another of a different format is converted.
        if (track.type != "routing_folder" || (carriers.routingFolder && carriers.routingFolder(track.format))) {
            tracks.push_back(std::move(track));
            continue;
        }
        PTXTrackSpec aux = auxOf(track);
        // Without basic folders the aux stands in alone under the folder's name. Child lists and
        // the inserts entry that use this name therefore stay valid and need no change.
        if (!carriers.basicFolders) {
            finding("ptx.routing-folder-as-aux", DiagnosticSeverity::warning, track.name,
                    "Folder '" + track.name + "' is written as an aux track of the same name, " + feedText(track) +
                        ", with the folder's output, volume, pan, mute, sends and inserts. The folder itself is not "
                        "written: " + kNoFolders +
                        (track.children.empty() ? std::string()
                                                : ", so its tracks " + quotedList(track.children) + " are not grouped under it") +
                        clipsText(track) + ".");
            tracks.push_back(std::move(aux));
            continue;
        }
        // The basic folder keeps the original name, so the aux needs one of its own: "Drums" asks
        // for "Drums Aux", checked against the names in use.
        aux.name = makeUniqueName(track.name + " Aux", used, renames);
        // The basic folder carries the comments, so they are not written twice.
        aux.notes.clear();
        // Moves the entry to the aux track's name, so that the inserts go with the routing and not
        // with the basic folder. Extracting the node allows the key to change without copying the
        // inserts.
        if (auto inserts = spec.insertsByTrack.extract(track.name)) {
            inserts.key() = aux.name;
            spec.insertsByTrack.insert(std::move(inserts));
        }
        finding("ptx.routing-folder-as-aux", DiagnosticSeverity::info, track.name,
                "Routing folder '" + track.name + "' is written as a basic folder holding its tracks and, first, the aux "
                "track '" + aux.name + "', " + feedText(track) +
                    ", with the folder's output, volume, pan, mute, sends and inserts: the template pack holds no " +
                    track.format + " routing folder" + clipsText(track) + ".");
        // The folder goes in directly before its aux, matching the child order set in
        // basicFolderOf. It is built from track, which auxOf copied and did not alter.
        tracks.push_back(basicFolderOf(track, aux.name));
        tracks.push_back(std::move(aux));
    }
    // A folder that gave way is replaced, in the folder that held it, by its tracks (themselves
    // replaced in turn when they gave way too).
    if (!givenWay.empty()) {
        // Appends name itself if it is still written, otherwise its children in order,
        // recursively. If "A" gave way and held "x" and "y", a parent listing "A", "B" ends up
        // with "x", "y", "B".
        const auto expand = [&](const auto& self, const std::string& name, std::vector<std::string>& out,
                                std::set<std::string>& walking) -> void {
            const auto found = givenWay.find(name);
            // The walking set holds the folders on the current path. A folder that contains
            // itself, directly or through others, fails the insert and is skipped, which ends the
            // recursion.
            if (found == givenWay.end() || !walking.insert(name).second) {
                if (found == givenWay.end())
                    out.push_back(name);
                return;
            }
            for (const std::string& child : found->second)
                self(self, child, out, walking);
            // Taken off again so that only cycles are cut: the same folder reached later by
            // another path is still expanded.
            walking.erase(name);
        };
        for (PTXTrackSpec& track : tracks) {
            std::vector<std::string> children;
            std::set<std::string> walking;
            for (const std::string& child : track.children)
                expand(expand, child, children, walking);
            track.children = std::move(children);
        }
    }
    // Done last, because the moved-from tracks in the old list must not be read again.
    spec.tracks = std::move(tracks);
    return findings;
}

}  // namespace PTXRoutingFolderProjection
