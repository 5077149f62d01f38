#pragma once

#include "VantrelPTXRead/Format/PTXBusCatalogLayout.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpec.h"

#include <cstddef>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The bus lookups of the session's bus catalogue (0x2603): a bus's row number,
// format and channel-group codes, and its identities. None fails: a session
// without one readable catalogue gives empty results.
namespace PTXRoutingWriter {

struct BusInfo {
    std::uint16_t busNumber = 0;  // 1-based row position
    std::uint8_t formatCode = 0;
    std::optional<std::uint8_t> firstGroupCode;
    std::optional<std::uint8_t> secondGroupCode;
    friend bool operator==(const BusInfo&, const BusInfo&) = default;
};

struct BusIdentity {
    std::vector<std::byte> identity;
    std::optional<std::vector<std::byte>> subIdentity;  // the second identity of the row
    friend bool operator==(const BusIdentity&, const BusIdentity&) = default;
};

// The information of the catalogue row at 0-based `position`.
BusInfo busInfo(const PTXBusCatalogLayout::Row& row, std::size_t position);

// By bus name. Both lookups keep the first row of a name, so that a route pairs
// one row's number with the same row's identity.
std::map<std::string, BusInfo> busInfoByName(std::span<const std::byte> session);
std::map<std::string, BusIdentity> busIdentitiesByName(std::span<const std::byte> session);
// The names that more than one catalogue row carries, in catalogue order; routes
// to such a name reach its first row only.
std::vector<std::string> repeatedBusNames(std::span<const std::byte> session);
std::optional<std::vector<std::byte>> busIdentity(std::span<const std::byte> session, const std::string& name);

// The catalogue rows the I/O settings (0x2033) name as the session's default
// output buses, in slot order, each once. A session whose settings or catalogue
// do not read gives none.
std::vector<std::string> defaultOutputBuses(std::span<const std::byte> session);
// Where a track of `format` that plays to the main output goes in a session
// whose catalogue has no Control Room path ("CR"): the default output bus as
// wide as the track (a mono track: the stereo one first, as Pro Tools gives a
// new mono track), or nothing when the session has none.
std::optional<std::string> mainOutputFor(std::span<const std::byte> session, std::string_view format);

// The value of the earliest point of the track's volume automation (the first of equals).
std::optional<std::int64_t> lowestOrderedEntry(const PTXTrackSpec& track);

}  // namespace PTXRoutingWriter

namespace PTXLayoutPlans {

// Replaces the plan's routing catalogue with the buses of the session's bus
// catalogue. Throws the structure index's fault when the session cannot be
// indexed, and BuildFailure (layout, "<routing catalog>") when there is no single
// decodable catalogue or a bus lacks its identity; the plan is then unchanged.
void resolveRoutingCatalog(PTXLayoutPlan& plan, std::span<const std::byte> session);

}  // namespace PTXLayoutPlans
