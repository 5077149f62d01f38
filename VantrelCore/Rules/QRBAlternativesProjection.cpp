/*
 * Rewrites the tracks of a session so that their versions and takes become separate tracks, become
 * playlists or are dropped, as the options say. projectAlternatives either flattens the tracks in
 * place or walks them in order into a new list, where a track with both versions and a multi-take
 * clip can be split into one track per version. The names in use and the record of split tracks
 * live across the whole walk, because folders refer to their children by name and are repaired
 * only after the last split. Video tracks are passed on without being flattened or split.
 */
#include "VantrelCore/Rules/QRBAlternativesProjection.h"

#include "VantrelCore/Rules/QRBTakeClipLabels.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace QRBAlternativesProjection {
namespace {

// A single take offers no choice, so such a clip does not count, and takesToPlaylists leaves it as
// it is.
bool isMultiTake(const QRBNestedClip& clip) { return clip.alternatives && clip.alternatives->takes.size() >= 2; }

bool hasMultiTakeClip(const QRBTrack& track) { return std::ranges::any_of(track.clips, isMultiTake); }

bool isVideoTrack(const QRBTrack& track) { return track.kind == QRBTrackKind::video; }

// With a count of 3, position 5 gives 2 and -1 gives 0. A count of 0 also gives 0, which is no
// valid index, so callers that index with the result need a list that is not empty.
std::int64_t heldTo(std::int64_t position, std::int64_t count) {
    return std::clamp<std::int64_t>(position, 0, std::max<std::int64_t>(count - 1, 0));
}

QRBTargetDiagnostic diagnostic(std::string id, QRBTargetDiagnostic::Severity severity, std::string category,
                               std::string message) {
    return {.id = std::move(id), .severity = severity, .category = std::move(category), .message = std::move(message)};
}

// Counts what flattenToMainTimeline is about to remove, so it has to run before it. Alternate
// clips are held in the playlists, among the main clips under a playlist name, and in the MIDI
// playlists.
std::size_t droppedClipCount(const QRBTrack& track) {
    std::size_t count = 0;
    for (const auto& playlist : track.playlists) count += playlist.clips.size();
    count += static_cast<std::size_t>(
        std::ranges::count_if(track.clips, [](const QRBNestedClip& clip) { return clip.playlistName.has_value(); }));
    for (const auto& playlist : track.midiPlaylists) count += playlist.clips.size();
    return count;
}

// What splitting one track produced.
struct Split {
    std::vector<QRBTrack> tracks;
    std::vector<QRBTargetDiagnostic> diagnostics;
};

// Everything the walk over the tracks carries from one track to the next.
struct Walk {
    // Holds the names of all the session's tracks before the first split, so a new name cannot
    // clash with a track that comes later.
    std::set<std::string> usedNames;
    std::map<std::string, std::vector<std::string>> renamed;  // split track name -> names of its tracks
};

// Tries the base, then numbers from 2, and records the result for later calls. Two versions named
// "A" of a track "Vox" become "Vox (A)" and "Vox (A) 2".
std::string freeName(const std::string& base, Walk& walk) {
    std::string name = base;
    for (int i = 2; walk.usedNames.contains(name); ++i) name = base + " " + std::to_string(i);
    walk.usedNames.insert(name);
    return name;
}

void withoutPlaylistName(std::vector<QRBNestedClip>& clips) {
    for (auto& clip : clips) clip.playlistName.reset();
}

// The content of a version other than the active one: its playlist's clips when
// the playlist order lists the versions, else its alternatives payloads.
void fillInactiveVersion(QRBTrack& version, const QRBTrack& source, std::size_t k,
                         const std::optional<std::vector<std::string>>& order) {
    // The version starts as a full copy of the source, so the main content has to go first.
    // Clearing the children leaves a folder's children on the active version alone; otherwise they
    // would be listed once per version.
    version.clips.clear();
    version.midiClips.clear();
    version.children.clear();
    if (order) {
        // The index is in range because the order is passed on only when it has as many entries as
        // there are versions.
        const std::string& playlist = (*order)[k];
        for (const auto& clip : source.clips) {
            if (clip.playlistName == playlist) version.clips.push_back(clip);
        }
        const auto midi = std::ranges::find(source.midiPlaylists, playlist, &QRBMIDIPlaylist::name);
        if (midi != source.midiPlaylists.end()) version.midiClips = midi->clips;
    }
    // The payloads are used only if the playlist gave neither audio nor MIDI; one clip of either
    // kind is enough to skip them. The size check matters when the versions come from the playlist
    // order, since the track may then have fewer identities than versions.
    if (version.clips.empty() && version.midiClips.empty() && source.alternatives &&
        source.alternatives->identities.size() > k) {
        const std::string& id = source.alternatives->identities[k].id;
        const auto& audio = source.alternatives->audio;
        if (const auto found = std::ranges::find(audio, id, &QRBAlternativePayload<QRBNestedClip>::identityID);
            found != audio.end()) {
            version.clips = found->clips;
        }
        const auto& midi = source.alternatives->midi;
        if (const auto found = std::ranges::find(midi, id, &QRBAlternativePayload<QRBMIDIClip>::identityID);
            found != midi.end()) {
            version.midiClips = found->clips;
        }
    }
    withoutPlaylistName(version.clips);
}

std::string quotedList(const std::vector<QRBTrack>& tracks) {
    std::string text;
    for (const auto& track : tracks) {
        if (!text.empty()) text += ", ";
        text += "'" + track.name + "'";
    }
    return text;
}

// One track per version. A version position outside the list would leave the main
// clips and the folder's children on no track, so it is held to the nearest version.
Split splitIntoVersionTracks(const QRBTrack& source, const QRBVersionList& versions, std::size_t firstPosition,
                             Walk& walk) {
    const auto n = static_cast<std::int64_t>(versions.names.size());
    // versionList returns at least two names, so the held position is a valid index into the
    // tracks built below.
    const std::int64_t active = heldTo(versions.activePosition, n);

    std::vector<QRBNestedClip> mainClips;
    for (const auto& clip : source.clips) {
        if (!clip.playlistName) mainClips.push_back(clip);
    }
    std::optional<std::vector<std::string>> order;
    // The version names may come from the identities instead of the playlist order. With three
    // identities and two playlists, position k would not mean the same version in both, so the
    // order is then ignored.
    if (source.playlistOrder && source.playlistOrder->size() == versions.names.size()) order = source.playlistOrder;

    Split split;
    for (std::int64_t k = 0; k < n; ++k) {
        const std::string& versionName = versions.names[static_cast<std::size_t>(k)];
        std::string base = source.name;
        base += " (";
        // Unnamed versions are numbered from 1: the second one of "Lead" becomes "Lead (v2)".
        if (versionName.empty()) {
            base += 'v';
            base += std::to_string(k + 1);
        } else {
            base += versionName;
        }
        base += ')';
        QRBTrack version = source;
        version.name = freeName(base, walk);
        // Only the copy is cleared; fillInactiveVersion still reads the playlists and payloads
        // from the source.
        version.playlists.clear();
        version.playlistOrder.reset();
        version.activePlaylistIndex.reset();
        version.midiPlaylists.clear();
        version.alternatives.reset();
        if (k == active) {
            version.clips = mainClips;
        } else {
            fillInactiveVersion(version, source, static_cast<std::size_t>(k), order);
        }
        // Comes after the renaming, the clearing and the filling: the playlists take the track's
        // new name, would be wiped by the clearing above, and are made from this version's own
        // clips.
        takesToPlaylists(version);
        split.tracks.push_back(std::move(version));
    }

    std::vector<std::string> names;
    for (const auto& track : split.tracks) names.push_back(track.name);
    walk.renamed[source.name] = names;

    // The position is where the first of these tracks lands in the new list, so the ids stay
    // distinct even when two split tracks share a name.
    const std::string position = std::to_string(firstPosition);
    split.diagnostics.push_back(
        diagnostic("alt.versions-to-tracks." + position, QRBTargetDiagnostic::Severity::info, "Versions to tracks",
                   "Track '" + source.name + "': " + std::to_string(n) + " versions expanded to separate tracks (" +
                       quotedList(split.tracks) + "); each version's takes become playlists"));
    // Can only happen with a position taken from the identities, as versionList already holds one
    // taken from the playlist order.
    if (active != versions.activePosition) {
        split.diagnostics.push_back(diagnostic(
            "alt.versions-active-held." + position, QRBTargetDiagnostic::Severity::warning, "Versions to tracks",
            "Track '" + source.name + "': active version position " + std::to_string(versions.activePosition) +
                " lies outside its " + std::to_string(n) + " versions — '" +
                split.tracks[static_cast<std::size_t>(active)].name +
                "' is taken as the active version and keeps the main clips and folder children"));
    }
    return split;
}

// Puts the version tracks in the place of the name they came from: with "Vox" split in two, the
// children "Drums", "Vox" become "Drums", "Vox (A)", "Vox (B)".
void repairFolderChildren(std::vector<QRBTrack>& tracks,
                          const std::map<std::string, std::vector<std::string>>& renamed) {
    for (auto& track : tracks) {
        const bool namesSplitTrack =
            std::ranges::any_of(track.children, [&](const std::string& child) { return renamed.contains(child); });
        if (!namesSplitTrack) continue;
        std::vector<std::string> children;
        for (const auto& child : track.children) {
            if (const auto found = renamed.find(child); found != renamed.end()) {
                children.insert(children.end(), found->second.begin(), found->second.end());
            } else {
                children.push_back(child);
            }
        }
        track.children = std::move(children);
    }
}

}  // namespace

