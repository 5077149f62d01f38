/*
 * Tests PTXTimelineLayout::parse on timeline owners built byte by byte, so no session file is
 * needed. The helpers nest like the data: a record inside an item, items inside a row, rows inside
 * an owner, each wrapped by block. The first two tests check offsets and sizes with and without a
 * footer; the last one damages an owner in one place per case and checks which guard reports it.
 */
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Appends the low bytes of the value, least significant first.
void put(Bytes& b, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) b.push_back(std::byte{static_cast<std::uint8_t>(v >> (8 * i))});
}

// The header is a marker, a two-byte block type and a four-byte size, 7 bytes in all. The size
// counts the content type and the payload but not the header, so a payload of 10 gives a size of
// 12 and 19 bytes in total. The payload starts at byte 9.
Bytes block(std::uint16_t contentType, const Bytes& payload) {
    Bytes b{std::byte{0x5A}};
    put(b, 1, 2);
    put(b, 2 + payload.size(), 4);
    put(b, contentType, 2);
    b.insert(b.end(), payload.begin(), payload.end());
    return b;
}

// An item nesting a record of `recordPayload` bytes (record size = payload + 2),
// followed by `trailing` bytes (3 as Pro Tools 2022 writes them, 2 as 2019).
Bytes item(std::size_t recordPayload, std::size_t trailing = 3) {
    Bytes record = block(0x104f, Bytes(recordPayload, std::byte{7}));
    record.insert(record.end(), trailing, std::byte{0});
    return block(0x1050, record);
}

// A false labelUTF8 overwrites the label's last byte with 0xFF, which cannot occur in UTF-8. The
// label must not be empty then, or the byte would land in its length field.
Bytes row(const std::string& label, const std::vector<Bytes>& items, bool labelUTF8 = true) {
    Bytes payload;
    put(payload, label.size(), 4);
    for (const char c : label) payload.push_back(static_cast<std::byte>(c));
    if (!labelUTF8) payload.back() = std::byte{0xFF};
    put(payload, items.size(), 4);
    for (const auto& i : items) payload.insert(payload.end(), i.begin(), i.end());
    payload.insert(payload.end(), 2, std::byte{0});
    return block(0x1052, payload);
}

// An owner closed by a footer block of `footerType` (0: none, as Pro Tools 2019-2021 write it).
Bytes owner(const std::vector<Bytes>& rows, std::int64_t rowCount = -1, std::uint8_t footerType = 2) {
    // A negative rowCount writes the true number of rows; another value lets the count disagree
    // with the rows that follow.
    Bytes payload;
    put(payload, rowCount < 0 ? rows.size() : static_cast<std::uint64_t>(rowCount), 4);
    for (const auto& r : rows) payload.insert(payload.end(), r.begin(), r.end());
    if (footerType == 0) return block(0x1054, payload);
    const Bytes footer = {std::byte{0x5A}, std::byte{footerType}, std::byte{0}, std::byte{6}, std::byte{0}, std::byte{0},
                          std::byte{0}, std::byte{0x28}, std::byte{0x48}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}};
    payload.insert(payload.end(), footer.begin(), footer.end());
    return block(0x1054, payload);
}

// The end is taken from the size field, not from the buffer's length. That lets a truncated buffer
// reach the parser with an end beyond its last byte.
PTXTimelineLayout parse(const Bytes& b) {
    std::uint32_t size = 0;
    for (int i = 3; i >= 0; --i) size = size << 8 | std::to_integer<std::uint8_t>(b[3 + i]);
    return PTXTimelineLayout::parse(b, 0, size, 7 + size);
}

TEST(PTXTimelineLayout, ParsesRowsItemsAndFooter) {
    // The payload is a count of 4 bytes and a footer of 13, which with the content type makes 19.
    // The footer starts at 9 + 4 = 13.
    const auto empty = parse(owner({}));
    EXPECT_EQ(empty.owner.size, 19);
    EXPECT_TRUE(empty.rows.empty());
    EXPECT_EQ(empty.footer, (PTXTimelineLayout::Range{13, 19}));

    const auto layout = parse(owner({row("", {}), row("Kick", {item(7), item(12)})}));
    ASSERT_EQ(layout.rows.size(), 2u);
    EXPECT_EQ(layout.rows[0].size, 12);
    // The first row starts at 13; its header and content type take 9 bytes and the empty label's
    // length 4, so the item count is at 26.
    EXPECT_EQ(layout.rows[0].itemCountOffset, 13 + 13);
    EXPECT_EQ(layout.rows[1].label, "Kick");
    ASSERT_EQ(layout.rows[1].items.size(), 2u);
    // The record takes 7 + 9 = 16 bytes; 3 trailing bytes and the content type bring the item to
    // 21.
    EXPECT_EQ(layout.rows[1].items[0].size, 21) << "a record of size 9 makes an item of 21";
    EXPECT_EQ(layout.rows[1].items[1].recordOffset, layout.rows[1].items[1].offset + 9);
}

