/*
 * Feeds small byte buffers to the Arrangement element and pool registry decoders, checking the
 * fields they return and the message and byte offset of what they refuse. Most tests build a valid
 * buffer with CPRFixtureWriter, keep the positions it reports, then change a byte or the end and
 * read again. One test instead parses a whole synthetic project, to see the Video folder as the
 * archive parser delivers it.
 */
#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/CPRPoolRegistry.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

namespace {

const CPRGeometry kRIFF{.archiveBase = 0};

// Turns a refusal into a string that can be compared. "read" stands for a call that did not throw,
// so an input accepted by mistake shows up as a mismatch; exceptions other than CPRError pass
// through and fail the test.
template <class F>
std::string errorOf(F read) {
    try {
        read();
    } catch (const CPRError& e) {
        return e.what();
    }
    return "read";
}

TEST(CPRArrangementElements, WalkingDecodersDifferAtTheirEdges) {
    // FF FF FF FE "MBase", then a reference: a record keeps the base declaration,
    // a tail frame refuses it, a child drops it.
    CPRFixtureWriter w;
    w.raw("tagX"), w.u16(5);
    const auto base = w.baseDecl("MBase", 0);
    w.reference(4);
    const auto size = w.openSize();
    w.zeros(2);
    w.closeSize(size);
    const auto end = w.pos();
    const auto record = CPRArrangementElements::readRecord(w.bytes, kRIFF, 0, 0, end);
    // ASSERT rather than EXPECT, because the next line indexes the vector and must not run when it
    // is empty.
    ASSERT_EQ(record.declarations.size(), 1u);
    EXPECT_EQ(record.declarations[0].className, "MBase");
    EXPECT_EQ(record.referenceTarget, 4);
    EXPECT_EQ(record.payloadEnd, end);
    // The terms add up to 16 bytes past base, six of them for the name MBase, so the error points
    // behind the base declaration and not at its start.
    EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readTailFrame(w.bytes, kRIFF, base, end); }),
              "CPR/NPR: invalid Arrangement tail frame at byte " + std::to_string(base + 4 + 4 + 6 + 2));
    const auto child = CPRArrangementElements::readChild(w.bytes, kRIFF, base, 0, end);
    EXPECT_TRUE(child.declarations.empty());
    EXPECT_EQ(child.referenceTarget, 4);

    // A zero size: valid for a record, not for a child.
    auto empty = w.bytes;
    // Sizes are stored high byte first and this one is 2, so clearing its last byte makes it zero.
    // The buffer is then cut right behind the four size bytes, leaving no payload.
    empty[size + 3] = std::byte{0};
    empty.resize(static_cast<std::size_t>(size + 4));
    const auto emptyEnd = static_cast<std::int64_t>(empty.size());
    EXPECT_EQ(CPRArrangementElements::readRecord(empty, kRIFF, 0, 0, emptyEnd).payloadStart, emptyEnd);
    EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readChild(empty, kRIFF, base, 0, emptyEnd); }),
              "CPR/NPR: Arrangement child exceeds list at byte " + std::to_string(size));
}

TEST(CPRArrangementElements, CompactChildrenAndScalarRecords) {
    std::vector<std::byte> list(24, std::byte{0});
    list[20 + 3] = std::byte{8};  // child at 20: 00 00 00 08, a compact owner for the child at 8
    // The owner word fills bytes 20 to 23, which leaves the child an empty payload at 24, the end
    // of the list.
    const auto compact = CPRArrangementElements::readChild(list, kRIFF, 20, 0, 24);
    EXPECT_EQ(compact.referenceTarget, 8);
    EXPECT_EQ(compact.payloadStart, 24);
    EXPECT_EQ(compact.payloadEnd, 24);
    // 22 still lies inside the 24-byte list, but behind the child's own start at 20: an owner has
    // to come earlier.
    list[20 + 3] = std::byte{22};  // pointing forward
    EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readChild(list, kRIFF, 20, 0, 24); }),
              "CPR/NPR: invalid Arrangement compact owner at byte 20");

    CPRFixtureWriter w;
    // 4 tag bytes, 2 for the number and 8 zeros make 14, so an end of 14 just fits and 13 cuts off
    // the last byte.
    w.raw("sclr"), w.u16(1), w.zeros(8);
    EXPECT_TRUE(CPRArrangementElements::readRecord(w.bytes, kRIFF, 0, 0, 14).isScalar);
    EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readRecord(w.bytes, kRIFF, 0, 0, 13); }),
              "CPR/NPR: scalar Arrangement record exceeds owner at byte 0");
}

