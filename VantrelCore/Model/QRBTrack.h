#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBOutputEdge.h"
#include "VantrelCore/Model/QRBPlaylist.h"
#include "VantrelCore/Model/QRBSend.h"
#include "VantrelCore/Model/QRBSurroundPan.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"
#include "VantrelCore/Model/QRBTrackAlternatives.h"
#include "VantrelCore/Model/QRBTrackKind.h"
#include "VantrelCore/Model/QRBTrackPanLaw.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// One track: kind, channel format, routing, mixer state, timeline content,
// folder structure and a few values copied from the source's track table.
// Other records refer to a track by `name`.
//
// Playlists are held two ways side by side: as complete records (`playlists`,
// `midiPlaylists`), or flat: every clip in `clips` with its playlistName, the
// names in `playlistOrder`, the active one by `activePlaylistIndex` and the
// timebases in `playlistTimebase`.
//
// Lanes: none means the source has no lane, an empty list a lane without points.
struct QRBTrack {
    std::string name{};
    QRBTrackKind kind{};
    std::string format = "mono";                 // "mono", "stereo", "5.1", ...
    std::optional<std::string> output{};         // bus fed by the main output
    bool mainOutputDisconnected = false;
    std::vector<std::string> extraOutputs{};     // further buses fed by the output
    std::vector<QRBOutputEdge> outputEdges{};
    std::optional<std::string> input{};
    std::optional<QRBColor> color{};
    bool active = true;
    bool hidden = false;
    bool solo = false;
    bool soloSafe = false;
    bool isTickBased = false;                    // positions follow the tempo map
    std::optional<QRBTimebaseMode> timebaseMode{};
    std::optional<QRBTrackPanLaw> panLaw{};
    std::optional<std::vector<QRBBreakpoint>> volume{};    // decibels; -inf is silence
    std::optional<std::vector<QRBSwitchPoint>> mute{};
    std::optional<std::vector<QRBIntegerPoint>> pan{};     // -100...100; left channel with two panners
    std::optional<std::vector<QRBIntegerPoint>> panR{};    // right channel
    bool panBalance = false;
    std::optional<std::int64_t> panStaticL{};    // -100...100
    std::optional<std::int64_t> panStaticR{};
    std::vector<QRBSurroundPan> surroundPan{};
    std::vector<QRBInsert> inserts{};
    std::vector<QRBSend> sends{};
    std::optional<std::int64_t> midiChannel{};   // 1...16
    std::vector<QRBPlaylist> playlists{};
    std::optional<std::int64_t> activePlaylistIndex{};  // into playlistOrder, from 0
    std::string notes{};
    std::vector<std::string> children{};         // names of the tracks this folder holds
    std::optional<bool> folderOpen{};
    std::vector<QRBNestedClip> clips{};          // of all playlists; playlistName tells which
    std::vector<QRBMIDIClip> midiClips{};
    std::vector<QRBMIDIPlaylist> midiPlaylists{};
    std::map<std::string, QRBTimebaseMode> playlistTimebase{};  // by playlist name
    std::optional<std::string> typeRaw{};        // the source track table's texts, as given
    std::optional<std::string> formatRaw{};
    std::optional<bool> isTickBasedRaw{};
    bool fromOrderedTracks = false;
    bool isRoutingFolder = false;                // the folder also acts as a bus
    std::optional<std::vector<std::string>> playlistOrder{};
    std::optional<QRBTrackAlternatives> alternatives{};

    // QRBTrackKind::rawValue of `kind`.
    std::string kindRawValue() const { return kind.rawValue(); }
    // Sets `kind` to QRBTrackKind::parse of the text (an unknown text gives `custom`).
    void setKindRawValue(std::string_view text) { kind = QRBTrackKind::parse(text); }

    // The playlists of the flat form other than the active one, in playlistOrder:
    // each with the clips of that playlist name (a clip without one belongs to
    // the empty name) and its playlistTimebase entry. Empty with fewer than two names.
    std::vector<QRBPlaylist> inactivePlaylists() const;
    friend bool operator==(const QRBTrack&, const QRBTrack&) = default;
};