// Pro Tools 2019-2021: no footer (the rows run to the owner's end, where rows are
// added) and items with one byte less behind the record.
TEST(PTXTimelineLayout, ParsesOwnersWithoutFooter) {
    const auto empty = parse(owner({}, -1, 0));
    EXPECT_EQ(empty.owner.size, 6);
    EXPECT_TRUE(empty.rows.empty());
    // Without a footer the range is empty and marks the place where rows would be added.
    EXPECT_EQ(empty.footer, (PTXTimelineLayout::Range{13, 13}));

    const auto bytes = owner({row("Kick", {item(35, 2), item(35, 2)}), row("Kick", {})}, -1, 0);
    const auto layout = parse(bytes);
    ASSERT_EQ(layout.rows.size(), 2u);
    ASSERT_EQ(layout.rows[0].items.size(), 2u);
    // Here the record takes 44 bytes, and 2 trailing bytes plus the content type give 48.
    EXPECT_EQ(layout.rows[0].items[0].size, 48) << "a record of size 37 makes an item of 48";
    EXPECT_EQ(layout.rows[1].end, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(layout.footer, (PTXTimelineLayout::Range{layout.rows[1].end, layout.rows[1].end}));
}

TEST(PTXTimelineLayout, GuardsNameTheStructure) {
    // The size field is left as it was, so the owner claims one byte more than the buffer holds.
    auto truncated = owner({});
    truncated.pop_back();
    auto otherFooterValue = owner({});
    otherFooterValue.back() = std::byte{9};
    struct Case {
        const char* name;
        Bytes bytes;
        const char* guard;  // nothing: parses
    };
    // Limits are tested from both sides where possible: 999,999 rows pass the count test and fail
    // later, when the footer is met in place of a row. Items may have 2 or 3 bytes behind the
    // record, so 1 and 4 are refused.
    const Case cases[] = {
        {"buffer ends before the owner", truncated, "timeline owner moved"},
        {"row count of a million", owner({}, 1'000'000), "timeline row count"},
        {"row count of 999,999 passes the count test", owner({}, 999'999), "timeline row chain"},
        {"label not UTF-8", owner({row("ab", {}, false)}), "timeline row label"},
        {"item of size 20 (record size 8)", owner({row("r", {item(6)})}), "timeline item extent"},
        {"footer of block type 3", owner({}, -1, 3), "timeline owner footer"},
        {"item with one byte behind its record", owner({row("r", {item(35, 1)})}), "timeline item extent"},
        {"item with four bytes behind its record", owner({row("r", {item(35, 4)})}), "timeline item extent"},
        {"no footer, a row running past the owner's end", [] {
             // The owner shrinks from size 26 to 25 and ends at byte 32, while its row still runs
             // to 33. Changing the low size byte is enough, since nothing is borrowed from the
             // next one.
             auto b = owner({row("r", {})}, -1, 0);
             b.resize(b.size() - 1);
             b[3] = std::byte{static_cast<std::uint8_t>(std::to_integer<int>(b[3]) - 1)};
             return b;
         }(), "timeline row span"},
        {"no footer, bytes behind the last row", [] {
             // The owner now ends at 34 and the row at 33; the byte left over is no footer.
             auto b = owner({row("r", {})}, -1, 0);
             b.push_back(std::byte{0});
             b[3] = std::byte{static_cast<std::uint8_t>(std::to_integer<int>(b[3]) + 1)};
             return b;
         }(), "timeline owner footer"},
        {"footer with another value", otherFooterValue, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.guard) {
            EXPECT_NO_THROW(parse(c.bytes));
            continue;
        }
        try {
            parse(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const BuildFailure& e) {
            // Other failure codes are thrown on, so a wrong kind of error fails the test.
            if (e.code != BuildFailure::Code::expand) throw;
            EXPECT_EQ(std::string(e.what()), std::string("Invalid template: ") + c.guard);
        }
    }
}

}  // namespace
