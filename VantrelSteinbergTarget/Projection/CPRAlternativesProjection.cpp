/*
 * Turns each track's alternatives into playlists on a copy of the session. For a track with
 * identities it first settles which one plays, then hands the audio and the MIDI content to their
 * own functions, which share one order of names and one active index. Notes about lanes are taken
 * from the session as it came in.
 */
#include "VantrelSteinbergTarget/Projection/CPRAlternativesProjection.h"

#include "VantrelCore/Rules/QRBConversionNotes.h"

#include <algorithm>

namespace QRBToSteinbergAlternativesAdapter {

std::int64_t activeAlternativeIndex(const QRBTrackAlternatives& alternatives, const std::string& trackName) {
    const auto& identities = alternatives.identities;
    std::int64_t index = 0;
    // An index from the playback settles the choice even when it is out of range; the track's name
    // is then not consulted.
    if (const auto playing = alternatives.playback.activeIdentityIndex(identities)) {
        index = std::max<std::int64_t>(*playing, 0);
    } else {
        const auto named = std::find_if(identities.begin(), identities.end(),
                                        [&](const QRBAlternativeIdentity& identity) { return identity.name == trackName; });
        if (named != identities.end())
            index = named - identities.begin();
    }
    // With three identities an index of 7 becomes 2. With none, the upper bound would be -1 and is
    // raised to 0, so the result is not negative, but it is then no valid index either.
    return std::min<std::int64_t>(index, std::max<std::int64_t>(static_cast<std::int64_t>(identities.size()) - 1, 0));
}

// `versionNames` must run parallel to the identities, and `active` must be a valid index into
// them. The checks come before the first write, so a result of false leaves the track as it was.
bool applyAudioAlternatives(const QRBTrackAlternatives& alternatives, const std::vector<std::string>& versionNames,
                            std::int64_t active, QRBTrack& track) {
    const auto& identities = alternatives.identities;
    if ((track.playlistOrder && !track.playlistOrder->empty()) || !track.playlists.empty() ||
        !track.inactivePlaylists().empty() || identities.size() < 2)
        return false;
    track.playlistOrder = versionNames;
    track.activePlaylistIndex = active;
    // Clips the track already has stay as the playing ones; the active identity's payload only
    // fills an empty track.
    if (track.clips.empty())
        track.clips = clipsForIdentity(identities[static_cast<std::size_t>(active)].id, alternatives.audio);
    // The active identity is left out here but keeps its place in `playlistOrder`: with three
    // identities and active 1, the order has three names and the playlists are 0 and 2. An
    // identity without a payload becomes an empty playlist.
    for (std::size_t k = 0; k < identities.size(); ++k)
        if (static_cast<std::int64_t>(k) != active)
            track.playlists.push_back({.name = versionNames[k], .clips = clipsForIdentity(identities[k].id, alternatives.audio)});
    return true;
}

bool applyMIDIAlternatives(const QRBTrackAlternatives& alternatives, const std::vector<std::string>& versionNames,
                           std::int64_t active, QRBTrack& track) {
    const auto& identities = alternatives.identities;
    if ((track.playlistOrder && !track.playlistOrder->empty()) || !track.midiPlaylists.empty() || identities.size() < 2)
        return false;
    track.playlistOrder = versionNames;
    track.activePlaylistIndex = active;
    if (track.midiClips.empty())
        track.midiClips = clipsForIdentity(identities[static_cast<std::size_t>(active)].id, alternatives.midi);
    for (std::size_t k = 0; k < identities.size(); ++k)
        if (static_cast<std::int64_t>(k) != active)
            track.midiPlaylists.push_back({.name = versionNames[k], .clips = clipsForIdentity(identities[k].id, alternatives.midi)});
    return true;
}

Prepared prepareAlternatives(const QRBSession& session, const std::string& targetName) {
    Prepared prepared{.session = session};
    const auto lanes = QRBConversionNotes::laneActivityNotes(session, targetName);
    for (const auto* list : {&lanes.severalPlaying, &lanes.silent})
        for (const auto& note : *list)
            prepared.notes.push_back(note.message);
    for (QRBTrack& track : prepared.session.tracks) {
        if (!track.alternatives || track.alternatives->identities.empty())
            continue;
        const QRBTrackAlternatives& alternatives = *track.alternatives;
        const std::int64_t active = activeAlternativeIndex(alternatives, track.name);
        std::vector<std::string> names;
        for (const QRBAlternativeIdentity& identity : alternatives.identities)
            names.push_back(identity.name);
        if (!alternatives.audio.empty())
            applyAudioAlternatives(alternatives, names, active, track);
        // The order matters: once the audio call has filled `playlistOrder`, this one finds it set
        // and declines, so audio wins on a track that has both.
        if (!alternatives.midi.empty())
            applyMIDIAlternatives(alternatives, names, active, track);
    }
    return prepared;
}

}  // namespace QRBToSteinbergAlternativesAdapter
