#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The mixer record inside one track row: identity, insert area, main mixer
// state, ten send-slot states, object IDs, input assignment, main routes and
// routing block, and the automation lanes of each mixer state. Every decoder
// takes the bytes of one track row alone (offset 0 is the row's marker byte) and
// returns offsets into them; a row that departs from the shape gives nothing.
namespace PTXTrackMixerLayout {

using Entry = PTXStructureIndex::Entry;
using Bytes = std::span<const std::byte>;
using Range = std::pair<std::int64_t, std::int64_t>;  // half-open

struct MixerOwner {
    Entry row;
    std::optional<Entry> mixerOwnerBlock;  // absent for Instrument rows
    Entry identity;
    Entry insertArea;
    Entry mixerState;
    std::vector<Entry> sendStates;  // slots 1 to 10; only those in use (often none) in saved rows
    std::vector<int> sendOrdinals;  // the 0-based slot of each send state, ascending
    std::int64_t sendCountOffset = 0;  // the u16 count in front of the send states
};
struct RouteField {
    Entry block;
    std::vector<Entry> path;
};
struct MainRoutes {
    std::vector<RouteField> routes;
    std::int64_t countOffset = 0;
};
struct ObjectIDs {
    Range idRange;
    Entry container;
};
struct RoutingState {
    MainRoutes mainRoutes;
    Entry routingBlock;
};
struct RoutingInjection {
    Entry row;
    Entry mixerOwnerBlock;
    Entry mixerState;
    Entry routingBlock;
    std::int64_t routeCountOffset = 0;
    std::int64_t routeListOffset = 0;
};
// The places where an empty main output is given to a container whose main
// route list is empty: the sizes of the three blocks that enclose the route
// list (the row, its mixer owner, the mixer state holding the list), the
// routing-state block that follows the object IDs, the u16 route count 288
// bytes into the mixer state, and where a first route would stand.
struct FolderContainerState {
    struct Enclosing {
        std::int64_t offset = 0;
        std::uint32_t size = 0;
        friend bool operator==(const Enclosing&, const Enclosing&) = default;
    };
    Enclosing row;
    Enclosing mixerOwner;
    Enclosing routeListOwner;
    Range routingSlot;  // [start, end) of the routing-state block
    std::int64_t routeCountOffset = 0;
    std::int64_t routeListEnd = 0;  // routeCountOffset + 2
    friend bool operator==(const FolderContainerState&, const FolderContainerState&) = default;
};
struct SendSlot {
    int slot = 0;
    Entry state;
    std::vector<Entry> path;
};
struct IdentityState {
    Entry mixerOwnerBlock;  // the row itself for an Instrument row
    Entry identity;
    Entry soloBlock;
    std::int64_t soloByteOffset = 0;
};
struct ActiveState {
    std::int64_t activeByteOffset = 0;
    std::optional<std::int64_t> routeActiveByteOffset;
};
struct MIDIActiveState {
    std::int64_t activeByteOffset = 0;
    std::int64_t mirrorByteOffset = 0;
    std::int64_t entryCountOffset = 0;
};
struct SoloSafeState {
    std::int64_t soloSafeByteOffset = 0;
    Entry metadataBody;
    Entry displayTimebase;
    std::optional<std::int64_t> inputCountOffset;
};
struct FolderState {
    Entry row;
    Entry folderBlock;
    std::int64_t firstFlagOffset = 0;
    std::int64_t secondFlagOffset = 0;
};
struct FolderDisplay {
    Entry row;
    Entry marker;
    std::int64_t markerEnd = 0;
};
// A track's input. Audio and Aux rows keep it in their mixer owner, behind the
// ten object IDs; an Instrument row keeps it in its own payload, after its
// 0x2611 block (there mixerOwnerBlock is the row itself). From the u32 name
// length on, both forms hold the same bytes.
struct InputField {
    Range fieldRange;
    Entry row;
    Entry mixerOwnerBlock;
    std::string name;
    std::int64_t nameLengthOffset = 0;
};
struct MixerState {
    Entry block;
    Entry automationHeader;
    std::vector<Entry> routeFields;
    std::vector<std::int64_t> laneFlagOffsets;   // three
    std::vector<std::optional<Entry>> lanes;      // three; slot 1 volume, slot 2 mute in a main state
    std::vector<Entry> panOwners;                 // two
    std::optional<Entry> staticLane;  // absent in the revision 5 states of saved sessions
    std::vector<Entry> path;
};

std::optional<Entry> rowHeader(Bytes row);
std::optional<MixerOwner> mixerOwner(Bytes row);
std::optional<MainRoutes> decodeMainRoutes(Bytes row);
std::optional<ObjectIDs> decodeObjectIDs(Bytes row);
std::optional<InputField> decodeInputField(Bytes row);
std::optional<RoutingState> decodeRoutingState(Bytes row);
std::optional<RoutingInjection> routingInjection(Bytes row);
// Only for a container whose routing injection decodes with no main route.
std::optional<FolderContainerState> folderContainerState(Bytes row);
std::optional<std::vector<SendSlot>> decodeSendSlots(Bytes row);
std::optional<IdentityState> soloOwner(Bytes row);
std::optional<ActiveState> activeState(Bytes row);
std::optional<MIDIActiveState> midiActiveState(Bytes row);
std::optional<SoloSafeState> decodeSoloSafeState(Bytes row);
std::optional<FolderState> decodeFolderState(Bytes row);
std::optional<FolderDisplay> folderDisplay(Bytes row);

// The writer's names for the same decoders.
inline std::optional<InputField> inputField(Bytes row) { return decodeInputField(row); }
inline std::optional<MainRoutes> mainRoutes(Bytes row) { return decodeMainRoutes(row); }
inline std::optional<ObjectIDs> objectIDs(Bytes row) { return decodeObjectIDs(row); }
inline std::optional<RoutingState> routingState(Bytes row) { return decodeRoutingState(row); }
inline std::optional<std::vector<SendSlot>> sendSlots(Bytes row) { return decodeSendSlots(row); }
inline std::optional<SoloSafeState> soloSafeState(Bytes row) { return decodeSoloSafeState(row); }
inline std::optional<FolderState> folderState(Bytes row) { return decodeFolderState(row); }

// Mixer state blocks (0x260D) and the lanes of their pan owners (0x260C).
std::optional<MixerState> decodeMixerState(Bytes row, const Entry& state, std::vector<Entry> path);
std::optional<MixerState> mixerState(Bytes row);
std::optional<MixerState> sendMixerState(Bytes row, int slot);
std::optional<std::vector<Entry>> decodePanLanes(Bytes row, const Entry& panOwner);
inline std::optional<std::vector<Entry>> panLanes(Bytes row, const Entry& panOwner) { return decodePanLanes(row, panOwner); }
// All fourteen lanes of a pan owner, or nothing when any slot is empty.
std::optional<std::vector<Entry>> surroundPanLanes(Bytes row, const Entry& panOwner);

}  // namespace PTXTrackMixerLayout
