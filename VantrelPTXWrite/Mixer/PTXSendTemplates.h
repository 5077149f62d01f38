#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The send carriers: one finished mixer state (0x260D) per pair of source width
// (1 mono, 2 stereo or wider) and destination format code, kept in the template
// pack as "ptx.send.<source>_<code>". A carrier is of revision 6 (settings block 14,
// a trailing lane and a fixed 22-byte tail) or of revision 5, as the send states of
// saved Pro Tools 2019 sessions are (settings block 13, no trailing lane, 8 zero bytes). Every writer that chooses a carrier keys it
// by the destination's format code (0 mono, 1 stereo, 2 "3.0", 3 "4.0", 5 "5.0",
// 6 "5.1", 14 "7.1"); the other codes have none.
namespace PTXSendTemplates {

using Header = PTXStructureIndex::Entry;

// The positions of a carrier's patchable route fields; every carrier uses the same.
struct FieldMap {
    std::int64_t routeOffset = 299;
    std::int64_t routePayload = 308;
    std::int64_t identityStart = 320;
    std::int64_t identityEnd = 328;
    std::int64_t nameLengthOffset = 344;
    std::int64_t nameOffset = 348;
    friend bool operator==(const FieldMap&, const FieldMap&) = default;
};

struct Baked {
    std::vector<std::byte> carrier;
    FieldMap fieldMap;
};

// The block layout of a carrier.
struct Layout {
    Header mixerState;
    Header settings;
    Header route;
    Header volumeLane;
    Header muteLane;
    std::optional<Header> lfeLane;
    std::vector<Header> panOwners;
    std::optional<Header> tailLane;  // revision 6 only
};

// The template id of a carrier: "ptx.send.<source>_<code>", the source width cut to 2.
std::string templateId(std::uint8_t destinationCode, int sourceChannels);

// Returns the layout of a carrier, or nothing when any block is not where a
// carrier has it.
std::optional<Layout> parse(std::span<const std::byte> carrier, const FieldMap& fields = {});

// Returns a fresh copy of the carrier for a destination format code and a source
// channel count, or nothing when there is none for that code or the pack's copy
// is missing, unavailable or not a carrier.
std::optional<Baked> baked(const TemplatePack& pack, std::uint8_t destinationCode, int sourceChannels);

// Whether a destination format code has a carrier at all.
bool hasCarrier(std::uint8_t destinationCode);

// The source width a track's sends have: 1 for a mono track, else 2.
int sourceChannels(const std::string& trackFormat);

// The track's sends, by slot letter in slot order, whose destination is in the
// bus map and has a carrier for its format code and the track's width; the
// others are left out (the send writer reports them).
std::vector<std::pair<std::string, PTXSendSpec>> sendTemplates(const PTXTrackSpec& track,
                                                               const std::map<std::string, PTXRoutingWriter::BusInfo>& buses,
                                                               const TemplatePack& pack);

}  // namespace PTXSendTemplates
