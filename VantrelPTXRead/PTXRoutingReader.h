#pragma once

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/PTXMixerReader.h"
#include "VantrelReadAdaptersCommon/Model/PTXRoutingModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// The routing of a Pro Tools session gathered into the routing model
// (PTXRoutingModel.h): buses, hardware paths, default outputs, output and input
// routes, sends, inserts, folder nesting, surround panners, colours, comments
// and the per-track solo, solo-safe, active and folder flags.
//
// Nothing here throws on a malformed session. A block that breaks its layout
// costs only its own element (a route, a send, a folder table, the bus
// catalog) and leaves a diagnostic on the reader naming the block and its byte
// offset; the import reports the diagnostics and goes on.
namespace PTXRoutingReader {

using BlockHeader = PTXReader::BlockHeader;
using PTXMixerReader::RoutingContext;
using PTXMixerReader::TrackTable;

// Everything at once, in the order the readers depend on each other.
PTXRoutingData readRouting(const PTXReader& reader, const TrackTable& tracks);

// The two contexts over the single track registry: the plain one (Audio, Aux,
// Master, MasterFader, VCA) and the one with the Instrument rows appended.
struct RoutingContexts {
    RoutingContext plain;
    RoutingContext withInstruments;
};
std::optional<RoutingContexts> buildRoutingContexts(const PTXReader& reader);

// Buses of the bus catalog (0x2603), in catalog order.
std::vector<PTXBus> readBusCatalog(const PTXReader& reader);
// Hardware output paths of the path catalogue (0x1022).
std::vector<PTXHardwarePath> readHardwarePaths(const PTXReader& reader);
// The default output table of the I/O settings (0x2033): bus identity keys by slot.
std::vector<std::optional<std::string>> readDefaultOutputBuses(const PTXReader& reader);
// The output-name table of the I/O settings (0x2033), in table order; empty when
// the owner has none (no session Pro Tools saved at hand has one). A table that
// breaks its layout gives nothing and a diagnostic naming its byte offset.
std::vector<std::string> readOutputNames(const PTXReader& reader);

std::vector<PTXOutputRouting> readOutputRoutes(const PTXReader& reader, const std::vector<PTXBus>& buses,
                                               const RoutingContext& context);
std::vector<PTXInputRouting> readInputRoutes(const PTXReader& reader, const RoutingContext& context);
std::set<std::string> readDisconnectedMainOutputs(const PTXReader& reader, const RoutingContext& context);

std::vector<PTXSend> readSends(const PTXReader& reader, const TrackTable& tracks, const std::vector<PTXBus>& buses,
                               const RoutingContext& context,
                               const std::map<std::string, std::vector<QRBInsert>>& insertsByTrack);
std::vector<PTXSurroundPan> readSurroundPans(const PTXReader& reader, const TrackTable& tracks,
                                             const std::vector<PTXOutputRouting>& outputRoutes,
                                             const std::vector<PTXBus>& buses, const RoutingContext& context,
                                             const std::map<std::string, std::vector<QRBInsert>>& insertsByTrack);

// Folder nesting (0x210C): true when the block keeps its grammar, else a diagnostic.
bool validateFolderNesting(const PTXReader& reader, const BlockHeader& block);
std::vector<PTXFolderNesting> readFolderNesting(const PTXReader& reader, const RoutingContext& context);

std::map<std::string, bool> readSoloStates(const PTXReader& reader, const RoutingContext& context);
std::map<std::string, bool> readSoloSafeStates(const PTXReader& reader, const RoutingContext& context);
std::map<std::string, bool> readLegacySoloSafeStates(const PTXReader& reader, const TrackTable& tracks,
                                                     const RoutingContext& context);
struct FolderStates {
    std::map<std::string, bool> solo;
    std::map<std::string, bool> mute;  // the first folder-state byte
};
FolderStates readFolderStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context);
FolderStates readLegacyFolderStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context);

// Comment texts of the context's tracks and of Video tracks.
std::map<std::string, std::string> readTrackNotes(const PTXReader& reader, const RoutingContext& context);
// Comment texts of MIDI and Instrument tracks, kept in their own rows.
std::map<std::string, std::string> readMIDITrackNotes(const PTXReader& reader, const TrackTable& tracks);
// The 16-bit code of the state field after a display record's comment, or nothing.
std::optional<std::uint16_t> readStateFieldCode(const PTXReader& reader, std::int64_t start, std::int64_t limit,
                                                std::int64_t bound, bool acceptZeroState, std::uint16_t childContentType);

struct TrackColors {
    std::map<std::string, QRBColor> colors;
    std::set<std::string> uncolored;
};
TrackColors readTrackColors(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context);

struct TrackStates {
    std::map<std::string, bool> rootTracks;
    std::map<std::string, bool> activeByTrack;
    std::map<std::string, bool> folderOpenByTrack;
};
TrackStates readTrackStates(const PTXReader& reader, const TrackTable& tracks, const RoutingContext& context,
                            const std::vector<PTXFolderNesting>& folderNesting);

}  // namespace PTXRoutingReader
