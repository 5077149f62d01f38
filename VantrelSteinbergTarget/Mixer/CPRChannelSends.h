#pragma once

#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

// The sends, main output and mono pan of a Cubase/Nuendo mixer channel, in its channel
// node (u16 1, the class name, 8 bytes, the attribute count, the attributes). A send is
// an item of the "Slot" list of the node's "SendFolder": "RuntimeID", "Volume" (Value:
// the fader value as a single and four zero bytes; AnchorValue: the level in dB),
// "Output" (Value: the destination's Bus UID), a two-channel "Panner" and "OldOn"; a send
// in use also holds "On" and, pre-fader, "Pre" behind its RuntimeID.
namespace CPRChannelSends {

// A bus or group a send or an output may address.
struct CPRSendDestination {
    std::int64_t busUID = 0;
    std::string format;
    friend bool operator==(const CPRSendDestination&, const CPRSendDestination&) = default;
};
using CPRSendDestinations = std::map<std::string, CPRSendDestination>;

// An attribute of the node to be replaced: [start, end) by `bytes`.
struct CPRAttributeReplacement {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::byte> bytes;
    std::vector<std::string> notes;  // what of the sends the slots cannot hold
};

// MultiPanner templates by source format (a Panner attribute each), for sends into buses
// of more than two channels.
using CPRMultiPanners = std::map<std::string, std::vector<std::byte>>;

// The node's "SendFolder" with the sends written: each send's destination, level (0
// keeps the slot's; on the project's fader scale, `plus12Scale`), switches, and its two-channel panner set for the source and
// destination formats as Cubase saves them (mono into stereo: panner mode 4, input mono;
// mono into mono: mode 6, both sides mono; stereo into mono: mode 8, output mono; stereo
// into stereo: mode 2, or mode 1 with its two positions when a pan is given). A send into
// a bus of more than two channels gets the MultiPanner of `multiPanners` for its source
// format (its pan is not written: a note says so). Throws CPRError "send destination 'D'
// unknown", "send F → G needs the MixConvert downmixer (no genuine template)", "send F →
// G needs a MultiPanner, which this build of the writer does not hold" (no template for
// the source format), "send slot lacks a Panner attribute", "send slot N out of range", "send
// slot does not start with RuntimeID", "send panner blob too short", and for a level or
// pan that is not a number or off its scale.
CPRAttributeReplacement rewriteSendFolder(std::span<const std::byte> bytes, std::int64_t node,
                                          const std::vector<CPRSendWriteSpec>& sends,
                                          const CPRSendDestinations& destinations, const std::string& channelFormat,
                                          bool plus12Scale, const CPRMultiPanners* multiPanners = nullptr);

// The send slots of the node: (member count word, end) of each item. Throws CPRError
// "channel node lacks a SendFolder attribute", "SendFolder is not a container attribute",
// "SendFolder lacks a Slot object list", "SendFolder Slot is not an object list".
std::vector<std::pair<std::int64_t, std::int64_t>> locateSendSlots(std::span<const std::byte> bytes, std::int64_t node);

// Writes the Bus UID (0: the output switched off) into the node's "OutputBusValue", in
// place. Throws CPRError "channel node lacks OutputBusValue".
void writeChannelOutputBus(std::vector<std::byte>& bytes, std::int64_t node, std::int64_t busUID);

// The Bus UID the node's "OutputBusValue" holds.
std::int64_t readChannelOutputBus(std::span<const std::byte> bytes, std::int64_t node);

// A mono channel's panner at `position` (-100...100): the first single of its state
// becomes (position + 100) / 200, in place; its mode and the rest of its state stay.
// Throws CPRError for a panner that is not a mono one (mode 4), a state shorter than 20
// bytes, or a position that is not a number in -100...100.
void writeMonoPannerState(std::vector<std::byte>& bytes, std::int64_t node, double position);

// One lane of a send's automation: (tag, kind, points).
struct CPRSendLane {
    std::int64_t tag = 0;
    std::int64_t kind = 0;
    std::vector<std::pair<double, double>> points;
    friend bool operator==(const CPRSendLane&, const CPRSendLane&) = default;
};
struct CPRSendAutomation {
    std::string path;  // "Sends\Slot", "Sends\Slot 2", ... and "...\Panner"
    std::vector<CPRSendLane> lanes;
    friend bool operator==(const CPRSendAutomation&, const CPRSendAutomation&) = default;
};

// The automation lanes of the sends: level 4097/4 (normalized), on 4096/5 (0 muted, 1
// on), pan 4201/6 and right pan 4204/6 ((position + 1) / 2). Never fails.
std::vector<CPRSendAutomation> sendSlotMutations(const std::vector<CPRSendWriteSpec>& sends);

}  // namespace CPRChannelSends
