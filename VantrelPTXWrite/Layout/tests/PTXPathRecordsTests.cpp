/*
 * Splits file paths into a volume and its folders, and writes them into the session path block and
 * into path records. The two writers differ in one rule: the session path block may change length
 * and shift what follows, while a path record is rewritten within its old length or left alone.
 * After a write that moves blocks, the final fixup must run before the header's registry offset is
 * right again. Random identifiers come from a seeded source, which makes the output repeatable.
 */
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXTestSessions::appendText;
using PTXTestSessions::appendU32;
using PTXTestSessions::block;
using PTXTestSessions::bytes;

// Starts at the highest byte and shifts down to the lowest, so 1F 00 00 00 reads as 31. The caller
// must make sure that four bytes exist from the given position.
std::uint32_t u32At(std::span<const std::byte> b, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(PTXPathDecomposition, VolumesAndComponents) {
    const std::pair<const char*, Bytes> identifiers[] = {
        {"Macintosh HD", bytes({0xFA, 0x30, 0xB2, 0xE5})},
        {"", bytes({0xC5, 0x9D, 0x1C, 0x81})},
        {"a", bytes({0x2C, 0x29, 0x0C, 0xE4})},
    };
    for (const auto& [name, want] : identifiers) {
        const auto id = PTXPathDecomposition::volumeIdentifier(name);
        EXPECT_EQ(Bytes(id.begin(), id.end()), want) << name;
    }
    using V = PTXPathDecomposition::VolumePath;
    // The name after /Volumes is the volume, and /Volumes itself is dropped. Any other absolute
    // path in this style belongs to "Macintosh HD" and keeps its first folder.
    EXPECT_EQ(PTXPathDecomposition::volumeName("/Volumes/Media/Sessions/a.wav"), (V{"Media", {"Sessions", "a.wav"}}));
    EXPECT_EQ(PTXPathDecomposition::volumeName("/Users/x/a.wav"), (V{"Macintosh HD", {"Users", "x", "a.wav"}}));
    using L = std::vector<std::string>;
    // Paths of Windows sessions: the drive is the volume, folders split at either separator.
    EXPECT_EQ(PTXPathDecomposition::volumeName(R"(C:\Users\x\a.wav)"), (V{R"(C:\)", {"Users", "x", "a.wav"}}));
    // The ".." cancels "Takes" and the doubled slash adds no empty folder. The drive letter keeps
    // its case, and the volume is written with a backslash even when the path uses slashes.
    EXPECT_EQ(PTXPathDecomposition::volumeName("d:/Takes/../Audio//a.wav"), (V{R"(d:\)", {"Audio", "a.wav"}}));
    EXPECT_EQ(PTXPathDecomposition::volumeName("C:"), (V{R"(C:\)", {}}));
    EXPECT_EQ(PTXPathDecomposition::recordComponents(R"(E:\Song\Song.ptx)"), (L{R"(E:\)", "Song", "Song.ptx"}));
    EXPECT_EQ(PTXPathDecomposition::recordComponents("/Volumes/Media/a.wav"), (L{"Media", "a.wav"}));
    // With no name after it, /Volumes is an ordinary folder on "Macintosh HD".
    EXPECT_EQ(PTXPathDecomposition::recordComponents("/Volumes"), (L{"Macintosh HD", "Volumes"}));
    EXPECT_EQ(PTXPathDecomposition::recordComponents("/Users//x/./y/../Song.ptx"), (L{"Macintosh HD", "Users", "x", "Song.ptx"}));
}

TEST(PTXSelfPathWriter, SessionPathPayload) {
    auto random = PTXRandomSource::seeded(1);
    const std::vector<std::string> c = {"Macintosh HD", "Users", "x", "Song", "Song.ptx"};
    const auto payload = PTXSelfPathWriter::sessionPathPayload(c, random);
    // Rows 1-8: 4 + 4 + 8 + 2 + 4 + 55 + 20 + 4 bytes; then the folder count.
    std::size_t at = 101;
    // The count covers the volume and the folders but not the file name, so five components give
    // 4.
    EXPECT_EQ(u32At(payload, at), 4u);
    at += 4;
    // Each text is a four-byte length followed by its characters, so these four take 38 bytes.
    for (std::size_t i = 0; i < 4; ++i) at += 4 + c[i].size();
    EXPECT_EQ(u32At(payload, at), 8u) << "the file name follows the folders";
    // Skips the file name, which is 4 length bytes and 8 characters, and the first 16-byte
    // identifier.
    at += 4 + 8 + 16;
    EXPECT_EQ(u32At(payload, at), 5u) << "then the whole list, counted";
    // The whole list (4 + 38 + 12), the second identifier (16), a zero word and the 19 flag bytes.
    EXPECT_EQ(payload.size(), at + 54 + 16 + 4 + 19);
    // Drawing advances the source, so a repeat needs a new one with the same seed.
    auto again = PTXRandomSource::seeded(1);
    EXPECT_EQ(PTXSelfPathWriter::sessionPathPayload(c, again), payload) << "the same seed gives the same bytes";
    auto other = PTXRandomSource::seeded(2);
    const auto different = PTXSelfPathWriter::sessionPathPayload(c, other);
    ASSERT_EQ(different.size(), payload.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < payload.size(); ++i) differing += payload[i] != different[i] ? 1 : 0;
    EXPECT_GT(differing, 0u);
    // This is an upper limit rather than an exact count, because two random bytes can be equal by
    // chance.
    EXPECT_LE(differing, 16u) << "only the two random identifiers differ";
}

// Writing a new session path into a real session moves the blocks behind it;
// the registry follows, the final fixup records the registry's new offset, and
// the reader loads the result.
TEST(PTXSelfPathWriter, WritesTheSessionPathOfARealSession) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("escuela__Untitled.ptx");
    const auto original = PTXWriteFixtures::descrambled(path);
    const auto before = PTXRegistryAudit::audit(original);

    auto session = original;
    auto random = PTXRandomSource::seeded(42);
    PTXSelfPathWriter::writeSessionPath(session, "/Volumes/Projects/Film Mix/Reel 1/Reel 1.ptx", random);
    // A path block of unchanged length would move nothing, and the checks below would then prove
    // little.
    ASSERT_NE(session.size(), original.size());
    // The write can move the registry, so its offset in the header is recorded only afterwards.
    PTXFinalFixup::apply(session);
    const auto after = PTXRegistryAudit::audit(session);
    EXPECT_TRUE(after.findings.empty());
    // An address could be valid and still lead to another block than before. Comparing the two
    // audits covers that case, which an empty list of findings does not.
    EXPECT_TRUE(PTXRegistryAudit::changedTargets(before, after).empty());
    EXPECT_EQ(u32At(session, 27), static_cast<std::uint32_t>(after.registryOffset));

    auto again = original;
    auto sameSeed = PTXRandomSource::seeded(42);
    PTXSelfPathWriter::writeSessionPath(again, "/Volumes/Projects/Film Mix/Reel 1/Reel 1.ptx", sameSeed);
    PTXFinalFixup::apply(again);
    EXPECT_EQ(again, session) << "a build is deterministic given the seed";

    PTXReader reader(path);
    // The session was edited in its descrambled form, while the reader expects the encrypted one.
    // It is encrypted again using the byte at offset 19 of its own header.
    ASSERT_NO_THROW(reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19]))));
    PTXReader originalReader(path);
    originalReader.load();
    EXPECT_EQ(reader.sampleRate(), originalReader.sampleRate());
    EXPECT_EQ(PTXMarkerReader::readMarkers(reader).size(), PTXMarkerReader::readMarkers(originalReader).size());
}

