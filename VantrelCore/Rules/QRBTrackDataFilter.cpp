/*
 * Strips from a session, in place, whatever the options switch off. applyTrackDataOptions first
 * drops skipped tracks, then filters the fields of each remaining track together with its sends,
 * clips and playlists, and last clears the session-wide lists. The passes share no state but the
 * session itself, yet the order matters: the skip test reads mute lanes that the field pass may
 * clear.
 */
#include "VantrelCore/Rules/QRBTrackDataFilter.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace QRBTrackDataFilter {
namespace {

bool isSkipped(const QRBTrack& track, const TrackDataOptions& options) {
    return (options.skipHiddenTracks && track.hidden) || (options.skipInactiveTracks && !track.active) ||
           (options.skipMutedTracks && isMutedTrack(track));
}

// Removes the skipped tracks themselves, never a kept namesake. A folder's child
// name goes only when no kept track answers to it any more: a kept track of the
// same name is still what that name refers to.
void removeSkippedTracks(QRBSession& session, const TrackDataOptions& options) {
    // With no skip switch set, the track list is not rebuilt.
    if (!options.skipHiddenTracks && !options.skipInactiveTracks && !options.skipMutedTracks) return;

    std::set<std::string> removedNames;
    std::vector<QRBTrack> kept;
    kept.reserve(session.tracks.size());
    for (auto& track : session.tracks) {
        if (isSkipped(track, options)) {
            removedNames.insert(track.name);
        } else {
            // Kept tracks are moved out, so session.tracks holds moved-from entries until the new
            // list replaces it below.
            kept.push_back(std::move(track));
        }
    }
    session.tracks = std::move(kept);
    if (removedNames.empty()) return;

    // After this only names without a kept track remain. If one "Vox" was removed and another
    // kept, "Vox" leaves the set and folders keep their child entry for it.
    for (const auto& track : session.tracks) removedNames.erase(track.name);
    if (removedNames.empty()) return;
    for (auto& track : session.tracks) {
        std::erase_if(track.children, [&](const std::string& child) { return removedNames.contains(child); });
    }
}

// Without routing assignments the sends go as a whole, so the three automation switches matter
// only when the assignments are kept.
void filterSends(QRBTrack& track, const TrackDataOptions& options) {
    if (!options.sendRoutingAssignments) {
        track.sends.clear();
        return;
    }
    for (auto& send : track.sends) {
        if (!options.sendVolumeAutomation) send.volume.reset();
        if (!options.sendPanAutomation) {
            send.pan.reset();
            send.panR.reset();
            send.surround.reset();
        }
        if (!options.sendMuteAutomation) send.mute.reset();
    }
}

void filterClip(QRBNestedClip& clip, const TrackDataOptions& options) {
    if (!options.clipGain) {
        // The fixed gain and its envelope fall under one switch, so neither outlasts the other.
        clip.gainDB.reset();
        clip.gainBreakpoints.reset();
    }
    if (!options.clipMute) clip.muted = false;
    if (!options.fadeSettings) clip.fades.clear();
    if (!options.clipColors) {
        clip.color.reset();
        clip.colorIntent.reset();
    }
}

void filterMIDIClip(QRBMIDIClip& clip, const TrackDataOptions& options) {
    if (!options.clipMute) clip.muted = false;
    if (!options.clipColors) clip.color.reset();
}

void filterTrackClips(QRBTrack& track, const TrackDataOptions& options) {
    if (!options.clipsAndMedia) {
        track.clips.clear();
        // The playlists themselves stay, only emptied; whether they go too is decided by the
        // playlists switch in filterTrack.
        for (auto& playlist : track.playlists) playlist.clips.clear();
        track.midiClips.clear();
        for (auto& playlist : track.midiPlaylists) playlist.clips.clear();
        return;
    }
    for (auto& clip : track.clips) filterClip(clip, options);
    for (auto& playlist : track.playlists) {
        for (auto& clip : playlist.clips) filterClip(clip, options);
    }
    for (auto& clip : track.midiClips) filterMIDIClip(clip, options);
    for (auto& playlist : track.midiPlaylists) {
        for (auto& clip : playlist.clips) filterMIDIClip(clip, options);
    }
}

void filterTrack(QRBTrack& track, const TrackDataOptions& options) {
    if (!options.mainVolumeAutomation) track.volume.reset();
    if (!options.mainPanAutomation) {
        track.pan.reset();
        track.panR.reset();
        track.surroundPan.clear();
    }
    if (!options.mainMuteAutomation) track.mute.reset();
    if (!options.mainRoutingAssignments) {
        // The disconnected flag is reset along with the output, so a track stripped of its routing
        // is not left marked as disconnected.
        track.output.reset();
        track.mainOutputDisconnected = false;
        track.extraOutputs.clear();
        track.outputEdges.clear();
        track.input.reset();
    }
    filterSends(track, options);
    if (!options.trackColors) track.color.reset();
    if (!options.trackNotes) track.notes.clear();
    if (!options.soloState) track.solo = false;
    if (!options.soloSafe) track.soloSafe = false;
    filterTrackClips(track, options);
    if (!options.playlists) {
        // Clips that carry a playlist name go with the playlists, while clips without one stay on
        // the track. The order and the active index are reset as well, since the list they belong
        // to is now empty. On the MIDI side only the playlists go; track.midiClips is left alone.
        std::erase_if(track.clips, [](const QRBNestedClip& clip) { return clip.playlistName.has_value(); });
        track.playlists.clear();
        track.playlistOrder.reset();
        track.activePlaylistIndex.reset();
        track.midiPlaylists.clear();
    }
    if (!options.routingFolderNesting) track.children.clear();
}

void filterRouting(QRBSession& session, const TrackDataOptions& options) {
    if (!options.mainRoutingAssignments) {
        // Switching main routing off drops both kinds of bus, whatever hardwareOutputBuses says,
        // and returns before any conversion.
        session.buses.clear();
        session.hardwareBuses.clear();
        session.hasRoutingData = false;
        return;
    }
    if (options.hardwareOutputBuses || session.hardwareBuses.empty()) return;

    // Names as they stood before: two hardware buses of one name both become buses.
    std::set<std::string> busNames;
    for (const auto& bus : session.buses) busNames.insert(bus.name);
    for (const auto& hardwareBus : session.hardwareBuses) {
        // A hardware bus whose name a plain bus already has is dropped in favour of that bus. With
        // the bus "Mix" and the hardware buses "Mix", "Out" and "Out", the result is "Mix", "Out",
        // "Out". Only the name and format carry over.
        if (busNames.contains(hardwareBus.name)) continue;
        session.buses.push_back(QRBBus{.name = hardwareBus.name, .format = hardwareBus.format});
    }
    session.hardwareBuses.clear();
}

}  // namespace

