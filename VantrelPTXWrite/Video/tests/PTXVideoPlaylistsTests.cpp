/*
 * Checks the writing of video lanes and of the video registry with its clips. Most tests work on a
 * tiny hand-built session with a lane list at 31, a video registry at 44 and a session registry
 * whose row 1 points at the latter. Writing makes these blocks grow, so the tests audit the
 * registry afterwards to see that its offsets were moved along. The last test runs the whole
 * sequence on real sessions: files and regions, then lanes, then the registry, whose owner row is
 * located just before it is written. Refused writes must leave the session as it was.
 */
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXVideoReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;
using PTXVideoWriter::VideoClipRef;
using PTXVideoWriter::VideoPlaylistJob;

Bytes hex(std::initializer_list<int> values) {
    Bytes out;
    for (const int v : values) out.push_back(static_cast<std::byte>(v));
    return out;
}

// Reads a little-endian number of up to eight bytes, highest byte first: 80 BB 00 00 with width 4
// gives 0xBB80 = 48'000. The caller keeps at + width inside b.
std::uint64_t le(std::span<const std::byte> b, std::size_t at, int width) {
    std::uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

Bytes slice(std::span<const std::byte> b, std::size_t at, std::size_t n) { return Bytes(b.begin() + at, b.begin() + at + n); }

// A session of a lane list (size 6, no rows), a video registry (size 6) and the
// registry with a list row, the video registry's owner row and a row pointing at
// the lane list.
Bytes smallVideoSession(Bytes ownerRow = {}) {
    using namespace PTXTestSessions;
    // Four zero bytes are a row count of 0. With the two type bytes they make the size of 6, and
    // with the seven bytes before the type a block of 13.
    Bytes emptyList;
    appendZeros(emptyList, 4);
    const auto lanes = blockWithSize(1, 6, 0x242F, emptyList);          // at 31, 13 bytes
    const auto videoRegistry = blockWithSize(1, 6, 0x1055, emptyList);  // at 44, 13 bytes
    // An empty argument selects the normal owner row, which points at 44. The offsets 31 and 44
    // are written out as literals, so adding or reordering blocks here means changing them as
    // well.
    if (ownerRow.empty()) ownerRow = PTXRegistryRows::listRow({44});
    // Row order matters: the owner row comes second, so its ordinal is 1, the number the registry
    // tests pass.
    const auto registry = block(2, 0x0002, PTXRegistryRows::payload({PTXRegistryRows::singleRow(31), ownerRow}));
    return session({lanes, videoRegistry, registry});
}

// Reads the ordinals from the lane list and checks the fixed parts of its rows on the way. A row
// takes 41 bytes, 34 and seven closing ones, so with the list at 31 the rows start at 44, 85 and
// 126. Rows are numbered from 1, while the ordinals they carry count from 0.
std::vector<std::int64_t> laneOrdinals(const Bytes& session) {
    const auto list = *PTXBlocks::findFirstBlock(session, 0x242F);
    std::vector<std::int64_t> out;
    const auto count = le(session, static_cast<std::size_t>(list.offset + 9), 4);
    for (std::uint64_t l = 0; l < count; ++l) {
        const auto row = static_cast<std::size_t>(list.offset + 13) + l * 41;
        EXPECT_EQ(le(session, row + 7, 2), 0x202Cu);
        EXPECT_EQ(le(session, row + 9, 4), l + 1);
        EXPECT_EQ(session[row + 29], std::byte{0x2A});
        out.push_back(static_cast<std::int64_t>(le(session, row + 21, 4)));
    }
    return out;
}

TEST(PTXVideoLanes, OneRowPerJobAndLaneNamingRegistryRowsByOrdinal) {
    struct Case {
        const char* name;
        std::vector<VideoPlaylistJob> jobs;
        std::vector<std::int64_t> want;
    };
    // A job gives its own row first and then one for each lane. A job without an ordinal gives its
    // videoIndex instead. In the last case two jobs have the keys 0 and 2: the expected rows are
    // 0, 2 and 1, so the absent key 1 stands for itself and the ordinal 8 of key 2 does not
    // appear.
    const Case cases[] = {
        {"a job with two lanes", {{.videoIndex = 0, .ordinal = 5, .lanes = {{"a", 7}, {"b", 9}}}}, {5, 7, 9}},
        {"an absent ordinal writes the key", {{.videoIndex = 0, .lanes = {{"a", 3}}}, {.videoIndex = 1, .ordinal = 1}}, {0, 3, 1}},
        {"a missing key is written as itself", {{.videoIndex = 0, .ordinal = 0, .lanes = {{"a", 2}}}, {.videoIndex = 2, .ordinal = 8}}, {0, 2, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = smallVideoSession();
        auto random = PTXRandomSource::seeded(4);
        PTXVideoWriter::writeVideoPlaylists(session, c.jobs, random);
        EXPECT_EQ(laneOrdinals(session), c.want);
        const auto list = *PTXBlocks::findFirstBlock(session, 0x242F);
        // For three rows this is 13 + 102 + 14 = 129. The 13 are the type, the count and the seven
        // closing bytes of the list; the last row adds no closing bytes of its own. The whole
        // block is thus 136 bytes, or 13 + 3 * 41.
        EXPECT_EQ(list.size, static_cast<std::int64_t>(13 + 34 * c.want.size() + 7 * (c.want.size() - 1)));
        // The registry row that pointed at the video registry follows it.
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "lanes"));
    }
}

TEST(PTXVideoLanes, NothingToWriteLeavesTheSessionAndRefusalsLeaveItToo) {
    const auto before = smallVideoSession();
    auto session = before;
    auto random = PTXRandomSource::seeded(4);
    // Without any lane there is nothing to write, even though the job has an ordinal. A job
    // without lanes gets a row once another job has one, as the cases of the test above show.
    PTXVideoWriter::writeVideoPlaylists(session, {{.videoIndex = 0, .ordinal = 3}}, random);
    EXPECT_EQ(session, before);

    struct Case {
        const char* name;
        Bytes session;
        std::vector<VideoPlaylistJob> jobs;
        BuildFailure::Kind kind;
    };
    auto withoutList = before;
    // Changes the low byte of the list's type, so 0x242F reads as 0x2430. The size is untouched
    // and the blocks behind it stay in place.
    withoutList[31 + 7] = std::byte{0x30};
    const Case cases[] = {
        {"no lane list", withoutList, {{.videoIndex = 0, .lanes = {{"a", 1}}}}, BuildFailure::Kind::missingBlock},
        {"a repeated key",
         before,
         {{.videoIndex = 0, .lanes = {{"a", 1}}}, {.videoIndex = 0}},
         BuildFailure::Kind::repeatedKey},
        {"an ordinal past 32 bits",
         before,
         {{.videoIndex = 0, .lanes = {{"a", 1LL << 32}}}},
         BuildFailure::Kind::valueOutOfRange},
    };
    // Writes into a copy so that the case's own session can serve as the expected state after the
    // refusal.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = c.session;
        try {
            PTXVideoWriter::writeVideoPlaylists(s, c.jobs, random);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::video) throw;
            EXPECT_EQ(e.kind, c.kind) << e.what();
        }
        EXPECT_EQ(s, c.session);
    }
}

