/*
 * Checks that ByteCursor reads integers, floats and sub-ranges out of a byte buffer correctly and
 * refuses what does not fit. A cursor keeps a position counted from the start of its bytes and an
 * offset that adds the base given at construction; error messages speak in offsets. A refused read
 * throws ByteCursorError, leaves the position where it was, and makes later reads repeat that
 * first error. Tests that provoke several unrelated failures therefore start a new cursor for each
 * one.
 */
#include "VantrelCore/Platform/ByteCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <limits>
#include <vector>

namespace {

using ::testing::HasSubstr;

// Takes ints so that a test can list literals such as 0xFF without a cast on each; only the low
// eight bits of a value survive the conversion.
std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

TEST(ByteCursorTests, ReadsBothByteOrdersAndAdvances) {
    // The ten bytes are used up exactly: 2 + 2 + 3 + 1 + 2. The first four reads meet bytes that
    // count upwards, so a swapped byte order shows at once, as 0x0201 instead of 0x0102.
    auto data = bytesOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFE});
    ByteCursor c(data, 100);
    EXPECT_EQ(c.u16be("a"), 0x0102);
    EXPECT_EQ(c.u16le("b"), 0x0403);
    // Base 100 plus the four bytes read so far.
    EXPECT_EQ(c.offset(), 104u);
    EXPECT_EQ(c.u24be("c"), 0x050607u);
    EXPECT_EQ(c.i8("d"), 8);
    EXPECT_EQ(c.i16le("e"), -257);  // 0xFEFF
    EXPECT_TRUE(c.atEnd());
}

TEST(ByteCursorTests, SixtyFourBitAndFloatReads) {
    // The first eight bytes are 0x3FF0000000000000 in little-endian order, the double 1.0. The
    // last four are 0x40490FDB in big-endian order, the float nearest to pi.
    auto data = bytesOf({0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x40, 0x49, 0x0F, 0xDB});
    ByteCursor c(data);
    EXPECT_EQ(c.f64le("one"), 1.0);
    EXPECT_FLOAT_EQ(c.f32be("pi"), 3.14159274f);
}

TEST(ByteCursorTests, ReadAtEndFailsWithoutMovingAndNamesFieldAndOffset) {
    auto data = bytesOf({1, 2, 3});
    ByteCursor c(data, 1037);
    try {
        c.u32le("chunk length");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        // The whole text is compared, since callers get the field name, the width, the absolute
        // offset and the bytes left from this one string.
        EXPECT_STREQ(e.what(), "chunk length: need 4 bytes at byte 1037, 3 left");
        EXPECT_EQ(e.offset, 1037u);
    }
    // The position is relative to the data, so it is still 0 while the error reports 1037, the
    // base.
    EXPECT_EQ(c.position(), 0u);
    EXPECT_TRUE(c.failed());
    // The first error sticks, even for a read that would fit.
    try {
        c.u8("tag");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_THAT(e.what(), HasSubstr("chunk length"));
    }
}

TEST(ByteCursorTests, ExactFitAndEmptyReadsSucceed) {
    auto data = bytesOf({9, 8});
    ByteCursor c(data);
    EXPECT_EQ(c.take(0, "nothing").size(), 0u);
    EXPECT_EQ(c.take(2, "all").size(), 2u);
    EXPECT_TRUE(c.atEnd());
    // An empty read needs no byte, so it succeeds even where a one-byte read throws.
    EXPECT_EQ(c.take(0, "nothing at end").size(), 0u);
    EXPECT_THROW(c.u8("past end"), ByteCursorError);
}

// With the position at 1, adding the largest size_t wraps to 0, and a check written as position +
// n <= size would let that skip through. The length has to be compared with the bytes left
// instead.
TEST(ByteCursorTests, HugeLengthsNeverWrapAround) {
    auto data = bytesOf({1, 2, 3, 4});
    ByteCursor c(data);
    c.u8("first");
    for (std::size_t n : {std::numeric_limits<std::size_t>::max(), std::size_t{0xFFFFFFFF},
                          std::numeric_limits<std::size_t>::max() - 1}) {
        ByteCursor fresh(data);
        fresh.u8("first");
        EXPECT_THROW(fresh.skip(n, "huge"), ByteCursorError);
        EXPECT_EQ(fresh.position(), 1u);
        // The child length gets the same check as a skip; the temporary cursor keeps this failure
        // apart from the one above.
        EXPECT_THROW(ByteCursor(data).child(n, "huge body"), ByteCursorError);
    }
}

