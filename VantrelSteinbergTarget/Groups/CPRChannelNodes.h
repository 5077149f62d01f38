#pragma once

#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The mixer channel a track's MTrack object holds inline at the start of its body: the
// channel node. u16 1, the device name ("VST Multitrack", a length-prefixed text), u32
// channel type (4 group, 5 FX channel, ...), u32 channel device tag, u32 attribute count
// and the attributes (named, typed values). The writers patch a few values in place: the
// Bus UID the channel outputs to, a group's own input and recorder Bus UIDs, its volume
// and its identifier, and grow a 7.1 group carrier's speaker lists into 7.1.2 ones.
namespace CPRChannelNodes {

inline constexpr std::uint32_t kChannelDeviceTag = 0xFFFEA4C8u;
inline constexpr std::string_view kChannelDevice = "VST Multitrack";

// Where a group or FX channel's values stand (payload positions: the 8 value bytes of an
// integer or float, the u32 length of a text). Channels Cubase 12 saves for FX tracks
// have no recorder bus, so that slot may be absent.
struct CPRGroupChannelSlots {
    std::int64_t volumeValue = 0;
    std::int64_t volumeAnchorValue = 0;
    std::int64_t ownInputBusUID = 0;
    std::optional<std::int64_t> recorderBusUID;
    std::int64_t outputBusValue = 0;
    std::int64_t idString = 0;
    friend bool operator==(const CPRGroupChannelSlots&, const CPRGroupChannelSlots&) = default;
};

// Writes `busUID` into the channel's OutputBusValue "Value" (the first OutputBusValue that
// has one). Throws CPRError "channel node is not inline", "channel device '...'", "channel
// node framing mismatch", "channel node lacks OutputBusValue", or when the value there is
// not an integer (writing 8 bytes into another type would break the attribute list).
void locateChannelOutputBusValue(std::vector<std::byte>& bytes, std::int64_t node, std::int64_t busUID);

// The slots of a group or FX channel node (channel type 4 or 5); a later attribute of one
// name replaces an earlier one's slot. Throws CPRError "group channel node is not inline",
// "group channel device '...'", "group channel node framing mismatch", "group channel node
// lacks a slot" (naming which), or when a slot's value is not of its type.
CPRGroupChannelSlots locateGroupChannelSlots(const std::vector<std::byte>& bytes, std::int64_t node);

// The payload of the first member named `member` of the container attribute whose name
// starts at `container`. Throws CPRError "channel container lacks '...'", or naming the
// byte when the attribute there is no container (its count and members would be read out
// of other data).
std::int64_t locateContainerMemberPayload(const std::vector<std::byte>& bytes, std::int64_t container,
                                          std::string_view member);

// Replaces the text whose u32 length stands at `slot` by `text` (UTF-8 and one NUL) with the
// editor, which grows the objects around it and moves what it tracks. Returns the growth.
// Throws CPRError "IDString wire has no terminator", and for a length that runs past the
// bytes or a size the growth takes out of its field; the bytes are then as they were.
std::int64_t writeChannelIDString(CPRSplice::Editor& editor, std::int64_t slot, std::string_view text);

// `value` big-endian into the 8 bytes at `position`. Throws CPRError when they do not lie
// inside the bytes.
void writeInt64BE(std::vector<std::byte>& bytes, std::int64_t position, std::int64_t value);

// A 7.1 group carrier brick grown into a 7.1.2 one, with the positions that move.
struct CPRGrownCarrier {
    std::vector<std::byte> brick;
    std::vector<std::pair<std::int64_t, std::string>> classWords;  // (offset, class) moved
    std::int64_t nodeRel = 0;
    std::int64_t anchor = 0;
    std::int64_t replacements = 0;
    friend bool operator==(const CPRGrownCarrier&, const CPRGrownCarrier&) = default;
};

// The speaker lists of 7.1 ("Type" [1, 2, 3, 4, 5, 6, 10, 11]) anywhere in the channel node
// at `mtrack` + 8 of a group brick become 7.1.2 lists (+ 24, 25: 16 bytes each); the track
// event's size (brick offset 4) and the MTrack's (`mtrack` + 4) grow, and the class words,
// `nodeRel` and `anchor` at or behind the old attributes' end move. Throws CPRError "7.1
// Group carrier channel is not inline", "7.1 Group carrier channel framing drift" (a
// device, channel type other than 4, or tag that is not a group's), "7.1 Group carrier
// has no structural speaker vectors", "7.1.2 Group speaker-vector growth drift".
CPRGrownCarrier growGroupSpeakerVectors(std::vector<std::byte> brick,
                                        std::vector<std::pair<std::int64_t, std::string>> classWords,
                                        std::int64_t mtrack, std::int64_t nodeRel, std::int64_t anchor);

}  // namespace CPRChannelNodes
