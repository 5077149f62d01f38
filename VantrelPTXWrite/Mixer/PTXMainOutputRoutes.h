#pragma once

#include "VantrelPTXRead/Format/PTXTrackMixerLayout.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The main output routes (0x260E blocks behind a u16 count in the track's mixer
// owner) of one track container: rewritten for the bus the track feeds, or
// removed when it feeds none. Failures are BuildFailure (layout) naming the track.
namespace PTXRoutingWriter {

struct RouteFieldSpec {
    std::uint16_t busNumber = 0;
    std::uint8_t formatCode = 0;
    std::string busName;
    std::int64_t minimumSize = 0;
    std::optional<std::uint8_t> primaryOverride;
    std::optional<std::uint8_t> secondaryOverride;
    std::vector<std::byte> identity;
    std::optional<std::vector<std::byte>> subIdentity;  // used only when 8 bytes long
    // The generation's form, told by the block type of the route it replaces: 4 as
    // Pro Tools 2019 saves it (the route ends after its eight FF bytes), 9 in later
    // versions (a 9-byte tail after them, the block at least minimumSize long).
    std::uint16_t blockType = kLaterRouteBlockType;
    static constexpr std::uint16_t kLaterRouteBlockType = 9;
};

// The whole route block for a bus, in the form its block type names.
std::vector<std::byte> makeRouteField(const RouteFieldSpec& spec);

// Rewrites the container's main routes for the row's output bus (and adds one for
// its first extra output). A bus the route table does not hold gets its routes
// removed as for a track without output, and the returned note says so; nothing
// is returned otherwise.
std::optional<std::string> writeMainOutputPath(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row,
                                               const PTXLayoutPlan& plan);
// The same with the routes already decoded.
std::optional<std::string> writeMainOutputRoutes(std::vector<std::byte>& container, const PTXTrackMixerLayout::MainRoutes& routes,
                                                 const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan);

// Removes the main routes of an audio, aux, routing-folder or Instrument track.
void clearMainOutputRoutes(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row);
void clearMainOutputRoutes(std::vector<std::byte>& container, const PTXTrackMixerLayout::MainRoutes& routes,
                           const PTXLayoutPlan::TrackRow& row);

}  // namespace PTXRoutingWriter