// Identities win over the playlist order, and fewer than two entries in both mean no versions.
std::optional<QRBVersionList> versionList(const QRBTrack& track) {
    if (track.alternatives && track.alternatives->identities.size() >= 2) {
        const auto& identities = track.alternatives->identities;
        QRBVersionList list;
        for (const auto& identity : identities) list.names.push_back(identity.name);
        // The index is passed on unheld, which lets splitIntoVersionTracks report one that is out
        // of range. Without an index, the identity that bears the track's own name is active, and
        // failing that the list keeps its default position.
        if (const auto active = track.alternatives->playback.activeIdentityIndex(identities)) {
            list.activePosition = *active;
        } else if (const auto named = std::ranges::find(identities, track.name, &QRBAlternativeIdentity::name);
                   named != identities.end()) {
            list.activePosition = named - identities.begin();
        }
        return list;
    }
    if (track.playlistOrder && track.playlistOrder->size() >= 2) {
        const auto count = static_cast<std::int64_t>(track.playlistOrder->size());
        return QRBVersionList{.names = *track.playlistOrder,
                              .activePosition = heldTo(track.activePlaylistIndex.value_or(0), count)};
    }
    return std::nullopt;
}

// Keeps the main clips, each without its other takes, and leaves the track's own MIDI clips and
// children alone.
void flattenToMainTimeline(QRBTrack& track) {
    std::erase_if(track.clips, [](const QRBNestedClip& clip) { return clip.playlistName.has_value(); });
    for (auto& clip : track.clips) clip.alternatives.reset();
    track.playlists.clear();
    track.playlistOrder.reset();
    track.activePlaylistIndex.reset();
    track.midiPlaylists.clear();
    track.alternatives.reset();
}