TEST(CPRArrangementElements, RootNames) {
    // Takes the declared length apart from the number of name bytes written, so that the two can
    // be set independently.
    auto rootPayload = [](std::uint32_t length, std::size_t nameBytes) {
        CPRFixtureWriter w;
        w.u32(length);
        w.zeros(0);
        for (std::size_t i = 0; i < nameBytes; ++i) w.u8('a');
        w.u32(3), w.raw("Typ");
        return w.bytes;
    };
    const auto ok = rootPayload(256, 256);
    const auto name = CPRArrangementElements::readRootName(ok, "ROOT", 0, static_cast<std::int64_t>(ok.size()));
    EXPECT_EQ(name.name.size(), 256u);
    EXPECT_EQ(name.nameEnd, 4 + 256 + 1);
    // The two lengths just outside the accepted range. The buffer holds as many name bytes as it
    // declares, so the length itself is refused and not a shortage of bytes.
    for (std::uint32_t bad : {0u, 257u}) {
        const auto bytes = rootPayload(bad, bad);
        EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readRootName(bytes, "ROOT", 0, static_cast<std::int64_t>(bytes.size())); }),
                  "CPR/NPR: invalid ROOT name at byte 0");
    }
    // The same valid bytes, but the owner ends at 100 while the name alone needs 4 + 256. The
    // message says ROOT although the tag passed in is ARCH.
    EXPECT_EQ(errorOf([&] { (void)CPRArrangementElements::readRootName(ok, "ARCH", 0, 100); }),
              "CPR/NPR: malformed ROOT name owner at byte 0");
}

// A chain of Video pool folders `depth` levels below the Video folder, ending in a compact entry.
std::vector<std::byte> videoChain(int depth, CPRPoolRegistryFrame& entry, CPRPoolChildSpan& first) {
    // Returns the bytes and fills entry and first, which a walk over them needs as its starting
    // point. The class declaration is written once in front, and each node refers back to it.
    CPRFixtureWriter w;
    w.archiveBase = 0;
    const auto declaration = w.fullDecl("GTreeEntry", 3);
    entry = {.ownerStart = declaration,
             .classDeclaration = {.declarationOffset = declaration, .className = "GTreeEntry", .isFull = true}};
    // A std::function, since the lambda has to call itself by name. The size is closed after the
    // recursion, so each folder's size covers all the nodes below it: a depth of 2 gives two
    // folders around one entry.
    std::function<void(int)> node = [&](int level) {
        const auto ownerStart = w.pos();
        w.reference(declaration);
        const auto size = w.openSize();
        if (level == depth) {
            w.word(0), w.u16(99), w.zeros(8), w.u32(7);
        } else {
            // The count of one child comes before that child, the folder's name and closing number
            // after it.
            w.word(0), w.u16(610), w.u32(1);
            node(level + 1);
            w.wire("f"), w.u32(0);
        }
        w.closeSize(size);
        // Recorded for the outermost node only, and after its size is closed, so that payloadEnd
        // lies behind the whole chain.
        if (level == 0) first = {.ownerStart = ownerStart, .sizeOffset = size, .payloadStart = size + 4, .payloadEnd = w.pos()};
    };
    node(0);
    return w.bytes;
}

TEST(CPRPoolRegistry, VideoPoolDepthIsBounded) {
    CPRPoolRegistryFrame entry;
    CPRPoolChildSpan first;
    std::vector<CPRByteRange> leaves;
    std::vector<CPRVideoPoolLeaf> compact;
    // The compact entry sits exactly at the limit here and must still be read; one level more must
    // be refused.
    const auto ok = videoChain(kCPRMaxVideoPoolDepth, entry, first);
    CPRPoolRegistry::walkVideoPoolNode(ok, kRIFF, first, 0, entry, leaves, compact);
    ASSERT_EQ(compact.size(), 1u);
    EXPECT_EQ(compact[0].parsedForm, 0);
    EXPECT_EQ(leaves.size(), 1u);
    // This call overwrites entry and first, so the accepted chain has to be walked before it.
    const auto deep = videoChain(kCPRMaxVideoPoolDepth + 1, entry, first);
    EXPECT_THAT(errorOf([&] { CPRPoolRegistry::walkVideoPoolNode(deep, kRIFF, first, 0, entry, leaves, compact); }),
                ::testing::StartsWith("CPR/NPR: Video pool nesting is too deep at byte "));
}