// The flags that close the session path block are the session's own: 15 bytes
// after the zero word in the sessions of Pro Tools 2019.6, 17 in those of
// 2022.12. A rewritten block keeps them.
TEST(PTXSelfPathWriter, ThePathBlockKeepsTheClosingOfItsVersion) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const struct {
        const char* file;
        std::size_t closing;
    } kSessions[] = {{"Musc156__Untitled.ptx", 4 + 15}, {"escuela__Untitled.ptx", 4 + 17}};
    for (const auto& c : kSessions) {
        SCOPED_TRACE(c.file);
        auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(c.file));
        // The session path block is the first one, at offset 31. The bytes are copied out, because
        // the write below changes the session they come from.
        const auto blockOf = [](const Bytes& bytes) {
            const auto first = *PTXStructureIndex::Entry::parse(bytes, 31);
            EXPECT_EQ(first.contentType, 0x2067);
            return Bytes(bytes.begin() + first.offset, bytes.begin() + first.end);
        };
        const auto before = PTXSelfPathWriter::sessionPathClosing(blockOf(session));
        ASSERT_EQ(before.size(), c.closing);
        auto random = PTXRandomSource::seeded(5);
        PTXSelfPathWriter::writeSessionPath(session, "/Users/me/Song/Song.ptx", random);
        const auto written = blockOf(session);
        EXPECT_EQ(PTXSelfPathWriter::sessionPathClosing(written), before);
        // Compares the raw end of the block as well, which shows that the closing really is the
        // last thing in it, independent of how sessionPathClosing finds it.
        EXPECT_TRUE(std::equal(before.begin(), before.end(), written.end() - static_cast<std::ptrdiff_t>(before.size())));
    }
}

