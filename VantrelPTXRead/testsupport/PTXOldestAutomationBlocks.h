#pragma once

#include "VantrelPTXRead/testsupport/PTXMixerTestSessions.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Blocks of the oldest generation's track automation: the counted registry
// holds its rows twice, and each track row leads through its identity record
// to a mixer state with three lane slots and two pan owners.
namespace PTXOldestAutomationBlocks {

using Bytes = PTXTestSessions::Bytes;
using PTXMixerTestSessions::Identity;

// A counted-registry row of the oldest layout: kind, zero, name, then the
// 23-byte tail (tag 42 and the identity; kind 6 rows carry none).
Bytes registryRow(std::uint8_t kind, std::string_view name, const Identity& id, std::uint8_t kind6End = 1);
// The registry with its rows twice, as the oldest sessions hold it.
Bytes doubledRegistry(const std::vector<std::string>& names, const std::vector<Bytes>& rows);
// A pan owner (0x260C) with no lane or one lane.
Bytes panOwner(std::optional<Bytes> lane = std::nullopt);
// A lane that holds only its static level.
Bytes staticLevel(std::int16_t level);

struct OldestTrack {
    std::uint16_t rowType = 0x261C;
    Identity id{};
    std::optional<Bytes> volume, mute;
    Bytes leftPan = panOwner(), rightPan = panOwner();
    int identityTail = 0;  // extra bytes after the identity (0 = the layout)
};
// A track row: mixer owner (identity record 0x102D > 0x2619, four bytes, insert
// area, mixer state: head, no routes, three lane slots, two pan owners, trailer 0).
Bytes trackRow(const OldestTrack& track);

}  // namespace PTXOldestAutomationBlocks
