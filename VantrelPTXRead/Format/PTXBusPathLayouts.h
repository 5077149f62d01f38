#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The bus-path mirror catalogue (0x1022) of a Pro Tools session: counted lists
// of path rows (0x1021). The writer reads it strictly as two mirror passes; the
// routing reader reads it leniently as sections and takes the hardware paths
// (outputs) from its path rows. Any departure makes the whole result absent.

struct PTXBusMirrorLayout {
    struct Row {
        PTXStructureIndex::Entry header;
        std::uint8_t head = 0;  // 1 marks a path row
        std::uint8_t headDetail = 0;
        std::string name;
    };
    struct Pass {
        std::int64_t countOffset = 0;
        std::vector<Row> rows;
    };
    struct PassRead {
        std::int64_t countOffset = 0;
        std::vector<Row> rows;
        std::int64_t next = 0;  // offset after the last row
    };

    PTXStructureIndex::Entry entry;
    std::vector<Pass> passes;  // always two
    std::pair<std::int64_t, std::int64_t> closingRange;

    // The two passes of the catalogue; nothing unless they mirror each other.
    static std::optional<PTXBusMirrorLayout> init(std::span<const std::byte> bytes, const PTXStructureIndex::Entry& entry);
    // One counted list of path rows within `end`.
    static std::optional<PassRead> readPass(std::span<const std::byte> bytes, std::int64_t countOffset,
                                            std::int64_t listStart, std::int64_t end);
};

struct PTXHardwarePathLayout {
    using Row = PTXBusMirrorLayout::Row;
    struct Section {
        std::int64_t countOffset = 0;
        std::vector<Row> rows;
    };
    struct Output {
        std::string name;
        std::vector<std::int64_t> channelIDs;
        std::string identity;  // 16 lower-case hexadecimal digits
        bool headDetailZero = false;
        friend bool operator==(const Output&, const Output&) = default;
    };

    PTXStructureIndex::Entry entry;
    std::vector<Section> sections;  // 1 to 256

    static std::optional<PTXHardwarePathLayout> readPathRows(std::span<const std::byte> bytes,
                                                             const PTXStructureIndex::Entry& entry);
    static std::optional<PTXBusMirrorLayout::PassRead> readSection(std::span<const std::byte> bytes,
                                                                   std::int64_t countOffset, std::int64_t end);
    // The hardware paths of the path rows, each identity once, in first-seen order.
    static std::optional<std::vector<Output>> init(std::span<const std::byte> bytes, const PTXHardwarePathLayout& layout);
    static std::optional<Output> decodeOutput(const Row& row, std::span<const std::byte> bytes);
};

// Each byte as two lower-case hexadecimal digits.
std::vector<std::string> ptxHexByteStrings(std::span<const std::byte> bytes);