TEST(PTXSelfPathWriter, APathBlockOfTheSameLengthMovesNothing) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx"));
    auto random = PTXRandomSource::seeded(3);
    PTXSelfPathWriter::writeSessionPath(session, "/Users/me/Song/Song.ptx", random);
    const auto first = session;
    // The first write fixed the block's length for this path, so the second one fits exactly. It
    // goes on with the same random source and therefore draws other identifiers.
    PTXSelfPathWriter::writeSessionPath(session, "/Users/me/Song/Song.ptx", random);
    ASSERT_EQ(session.size(), first.size());
    // Comparing from the registry to the end of the session covers the stored addresses but not
    // the path block, whose identifiers do change.
    const auto registry = PTXStructureIndex::uniqueEntry(PTXStructureIndex::build(session, 31).entries, 0x0002);
    EXPECT_TRUE(std::equal(session.begin() + registry->offset, session.end(), first.begin() + registry->offset))
        << "no address moves";
    EXPECT_NE(session, first) << "the identifiers are drawn afresh";
}

Bytes pathRecordHolder(const std::vector<std::string>& names, std::size_t tail) {
    Bytes payload = block(1, 0x0f3d, bytes({1}));  // a leading child block
    appendU32(payload, 0);
    appendU32(payload, static_cast<std::uint32_t>(names.size()));
    for (const auto& n : names) appendText(payload, n);
    // The filler is not zero, so bytes left over from the old record can be told from the zeros
    // the writer pads with.
    payload.resize(payload.size() + tail, std::byte{0xEE});
    return block(1, 0x200B, payload);
}

TEST(PTXSelfPathWriter, PathRecords) {
    // In the container: the text count at byte 32, the first text's length at
    // 36, the second's at 52; the holder block ends at byte 101.
    constexpr std::size_t kCountAt = 32, kSecondLengthAt = 52;
    struct Case {
        const char* name;
        Bytes container;
        bool rewritten;
        std::vector<std::pair<std::size_t, std::uint32_t>> changed{};  // u32 fields set in the container
    };
    // The new names need 16 + 9 + 6 + 9 = 40 bytes. "Macintosh HD" with 40 letters offers 60
    // before the filler, but with "Old" there are only 23 and 5 of filler. The second text starts
    // at 56, so length 45 ends exactly at 101 and 46 runs past it. With the length near 4 GiB, a
    // 32-bit sum would wrap to 40 and seem to lie inside the block.
    const Case cases[] = {
        {"a record on Macintosh HD", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), true},
        {"a record on a third volume", pathRecordHolder({"Archive", std::string(40, 'o')}, 5), false},
        {"a record without room for the new names", pathRecordHolder({"Macintosh HD", "Old"}, 5), false},
        {"a last text ending where its block ends", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), true,
         {{kSecondLengthAt, 45}}},
        {"a last text running one byte past its block", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), false,
         {{kSecondLengthAt, 46}}},
        {"a text length near 4 GiB", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), false,
         {{kSecondLengthAt, 0xFFFF'FFF0u}}},
        {"no texts", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), false, {{kCountAt, 0}}},
        {"more texts than a path holds", pathRecordHolder({"Macintosh HD", std::string(40, 'o')}, 5), false,
         {{kCountAt, 64}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto container = block(2, 0x261c, c.container);
        // Fields are changed after both blocks are built, so the block sizes stay right and only
        // the field under test is off.
        for (const auto& [at, value] : c.changed) ByteSink::patchU32le(container, at, value, "test field");
        const auto before = container;
        PTXSelfPathWriter::writePathRecords(container, "/Users/me/Media/a.wav");
        // The size must hold in every case, since a change would shift whatever follows the
        // container.
        ASSERT_EQ(container.size(), before.size());
        const std::size_t count = 9 + 9 + 10 + 4;  // outer header, holder header, child block, lead word
        if (c.rewritten) {
            EXPECT_EQ(u32At(container, count), 4u) << "Macintosh HD, Users, me, Media";
            EXPECT_EQ(u32At(container, count + 4), 12u);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(container.data() + count + 8), 12), "Macintosh HD");
            EXPECT_EQ(container.back(), std::byte{0}) << "padded with zeros to its old length";
        } else {
            EXPECT_EQ(container, before);
        }
    }
}

}  // namespace
