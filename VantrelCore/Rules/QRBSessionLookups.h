#pragma once

#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelCore/Model/QRBSession.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

// Read-only lookups that every target writer needs in the same form.
namespace QRBSessionLookups {

// The tempo at the session start: the bpm of the earliest tempo-map point (the
// first of equal ticks) when finite and above 0, else the session's own tempo
// when finite and above 0, else 120. Later points are never tried.
double initialTempoBPM(const QRBSession& session);

// The first MIDI source whose id equals `id` exactly (pointing into the session), or null.
const QRBMIDISource* findMIDISource(const QRBSession& session, std::string_view id);

// A session's MIDI sources by id, for the lookups of many clips: the first
// source of each id. Points into the session, which must outlive it unchanged.
struct MIDISourceIndex {
    std::unordered_map<std::string_view, const QRBMIDISource*> byID;
};
MIDISourceIndex indexMIDISources(const QRBSession& session);
// The answer of findMIDISource on the indexed session.
const QRBMIDISource* findMIDISource(const MIDISourceIndex& index, std::string_view id);

// The fades of every track's own clips (playlists are not visited) as flat
// records, in track, clip and fade order; a fade with the same track, direction,
// start and duration as an earlier one is left out.
std::vector<QRBReadFade> readFades(const QRBSession& session);
// How many records readFades gives, without building them.
std::size_t countFades(const QRBSession& session);

// Returns one fade of a clip on a track in the flat form of readFades.
QRBReadFade readFade(const QRBTrack& track, const QRBNestedClip& clip, const QRBFade& fade);

}  // namespace QRBSessionLookups
