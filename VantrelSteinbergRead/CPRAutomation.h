/*
 * Declares the readers of automation lanes and the small values they exchange. A caller normally
 * passes the `consumed` set of a CPRSendAutomation into the TrackAutomationRequest for the same
 * range, so that send events do not turn up again as track lanes.
 */
#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct CPRAutoListHeader {
    std::uint32_t count = 0;
    std::optional<bool> inSeconds;
    // Counted from the start of the list's body. 0 stands for a list too short to have a header.
    std::int64_t firstEvent = 0;
};

struct CPRSendSlot {
    // Counted from 0, one less than the number in the path.
    std::int64_t slot = 0;
    bool isPanner = false;
    friend bool operator==(const CPRSendSlot&, const CPRSendSlot&) = default;
};

// level, mute, pan, pan2 lanes of each send slot, and the automation objects looked at.
struct CPRSendAutomation {
    std::map<std::int64_t, std::array<CPRAutomationLane, 4>> lanesBySlot;
    // Body starts of the events, the same key readTrackAutomation looks up.
    std::set<std::int64_t> consumed;
};

struct CPRTempoContextForAutomation {
    double defaultBPM = 120.0;
    std::vector<CPRTempoAnchor> anchors;
};

// Automation lanes of tracks and sends. Nothing here fails: missing classes, short
// objects, unknown tags and cut lists give fewer or empty lanes.
namespace CPRAutomation {

CPRAutoListHeader readAutoListHeader(std::span<const std::byte> listBody, const CPRGeometry& geometry);
std::optional<std::string> automationParameterName(std::span<const std::byte> bytes, std::int64_t p, std::int64_t kind,
                                                   bool surround);
std::optional<std::string> readAutomationTrackName(std::span<const std::byte> bytes, std::int64_t p, std::int64_t size,
                                                   const CPRGeometry& geometry);
std::optional<CPRSendSlot> sendSlotIndex(std::string_view path);

CPRSendAutomation readSendAutomation(const CPRParsedFile& parsed, std::int64_t from, std::int64_t to, double defaultBPM,
                                     const std::vector<CPRTempoAnchor>& anchors);

struct TrackAutomationRequest {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool hasSurroundPanner = false;
    double defaultBPM = 120.0;
    // Borrowed for the length of the call. Null acts as an empty list, which leaves defaultBPM for
    // the conversion of ticks.
    const std::vector<CPRTempoAnchor>* anchors = nullptr;
    bool plus12Scale = true;
    // Null means that no event is skipped.
    const std::set<std::int64_t>* consumed = nullptr;
    // Lets events of kind 8 count as volume, on the scale chosen by plus12Scale.
    bool isDeviceTrack = false;
};
std::map<std::string, CPRAutomationLane> readTrackAutomation(const CPRParsedFile& parsed, const TrackAutomationRequest& request);

}  // namespace CPRAutomation
