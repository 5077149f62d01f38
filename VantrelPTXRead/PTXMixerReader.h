#pragma once

#include "VantrelCore/Rules/QRBReadPoints.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXReadModel.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// The mixer side of a Pro Tools session: how a track row reaches its identity,
// insert area, mixer state (static mute, route fields, automation lanes, pan
// owners) and send table, and the volume, mute and pan automation read from
// them. Every function reads the de-scrambled bytes of a loaded reader and
// keeps nothing between calls.
//
// Faults: a mixer state, pan owner, send table or lane that breaks its layout
// is skipped, and a diagnostic on the reader ("Invalid PTX mixer state at byte
// N: ...") names the block and its offset in the de-scrambled session; the
// other tracks are still read. A missing block, a block of another type or an
// unnamed identity is simply skipped.
namespace PTXMixerReader {

using BlockHeader = PTXReader::BlockHeader;

// One track as the mixer readers walk it: the payload start and end of its
// registry row, the row's content type and its kind ("Audio", "Aux",
// "Master", "MasterFader", "VCA" or "Instrument").
struct AutomationContainer {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::uint16_t contentType = 0;
    std::string kind;
    friend bool operator==(const AutomationContainer&, const AutomationContainer&) = default;
};

// A parsed mixer state (0x260D) of a track or of a send.
struct MixerStateChildren {
    BlockHeader head;                           // 0x1029; byte 5 of its payload is the static mute
    std::vector<BlockHeader> routeFields;       // 0 to 2 route fields (0x260E), in file order
    std::vector<std::optional<BlockHeader>> lanes;  // always 3: volume (or level), mute, LFE level
    std::vector<BlockHeader> panOwners;         // always 2
    friend bool operator==(const MixerStateChildren&, const MixerStateChildren&) = default;
};

// What the routing readers share: the track names by identity key, the single
// track registry (0x2624) and the tracks to visit.
struct RoutingContext {
    std::map<std::string, std::string> trackNamesByIdentity;
    BlockHeader registry;
    std::vector<AutomationContainer> trackRefs;
};

using TrackTable = std::map<std::string, PTXTrack>;
using PanLanes = std::map<int, BlockHeader>;  // pan owner slot (0 to 13) -> lane

// The identity key of 8 identity bytes: 16 lower-case hexadecimal digits.
std::string identityKey(std::span<const std::byte> identity);

// Offset of the 8 identity bytes of the track block at `blockOffset` (a mixer
// owner 0x261B, a 0x102D block or the 0x2619 block itself), or nothing.
std::optional<std::int64_t> trackIdentityOffset(const PTXReader& reader, std::int64_t blockOffset, std::int64_t bound);
// The identity key of a track reference, or nothing.
std::optional<std::string> trackIdentityKey(const PTXReader& reader, const AutomationContainer& track);
// The name the map gives to the identity of the track block at [start, end), or nothing.
std::optional<std::string> trackNameAt(const PTXReader& reader, const std::map<std::string, std::string>& namesByIdentity,
                                       std::int64_t start, std::int64_t end);
// Identity key -> name, from the counted track registry's rows (a later row wins).
std::map<std::string, std::string> readTrackNamesByIdentity(const PTXReader& reader);

// The Audio, Aux, Master, MasterFader and VCA tracks of the session's single
// track registry, in registry order; empty unless `registry` is that registry.
std::vector<AutomationContainer> readTrackKinds(const PTXReader& reader, const BlockHeader& registry);
// One reference per Instrument row (0x2621), in registry order.
std::vector<AutomationContainer> instrumentTrackRefs(const PTXReader& reader);
// The single top-level track registry's header, or nothing.
std::optional<BlockHeader> singleTrackRegistry(const PTXReader& reader);

// The insert area (0x2627) after the track's 0x102D block, or nothing.
std::optional<BlockHeader> insertAreaBlock(const PTXReader& reader, std::int64_t blockOffset, std::int64_t bound);
// The area's eleven accepted slot headers, or nothing.
std::optional<std::vector<BlockHeader>> readInsertSlots(const PTXReader& reader, std::int64_t blockOffset,
                                                        std::int64_t bound);
// The track's mixer state (0x260D) after its insert area, or nothing.
std::optional<BlockHeader> mixerStateBlock(const PTXReader& reader, const AutomationContainer& track);
// The parts of a mixer state; nothing, with a diagnostic, when it breaks its layout.
std::optional<MixerStateChildren> readMixerStateChildren(const PTXReader& reader, const BlockHeader& state);
// The lanes of a pan owner by slot; nothing, with a diagnostic, when it breaks its layout.
std::optional<PanLanes> readPanOwnerLanes(const PTXReader& reader, const BlockHeader& owner);
// The mixer states of the track's sends, in file order; nothing when the
// track has no send table, and with a diagnostic when the table breaks its layout.
std::optional<std::vector<BlockHeader>> readSendTable(const PTXReader& reader, const AutomationContainer& track);
// The input assignment name stored after a mixer owner's send table (in an
// Instrument row, after its 0x2611 block), or nothing.
std::optional<std::string> readTrackInputName(const PTXReader& reader, const AutomationContainer& track);
// The active state of a MIDI track row (0x2620): nothing when its two copies differ or the layout departs.
std::optional<bool> readMIDITrackActiveState(const PTXReader& reader, const BlockHeader& row);

// Names of the tracks whose automation positions are stored in ticks.
std::set<std::string> readFlaggedTrackNames(const PTXReader& reader);
std::set<std::string> readFlaggedTrackNamesFromMetadata(const PTXReader& reader);
std::set<std::string> readFlaggedTrackNamesFromTimebaseRecords(const PTXReader& reader);
bool isFlaggedTimebaseRecord(const PTXReader& reader, const BlockHeader& record);

// Lane decoders. A lane that fails its checks gives no points and a diagnostic.
std::vector<PTXVolumeTransition> decodeVolumeLane(const PTXReader& reader, const BlockHeader& lane);
std::vector<QRBReadMutePoint> decodeMuteLane(const PTXReader& reader, const BlockHeader& lane);
// Stereo pan: a point outside -100...100 is dropped with a diagnostic; the others stay.
std::vector<QRBReadPanPoint> decodePanLane(const PTXReader& reader, const BlockHeader& lane);
// Surround panner parameters: values unfiltered.
std::vector<QRBReadPanPoint> decodeSurroundPanLane(const PTXReader& reader, const BlockHeader& lane);

// Track automation by track name (only tracks of `tracks`); positions in samples.
struct PanAutomation {
    std::map<std::string, std::vector<QRBReadPanPoint>> first;   // first pan owner (left or mono)
    std::map<std::string, std::vector<QRBReadPanPoint>> second;  // second pan owner (right)
    friend bool operator==(const PanAutomation&, const PanAutomation&) = default;
};
std::map<std::string, std::vector<PTXVolumeTransition>> readVolumeAutomation(const PTXReader& reader,
                                                                             const TrackTable& tracks);
std::map<std::string, std::vector<QRBReadMutePoint>> readMuteAutomation(const PTXReader& reader, const TrackTable& tracks);
PanAutomation readPanAutomation(const PTXReader& reader, const TrackTable& tracks);
// Mute automation of MIDI and Instrument tracks kept in their MIDI track rows (positions in ticks there).
std::map<std::string, std::vector<QRBReadMutePoint>> readMIDITrackAutomation(const PTXReader& reader,
                                                                            const TrackTable& tracks);

}  // namespace PTXMixerReader
