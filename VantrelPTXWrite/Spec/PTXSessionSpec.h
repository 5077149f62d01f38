#pragma once

#include "VantrelPTXWrite/Spec/PTXClipSpecs.h"
#include "VantrelPTXWrite/Spec/PTXMIDISpecs.h"
#include "VantrelPTXWrite/Spec/PTXPoolFileSpec.h"
#include "VantrelPTXWrite/Spec/PTXRoutingSpecs.h"
#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The Pro Tools writer's whole input: one plain value saying what the session to
// be written holds. The target projection builds it from the document; the
// session builder and every block writer read only this. Records refer to one
// another by name only (outputs, inputs, children, sends, insertsByTrack keys).

// An alternate MIDI playlist of a MIDI or Instrument track.
struct PTXMIDIPlaylist {
    std::string name;
    std::vector<PTXMIDIClipSpec> clips;
    bool isTickBased = false;  // the owning track's, copied
    friend bool operator==(const PTXMIDIPlaylist&, const PTXMIDIPlaylist&) = default;
};

struct PTXTrackSpec {
    std::string name;            // the key by which buses, children, sends and inserts refer to the track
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
    PTXAutomationLane volumeAutomation;  // tenths of a dB
    PTXAutomationLane muteAutomation;    // 0 or 1
    PTXAutomationLane panAutomation;     // left of a stereo pair, or mono
    PTXAutomationLane panRAutomation;
    std::optional<double> panStaticL;
    std::optional<double> panStaticR;
    std::optional<PTXSurroundPanSpec> surroundPan;
    std::map<std::string, PTXSendSpec> sends;  // by slot letter "A" to "J"
    std::vector<PTXPlaylistSpec> playlists;    // alternate playlists
    // When present, the name the main playlist and the track are shown under.
    std::optional<std::string> activePlaylistName;
    std::optional<std::int64_t> activePlaylistIndex;
    std::string notes;
    std::vector<std::string> children;  // names of the tracks inside a folder
    bool folderOpen = true;
    std::vector<PTXClipSpec> clips;  // the main (active) playlist
    std::vector<PTXMIDIClipSpec> midiClips;
    std::vector<PTXMIDIPlaylist> midiPlaylists;
    friend bool operator==(const PTXTrackSpec&, const PTXTrackSpec&) = default;
};

// A source track whose clips lay on several lanes and became one track per lane.
struct PTXTrackExpansion {
    std::string trackName;
    std::int64_t laneCount = 0;
    friend bool operator==(const PTXTrackExpansion&, const PTXTrackExpansion&) = default;
};

// The body of one insert slot of a track.
struct PTXInsertSlotBody {
    std::int64_t slot = 0;
    std::vector<std::byte> body;
    // Its declaration and settings record: positions in pluginMakerRecords and
    // pluginSettingsEntries; the slot body's own indices are rewritten to where
    // the written session holds them.
    std::optional<std::int64_t> makerRecord;
    std::optional<std::int64_t> settingsEntry;
    friend bool operator==(const PTXInsertSlotBody&, const PTXInsertSlotBody&) = default;
};

// The key of PTXSessionSpec::insertsByTrack under which the master's inserts go.
inline constexpr std::string_view kPTXMasterInsertsKey = "MASTER";

struct PTXSessionSpec {
    std::int64_t sampleRate = 48000;  // every sample position of the session description counts at this rate
    std::int64_t bitDepth = 24;
    std::string frameRate = "24";  // compact label: "23.976", "25", "29.97drop", ...
    double panDepth = -3.0;        // dB: -2.5, -3.0, -4.5 or -6.0
    bool interleaved = false;
    std::int64_t sessionStart = 0;               // frames at the nominal frame rate
    std::string sessionLength = "24:00:00:00";  // hh:mm:ss:ff
    std::vector<PTXBusSpec> buses;
    std::optional<std::string> monitorBusName;  // with monitorBusFormat: the main output bus
    std::optional<std::string> monitorBusFormat;
    std::vector<PTXHardwareBusSpec> hardwareBuses;
    std::vector<std::string> conversionNotes;
    std::vector<PTXTrackExpansion> trackExpansions;
    std::vector<PTXMIDISourceSpec> midiSources;
    bool removeControlRoom = false;
    bool removeCRSubPaths = false;
    std::optional<std::string> crFormat;
    std::vector<PTXSubPathSpec> crSubPaths;
    bool emitBusSubPaths = false;
    // Filled once the media are in place: the target's media pipeline, shared with
    // the other targets, probes, relinks and rewrites the pool before the build.
    std::vector<PTXPoolFileSpec> poolFiles;
    std::vector<PTXTrackSpec> tracks;
    std::map<std::string, std::vector<PTXInsertSlotBody>> insertsByTrack;  // the master's under kPTXMasterInsertsKey
    std::vector<std::vector<std::byte>> pluginMakerRecords;
    std::vector<std::vector<std::byte>> pluginSettingsEntries;
    std::vector<PTXTempoPointSpec> tempoMap{PTXTempoPointSpec{}};  // ticks, 960,000 per quarter note
    std::optional<std::int64_t> mainTimeScale;
    std::vector<PTXMeterPointSpec> meterMap{PTXMeterPointSpec{}};
    std::int64_t barDisplayOffset = 0;  // added to displayed bar numbers
    std::vector<PTXMarkerSpec> markers;
    std::vector<PTXMarkerLaneSpec> markerLanes;
    bool showComments = true;
    friend bool operator==(const PTXSessionSpec&, const PTXSessionSpec&) = default;
};
