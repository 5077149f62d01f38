/*
 * Checks ByteSink, which writes integers, floats, text and padding into a growing byte buffer, and
 * its static helpers that do the same on a plain byte vector. A sink can reserve a slot for a
 * value not yet known, patch it later, and splice bytes in or out while the slots keep track of
 * their places; take() hands out the bytes only once every slot is patched. Positions count from
 * the sink's first byte, while offsets and error messages add the base offset. A put refused by
 * the limit writes nothing and its error sticks. Several tests read the result back through
 * ByteCursor.
 */
#include "VantrelCore/Platform/ByteSink.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::byte>;

// Accepts character literals as well as numbers, so expected bytes can mix 'H' with 0xAA.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values) {
        out.push_back(static_cast<std::byte>(v));
    }
    return out;
}

// An area's own error, as a writer module would declare it.
struct SampleAreaError : VantrelError {
    // The message and offset pair is what ByteSink::throwAs fills in when this type is named as
    // the thrower. In the initialiser, offset(offset) sets the member from the parameter of the
    // same name.
    SampleAreaError(std::string message, std::uint64_t offset) : VantrelError(std::move(message)), offset(offset) {}
    std::uint64_t offset;
};

// Runs `write` and returns the message of the ByteSinkError it throws.
std::string failureOf(const std::function<void()>& write) {
    try {
        write();
    } catch (const ByteSinkError& e) {
        // Only ByteSinkError is caught. Any other exception leaves this function and fails the
        // test that called it.
        return e.what();
    }
    // A plain text instead of an assertion, so the caller's comparison fails and shows that
    // nothing was thrown.
    return "no error";
}

TEST(ByteSinkTests, GoldenBytesOfEachByteOrder) {
    // The integer values up to u32be are chosen so that the output counts from 0x01 to 0x13
    // without a gap; a field in the wrong byte order breaks the run.
    ByteSink sink;
    sink.u8(0x01, "u8");
    sink.u16le(0x0302, "u16le");
    sink.u16be(0x0405, "u16be");
    sink.u24le(0x080706, "u24le");
    sink.u24be(0x090A0B, "u24be");
    sink.u32le(0x0F0E0D0C, "u32le");
    sink.u32be(0x10111213, "u32be");
    // From here the bytes come from the encodings: -2 is FE FF in little-endian two's complement,
    // 1.0f is 3F 80 00 00, and -2.0 is seven zero bytes followed by C0.
    sink.i16le(-2, "i16le");
    sink.f32be(1.0f, "f32be");
    sink.f64le(-2.0, "f64le");
    sink.text("ab", "text");
    EXPECT_EQ(sink.take(), bytesOf({0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
                                    0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0x13, 0xFE, 0xFF, 0x3F,
                                    0x80, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x00, 0xC0, 'a', 'b'}));
}

TEST(ByteSinkTests, EveryPutReadsBackThroughTheCursor) {
    // The sink and the cursor share the base 500, so their offsets can be compared directly.
    ByteSink sink(ByteSink::Options{.baseOffset = 500});
    sink.u64le(0x0102030405060708, "a");
    sink.u64be(0x0102030405060708, "b");
    sink.i8(-5, "c");
    sink.i16be(-300, "d");
    sink.i32le(-70000, "e");
    sink.i32be(-70001, "f");
    sink.i64le(-(std::int64_t{1} << 40), "g");
    // The smallest value has only its sign bit set and has no positive counterpart, so it catches
    // an encoding that negates.
    sink.i64be(std::numeric_limits<std::int64_t>::min(), "h");
    sink.f32le(-0.15625f, "i");
    sink.f64be(3.5e-300, "j");
    sink.fill(3, std::byte{0xAB}, "k");
    sink.zeros(2, "l");
    sink.bytes(bytesOf({7, 8}), "m");
    EXPECT_EQ(sink.offset(), 500u + sink.size());
    const Bytes bytes = sink.take();

    ByteCursor c(bytes, 500);
    EXPECT_EQ(c.u64le("a"), 0x0102030405060708u);
    EXPECT_EQ(c.u64be("b"), 0x0102030405060708u);
    EXPECT_EQ(c.i8("c"), -5);
    EXPECT_EQ(c.i16be("d"), -300);
    EXPECT_EQ(c.i32le("e"), -70000);
    EXPECT_EQ(c.i32be("f"), -70001);
    EXPECT_EQ(c.i64le("g"), -(std::int64_t{1} << 40));
    EXPECT_EQ(c.i64be("h"), std::numeric_limits<std::int64_t>::min());
    // Exact comparison is right for the floats too: the same bits go out and come back, with no
    // rounding between.
    EXPECT_EQ(c.f32le("i"), -0.15625f);
    EXPECT_EQ(c.f64be("j"), 3.5e-300);
    EXPECT_EQ(c.take(3, "k")[2], std::byte{0xAB});
    // Reads the two zero bytes in one go; their order makes no difference.
    EXPECT_EQ(c.u16le("l"), 0u);
    EXPECT_EQ(c.u8("m"), 7u);
    EXPECT_EQ(c.u8("m"), 8u);
    EXPECT_TRUE(c.atEnd());
}

