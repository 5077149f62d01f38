#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBTargetDiagnostic.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Reshapes track versions, named playlists and clip takes for a target whose
// tracks hold alternatives as playlists (Pro Tools). Versions come from a
// track's alternatives (two or more identities) or from its playlist order (two
// or more names); takes are the alternatives of the track's own clips.
namespace QRBAlternativesProjection {

// The versions of a track and the position of the one that plays.
struct QRBVersionList {
    std::vector<std::string> names;
    // From identities: the playback's position as the document gives it, which
    // may lie outside `names`; from a playlist order: held to 0...count-1.
    std::int64_t activePosition = 0;
    friend bool operator==(const QRBVersionList&, const QRBVersionList&) = default;
};

// The version names of a track and the active position: the identity names when
// its alternatives hold two or more identities (active: the playback's position,
// else the identity named like the track, else 0); else its playlist order when
// it holds two or more names (active: activePlaylistIndex held to the list, 0
// when absent); else nothing.
std::optional<QRBVersionList> versionList(const QRBTrack& track);

// Keeps only the track's main timeline: drops clips that name a playlist, the
// takes of the remaining clips, the playlists, the playlist order and active
// index, the MIDI playlists and the track's versions.
void flattenToMainTimeline(QRBTrack& track);

// Turns the inactive takes of every multi-take clip into playlists named
// "<track>.Take <n>" (n counts take positions from 1, shared across the clips),
// appended after the existing playlists; each clip keeps its content as the
// active take and loses its takes. Take clips with neither a name nor a source
// file are left out.
void takesToPlaylists(QRBTrack& track);

// Projects the alternatives of every track in place for the options' alternatives
// setting and its lanes/takes switches, after labelling Steinberg take clips with
// their sources. Returns an info diagnostic for each track whose versions were
// dropped or split into tracks, and a warning for a split track whose active
// version position lay outside its versions (it is held to the nearest version).
// Video tracks are never changed. Never fails.
std::vector<QRBTargetDiagnostic> projectAlternatives(QRBSession& session, const TrackDataOptions& options);

// True when some track has versions (two or more identities, or a playlist order
// of two or more names) and a clip of its own with two or more takes.
bool hasVersionsTakesConflict(const QRBSession& session);

}  // namespace QRBAlternativesProjection
