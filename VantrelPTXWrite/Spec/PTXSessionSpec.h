#pragma once

#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBTempoPoint.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The Pro Tools writer's input: one plain value saying what the session to be
// written holds. These records carry the fields the writers built so far read
// (the layout plan); the writers still to come add theirs.

struct PTXPlaylistSpec {
    std::string name;
    friend bool operator==(const PTXPlaylistSpec&, const PTXPlaylistSpec&) = default;
};

// An alternate MIDI playlist of a MIDI or Instrument track.
struct PTXMIDIPlaylist {
    std::string name;
    friend bool operator==(const PTXMIDIPlaylist&, const PTXMIDIPlaylist&) = default;
};

struct PTXTrackSpec {
    std::string name;
    std::string type = "audio";  // "audio", "aux", "routing_folder", "folder", "MIDI", "Instrument", "video"
    std::string format = "mono";
    std::optional<std::string> output;
    std::vector<std::string> extraOutputs;
    std::optional<std::string> input;
    std::optional<std::pair<std::uint8_t, std::uint8_t>> color;  // palette index, low byte first
    bool active = true;
    bool hidden = false;
    bool solo = false;
    bool soloSafe = false;
    bool isTickBased = false;
    PTXAutomationLane volumeAutomation;
    PTXAutomationLane muteAutomation;
    PTXAutomationLane panAutomation;
    PTXAutomationLane panRAutomation;
    std::optional<double> panStaticL;
    std::optional<double> panStaticR;
    std::optional<PTXSurroundPanSpec> surroundPan;
    std::map<std::string, PTXSendSpec> sends;  // by slot letter "A" to "J"
    std::vector<PTXPlaylistSpec> playlists;
    std::optional<std::string> activePlaylistName;
    std::optional<std::int64_t> activePlaylistIndex;
    std::string notes;
    std::vector<std::string> children;
    bool folderOpen = true;
    std::vector<PTXMIDIPlaylist> midiPlaylists;
    friend bool operator==(const PTXTrackSpec&, const PTXTrackSpec&) = default;
};

struct PTXSessionSpec {
    std::int64_t sampleRate = 48000;
    bool interleaved = true;
    std::vector<PTXBusSpec> buses;
    std::vector<PTXTrackSpec> tracks;
    std::map<std::string, std::vector<std::pair<std::int64_t, std::vector<std::byte>>>> insertPayloadsByTrack;
    std::vector<QRBTempoPoint> tempoMap{QRBTempoPoint{}};
    std::vector<QRBMarker> markers;
    std::vector<QRBMarkerLane> markerLanes;
    friend bool operator==(const PTXSessionSpec&, const PTXSessionSpec&) = default;
};
