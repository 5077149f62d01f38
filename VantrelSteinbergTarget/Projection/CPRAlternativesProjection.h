#pragma once

#include "VantrelCore/Model/QRBSession.h"

#include <cstdint>
#include <string>
#include <vector>

// Track alternatives of a document (identities with audio and MIDI content, one of which
// plays) as playlists, which the clip projections turn into Track Versions: the rest of
// the projection deals with playlists only.
namespace QRBToSteinbergAlternativesAdapter {

struct Prepared {
    QRBSession session;
    std::vector<std::string> notes;  // lane sets that play no lane or several lanes
};

// `targetName` is "Cubase" or "Nuendo", as the notes quote it.
Prepared prepareAlternatives(const QRBSession& session, const std::string& targetName);

// The identity that plays: the playback's, raised to 0; else the first named like the
// track, else 0; lowered to the last identity.
std::int64_t activeAlternativeIndex(const QRBTrackAlternatives& alternatives, const std::string& trackName);

// The clips of the first payload of that identity, or none.
template <class Clip>
std::vector<Clip> clipsForIdentity(const std::string& identityID, const std::vector<QRBAlternativePayload<Clip>>& payloads) {
    for (const auto& payload : payloads)
        if (payload.identityID == identityID) return payload.clips;
    return {};
}

// The track's audio (MIDI) alternatives as its playlists, unless the track already holds
// playlists or has fewer than two identities. Returns whether the track changed.
bool applyAudioAlternatives(const QRBTrackAlternatives& alternatives, const std::vector<std::string>& versionNames,
                            std::int64_t active, QRBTrack& track);
bool applyMIDIAlternatives(const QRBTrackAlternatives& alternatives, const std::vector<std::string>& versionNames,
                           std::int64_t active, QRBTrack& track);

}  // namespace QRBToSteinbergAlternativesAdapter