TEST(ByteCursorTests, CountsAreCheckedAgainstTheBytesLeft) {
    std::vector<std::byte> data(16);
    ByteCursor c(data, 64);
    // Four entries of four bytes fill the 16 bytes exactly, which is still allowed. The check
    // consumes nothing: the message further down still reports byte 64 and 16 bytes left.
    c.requireCount(4, 4, "entries");
    c.requireCount(0, 4, "no entries");
    try {
        c.requireCount(0xFFFFFFFFu, 4, "entries");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_STREQ(e.what(), "entries: count 4294967295 of 4-byte entries at byte 64 exceeds the 16 bytes left");
    }
}

TEST(ByteCursorTests, ChildKeepsAbsoluteOffsetsAndCannotSpill) {
    auto data = bytesOf({0xAA, 1, 2, 3, 0xBB});
    ByteCursor c(data, 10);
    c.u8("tag");
    // The child covers offsets 11 to 13 and the parent moves past it at once, so the parent's next
    // read is the 0xBB at offset 14, whatever the child does later.
    ByteCursor body = c.child(3, "body");
    EXPECT_EQ(c.u8("after"), 0xBB);
    EXPECT_EQ(body.offset(), 11u);
    body.u16le("two");
    try {
        // One byte of the body is left at offset 13. The read must fail there and not borrow the
        // 0xBB that follows in the parent's data.
        body.u16le("field");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_STREQ(e.what(), "field: need 2 bytes at byte 13, 1 left");
    }
}

TEST(ByteCursorTests, SeekWithinAndPastTheEnd) {
    auto data = bytesOf({1, 2, 3, 4});
    ByteCursor c(data, 8);
    // Seek targets are positions within the data, not absolute offsets: 3 is the last byte
    // although the base is 8.
    c.seek(3, "tail");
    EXPECT_EQ(c.u8("last"), 4);
    // A target equal to the size is valid and means the end; one more, 5, is refused below and
    // leaves the cursor at 0.
    c.seek(4, "end");
    EXPECT_TRUE(c.atEnd());
    c.seek(0, "start");
    EXPECT_THROW(c.seek(5, "beyond"), ByteCursorError);
    EXPECT_EQ(c.position(), 0u);
}