bool isMutedTrack(const QRBTrack& track) {
    // The size test also guards front(): an absent or empty lane gives false. One point that is on
    // gives true, while on followed by off gives false.
    return track.mute.has_value() && track.mute->size() == 1 && track.mute->front().on;
}

void applyTrackDataOptions(QRBSession& session, const TrackDataOptions& options) {
    // Must run before filterTrack, which resets the mute lane when mainMuteAutomation is off;
    // after that skipMutedTracks would find no muted track.
    removeSkippedTracks(session, options);
    for (auto& track : session.tracks) filterTrack(track, options);

    // The clips of the tracks were already cleared under this same switch in filterTrackClips;
    // here the session's own media lists and path tables follow.
    if (!options.clipsAndMedia) {
        session.poolFiles.clear();
        session.midiSources.clear();
        session.videoClips.clear();
        session.audioAbsPaths.clear();
        session.pathOverrides.clear();
        session.mediaPathOverrides.clear();
    }
    filterRouting(session, options);
    if (!options.trackMarkers) {
        session.markers.clear();
        session.markerLanes.clear();
    }
    if (!options.tempoMapAndTimeSignature) {
        // The single tempo value goes with the two maps, so no tempo remains in one place after
        // being cleared in another.
        session.tempoMap.clear();
        session.meterMap.clear();
        session.tempo.reset();
    }
}

}  // namespace QRBTrackDataFilter
