#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The checked, read-only view of one timeline owner block (0x1054): its rows
// (0x1052, a label and a chain of items 0x1050, each nesting one record 0x104f)
// and its footer. The track, pool, clip and fade writers parse an owner before
// they change it.
//
// Pro Tools 2022 and later close the rows with a footer block (0x4828, block
// type 2); Pro Tools 2019-2021 keep the rows up to the owner's end and write
// none. The footer of such an owner is the empty range at the owner's end,
// where rows are added.
struct PTXTimelineLayout {
    struct Owner {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        std::int64_t end = 0;
        friend bool operator==(const Owner&, const Owner&) = default;
    };
    struct Item {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        std::int64_t recordOffset = 0;
        friend bool operator==(const Item&, const Item&) = default;
    };
    struct Row {
        std::int64_t offset = 0;
        std::int64_t size = 0;
        std::int64_t end = 0;
        std::string label;
        std::int64_t itemCountOffset = 0;
        std::vector<Item> items;
        friend bool operator==(const Row&, const Row&) = default;
    };
    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    Owner owner;
    std::vector<Row> rows;
    Range footer;
    friend bool operator==(const PTXTimelineLayout&, const PTXTimelineLayout&) = default;

    // Returns the layout of the owner at `ownerOffset` (its size value and end as
    // the caller read them). Throws BuildFailure (expand, invalid template) with the
    // guard that failed: "timeline owner moved", "timeline row count", "timeline
    // row chain", "timeline row span", "timeline row label", "timeline item count",
    // "timeline item chain", "timeline item payload", "timeline item extent",
    // "timeline item continuation", "timeline row trailer", "timeline owner footer".
    static PTXTimelineLayout parse(std::span<const std::byte> session, std::int64_t ownerOffset, std::int64_t ownerSize,
                                   std::int64_t ownerEnd);
};