// Every read one byte short of fitting fails the same way: the field and the
// absolute offset in the message, the cursor where it was.
TEST(ByteCursorTests, EveryReadOneByteShortFailsInPlace) {
    struct Case {
        // Must match the label that the lambda passes to the read, because the expected message is
        // built from it.
        const char* field;
        std::size_t width;
        std::function<void(ByteCursor&)> read;
    };
    const Case cases[] = {
        {"u16", 2, [](ByteCursor& c) { c.u16be("u16"); }},  {"u24", 3, [](ByteCursor& c) { c.u24le("u24"); }},
        {"u32", 4, [](ByteCursor& c) { c.u32be("u32"); }},  {"u64", 8, [](ByteCursor& c) { c.u64le("u64"); }},
        {"f32", 4, [](ByteCursor& c) { c.f32le("f32"); }},  {"f64", 8, [](ByteCursor& c) { c.f64be("f64"); }},
        {"text", 5, [](ByteCursor& c) { c.text(5, "text"); }}, {"child", 6, [](ByteCursor& c) { c.child(6, "child"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Two bytes are consumed first, so width + 1 bytes leave width - 1. For u32 that is 5
        // bytes in all and 3 left at offset 4098.
        std::vector<std::byte> data(c.width + 1);
        ByteCursor cursor(data, 4096);
        cursor.u16le("two bytes in");
        try {
            c.read(cursor);
            FAIL() << "no error";
        } catch (const ByteCursorError& e) {
            EXPECT_EQ(std::string(e.what()), std::string(c.field) + ": need " + std::to_string(c.width) +
                                                 " bytes at byte 4098, " + std::to_string(c.width - 1) + " left");
            EXPECT_EQ(e.offset, 4098u);
        }
        EXPECT_EQ(cursor.offset(), 4098u);
    }
}

// The big-endian reads of two, four and eight bytes, which load the word at once, give
// what the bytes put together one by one give at every position of a buffer of varied
// bytes, signed and floating reads too, and fail where fewer bytes are left, in place,
// naming the field and the absolute offset.
TEST(ByteCursorTests, BigEndianWordsAreTheirBytesInOrderAtEveryPosition) {
    std::vector<std::byte> data(23);
    std::uint32_t seed = 0x9E37'79B9u;
    for (auto& b : data) {
        // The multiplication wraps modulo 2^32, which is well defined for unsigned values, so the
        // buffer is the same on each run. The top byte of the state is the one used.
        seed = seed * 1'664'525u + 1'013'904'223u;
        b = static_cast<std::byte>(seed >> 24);
    }
    // Plants sign bits at known places: a 16-bit read at position 3 gives 0x80FF, which is
    // negative as a signed value.
    data[3] = std::byte{0x80}, data[4] = std::byte{0xFF}, data[5] = std::byte{0x00};
    // The reference result, built without any word load: each step shifts the value up by eight
    // bits and adds the next byte, so 0x80 then 0xFF gives 0x80FF.
    const auto plain = [&](std::size_t at, std::size_t width) {
        std::uint64_t value = 0;
        for (std::size_t k = 0; k < width; ++k) value = (value << 8) | std::to_integer<std::uint64_t>(data[at + k]);
        return value;
    };
    struct Read {
        std::size_t width;
        std::function<std::uint64_t(ByteCursor&)> read;
    };
    // All results are compared as raw bits in 64-bit form. Signed reads pass through the unsigned
    // type of their own width, or 0x80FF would widen to 0xFFFFFFFFFFFF80FF and miss the reference.
    // Floats are compared by their bits because a NaN is not equal to itself.
    const Read reads[] = {
        {2, [](ByteCursor& c) { return std::uint64_t{c.u16be("w")}; }},
        {2, [](ByteCursor& c) { return static_cast<std::uint64_t>(static_cast<std::uint16_t>(c.i16be("w"))); }},
        {4, [](ByteCursor& c) { return std::uint64_t{c.u32be("w")}; }},
        {4, [](ByteCursor& c) { return static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.i32be("w"))); }},
        {4, [](ByteCursor& c) { return std::uint64_t{std::bit_cast<std::uint32_t>(c.f32be("w"))}; }},
        {8, [](ByteCursor& c) { return c.u64be("w"); }},
        {8, [](ByteCursor& c) { return static_cast<std::uint64_t>(c.i64be("w")); }},
        {8, [](ByteCursor& c) { return std::bit_cast<std::uint64_t>(c.f64be("w")); }},
    };
    for (const auto& r : reads) {
        // The end position is included. For a width of 8, positions 0 to 15 succeed and 16 to 23
        // fail with 7 down to 0 bytes left.
        for (std::size_t at = 0; at <= data.size(); ++at) {
            SCOPED_TRACE(std::to_string(r.width) + " bytes at " + std::to_string(at));
            auto cursor = ByteCursor(data, 1000);
            cursor.skip(at, "lead");
            if (data.size() - at >= r.width) {
                EXPECT_EQ(r.read(cursor), plain(at, r.width));
                EXPECT_EQ(cursor.position(), at + r.width);
                continue;
            }
            try {
                r.read(cursor);
                // Unlike FAIL, this does not return from the test, so the remaining positions are
                // still tried.
                ADD_FAILURE() << "no error";
            } catch (const ByteCursorError& e) {
                EXPECT_EQ(std::string(e.what()), "w: need " + std::to_string(r.width) + " bytes at byte " +
                                                     std::to_string(1000 + at) + ", " + std::to_string(data.size() - at) +
                                                     " left");
            }
            EXPECT_EQ(cursor.position(), at);
        }
    }
}

// A count times an entry size can wrap around 2^64; the check must not multiply.
TEST(ByteCursorTests, CountsWhoseByteSizeWrapsAroundAreRefused) {
    std::vector<std::byte> data(16);
    ByteCursor c(data);
    // (2^61 + 1) * 8 is 2^64 + 8, which wraps to 8 and would seem to fit the 16 bytes.
    EXPECT_THROW(c.requireCount((std::uint64_t{1} << 61) + 1, 8, "entries"), ByteCursorError);
    EXPECT_THROW(ByteCursor(data).requireCount(std::numeric_limits<std::uint64_t>::max(), 2, "pairs"), ByteCursorError);
}

}  // namespace
