#include "VantrelCore/Platform/ByteCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <limits>
#include <vector>

namespace {

using ::testing::HasSubstr;

std::vector<std::byte> bytesOf(std::initializer_list<int> values) {
    std::vector<std::byte> out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

TEST(ByteCursorTests, ReadsBothByteOrdersAndAdvances) {
    auto data = bytesOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0xFF, 0xFE});
    ByteCursor c(data, 100);
    EXPECT_EQ(c.u16be("a"), 0x0102);
    EXPECT_EQ(c.u16le("b"), 0x0403);
    EXPECT_EQ(c.offset(), 104u);
    EXPECT_EQ(c.u24be("c"), 0x050607u);
    EXPECT_EQ(c.i8("d"), 8);
    EXPECT_EQ(c.i16le("e"), -257);  // 0xFEFF
    EXPECT_TRUE(c.atEnd());
}

TEST(ByteCursorTests, SixtyFourBitAndFloatReads) {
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
        EXPECT_STREQ(e.what(), "chunk length: need 4 bytes at byte 1037, 3 left");
        EXPECT_EQ(e.offset, 1037u);
    }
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
    EXPECT_EQ(c.take(0, "nothing at end").size(), 0u);
    EXPECT_THROW(c.u8("past end"), ByteCursorError);
}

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
        EXPECT_THROW(ByteCursor(data).child(n, "huge body"), ByteCursorError);
    }
}

TEST(ByteCursorTests, CountsAreCheckedAgainstTheBytesLeft) {
    std::vector<std::byte> data(16);
    ByteCursor c(data, 64);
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
    ByteCursor body = c.child(3, "body");
    EXPECT_EQ(c.u8("after"), 0xBB);
    EXPECT_EQ(body.offset(), 11u);
    body.u16le("two");
    try {
        body.u16le("field");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_STREQ(e.what(), "field: need 2 bytes at byte 13, 1 left");
    }
}

TEST(ByteCursorTests, SeekWithinAndPastTheEnd) {
    auto data = bytesOf({1, 2, 3, 4});
    ByteCursor c(data, 8);
    c.seek(3, "tail");
    EXPECT_EQ(c.u8("last"), 4);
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

// A count times an entry size can wrap around 2^64; the check must not multiply.
TEST(ByteCursorTests, CountsWhoseByteSizeWrapsAroundAreRefused) {
    std::vector<std::byte> data(16);
    ByteCursor c(data);
    EXPECT_THROW(c.requireCount((std::uint64_t{1} << 61) + 1, 8, "entries"), ByteCursorError);
    EXPECT_THROW(ByteCursor(data).requireCount(std::numeric_limits<std::uint64_t>::max(), 2, "pairs"), ByteCursorError);
}

}  // namespace