void takesToPlaylists(QRBTrack& track) {
    // Keyed by take position, so that the same take of different clips shares one playlist and the
    // playlists come out in take order. Two clips with three takes each, both with the first
    // active, give "Vox.Take 2" and "Vox.Take 3" with two clips each.
    std::map<std::size_t, std::vector<QRBNestedClip>> clipsByTake;
    for (auto& clip : track.clips) {
        if (!isMultiTake(clip)) continue;
        const auto& takes = clip.alternatives->takes;
        const auto active = static_cast<std::size_t>(
            heldTo(clip.alternatives->activeTakeIndex, static_cast<std::int64_t>(takes.size())));
        for (std::size_t j = 0; j < takes.size(); ++j) {
            if (j == active) continue;
            const QRBNestedClip& takeClip = takes[j].clip;
            // A take with neither a name nor a source file is left out, and a position where no
            // clip has a usable take gets no playlist.
            const bool named = takeClip.name.has_value() || (takeClip.sourceFile && !takeClip.sourceFile->empty());
            if (!named) continue;
            QRBNestedClip copy = takeClip;
            copy.playlistName.reset();
            copy.alternatives.reset();
            clipsByTake[j].push_back(std::move(copy));
        }
        // Must wait until the loop is done, because takes refers into the alternatives released
        // here.
        clip.alternatives.reset();
    }
    for (auto& [position, clips] : clipsByTake) {
        track.playlists.push_back(
            QRBPlaylist{.name = track.name + ".Take " + std::to_string(position + 1), .clips = std::move(clips)});
    }
}

