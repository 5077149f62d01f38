#pragma once

#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryWriter.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The session registry's growth after the track writer put the grown families
// back: every stored address moves past the inserted bytes, the family rows of
// the roster (0x2519), timeline owner (0x1054), playlist catalogue (0x1015) and
// video registry (0x1055, family 0x1058) list the new tracks' rows, each track
// gets its rows under the roster's family, and the track registry's family
// (0x2624) is rebuilt from the grown block. Offsets in a registry copy count from
// its 0x5A marker; a row's position is that of its FF FF FF FF marker.
namespace PTXTrackRegistryWriter {

using Bytes = std::vector<std::byte>;

struct GrowthTrack {
    std::string kind;
    std::string format;
    friend bool operator==(const GrowthTrack&, const GrowthTrack&) = default;
};

struct GrowthPlan {
    std::vector<PTXRegistry::Insertion> insertions;  // of the grown families, in family order
    std::optional<Family2624Layout> family2624;
};

struct GrowthResult {
    Bytes session;
    std::optional<PTXRegistry::Insertion> registryInsertion;  // (old end of the registry, its growth)
};

// Throws BuildFailure (layout, "<track registry>": "project root structure is
// invalid", "registry owner is not unique") or BuildFailure (expand, an audio track
// without the timeline owner).
GrowthResult growRegistry(Bytes session, const GrowthPlan& plan, std::span<const GrowthTrack> tracks);

// One non-video track (ordinal c among them) and one video track (ordinal v).
void growTrack(std::span<const std::byte> buffer, Bytes& registry, std::int64_t c, std::int64_t trackCount,
               const std::string& format, std::int64_t channelBase, std::int64_t videoSlotBase,
               std::span<const std::int64_t> videoHint, const std::string& kind, std::optional<std::int64_t> audioOrdinal);
void growVideoTrack(std::span<const std::byte> buffer, Bytes& registry, std::int64_t v, std::int64_t trackCount,
                    bool hasNonVideoTracks);
// Replaces the track registry family's rows by the family row and one row per detail.
void rebuildFamily2624(const Family2624Layout& layout, Bytes& registry);

// The row operations, on a registry copy.
std::optional<PTXRegistry::Entry0002> familyRow(const Bytes& registry, std::int64_t owner, bool depthOneOnly);
// Adds items behind the row's last item (or at `index`), the following row's prefix kept as it is.
void appendItems(Bytes& registry, const PTXRegistry::Entry0002& row, std::span<const std::int64_t> addresses);
void insertItem(Bytes& registry, const PTXRegistry::Entry0002& row, std::int64_t index, std::int64_t address);
void appendToListItem(Bytes& registry, const PTXRegistry::Entry0002& row, std::int64_t address);
void rewritePathIndexes(Bytes& registry, std::int64_t value);

}  // namespace PTXTrackRegistryWriter