TEST(PTXVideoRegistry, RowsClipsAndClosingBytes) {
    // Two entries: V1 without clips, then one clip at frame 48,000 of region 3.
    const auto two = PTXVideoWriter::makeVideoRegistry({{"V1", {}}, {"Cam", {{.regionIndex = 3, .position = 48'000}}}});
    ASSERT_EQ(two.rowOffsets.size(), 2u);
    const auto row1 = static_cast<std::size_t>(two.rowOffsets[0]);
    const auto row2 = static_cast<std::size_t>(two.rowOffsets[1]);
    // Row offsets count from the start of the registry block, and a row spans its size + 7.
    EXPECT_EQ(row2, row1 + le(two.bytes, row1 + 3, 4) + 7);
    // A row without clips closes with characters of its name: 56 31 is "V1". The row with a clip
    // closes with zeros instead.
    EXPECT_EQ(slice(two.bytes, row2 - 7, 7), hex({0x56, 0x31, 0, 0, 0, 0, 0}));
    // Skips the row's header, the name length, the three letters of "Cam", the clip count and the
    // headers of two nested blocks. From there the region index is at 2, the position at 7 and the
    // 17 filler bytes at 11, which makes 28 bytes in all.
    const auto record = row2 + 9 + 4 + 3 + 4 + 9 + 9;
    EXPECT_EQ(slice(two.bytes, record, 2), hex({0, 0}));
    EXPECT_EQ(slice(two.bytes, record + 2, 2), hex({3, 0}));
    EXPECT_EQ(slice(two.bytes, record + 7, 4), hex({0x80, 0xBB, 0, 0}));
    EXPECT_EQ(slice(two.bytes, record + 11, 17), Bytes(PTXVideoWriter::registryRowFiller().begin(), PTXVideoWriter::registryRowFiller().end()));
    EXPECT_EQ(two.closing, (std::array<std::byte, 7>{}));

    // For a name longer than three characters the last three are used: 6D 20 41 is "m A". As this
    // is the last row, the bytes are returned beside the block and not in it.
    EXPECT_EQ(PTXVideoWriter::makeVideoRegistry({{"Cam A", {}}}).closing,
              (std::array<std::byte, 7>{std::byte{0x6D}, std::byte{0x20}, std::byte{0x41}}));

    // Clips by position; equal positions keep their order; a colour replaces FE FF.
    const auto row = PTXVideoWriter::makeVideoRegistryRow(
        "V", {{.regionIndex = 1, .position = 500}, {.regionIndex = 2, .position = 100, .color = std::pair{0x12, 0x34}},
              {.regionIndex = 3, .position = 100}});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> order;
    // With a one-letter name the first clip item starts at 18. An item takes 46 bytes, two headers
    // of 9 and the 28-byte record, and seven closing bytes follow, so the items are at 18, 71 and
    // 124.
    for (std::size_t item = 9 + 4 + 1 + 4; item < row.size(); item += 46 + 7)
        order.emplace_back(le(row, item + 9 + 9 + 2, 2), le(row, item + 9 + 9 + 7, 4));
    EXPECT_EQ(order, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{2, 100}, {3, 100}, {1, 500}}));
    // The first item is region 2, the coloured clip, after sorting. Its colour is at 16 in the
    // record, over the sixth and seventh of the filler bytes that start at 11.
    EXPECT_EQ(slice(row, 9 + 4 + 1 + 4 + 18 + 16, 2), hex({0x12, 0x34}));

    // The region index has two bytes and the position four, so 65'536 and 2^32 are the first
    // values that do not fit.
    EXPECT_THAT([&] { PTXVideoWriter::makeVideoClipRecord({.regionIndex = 65'536}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::video)));
    EXPECT_THAT([&] { PTXVideoWriter::makeVideoClipRecord({.position = 1LL << 32}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::video)));
}

TEST(PTXVideoRegistry, TheOwnerRowListsTheRegistryAndEachOfItsRows) {
    auto session = smallVideoSession();
    PTXVideoWriter::writeVideoRegistry(session, {{"A", {{.position = 10}}}, {"B", {}}, {"Cam A", {{.position = 1}, {.position = 0}}}}, 1);
    EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "video registry"));
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto registry = *PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    const auto rows = *PTXRegistry::parseEntries(slice(session, static_cast<std::size_t>(registry.payloadStart),
                                                       static_cast<std::size_t>(registry.end - registry.payloadStart)));
    const auto& owner = rows[1].bytes;
    // Four targets, the registry and its three rows, take 15 bytes each after the first 18, and
    // one byte ends the row: 18 + 60 + 1 = 79.
    ASSERT_EQ(owner.size(), 79u);
    EXPECT_EQ(le(owner, 9, 2), 4u);
    const auto video = *PTXBlocks::findFirstBlock(session, 0x1055);
    // Builds the same registry on its own to learn where its rows start. These offsets are
    // relative to the block, so the block's place in the session is added to get what the owner
    // row must hold.
    const auto built = PTXVideoWriter::makeVideoRegistry({{"A", {{.position = 10}}}, {"B", {}}, {"Cam A", {{.position = 1}, {.position = 0}}}});
    for (std::size_t j = 0; j < 4; ++j) {
        const auto want = j == 0 ? video.offset : video.offset + built.rowOffsets[j - 1];
        EXPECT_EQ(static_cast<std::int64_t>(le(owner, 18 + 15 * j, 4)), want) << j;
        // Five bytes link a target to the next one; the last target has zeros there because none
        // follows.
        EXPECT_EQ(slice(owner, 28 + 15 * j, 5), j < 3 ? hex({1, 4, 0, 1, 0}) : Bytes(5, std::byte{0})) << j;
    }
}

TEST(PTXVideoRegistry, AnOwnerItCannotRewriteIsRefusedBeforeAnythingChanges) {
    auto wrongKind = PTXRegistryRows::listRow({44});
    wrongKind[4] = std::byte{2};
    auto elsewhere = PTXRegistryRows::listRow({31});
    auto longer = PTXRegistryRows::listRow({44});
    longer.push_back(std::byte{0});
    struct Case {
        const char* name;
        Bytes session;
        std::optional<std::int64_t> ordinal;
        const char* message;
    };
    auto noRegistry = smallVideoSession();
    // Turns the type 0x1055 into 0x1056 through its low byte, so the block keeps its place and
    // size but is no longer found as the video registry.
    noRegistry[44 + 7] = std::byte{0x56};
    // The small session's registry has two rows, so 0 and 1 are the ordinals that exist; 2 and -1
    // are the nearest ones outside. Ordinal 1 is used where the row itself or the block it points
    // at is the reason for the refusal.
    const Case cases[] = {
        {"no ordinal", smallVideoSession(), std::nullopt, "layout owner ordinal is absent"},
        {"ordinal past the rows", smallVideoSession(), 2, "owner ordinal 2 exceeds 2 entries"},
        {"a negative ordinal", smallVideoSession(), -1, "owner ordinal -1 exceeds 2 entries"},
        {"a registry whose rows do not parse", smallVideoSession(wrongKind), 1, "the session registry's rows do not parse"},
        {"row pointing elsewhere", smallVideoSession(elsewhere), 1, "captured owner ordinal no longer points at the lane container"},
        {"no video registry", noRegistry, 1, "the session has no video registry block 0x1055"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = c.session;
        try {
            PTXVideoWriter::writeVideoRegistry(session, {{"A", {}}}, c.ordinal);
            ADD_FAILURE() << "accepted";
        } catch (const BuildFailure& e) {
            // These refusals carry the layout code, unlike those for lanes and clip values, which
            // carry the video code.
            if (e.code != BuildFailure::Code::layout) throw;
            EXPECT_THAT(e.what(), testing::HasSubstr("<video registry>"));
            EXPECT_THAT(e.what(), testing::HasSubstr(c.message));
        }
        EXPECT_EQ(session, c.session);
    }
}

// Video files, regions, lanes and the registry written into real sessions read
// back through our reader: files, regions and each clip's place.
TEST(PTXVideoRegistry, AVideoSessionWrittenIntoRealSessionsReadsBack) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    auto sessions = PTXWriteFixtures::emptySessions2022();
    for (const auto* name : {"Musc156__Untitled.ptx", "abplayzGH-music__Stayin' Alive.ptx"})
        sessions.push_back(PTXWriteFixtures::session(name));
    const auto documented = PTXTemplatePack::documentedTemplates();
    const auto templates = PTXVideoWriter::videoTemplates(documented);
    for (const auto& path : sessions) {
        SCOPED_TRACE(path.filename().string());
        auto session = PTXWriteFixtures::descrambled(path);
        auto random = PTXRandomSource::seeded(9);
        PTXVideoWriter::writeVideoFileDescriptors(
            session, {{"Picture.mov", 1440}}, "/Volumes/Film", "Video Files",
            {{.name = "Picture-01", .lengthFrames = 240, .offsetFrames = 48, .isClipRegion = true}}, templates, 24.0,
            PTXVideoWriter::RegionLayout::compact, random);
        PTXVideoWriter::writeVideoPlaylists(session, {{.videoIndex = 0, .ordinal = 0, .lanes = {{"Video.1", 1}}}}, random);
        // Located after the files and lanes are in, so that the owner is sought in the session as
        // it then stands. The registry write needs this ordinal and refuses to go on without one.
        const auto owner = PTXLayoutPlans::locateVideoRegistryOwner(session);
        // Region 0 is the whole-file region made for the movie, and region 1 the given clip region
        // behind it. The clips are passed with position 96 before 0, so the order read back shows
        // the sorting as well.
        PTXVideoWriter::writeVideoRegistry(
            session, {{"Video", {{.regionIndex = 1, .position = 96}, {.regionIndex = 0, .position = 0}}}, {"Video.1", {{.regionIndex = 0, .position = 24}}}},
            owner);
        EXPECT_NO_THROW(PTXRegistryAudit::requireClean(session, "video session"));
        // The owner row is rewritten where it stands, so it can be found again under the same
        // ordinal.
        EXPECT_EQ(PTXLayoutPlans::locateVideoRegistryOwner(session), owner);

        PTXReader reader("built.ptx");
        reader.loadBytes(PTXCrypto::encrypt(session, std::to_integer<std::uint8_t>(session[19])));
        const auto files = PTXVideoReader::readVideoFiles(reader);
        ASSERT_EQ(files.size(), 1u);
        const auto clips = PTXVideoReader::readVideoRegions(reader, files, {});
        // The clips come back by timeline position across both entries: 0 from "Video", 24 from
        // "Video.1" and 96 from "Video". The last one uses region 1, hence its source start of 48
        // and length of 240.
        ASSERT_EQ(clips.size(), 3u);
        EXPECT_EQ(clips[0].timelineStartFrames, 0);
        EXPECT_EQ(clips[0].durationFrames, 1440);
        EXPECT_EQ(clips[1].timelineStartFrames, 24);
        EXPECT_EQ(clips[2].timelineStartFrames, 96);
        EXPECT_EQ(clips[2].sourceInFrames, 48);
        EXPECT_EQ(clips[2].durationFrames, 240);
        for (const auto& clip : clips) EXPECT_EQ(clip.sourceFile, "Picture.mov");
    }
}

}  // namespace
