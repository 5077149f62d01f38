/*
 * Decodes the parameter list of a finished slot into Record values, so that tests can compare
 * names, indices, kinds and points instead of raw bytes. records finds the list block, walks its
 * entries by their stored sizes and uses textAt for the counted texts. Layout mismatches are
 * reported as test failures from inside the helper.
 */
#pragma once

#include "VantrelPTXWrite/Plugins/PTXInsertGeneric.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The parameter records of a slot, read back for the plug-in writer's tests.
namespace PTXSlotRecords {

using PTXInsertGeneric::Bytes;
using PTXInsertGeneric::findChild;

inline std::uint32_t u32(const Bytes& b, std::size_t at) {
    return std::to_integer<std::uint32_t>(b[at]) | std::to_integer<std::uint32_t>(b[at + 1]) << 8 |
           std::to_integer<std::uint32_t>(b[at + 2]) << 16 | std::to_integer<std::uint32_t>(b[at + 3]) << 24;
}

struct Record {
    std::string name;
    std::string identifier;
    std::uint32_t index = 0;
    Bytes kind;
    std::vector<std::pair<std::uint32_t, std::int32_t>> points;
};

// Reads a 32-bit length and that many characters, then moves `at` past both: a text of 4
// characters advances it by 8.
inline std::string textAt(const Bytes& b, std::size_t& at) {
    const auto n = u32(b, at);
    std::string s(reinterpret_cast<const char*>(b.data() + at + 4), n);
    at += 4 + n;
    return s;
}

// The parameter records of a slot, read the way the session reader reads them.
inline std::vector<Record> records(const Bytes& slot) {
    const auto list = findChild(0x2614, 9, static_cast<std::int64_t>(slot.size()), slot);
    EXPECT_TRUE(list.has_value());
    // The function returns a value, so gtest's ASSERT macros cannot be used here; the failed
    // expectation is followed by an empty result.
    if (!list) return {};
    const auto listEnd = list->offset + 7 + list->size;
    EXPECT_EQ(listEnd, static_cast<std::int64_t>(slot.size())) << "the parameter list ends the slot";
    std::vector<Record> out;
    auto at = static_cast<std::size_t>(list->offset + 13);
    const auto count = u32(slot, static_cast<std::size_t>(list->offset + 9));
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(slot[at + 7], std::byte{0x0F});
        const auto end = at + 7 + u32(slot, at + 3);
        auto p = at + 10;  // after the version byte
        const auto laneSize = u32(slot, p + 3);
        const auto n = std::to_integer<unsigned>(slot[p + 9 + 10]) | std::to_integer<unsigned>(slot[p + 9 + 11]) << 8;
        Record r;
        // Each point takes 8 bytes, the position and then the value. The value is signed: FA FF FF
        // FF reads as -6.
        for (unsigned k = 0; k < n; ++k)
            r.points.emplace_back(u32(slot, p + 9 + 22 + 8 * k), static_cast<std::int32_t>(u32(slot, p + 9 + 26 + 8 * k)));
        p += 7 + laneSize;
        r.name = textAt(slot, p);
        r.index = u32(slot, p);
        r.kind.assign(slot.begin() + static_cast<std::ptrdiff_t>(p + 4), slot.begin() + static_cast<std::ptrdiff_t>(p + 12));
        p += 12;
        r.identifier = textAt(slot, p);
        // Landing exactly on the end shows that the fields account for the whole record.
        EXPECT_EQ(p, end) << r.name;
        out.push_back(r);
        // Continues from the stored size and not from p, so a mismatch in one record does not
        // shift the next.
        at = end;
    }
    return out;
}

}  // namespace PTXSlotRecords
