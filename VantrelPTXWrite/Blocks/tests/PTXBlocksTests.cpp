#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using PTXTestSessions::Bytes;
using PTXTestSessions::block;
using PTXTestSessions::blockWithSize;
using PTXTestSessions::bytes;

Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) PTXTestSessions::append(out, p);
    return out;
}

// A block whose declared size is 7 less than its span, as single-block templates are stored.
Bytes cutTemplate(Bytes b) {
    b.resize(b.size() - 7);
    return b;
}

TEST(PTXBlocks, FindFirstBlockWalk) {
    const auto child = block(1, 0xBBBB, bytes({1, 2, 3}));
    const auto outer = block(1, 0xAAAA, child);
    const auto sibling = block(2, 0xCCCC, bytes({9, 9, 9, 9}));
    struct Case {
        const char* name;
        Bytes data;
        std::uint16_t contentType;
        std::optional<PTXBlocks::Found> want;
    };
    const Case cases[] = {
        {"9 bytes: one block of size 2 is not searched", block(1, 0x1234, {}), 0x1234, std::nullopt},
        {"10 bytes: position 0 is examined", joined({block(1, 0x1234, {}), bytes({0})}), 0x1234,
         PTXBlocks::Found{0, 2}},
        {"size 0 is no block", joined({blockWithSize(1, 0, 0x1234, bytes({0, 0, 0}))}), 0x1234, std::nullopt},
        {"size 1 is no block", joined({blockWithSize(1, 1, 0x1234, bytes({0, 0, 0}))}), 0x1234, std::nullopt},
        {"non-zero high byte of the block type", joined({blockWithSize(0x0101, 2, 0x1234, bytes({0, 0, 0}))}), 0x1234,
         std::nullopt},
        {"size past the end: the walk looks inside",
         joined({blockWithSize(1, 500, 0xAAAA, joined({block(1, 0xBBBB, bytes({1})), bytes({0, 0})}))}), 0xBBBB,
         PTXBlocks::Found{9, 3}},
        {"outer found at 0", outer, 0xAAAA, PTXBlocks::Found{0, static_cast<std::int64_t>(outer.size() - 7)}},
        {"template cut to its size value: outer found at 0", cutTemplate(outer), 0xAAAA,
         PTXBlocks::Found{0, static_cast<std::int64_t>(outer.size() - 7)}},
        {"a child of another block is stepped over", outer, 0xBBBB, std::nullopt},
        {"sibling after a block: its true offset", joined({outer, sibling}), 0xCCCC,
         PTXBlocks::Found{static_cast<std::int64_t>(outer.size()), 6}},
        {"the first of two", joined({sibling, outer, sibling}), 0xCCCC, PTXBlocks::Found{0, 6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTXBlocks::findFirstBlock(c.data, c.contentType), c.want);
    }
}

TEST(PTXBlocks, HeaderWord) {
    const auto header = PTXBlocks::headerWord(0x2587, 12, 1);
    EXPECT_EQ(Bytes(header.begin(), header.end()), bytes({0x5A, 0x01, 0x00, 0x0C, 0x00, 0x00, 0x00, 0x87, 0x25}));
    EXPECT_THAT([&] { PTXBlocks::headerWord(0x2587, 0x1'0000'0000LL, 1); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
    EXPECT_THAT([&] { PTXBlocks::headerWord(0x2587, -1, 1); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::expand)));
}

// A whole block reads back through the index's header rule with its payload, and
// matches the reader's own test builder byte for byte.
TEST(PTXBlocks, BlockReadsBackWithItsPayload) {
    for (const auto& payload : {Bytes{}, bytes({0x01, 0x02, 0x03, 0x04, 0x05})}) {
        SCOPED_TRACE(payload.size());
        const auto built = PTXBlocks::block(0x2587, 3, payload);
        EXPECT_EQ(built, block(3, 0x2587, payload));
        const auto entry = PTXStructureIndex::Entry::read(built, 0);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->contentType, 0x2587);
        EXPECT_EQ(entry->blockType, 3);
        EXPECT_EQ(entry->end, static_cast<std::int64_t>(built.size()));
        EXPECT_EQ(Bytes(built.begin() + entry->payloadStart, built.end()), payload);
    }
}

// A block opened in a sink is closed over whatever was written since: its size
// counts from the content type, or from its first byte where the format keeps
// it so, and blocks nest.
TEST(PTXBlocks, AnOpenBlockIsSizedAtItsClose) {
    ByteSink sink({.thrower = PTXExpandFailure::fromSink});
    sink.u8(0xEE, "lead");
    const auto outer = PTXBlocks::openBlock(sink, 0x1013, 0x000B);
    const auto inner = PTXBlocks::openBlock(sink, 0x1003, 0x0004);
    sink.u32le(7, "payload");
    PTXBlocks::closeBlock(sink, inner);
    sink.u8(1, "suffix");
    PTXBlocks::closeBlock(sink, outer, PTXBlocks::SizeFrom::blockStart);
    const auto built = sink.take();
    const auto outerEntry = PTXStructureIndex::Entry::header(built, 1);
    ASSERT_TRUE(outerEntry);
    EXPECT_EQ(outerEntry->blockType, 0x000B);
    EXPECT_EQ(outerEntry->contentType, 0x1013);
    EXPECT_EQ(outerEntry->endFromStart(), static_cast<std::int64_t>(built.size())) << "sized from its first byte";
    EXPECT_EQ(Bytes(built.begin() + 10, built.end() - 1), block(4, 0x1003, bytes({7, 0, 0, 0})))
        << "sized from its content type, as a block built whole";
}

// A header of known size; a block type above 0xFF fills both bytes of its field.
TEST(PTXBlocks, PutHeader) {
    ByteSink sink({.thrower = PTXExpandFailure::fromSink});
    PTXBlocks::putHeader(sink, 0x2577, 49, 3);
    PTXBlocks::putHeader(sink, 0x2067, 2, 0x0102);
    EXPECT_EQ(sink.take(), bytes({0x5A, 0x03, 0x00, 0x31, 0x00, 0x00, 0x00, 0x77, 0x25,  //
                                  0x5A, 0x02, 0x01, 0x02, 0x00, 0x00, 0x00, 0x67, 0x20}));
}

// The footer of a catalogue cut where its size counted from its first byte ends:
// the last marker and block type 2 whose first six bytes lie in the bytes.
TEST(PTXBlocks, CutFooter) {
    const auto withAt = [](std::size_t size, std::initializer_list<std::size_t> footers) {
        Bytes b(size, std::byte{0});
        for (const auto at : footers) {
            b[at] = std::byte{0x5A};
            b[at + 1] = std::byte{0x02};
        }
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::optional<std::int64_t> want;
    };
    const Case cases[] = {
        {"the last of two", withAt(40, {14, 30}), 30},
        {"six bytes before the end", withAt(40, {34}), 34},
        {"five bytes before the end is not examined", withAt(40, {35}), std::nullopt},
        {"byte 12 is the first examined", withAt(40, {12}), 12},
        {"before byte 12 is not", withAt(40, {11}), std::nullopt},
        {"fewer than 18 bytes", withAt(17, {11}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PTXBlocks::cutFooter(c.bytes), c.want);
    }
}

// The plain form of findFirstBlock's walk, by the structure index's header rule:
// a block type that fits one byte and a size up to the bytes left, stepped over
// by its size value.
std::optional<PTXBlocks::Found> plainFirstBlock(std::span<const std::byte> data, std::uint16_t contentType) {
    const auto n = static_cast<std::int64_t>(data.size());
    for (std::int64_t i = 0; i < n - 9;) {
        const auto h = PTXStructureIndex::Entry::header(data, i);
        if (h && h->blockType <= 0xFF && h->size <= n - i) {
            if (h->contentType == contentType) return PTXBlocks::Found{.offset = i, .size = h->size};
            i += h->size;
            continue;
        }
        ++i;
    }
    return std::nullopt;
}

// The memchr walk finds what the plain walk finds: with a header planted at
// every position of a seeded buffer (whole, cut, of a wide block type, with a
// size past the end), for the planted content type and for one not there.
TEST(PTXBlocks, TheFastWalkAgreesWithAPlainWalkAtEveryPosition) {
    std::uint32_t seed = 12345;
    const auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    Bytes base(160);
    for (auto& b : base) {
        const auto v = static_cast<unsigned char>(next() >> 24);
        b = std::byte(v == 0x5A ? 0x5B : v);  // no marker but the planted ones
    }
    int found = 0;
    for (int form = 0; form < 4; ++form)
        for (std::size_t at = 0; at + 9 <= base.size(); ++at) {
            SCOPED_TRACE(std::to_string(form) + " at " + std::to_string(at));
            Bytes data = base;
            const std::uint32_t size = form == 3 ? 400 : 2 + next() % 40;
            const auto header = PTXBlocks::headerWord(0x2603, size, form == 2 ? 0x0101 : 1);
            std::copy(header.begin(), header.end(), data.begin() + static_cast<std::ptrdiff_t>(at));
            if (form == 1) data[at + 20 < data.size() ? at + 20 : at] = std::byte{0x5A};  // a stray marker
            for (const std::uint16_t type : {std::uint16_t{0x2603}, std::uint16_t{0x1111}})
                EXPECT_EQ(PTXBlocks::findFirstBlock(data, type), plainFirstBlock(data, type));
            found += PTXBlocks::findFirstBlock(data, 0x2603).has_value();
        }
    EXPECT_GT(found, 200) << "most planted headers are found";
}

// A span replaced in the buffer itself holds what the buffer cut and joined around
// the replacement holds, for every range of a small buffer and replacements shorter,
// as long and longer; with room for the growth the buffer stays where it lies.
TEST(PTXBlocks, ReplacingBytesInPlaceAgreesWithAJoinedCopyForEveryRange) {
    Bytes base(12);
    for (std::size_t i = 0; i < base.size(); ++i) base[i] = std::byte(static_cast<unsigned char>(0x10 + i));
    const auto size = static_cast<std::int64_t>(base.size());
    for (std::int64_t from = 0; from <= size; ++from)
        for (std::int64_t to = from; to <= size; ++to)
            for (std::size_t length = 0; length <= 6; ++length)
                for (const bool room : {false, true}) {
                    SCOPED_TRACE(std::to_string(from) + ".." + std::to_string(to) + " by " + std::to_string(length) +
                                 (room ? " with room" : ""));
                    Bytes with(length);
                    for (std::size_t i = 0; i < length; ++i) with[i] = std::byte(static_cast<unsigned char>(0xA0 + i));
                    Bytes plain(base.begin(), base.begin() + from);
                    plain.insert(plain.end(), with.begin(), with.end());
                    plain.insert(plain.end(), base.begin() + to, base.end());
                    Bytes buffer;
                    buffer.reserve(room ? base.size() + 8 : base.size());
                    buffer.assign(base.begin(), base.end());
                    const std::byte* where = buffer.data();
                    PTXBlocks::replaceBytes(buffer, from, to, with);
                    EXPECT_EQ(buffer, plain);
                    if (room) {
                        EXPECT_EQ(buffer.data(), where) << "the buffer was copied though its room held the growth";
                    }
                }
}

// Several spans replaced at once hold what the buffer cut and joined around all the
// replacements holds: seeded sets of spans (touching, empty, at either end) whose
// replacements are shorter, as long and longer, so that bytes move both ways.
TEST(PTXBlocks, ReplacingSeveralSpansAgreesWithAJoinedCopy) {
    std::uint32_t seed = 2024;
    const auto next = [&](std::uint32_t below) { return ((seed = seed * 1103515245u + 12345u) >> 8) % below; };
    for (int trial = 0; trial < 2000; ++trial) {
        SCOPED_TRACE(trial);
        Bytes base(next(40));
        for (auto& b : base) b = std::byte(static_cast<unsigned char>(next(256)));
        const auto size = static_cast<std::int64_t>(base.size());
        std::vector<Bytes> withs;
        std::vector<std::pair<std::int64_t, std::int64_t>> spans;
        for (std::int64_t at = next(4); at <= size && spans.size() < 6; at += next(6)) {
            const std::int64_t to = std::min(size, at + next(5));
            spans.emplace_back(at, to);
            Bytes with(next(8));
            for (auto& b : with) b = std::byte(static_cast<unsigned char>(0x80 | next(128)));
            withs.push_back(std::move(with));
            at = to;
        }
        std::vector<PTXBlocks::Replacement> replacements;
        Bytes plain;
        std::int64_t cursor = 0;
        for (std::size_t k = 0; k < spans.size(); ++k) {
            replacements.push_back({.from = spans[k].first, .to = spans[k].second, .with = withs[k]});
            plain.insert(plain.end(), base.begin() + cursor, base.begin() + spans[k].first);
            plain.insert(plain.end(), withs[k].begin(), withs[k].end());
            cursor = spans[k].second;
        }
        plain.insert(plain.end(), base.begin() + cursor, base.end());
        Bytes buffer = base;
        PTXBlocks::replaceBytes(buffer, replacements);
        EXPECT_EQ(buffer, plain);
    }
}

}  // namespace