std::vector<QRBTargetDiagnostic> projectAlternatives(QRBSession& session, const TrackDataOptions& options) {
    // Runs before the choice below, since both ways can strip the takes from the clips.
    QRBTakeClipLabels::labelTakeClipsWithSources(session);

    const auto setting = options.alternativesProjection;
    // Turning off both kinds of playlists has the same effect as the setting off, and neither
    // reports a diagnostic.
    if (setting == AlternativesProjection::off || (!options.playlistsFromLanes && !options.playlistsFromTakes)) {
        for (auto& track : session.tracks) {
            if (!isVideoTrack(track)) flattenToMainTimeline(track);
        }
        return {};
    }

    Walk walk;
    for (const auto& track : session.tracks) walk.usedNames.insert(track.name);
    std::vector<QRBTrack> projected;
    std::vector<QRBTargetDiagnostic> diagnostics;
    for (auto& track : session.tracks) {
        if (isVideoTrack(track)) {
            projected.push_back(std::move(track));
            continue;
        }
        const auto versions = versionList(track);
        // A track with both versions and takes is split only under takesToPlaylists; under any
        // other setting it is passed on with both intact.
        if (hasMultiTakeClip(track)) {
            if (!versions) {
                if (options.playlistsFromTakes) takesToPlaylists(track);
            } else if (setting == AlternativesProjection::takesToPlaylists) {
                auto split = splitIntoVersionTracks(track, *versions, projected.size(), walk);
                std::ranges::move(split.tracks, std::back_inserter(projected));
                std::ranges::move(split.diagnostics, std::back_inserter(diagnostics));
                continue;
            }
        } else if (versions && !options.playlistsFromLanes) {
            const std::size_t dropped = droppedClipCount(track);
            flattenToMainTimeline(track);
            if (dropped > 0) {
                diagnostics.push_back(diagnostic(
                    "alt.versions-off." + std::to_string(projected.size()), QRBTargetDiagnostic::Severity::info,
                    "Playlists off",
                    "Track '" + track.name + "': " + std::to_string(dropped) +
                        " clip(s) on alternate versions dropped (versions → playlists disabled in the filter — "
                        "only the active version converts)"));
            }
        }
        projected.push_back(std::move(track));
    }
    // Waits for the end of the walk because a folder may stand before the child that gets split.
    if (!walk.renamed.empty()) repairFolderChildren(projected, walk.renamed);
    session.tracks = std::move(projected);
    return diagnostics;
}

bool hasVersionsTakesConflict(const QRBSession& session) {
    return std::ranges::any_of(session.tracks, [](const QRBTrack& track) {
        // Uses the same limits of two as versionList and has to keep in step with it. Ask before
        // projectAlternatives, which may clear the data tested here.
        const bool hasVersions = (track.alternatives && track.alternatives->identities.size() >= 2) ||
                                 (track.playlistOrder && track.playlistOrder->size() >= 2);
        return hasVersions && hasMultiTakeClip(track);
    });
}

}  // namespace QRBAlternativesProjection
