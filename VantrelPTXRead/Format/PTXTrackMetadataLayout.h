#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// The metadata chain of a track row that ends in the track's display-timebase
// record (0x2015) and its 4-byte state field. Offsets are offsets into the
// session bytes given; a row without exactly the expected chain gives nothing.

// Audio (0x261C) and Aux (0x261E) rows.
struct PTXTrackMetadataLayout {
    using Entry = PTXStructureIndex::Entry;
    Entry row;
    Entry metadata;      // Audio: 0x200B (block type 10, or 9 in Pro Tools 2019); Aux: 0x200D, block type 1
    Entry metadataBody;  // 0x200A, block type 10
    Entry displayTimebase;
    bool bodyOverrunsMetadata = false;

    static std::optional<PTXTrackMetadataLayout> init(std::span<const std::byte> bytes, std::int64_t rowOffset);
    static std::optional<PTXTrackMetadataLayout> decode(std::span<const std::byte> bytes, std::int64_t rowOffset) {
        return init(bytes, rowOffset);
    }
    // Offset of the 4-byte state field whose first byte is the track's state code.
    static std::optional<std::int64_t> stateFieldOffset(const PTXTrackMetadataLayout& layout, std::span<const std::byte> bytes);
};

// MasterFader, VCA, MIDI, Instrument, Video and Folder rows.
struct PTXSecondaryTrackMetadataLayout {
    using Entry = PTXStructureIndex::Entry;
    enum class Family { folder, video, midi, instrument, masterFader, vca };
    // Whether a row's state byte is one its family writes: 0 for folders and
    // video, 1 or 2 for MIDI and instrument rows, 1 for master faders and VCAs.
    static bool stateAgrees(Family family, std::uint8_t state);
    struct MIDIOrdinalFields {
        std::int64_t ownerEnd = 0;
        std::int64_t ordinalEntry = 0;
        std::int64_t timebaseMarkerEnd = 0;
        std::int64_t trailerEnd = 0;
    };
    struct InstrumentOrdinalFields {
        std::int64_t timebaseMarkerEnd = 0;
        std::int64_t ordinalField = 0;
    };

    Family family = Family::folder;
    Entry row;
    Entry owner;
    std::optional<Entry> middle;
    Entry metadataBody;
    Entry displayTimebase;

    static std::optional<PTXSecondaryTrackMetadataLayout> init(std::span<const std::byte> bytes, std::int64_t rowOffset);
    static std::optional<PTXSecondaryTrackMetadataLayout> decode(std::span<const std::byte> bytes, std::int64_t rowOffset) {
        return init(bytes, rowOffset);
    }
    static std::optional<std::int64_t> stateFieldOffset(const PTXSecondaryTrackMetadataLayout& layout,
                                                        std::span<const std::byte> bytes);
    static std::optional<MIDIOrdinalFields> midiOrdinalFields(const PTXSecondaryTrackMetadataLayout& layout,
                                                              std::span<const std::byte> bytes);
    static std::optional<InstrumentOrdinalFields> instrumentOrdinalFields(const PTXSecondaryTrackMetadataLayout& layout,
                                                                          std::span<const std::byte> bytes);
};