TEST(CPRPoolRegistry, VideoFolderLeavesInTheSyntheticPool) {
    const auto p = CPRTestProjects::minimal({.videoPoolChildren = "cmf"});
    const auto parsed = CPRParsedArchive::parseCPRArchive(p.span());
    const auto& video = parsed.pool->folders[1];
    EXPECT_EQ(video.kind, CPRPoolFolderKind::video);
    // The folder counts as one child here, but among the leaves it is replaced by the entry inside
    // it. That entry is also the second of the two compact entries.
    EXPECT_EQ(video.childRanges.size(), 3u);
    EXPECT_EQ(video.leafRanges.size(), 3u);  // the compact entry, the media object, the folder's compact entry
    ASSERT_EQ(video.compactEntries.size(), 2u);
    EXPECT_EQ(video.compactEntries[0].payloadStart, video.childRanges[0].first);
}

TEST(CPRPoolRegistry, PoolNodeNames) {
    CPRFixtureWriter w;
    w.word(0), w.u16(0x242), w.u32(0);
    const auto nameAt = w.pos();
    w.wire("Audio");
    w.u32(1);
    const auto node = CPRPoolRegistry::readPoolNode(w.bytes, kRIFF, 0, w.pos(), 0);
    EXPECT_EQ(node.nodeName, "Audio");
    EXPECT_EQ(node.closingNumber, 1u);
    auto shortName = w.bytes;
    // Lowers the last byte of the name's length from 5 to 3 and leaves the characters in place;
    // the error points to the length field.
    shortName[nameAt + 3] = std::byte{3};
    EXPECT_EQ(errorOf([&] { (void)CPRPoolRegistry::readPoolNode(shortName, kRIFF, 0, w.pos(), 0); }),
              "CPR/NPR: invalid pool node name size at byte " + std::to_string(nameAt));
    auto extra = w.bytes;
    extra.push_back(std::byte{0});
    // The end moves by one along with the buffer, otherwise the added byte would lie outside the
    // node and go unnoticed.
    EXPECT_EQ(errorOf([&] { (void)CPRPoolRegistry::readPoolNode(extra, kRIFF, 0, w.pos() + 1, 0); }),
              "CPR/NPR: pool node has trailing bytes at byte " + std::to_string(w.pos()));
    // At 8 bytes a child, 100001 children would take 800,008 bytes, and only 13 follow the count.
    // The count field starts at byte 6, behind a 4-byte word and a 2-byte number.
    auto many = w.bytes;
    many[6 + 1] = std::byte{0x01};  // 65536 + children
    many[6 + 2] = std::byte{0x86};
    many[6 + 3] = std::byte{0xA1};  // 100001
    EXPECT_EQ(errorOf([&] { (void)CPRPoolRegistry::readPoolNode(many, kRIFF, 0, w.pos(), 0); }),
              "CPR/NPR: invalid pool node child count at byte 6");
}

// A folder's child count is bounded by the bytes its children take (a reference
// and a size each), not by a fixed number: a large project's Audio folder holds
// hundreds of thousands of files.
TEST(CPRPoolRegistry, PoolNodeChildCountsAreBoundedByTheirBytes) {
    // Declares one number of children and writes another, each as a zero reference and a zero
    // size. The name and closing number follow directly, so a reader that expects more children
    // runs into them.
    const auto node = [](std::uint32_t declared, std::uint32_t written) {
        CPRFixtureWriter w;
        w.word(0), w.u16(0x242), w.u32(declared);
        for (std::uint32_t i = 0; i < written; ++i) w.reference(0), w.word(0);
        w.wire("Audio");
        w.u32(1);
        return w.bytes;
    };
    // The children alone take 2,160,000 bytes. Finding the name afterwards shows that the reader
    // stopped exactly behind the last of them.
    const auto large = node(270'000, 270'000);
    const auto read = CPRPoolRegistry::readPoolNode(large, kRIFF, 0, static_cast<std::int64_t>(large.size()), 0);
    EXPECT_EQ(read.childSpans.size(), 270'000u);
    EXPECT_EQ(read.nodeName, "Audio");
    struct Case {
        const char* name;
        std::vector<std::byte> bytes;
        std::string message;
    };
    // In the last case 21 bytes follow the count and two children need 16, so the count passes.
    // The first child takes bytes 10 to 17, and the second is then looked for at 18, where the
    // name begins.
    const Case cases[] = {
        // 8 bytes a child: 13 bytes of name and closing number hold one child, not two.
        {"more children than bytes", node(3, 0), "CPR/NPR: invalid pool node child count at byte 6"},
        {"the largest count", node(0xFFFF'FFFF, 1), "CPR/NPR: invalid pool node child count at byte 6"},
        {"a count the bytes could hold but do not", node(2, 1), "CPR/NPR: invalid pool node child owner at byte 18"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] {
                      (void)CPRPoolRegistry::readPoolNode(c.bytes, kRIFF, 0, static_cast<std::int64_t>(c.bytes.size()), 0);
                  }),
                  c.message);
    }
}

}  // namespace
