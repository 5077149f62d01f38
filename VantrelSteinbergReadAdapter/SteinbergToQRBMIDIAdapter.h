#pragma once

#include "VantrelSteinbergReadAdapter/SteinbergToQRBAlternativesAdapter.h"

#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelCore/Model/QRBMIDI.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// MIDI, Instrument and Sampler tracks: one track row each, one clip per MIDI part, one
// source per part owner (copies that play one owner share it), lanes and Track Versions
// as playlists and alternatives.
namespace SteinbergToQRBMIDIAdapter {

struct Projection {
    std::vector<std::pair<std::string, QRBReadTrackInfo>> trackInfos;
    std::size_t readClipCount = 0;  // one reader-form clip per projected part
    std::map<std::string, std::vector<QRBReadAutomationPoint>> volumeByTrack;
    std::map<std::string, std::vector<QRBReadMutePoint>> muteByTrack;
    std::map<std::string, std::vector<QRBReadPanPoint>> panByTrack;        // a channel's pan lane
    std::map<std::string, std::vector<QRBReadPanPoint>> secondPanByTrack;  // its right pan lane
    std::set<std::string> panBalanceTracks;  // channels whose stereo panner is a balance
    std::map<std::string, CPRTrackModel> tracksByName;
    std::map<std::int64_t, std::string> trackNameByObject;
    std::map<std::string, std::vector<std::string>> playlistNamesByTrack;
    std::map<std::string, std::string> trackByPlaylist;
    std::map<std::string, std::int64_t> activePlaylistByTrack;
    std::map<std::string, std::int64_t> midiChannelByTrack;
    std::map<std::string, CPRTrackModel> midiTracksByName;
    std::map<std::string, std::vector<QRBMIDIClip>> midiClipsByTrack;
    std::map<std::string, std::map<std::string, std::vector<QRBMIDIClip>>> midiPlaylistClipsByTrack;
    std::map<std::string, std::vector<std::string>> midiPlaylistNamesByTrack;
    std::map<std::string, std::string> midiTimebaseByPlaylist;
    std::vector<QRBMIDISource> midiSources;
    std::vector<std::string> skipped;  // parts whose positions do not fit the document's integers
};

// The source id of a part's owner; throws CPRError when the owner was not resolved.
std::string ownerID(const CPRMidiPartModel& part);

// Throws CPRError for an unresolved owner or copies of one owner that disagree.
Projection project(const CPRProjectModel& model, double sampleRate, double tempoBPM,
                   std::set<std::string>& usedTrackNames, SteinbergToQRBAlternativesAdapter& alternatives);

}  // namespace SteinbergToQRBMIDIAdapter