TEST(ByteSinkTests, SlotsArePatchedInPlaceOnceEach) {
    ByteSink sink(ByteSink::Options{.baseOffset = 100});
    sink.text("LIST", "chunk id");
    const auto size = sink.reserve(ByteSink::Int::u32le, "chunk size");
    // Taken after the size field is reserved, so the field does not count itself. The body starts
    // at 8 and ends at 15, which makes the patched size 7: two bytes of back-reference and five of
    // text.
    const std::size_t bodyStart = sink.position();
    const auto back = sink.reserve(ByteSink::Int::u16be, "back-reference");
    sink.text("body!", "body");
    sink.patch(size, sink.position() - bodyStart);
    // Slots take a signed value through a call of its own; -2 in two big-endian bytes is FF FE.
    sink.patchSigned(back, -2);
    // A position, not an offset: the base of 100 is left out.
    EXPECT_EQ(sink.slotPosition(back), 8u);
    EXPECT_EQ(sink.unpatchedSlots(), 0u);

    EXPECT_EQ(sink.take(), bytesOf({'L', 'I', 'S', 'T', 7, 0, 0, 0, 0xFF, 0xFE, 'b', 'o', 'd', 'y', '!'}));
}

TEST(ByteSinkTests, PatchesThatDoNotFitAreRefused) {
    struct Case {
        const char* name;
        std::function<void(ByteSink&)> write;
        std::string_view message;
    };
    // Each value is the first one out of range: 65536 for two bytes, -129 for one signed byte,
    // 16777216 for three bytes. Offsets in the messages are the base 10 plus the position, so the
    // overwrite at position 1 reports byte 11.
    const Case kCases[] = {
        {"unsigned patch", [](ByteSink& s) { s.patch(s.reserve(ByteSink::Int::u16le, "count"), 65536); },
         "count: value 65536 does not fit 2 bytes at byte 10"},
        {"signed patch", [](ByteSink& s) { s.patchSigned(s.reserve(ByteSink::Int::u8, "delta"), -129); },
         "delta: value -129 does not fit 1 byte at byte 10"},
        {"overwrite", [](ByteSink& s) { s.zeros(4, "pad");
                           s.overwrite(1, ByteSink::Int::u24be, 1u << 24, "addr"); },
         "addr: value 16777216 does not fit 3 bytes at byte 11"},
        {"second patch",
         [](ByteSink& s) {
             // Patching again is refused even with the same value; it is the second patch that
             // counts, not a difference.
             const auto size = s.reserve(ByteSink::Int::u32le, "chunk size");
             s.patch(size, 4);
             s.patch(size, 4);
         },
         "chunk size: slot at byte 10 patched twice"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ByteSink sink(ByteSink::Options{.baseOffset = 10});
        EXPECT_EQ(failureOf([&] { c.write(sink); }), c.message);
    }
}

TEST(ByteSinkTests, UnpatchedSlotKeepsTheBytesBack) {
    ByteSink sink(ByteSink::Options{.baseOffset = 64});
    sink.u32be(1, "version");
    const auto size = sink.reserve(ByteSink::Int::u64be, "block size");
    sink.reserve(ByteSink::Int::u32le, "next block address");
    // Only the first of the two slots is filled. The version takes bytes 64 to 67 and the block
    // size 68 to 75, so the open slot that take() reports is at 76.
    sink.patch(size, 12);
    EXPECT_EQ(sink.unpatchedSlots(), 1u);
    EXPECT_EQ(failureOf([&] { sink.take(); }), "next block address: slot of 4 bytes at byte 76 was never patched");
    // The failure sticks: no later call hands out the bytes.
    EXPECT_TRUE(sink.failed());
    EXPECT_EQ(failureOf([&] { sink.take(); }), "next block address: slot of 4 bytes at byte 76 was never patched");
}

TEST(ByteSinkTests, LimitThrowsTheAreasErrorNamingFieldAndOffset) {
    // The limit counts the bytes held, not the absolute offset: 1000 is far above 10, and seven
    // bytes still go in.
    ByteSink sink(ByteSink::Options{.baseOffset = 1000, .limit = 10, .thrower = ByteSink::throwAs<SampleAreaError>});
    sink.zeros(7, "header");
    try {
        sink.u32le(5, "chunk length");
        FAIL() << "no error";
    } catch (const SampleAreaError& e) {
        EXPECT_STREQ(e.what(), "chunk length: need 4 bytes at byte 1007, 3 left of the 10-byte limit");
        EXPECT_EQ(e.offset, 1007u);
    }
    EXPECT_EQ(sink.size(), 7u);  // nothing of the refused field was written
    // One byte would fit in the three left, but the earlier failure sticks and is thrown again as
    // the area's own type.
    EXPECT_THROW(sink.u8(1, "fits, but after a failure"), SampleAreaError);

    // Inserts count against the same limit, at the offset they insert at.
    ByteSink spliced(bytesOf({1, 2, 3}), ByteSink::Options{.limit = 4});
    // Three of the four bytes are in use, so an insert of two is one too many. Without a thrower
    // in the options the error is a ByteSinkError, which failureOf catches.
    EXPECT_EQ(failureOf([&] { spliced.insert(1, bytesOf({9, 9}), "name"); }),
              "name: need 2 bytes at byte 1, 1 left of the 4-byte limit");
    // Bytes passed to the constructor count as well; if they exceed the limit the sink is never
    // built, and the message calls them "template".
    EXPECT_EQ(failureOf([] { ByteSink(bytesOf({1, 2, 3}), ByteSink::Options{.limit = 2}); }),
              "template: 3 bytes at byte 0 exceed the 2-byte limit");
}

TEST(ByteSinkTests, AlignmentPadsTheAbsoluteOffset) {
    struct Case {
        std::uint64_t base;
        std::size_t written;
        std::size_t alignment;
        // Padding needed to bring base + written up to a multiple of the alignment. Base 1000 with
        // nothing written is 8 past a multiple of 16, so it takes 8; with 7 written it is at 1007
        // and takes 1.
        std::size_t wantPad;
    };
    const Case kCases[] = {
        {0, 0, 4, 0}, {0, 5, 2, 1}, {0, 5, 8, 3}, {3, 0, 4, 1}, {3, 1, 4, 0}, {1000, 0, 16, 8}, {1000, 7, 16, 1}, {0, 9, 1, 0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(testing::Message() << "base " << c.base << ", written " << c.written << ", align " << c.alignment);
        ByteSink sink(ByteSink::Options{.baseOffset = c.base});
        sink.fill(c.written, std::byte{0x11}, "before");
        // The filler differs from the 0x11 written before, so the count below sees padding bytes
        // only.
        sink.alignTo(c.alignment, "pad", std::byte{0xEE});
        EXPECT_EQ(sink.size(), c.written + c.wantPad);
        EXPECT_EQ(sink.offset() % c.alignment, 0u);
        const Bytes bytes = sink.take();
        EXPECT_EQ(std::count(bytes.begin(), bytes.end(), std::byte{0xEE}), static_cast<std::ptrdiff_t>(c.wantPad));
    }
}

TEST(ByteSinkTests, SplicingATemplateMovesTheSlotsAfterIt) {
    // A template: 4-byte tag, a reserved address, a 2-byte trailer.
    ByteSink sink(bytesOf({'H', 'E', 'A', 'D'}), ByteSink::Options{.baseOffset = 20});
    // The slot starts at position 4, behind the four template bytes; the trailer follows at 8 and
    // 9.
    const auto address = sink.reserve(ByteSink::Int::u32be, "payload address");
    sink.u16le(0xBBAA, "trailer");

    sink.insert(2, bytesOf({'x', 'y', 'z'}), "name");  // before the slot: it moves on by 3
    EXPECT_EQ(sink.slotPosition(address), 7u);
    sink.insert(7, bytesOf({'!'}), "marker");  // at the slot's first byte: it moves too
    EXPECT_EQ(sink.slotPosition(address), 8u);
    sink.erase(0, 2, "old tag");  // before the slot: it moves back
    EXPECT_EQ(sink.slotPosition(address), 6u);
    sink.erase(11, 1, "trailer high byte");  // after the slot: it stays
    // Position 0 now holds the 'x' and 'y' left over from the insert. 0x5150 in little-endian
    // order replaces them with 'P' and 'Q'.
    sink.overwrite(0, ByteSink::Int::u16le, 0x5150, "new tag");
    // The offset is read after the last splice: base 20 plus the 11 bytes that remain is 31. Taken
    // earlier, it would no longer name the end of the bytes.
    sink.patch(address, sink.offset());
    EXPECT_EQ(sink.take(), bytesOf({'P', 'Q', 'z', 'A', 'D', '!', 0, 0, 0, 31, 0xAA}));
}

TEST(ByteSinkTests, SplicesOutsideTheBytesOrAcrossASlotAreRefused) {
    struct Case {
        const char* name;
        std::function<void(ByteSink&)> change;
        std::string_view message;
    };
    // Each case starts from 6 written bytes at base 40 with a slot at positions 2..5.
    const Case kCases[] = {
        {"overwrite past the end", [](ByteSink& s) { s.overwrite(5, ByteSink::Int::u16le, 1, "flags"); },
         "flags: 2 bytes at byte 45 reach past the end at byte 46"},
        {"overwrite starting past the end", [](ByteSink& s) { s.overwrite(9, bytesOf({1}), "flags"); },
         "flags: 1 byte at byte 49 reach past the end at byte 46"},
        {"insert past the end", [](ByteSink& s) { s.insert(7, bytesOf({1}), "name"); },
         "name: inserting 1 byte at byte 47, past the end at byte 46"},
        {"erase past the end", [](ByteSink& s) { s.erase(0, 7, "block"); },
         "block: 7 bytes at byte 40 reach past the end at byte 46"},
        {"overwrite over a slot", [](ByteSink& s) { s.overwrite(1, ByteSink::Int::u16be, 1, "flags"); },
         "flags: 2 bytes at byte 41 would cut the slot \"size\" at byte 42"},
        {"erase across a slot", [](ByteSink& s) { s.erase(5, 1, "block"); },
         "block: 1 byte at byte 45 would cut the slot \"size\" at byte 42"},
        {"insert inside a slot", [](ByteSink& s) { s.insert(3, bytesOf({1, 2}), "name"); },
         "name: inserting 2 bytes at byte 43 would cut the slot \"size\" at byte 42"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        ByteSink sink(bytesOf({1, 2}), ByteSink::Options{.baseOffset = 40});
        sink.reserve(ByteSink::Int::u32le, "size");
        // A copy of the state before the change. It goes through written() because take() would
        // refuse while the slot is open.
        const Bytes before(sink.written().begin(), sink.written().end());
        EXPECT_EQ(failureOf([&] { c.change(sink); }), c.message);
        // A refused splice must not leave half its work behind.
        EXPECT_EQ(Bytes(sink.written().begin(), sink.written().end()), before);
    }
}

}  // namespace

// Bytes a writer holds outside a sink take the sink's byte orders: appended
// fields read back through the cursor, a signed value lands in two's
// complement, a u24 keeps its low 24 bits, and a patch replaces only its own
// bytes.
TEST(ByteSinkTests, BytesHeldOutsideASinkTakeTheSameByteOrders) {
    // Layout of the finished vector, which the positions below rely on: u8 at 0, u16 at 1 and 3,
    // u24 at 5 and 8, u32 at 11 and 15, u64 at 19 and 27, the double at 35 and the float at 43.
    Bytes out;
    ByteSink::appendU8(out, 0xAB);
    ByteSink::appendU16le(out, 0x1234);
    ByteSink::appendU16be(out, 0x1234);
    // The top byte 0xFF does not fit three bytes and is dropped, leaving 56 34 12.
    ByteSink::appendU24le(out, 0xFF12'3456u);
    ByteSink::appendU24be(out, 0x12'3456u);
    ByteSink::appendU32le(out, static_cast<std::uint32_t>(std::int32_t{-2}));
    ByteSink::appendU32be(out, 0x0102'0304u);
    ByteSink::appendU64le(out, 0x0102'0304'0506'0708u);
    ByteSink::appendU64be(out, 0x0102'0304'0506'0708u);
    ByteSink::appendF64le(out, 1.5);
    ByteSink::appendF32be(out, -2.0f);
    EXPECT_EQ(out, bytesOf({0xAB, 0x34, 0x12, 0x12, 0x34, 0x56, 0x34, 0x12, 0x12, 0x34, 0x56, 0xFE, 0xFF, 0xFF, 0xFF,
                            0x01, 0x02, 0x03, 0x04, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x01, 0x02, 0x03,
                            0x04, 0x05, 0x06, 0x07, 0x08, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0xC0, 0x00, 0x00, 0x00}));

    // Replaces the little-endian u16 at 1 and 2, then the u32 at 11 to 14. The fields right behind
    // them, at 3 and 15, are read back below to show that neither patch ran over.
    ByteSink::patchU16be(out, 1, 0xBEEF, "field");
    ByteSink::patchU32le(out, 11, 7, "field");
    EXPECT_EQ(ByteCursor::at(out, 1).u16be("field"), 0xBEEF);
    EXPECT_EQ(ByteCursor::at(out, 11).i32le("field"), 7);
    EXPECT_EQ(ByteCursor::at(out, 0).u8("field"), 0xAB);
    EXPECT_EQ(ByteCursor::at(out, 3).u16be("field"), 0x1234);  // the neighbours are as they were
    EXPECT_EQ(ByteCursor::at(out, 15).u32be("field"), 0x0102'0304u);
    Bytes wide;
    ByteSink::appendUIntLE(wide, 0x0605'0403'0201u, 6);
    // Five bytes keep the low 40 bits, 0x0203040506; the upper three bytes, FF FF 01, are dropped.
    ByteSink::appendUIntLE(wide, 0xFFFF'0102'0304'0506u, 5);
    EXPECT_EQ(wide, bytesOf({1, 2, 3, 4, 5, 6, 6, 5, 4, 3, 2}));
    ByteSink sink;
    sink.uintLE(0x0605'0403'0201u, 6, "position");
    sink.uintLE(0xFFFF'0102'0304'0506u, 5, "address");
    // The comparison comes before the patch below, while the vector still holds what the sink
    // wrote.
    EXPECT_EQ(sink.take(), wide);
    // Patches three of the five address bytes. Positions 6 to 8 become 0C 0B 0A and the old 03 02
    // stay on top, so the whole field reads 0x02030A0B0C.
    ByteSink::patchUIntLE(wide, 6, 0x0A0B0C, 3, "address");
    EXPECT_EQ(ByteCursor::at(wide, 0).uintLE(6, "position"), 0x0605'0403'0201u);
    EXPECT_EQ(ByteCursor::at(wide, 6).uintLE(5, "address"), 0x02'030A'0B0Cu);
    // A width-coded row leaves a zero field out with width 0: nothing written,
    // nothing read, and the neighbours stay where they are.
    ByteSink gap;
    gap.u8(0xAA, "before");
    gap.uintLE(0, 0, "source offset");
    gap.u8(0xBB, "after");
    EXPECT_EQ(gap.take(), bytesOf({0xAA, 0xBB}));
    // A cursor placed exactly at the end is valid; a read of width 0 gives 0 there and does not
    // move it.
    ByteCursor atEnd = ByteCursor::at(wide, wide.size());
    EXPECT_EQ(atEnd.uintLE(0, "source offset"), 0u);
    EXPECT_EQ(atEnd.offset(), wide.size());
    // The vector has 11 bytes, and four from position 8 would end at 12.
    EXPECT_THAT(failureOf([&] { ByteSink::patchUIntLE(wide, 8, 1, 4, "address"); }),
                HasSubstr("address: 4 bytes at byte 8 reach past the end at byte 11"));

    // The double occupies 35 to 42, so the float at 43 is the neighbour that must stay as it was.
    ByteSink::patchF64le(out, 35, -0.25, "gain");
    EXPECT_EQ(ByteCursor::at(out, 35).f64le("gain"), -0.25);
    EXPECT_EQ(ByteCursor::at(out, 43).f32be("gain"), -2.0f);
}

// A patch or a read that does not lie inside the bytes names the field and the
// position, changes nothing, and throws the area's error where one is given.
TEST(ByteSinkTests, PatchesAndReadsOutsideBytesHeldElsewhereAreRefused) {
    Bytes bytes(6, std::byte{0x11});
    // All cases share one vector. Comparing it with this copy after each case pins a stray write
    // to the case that made it.
    const Bytes before = bytes;
    struct Case {
        const char* name;
        std::function<void()> write;
        std::string want;
    };
    const Case cases[] = {
        {"last field cut short", [&] { ByteSink::patchU32le(bytes, 3, 1, "row size"); },
         "row size: 4 bytes at byte 3 reach past the end at byte 6"},
        {"position past the end", [&] { ByteSink::patchU16be(bytes, 9, 1, "count"); },
         "count: 2 bytes at byte 9 reach past the end at byte 6"},
        {"position that overflows", [&] {
             // The largest 64-bit position: adding the width of 8 wraps around to 7. The message
             // must still show the position as given.
             ByteSink::patchU64le(bytes, std::numeric_limits<std::uint64_t>::max(), 1, "address");
         },
         "address: 8 bytes at byte 18446744073709551615 reach past the end at byte 6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(failureOf(c.write), c.want);
        EXPECT_EQ(bytes, before);
    }
    try {
        // Position 6 equals the size, so even a single byte lies outside. The helper has no
        // options object, so the thrower is passed as the last argument.
        ByteSink::patchU8(bytes, 6, 1, "flag", &ByteSink::throwAs<SampleAreaError>);
        FAIL() << "no error";
    } catch (const SampleAreaError& e) {
        EXPECT_EQ(std::string(e.what()), "flag: 1 byte at byte 6 reach past the end at byte 6");
        // A plain vector has no base offset, so the reported offset is simply the position.
        EXPECT_EQ(e.offset, 6u);
    }
    try {
        ByteCursor::at(bytes, 5).u16le("content type");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_EQ(std::string(e.what()), "content type: need 2 bytes at byte 5, 1 left");
    }
    try {
        // Placing a cursor past the end is not itself the error; the first read is, and it reports
        // 0 bytes left rather than a difference that went below zero.
        ByteCursor::at(bytes, 40).u8("flag");
        FAIL() << "no error";
    } catch (const ByteCursorError& e) {
        EXPECT_EQ(std::string(e.what()), "flag: need 1 byte at byte 40, 0 left");
    }
}

namespace {

// Seeded runs of every integer put, with other writes between them, against the same
// fields appended by the plain byte orders; a limit that ends inside a field keeps the
// bytes before it, and names the field as a put that resized for every field did.
TEST(ByteSinkTests, IntegerPutsWriteTheBytesOfThePlainByteOrders) {
    // One integer put of the sink paired with the append that must give the same bytes. Both get
    // the same 64-bit value and cut it to the field's width.
    struct Kind {
        std::size_t width;
        std::function<void(ByteSink&, std::uint64_t)> put;
        std::function<void(Bytes&, std::uint64_t)> plain;
    };
    // The sink's 24-bit puts get a masked value, while the 24-bit appends get all 32 bits and keep
    // the low 24 themselves. Signed puts are paired with unsigned appends because two's complement
    // gives them the same bytes.
    const std::vector<Kind> kinds = {
        {1, [](ByteSink& s, std::uint64_t v) { s.u8(static_cast<std::uint8_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU8(b, static_cast<std::uint8_t>(v)); }},
        {2, [](ByteSink& s, std::uint64_t v) { s.u16le(static_cast<std::uint16_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU16le(b, static_cast<std::uint16_t>(v)); }},
        {2, [](ByteSink& s, std::uint64_t v) { s.u16be(static_cast<std::uint16_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU16be(b, static_cast<std::uint16_t>(v)); }},
        {3, [](ByteSink& s, std::uint64_t v) { s.u24le(static_cast<std::uint32_t>(v) & 0xFF'FFFFu, "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU24le(b, static_cast<std::uint32_t>(v)); }},
        {3, [](ByteSink& s, std::uint64_t v) { s.u24be(static_cast<std::uint32_t>(v) & 0xFF'FFFFu, "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU24be(b, static_cast<std::uint32_t>(v)); }},
        {4, [](ByteSink& s, std::uint64_t v) { s.u32le(static_cast<std::uint32_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU32le(b, static_cast<std::uint32_t>(v)); }},
        {4, [](ByteSink& s, std::uint64_t v) { s.i32be(static_cast<std::int32_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU32be(b, static_cast<std::uint32_t>(v)); }},
        {8, [](ByteSink& s, std::uint64_t v) { s.u64le(v, "f"); }, [](Bytes& b, std::uint64_t v) { ByteSink::appendU64le(b, v); }},
        {8, [](ByteSink& s, std::uint64_t v) { s.i64be(static_cast<std::int64_t>(v), "f"); },
         [](Bytes& b, std::uint64_t v) { ByteSink::appendU64be(b, v); }},
    };
    // Must not be zero: the shifts and exclusive-ors below would then give zero for ever. The
    // fixed seed makes each run repeat the same sequence.
    std::uint64_t state = 0x9E37'79B9'7F4A'7C15u;
    const auto next = [&] {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    };
    for (const std::size_t fields : {1u, 9u, 100u, 5000u}) {
        SCOPED_TRACE(fields);
        // The odd base makes alignment depend on the absolute offset, so a sink that aligned its
        // own size would differ from the reference.
        ByteSink sink(ByteSink::Options{.baseOffset = 3});
        Bytes plain;
        // Each slot with its position in the reference vector, kept until the run is written.
        std::vector<std::pair<ByteSink::Slot, std::size_t>> slots;
        for (std::size_t i = 0; i < fields; ++i) {
            const auto& kind = kinds[next() % kinds.size()];
            const std::uint64_t value = next();
            kind.put(sink, value);
            kind.plain(plain, value);
            // Three of the eight outcomes put something other than an integer between the fields,
            // so integer puts also follow text, an open slot and padding.
            switch (next() % 8) {
                case 0: sink.text("ab", "t"), plain.push_back(std::byte{'a'}), plain.push_back(std::byte{'b'}); break;
                // The position is recorded before the vector grows by four zero bytes; the comma
                // operator guarantees that order.
                case 1: slots.emplace_back(sink.reserve(ByteSink::Int::u32be, "s"), plain.size()), plain.resize(plain.size() + 4); break;
                // Works out the padding from base 3 plus the size. At size 2 the offset is 5, so
                // three bytes are added; at size 1 it is 4 already, and the outer remainder turns
                // 4 - 0 into 0. The added bytes are zero, which is also the filler that alignTo
                // uses when none is given.
                case 2: sink.alignTo(4, "a"), plain.resize(plain.size() + (4 - (3 + plain.size()) % 4) % 4); break;
                default: break;
            }
        }
        // Patched only after all the fields are written, so slots far back in a long run are
        // filled in place as well. The value is the slot's own position, which makes a patch that
        // lands in the wrong slot visible.
        for (const auto& [slot, at] : slots) {
            sink.patch(slot, at);
            ByteSink::patchU32be(plain, at, static_cast<std::uint32_t>(at), "s");
        }
        EXPECT_EQ(sink.take(), plain);
    }
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.width);
        for (std::size_t room = 0; room <= kind.width; ++room) {
            // Behind the five head bytes exactly `room` bytes are free. For a four-byte field with
            // room 2 the limit is 7, and the message reads "need 4 bytes at byte 15, 2 left of the
            // 7-byte limit".
            ByteSink sink(ByteSink::Options{.baseOffset = 10, .limit = 5 + room});
            sink.zeros(5, "head");
            // An exact fit is not a failure: the field may end right at the limit.
            if (room == kind.width) {
                kind.put(sink, 0x0102'0304'0506'0708u);
                // Five zero bytes stand for the head that the sink wrote with zeros().
                Bytes plain(5);
                kind.plain(plain, 0x0102'0304'0506'0708u);
                EXPECT_EQ(sink.take(), plain);
                continue;
            }
            EXPECT_EQ(failureOf([&] { kind.put(sink, 1); }),
                      "f: need " + std::to_string(kind.width) + (kind.width == 1 ? " byte" : " bytes") + " at byte 15, " + std::to_string(room) +
                          " left of the " + std::to_string(5 + room) + "-byte limit");
            EXPECT_EQ(sink.size(), 5u);
            // The second call names another field and, with room 1 or more, would fit, yet both
            // report the same text, because the first failure sticks.
            EXPECT_EQ(failureOf([&] { kind.put(sink, 1); }), failureOf([&] { sink.u8(1, "other"); }));
            EXPECT_EQ(sink.size(), 5u);
        }
    }
}

}  // namespace
