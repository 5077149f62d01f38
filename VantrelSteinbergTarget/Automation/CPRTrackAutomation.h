#pragma once

#include "VantrelSteinbergTarget/Automation/CPRLaneWriter.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"
#include "VantrelSteinbergTarget/State/CPRBuildState.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One lane of a send slot: its tag, kind and points, already on the lane's scale (times
// in seconds, placed on the lane's timebase by the assembly).
struct CPRSendSlotLane {
    std::int64_t tag = 0;
    std::int64_t kind = 0;
    std::vector<CPRAutomationPoint> points;
    friend bool operator==(const CPRSendSlotLane&, const CPRSendSlotLane&) = default;
};

// The lanes of one send slot and the slot's parameter path (such as "Sends\Slot").
struct CPRSendSlotAutomation {
    std::string slotPath;
    std::vector<CPRSendSlotLane> lanes;
    friend bool operator==(const CPRSendSlotAutomation&, const CPRSendSlotAutomation&) = default;
};

// What one track's automation assembly reads and keeps current. The block is the bytes
// the track's automation node lives in, at absolute position `base`; `nodePosition` is
// where its lane list ends (the "Automation" name of the node's list ends exactly
// `listGap` bytes before it).
struct CPRTrackAutomationInput {
    std::int64_t base = 0;
    std::int64_t nodePosition = 0;
    std::int64_t listGap = 0;
    CPRAutomationLanes points;              // parameter name -> (seconds, value in the document's unit)
    std::vector<CPRSendSlotAutomation> sendSlots;
    std::string timebase = "linear";        // "musical" or "linear"
    double eventLength = 0.0;               // as the lanes store it (ticks on a musical track)
    std::vector<CPRTempoAnchor> tempoAnchors;
    double defaultBPM = 120.0;
    std::optional<std::array<std::byte, 12>> musicalPrefix;  // the project's tempo/signature prefix
    std::optional<std::array<std::byte, 14>> eventMember;    // none: the default member
    bool instrumentMode = false;
    bool groupVolume = false;
    bool plus12Scale = true;  // the project's fader scale (group volume): +12 dB, else +6 dB
    std::string trackName;
    std::string trackKind = "audio";
};

struct CPRTrackAutomationResult {
    std::int64_t nodePosition = 0;
    std::optional<std::uint32_t> muteInstance;  // instance word of the MAutomationTrack a mute lane names
    std::vector<CPRAutomationMutation> mutations;  // in the order made
};

// All automation of one track written into its automation node: the empty first lane
// (lane0) takes the volume points, every further parameter with points gets a lane of its
// own in a fixed order ("volume" when no lane0 took it, "pan", "pan2", the surround
// panner's axes, "mute"), then the send slots' lanes. A node without lane0 whose track
// has mute but no volume points gets an empty volume lane: the mute lane names its
// automation track. Size fields, the lane count and the class table stay consistent; the
// names of `points` outside the fixed order are not written (the caller names them).
// Throws CPRError.
namespace CPRTrackAutomation {

// The parameters written, in the order their lanes are made.
const std::vector<std::string>& parameterOrder();

CPRTrackAutomationResult assembleTrackAutomation(std::vector<std::byte>& block, const CPRTrackAutomationInput& input,
                                                 CPRClasses& classes, std::set<std::int64_t>& declared,
                                                 ParamEventDeclarationState& declaration);

// What a track writer needs to hand over besides the lanes.
struct CPRTrackAutomationContext {
    std::string trackName;
    std::string trackKind = "audio";
    std::string timebase = "linear";
    std::vector<CPRTempoAnchor> tempoAnchors;
    double defaultBPM = 120.0;
    std::array<std::byte, 12> musicalPrefix{};
    std::vector<CPRSendSlotAutomation> sendSlots;  // the channel's send lanes
    bool groupVolume = false;                      // a group or FX channel's volume scale; lane0 keeps its tail words
    bool plus12Scale = true;                       // the project's fader scale: +12 dB, else +6 dB
};

// The lanes of `lanes` written into the automation node of the track whose object
// (of class `trackClass`) starts at `trackAt` in a finished project: the node's content
// is cut out, assembled and spliced back (sizes and references around it repaired). A
// parameter outside the fixed order is named in the report's warnings, not written; so
// are all lanes of a track whose object holds no automation node (every audio track
// Cubase saved holds one). The project is returned unchanged when no lane has points.
// Throws CPRError.
std::vector<std::byte> writeTrackAutomation(std::vector<std::byte> project, std::int64_t trackAt,
                                            const std::string& trackClass, const CPRAutomationLanes& lanes,
                                            const CPRTrackAutomationContext& context, CPRBuildReport& report);

// As writeTrackAutomation for a track brick written apart from its project (see
// CPRSplice::BrickInProject): the track's object starts at `trackAt` of the brick (a
// brick of several tracks one after another), and the objects around the brick grow when
// it goes into the project.
std::vector<std::byte> writeTrackAutomationInBrick(std::vector<std::byte> brick, const CPRSplice::BrickInProject& place,
                                                   const std::string& trackClass, const CPRAutomationLanes& lanes,
                                                   const CPRTrackAutomationContext& context, CPRBuildReport& report,
                                                   std::int64_t trackAt = 0);

}  // namespace CPRTrackAutomation
