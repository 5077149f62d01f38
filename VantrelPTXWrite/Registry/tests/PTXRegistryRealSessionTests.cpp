/*
 * Checks the session registry code against real Pro Tools sessions: rows are parsed, audited,
 * shifted and damaged, and the results are compared with known counts and addresses. registryOf
 * finds the 0x0002 block through the structure index and parses its payload, while problems turns
 * audit findings into text. The tests work on descrambled bytes, and the splice test scrambles its
 * result again before giving it to the reader. Each test skips itself when the session files are
 * absent, so a run without them checks nothing here.
 */
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Registry/testsupport/PTXRegistryRows.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<std::byte>;

// Pairs the 0x0002 index entry with its parsed rows, because row offsets count from the payload
// start: a field's place in the session is block.payloadStart + row.offset + its place in the row.
struct Registry {
    PTXStructureIndex::Entry block;
    std::vector<PTXRegistry::Entry0002> rows;
};

// The span runs from payloadStart to end, so the block's own header is left out. EXPECT is used
// since ASSERT needs a void function; a missing block returns an empty Registry and unparsable
// rows an empty list, with the test already marked as failed.
Registry registryOf(const Bytes& session) {
    const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    const auto block = PTXStructureIndex::uniqueEntry(index.entries, 0x0002);
    EXPECT_TRUE(block.has_value());
    if (!block) return {};
    const auto payload = std::span(session).subspan(static_cast<std::size_t>(block->payloadStart),
                                                    static_cast<std::size_t>(block->end - block->payloadStart));
    auto rows = PTXRegistry::parseEntries(payload);
    EXPECT_TRUE(rows.has_value());
    return {*block, rows ? *rows : std::vector<PTXRegistry::Entry0002>{}};
}

// Joins the problem texts one per line. A clean report gives an empty string, so a failed
// comparison prints the findings themselves.
std::string problems(const PTXRegistryAuditReport& report) {
    std::string out;
    for (const auto& f : report.findings) out += f.problem + "\n";
    return out;
}

// Every session at hand, with its row count: each registry parses whole and
// audits clean. The sessions of 2018.7 to 2021.6 parse only with the 0x1054 row
// that has no 0x4828 child; the 2019.6 MIDI session also needs the 0x2551 chain
// through 0x2586.
TEST(PTXRegistryRealSessions, EveryRegistryParsesAndAuditsClean) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const std::pair<const char*, std::int64_t> sessions[] = {
        {"escuela__Untitled.ptx", 144},
        {"escuela__hvgh.ptx", 144},
        {"escuela__Antonio Mexia.ptx", 144},
        {"escuela__asas.ptx", 147},
        {"Musc156__Pro Tools 3 (Student Version).ptx", 164},
        {"Musc156__Project one.bak.000.ptx", 132},
        {"Musc156__Project one.ptx", 141},
        {"Musc156__Student copy of SinkDown.Midi Assn 1.ptx", 164},
        {"Musc156__Untitled.ptx", 136},
        {"Musc156__Vocal Comping Session.Edited.ptx", 190},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.bak.040.ptx", 241},
        {"LorenzoForges-TestRepo__SONORIZZAZIONE CON DIALOGHI.ptx", 249},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.bak.042.ptx", 183},
        {"Prisoner6278-Audio-edit-1__GAM 250 Final Project.ptx", 191},
        {"abplayzGH-music__Stayin' Alive.bak.000.ptx", 185},
        {"abplayzGH-music__Stayin' Alive.ptx", 185},
        {"evanheismusic-foolmepublicdomain__Fool Me - Public Domain Release.ptx", 197},
        {"reip-project-Microphone-Array__Reip Test.bak.000.ptx", 138},
        {"reip-project-Microphone-Array__Reip Test.ptx", 144},
    };
    for (const auto& [name, rowCount] : sessions) {
        SCOPED_TRACE(name);
        const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session(name));
        const auto report = PTXRegistryAudit::audit(session);
        // The count is checked besides the findings, since an audit that saw fewer rows could
        // still report no problem.
        EXPECT_EQ(report.rowCount, rowCount);
        EXPECT_EQ(problems(report), "");
    }
}

TEST(PTXRegistryRealSessions, Row86Of2019SessionsIsATimelineOwnerWithoutChild) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Untitled.ptx"));
    const auto registry = registryOf(session);
    // ASSERT ends the test here, because rows[86] would otherwise read past a shorter list.
    ASSERT_GT(registry.rows.size(), 86u);
    const auto& row = registry.rows[86];
    EXPECT_EQ(row.kind, PTXRegistry::RowKind::owner);
    // 45 = 9 header bytes + 2 for the type + 4 for the owner site + 5 zeros + 4 for the count + 15
    // for one reference + 6 for the trailer; a child record would add 11.
    EXPECT_EQ(row.length, 45);
    // Without a child record, the row's own content type is what its single reference must land
    // on.
    EXPECT_EQ(row.expectedContentTypes, (std::vector<std::optional<std::uint16_t>>{0x1054}));
}

// The empty sessions saved by Pro Tools 2022.12: one video registry owner row,
// the 34-byte fade-signature row exactly once, the eight track catalogue
// families and the MIDI anchor placeholder.
TEST(PTXRegistryRealSessions, EmptySessionsOf2022) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    // Laid out as 9 header bytes, a count of 1, one 15-byte reference item and a 6-byte trailer
    // (kind 1, type 0x2632). The address inside the item is left zero, since the lookup compares
    // the rest of the row and returns the address stored there.
    const auto fadeSignature = PTXTestSessions::bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 1,
                                                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x32, 0x26});
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        SCOPED_TRACE(path.filename().string());
        const auto session = PTXWriteFixtures::descrambled(path);
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        const auto videoRegistry = PTXStructureIndex::uniqueEntry(index.entries, 0x1055);
        ASSERT_TRUE(videoRegistry.has_value());
        EXPECT_TRUE(PTXStructureIndex::uniqueEntry(index.entries, 0x2067).has_value());
        const auto registry = registryOf(session);
        int videoOwners = 0;
        for (const auto& row : registry.rows) {
            // Keeps kind 1 rows whose length is 19 + 15n: 9 header bytes, a 4-byte count, n
            // reference items and 6 closing bytes. One item gives 34 and two give 49; the minimum
            // of 34 also keeps the read at 18 inside the row.
            if (row.length < 34 || (row.length - 19) % 15 != 0 || row.bytes[4] != std::byte{1}) continue;
            // The first item's address sits at 9 + 4 + 5 = 18.
            videoOwners += PTXRegistryRows::u32At(row.bytes, 18) == videoRegistry->offset ? 1 : 0;
        }
        EXPECT_EQ(videoOwners, 1);
        EXPECT_TRUE(PTXRegistry::ownerAddress(session, fadeSignature, 0).has_value());

        // The eight track catalogue families, once each at the top level.
        for (std::uint16_t family : {0x1054, 0x1015, 0x1055, 0x2107, 0x2519, 0x2624, 0x202b, 0x2587})
            EXPECT_TRUE(PTXStructureIndex::uniqueEntry(index.entries, family).has_value()) << family;
        // The MIDI anchor placeholder in the project owner 0x206a: its leading 0x2011
        // block, 00 00 01 01 00, FF FF FF FF, then a 0x2074 block to the owner's end.
        const auto owner = PTXStructureIndex::uniqueEntry(index.entries, 0x206a);
        ASSERT_TRUE(owner.has_value());
        const auto lead = PTXStructureIndex::Entry::read(session, owner->payloadStart, owner->end);
        ASSERT_TRUE(lead.has_value());
        EXPECT_EQ(lead->contentType, 0x2011);
        const auto e = static_cast<std::size_t>(lead->end);
        // Nine bytes separate the two child blocks, which is why the next read starts at lead->end
        // + 9.
        EXPECT_EQ(Bytes(session.begin() + e, session.begin() + e + 9),
                  PTXTestSessions::bytes({0, 0, 1, 1, 0, 0xFF, 0xFF, 0xFF, 0xFF}));
        const auto tail = PTXStructureIndex::Entry::read(session, lead->end + 9, owner->end);
        ASSERT_TRUE(tail.has_value());
        EXPECT_EQ(tail->contentType, 0x2074);
        // Equal ends show that nothing follows the 0x2074 block inside its owner.
        EXPECT_EQ(tail->end, owner->end);
    }
}

// Splicing a block into a real session: every address still lands on a block of
// the content type it pointed at before, the owner sites included, and the
// result loads through our reader after scrambling.
TEST(PTXRegistryRealSessions, SpliceKeepsEveryAddressOnItsBlock) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto path = PTXWriteFixtures::session("escuela__Untitled.ptx");
    const auto session = PTXWriteFixtures::descrambled(path);
    const auto before = PTXRegistryAudit::audit(session);
    ASSERT_EQ(before.rowCount, 144);
    // A block is a 9-byte header plus its payload, so 40 payload bytes make a 49-byte splice, and
    // addresses at or after the splice point grow by 49.
    const auto spliced = PTXTestSessions::block(1, 0x7A7A, Bytes(40, std::byte{0x11}));
    const std::int64_t at = 16191;  // the top-level 0x2718 block
    const auto result = PTXRegistryRows::splicedTopLevel(session, at, spliced);

    const auto after = PTXRegistryAudit::audit(result);
    EXPECT_EQ(problems(after), "");
    EXPECT_EQ(PTXRegistryAudit::changedTargets(before, after), std::vector<std::string>{});
    // Counts the addresses that really changed, as a splice behind every address would pass the
    // checks above without shifting anything. One index walks both reports, which works because
    // the splice adds no registry row.
    std::size_t moved = 0;
    for (std::size_t i = 0; i < after.references.size(); ++i)
        moved += after.references[i].address != before.references[i].address ? 1 : 0;
    EXPECT_GT(moved, 50u);

    // The Part-by-the-letter rule kept owner sites unshifted: they go stale.
    auto unshiftedOwnerSites = result;
    // Rows are parsed in both buffers because the registry itself lies behind the splice: it
    // starts at 28120 in the source and 49 bytes later in the result.
    const auto registryAfter = registryOf(result);
    const auto registryBefore = registryOf(session);
    for (std::size_t r = 0; r < registryAfter.rows.size(); ++r) {
        if (!registryAfter.rows[r].ownerSiteOffset) continue;
        // The owner site is the u32 at byte 11 of an owner row, after the 9 header bytes and the
        // 2-byte content type.
        const auto at = registryAfter.block.payloadStart + registryAfter.rows[r].offset + 11;
        const auto from = registryBefore.block.payloadStart + registryBefore.rows[r].offset + 11;
        // Puts the old four bytes back while the other addresses stay shifted, so the findings
        // below come from the owner sites alone.
        std::copy_n(session.begin() + from, 4, unshiftedOwnerSites.begin() + at);
    }
    const auto stale = PTXRegistryAudit::audit(unshiftedOwnerSites);
    EXPECT_GE(stale.findings.size(), 10u) << "owner sites behind the splice go stale when not shifted";

    PTXReader reader(path);
    // Byte 19 lies in front of the splice point, so the key is the same as in the source session.
    const auto key = std::to_integer<std::uint8_t>(result[19]);
    ASSERT_NO_THROW(reader.loadBytes(PTXCrypto::encrypt(result, key)));
    ASSERT_TRUE(reader.structureIndex().has_value());
    EXPECT_EQ(reader.structureIndex()->entries.size(), PTXStructureIndex::build(session, 31).entries.size() + 1);
    // The unspliced file serves as the reference: sample rate, tempo and meter map must come out
    // the same in spite of the extra block.
    PTXReader original(path);
    original.load();
    EXPECT_EQ(reader.sampleRate(), original.sampleRate());
    EXPECT_EQ(reader.sessionTempo(), original.sessionTempo());
    EXPECT_EQ(PTXMarkerReader::readMeterMap(reader).size(), PTXMarkerReader::readMeterMap(original).size());
}

}  // namespace

namespace {

// Damaged registries give nothing or an audit error naming the block; never a
// crash or a read outside the buffer (seeded byte damage in Untitled's registry).
TEST(PTXRegistryRealSessions, DamagedRegistriesFailCleanly) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto session = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("escuela__Untitled.ptx"));
    // Start of this session's registry block. The damage begins 9 bytes later, so the block header
    // itself stays intact.
    const std::size_t registry = 28120;
    // A fixed seed gives the same 300 damage patterns on each run, so a failure can be repeated.
    std::uint64_t state = 99;
    const auto next = [&] {
        // A linear congruential step modulo 2^64 that relies on unsigned wraparound. The shift
        // keeps the upper 31 bits, since the low bits of such a generator repeat quickly.
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<std::size_t>(state >> 33);
    };
    for (int i = 0; i < 300; ++i) {
        // A fresh copy per round keeps the damage to at most three bytes.
        auto damaged = session;
        for (int k = 0; k < 3; ++k)
            damaged[registry + 9 + next() % (damaged.size() - registry - 9)] = static_cast<std::byte>(next() % 256);
        // Two outcomes pass: a report whose findings have text, or a registryAudit failure with
        // its prefix. A BuildFailure with another code is rethrown and fails the test.
        try {
            const auto report = PTXRegistryAudit::audit(damaged);
            for (const auto& f : report.findings) EXPECT_FALSE(f.problem.empty());
        } catch (const BuildFailure& e) {
            if (e.code != BuildFailure::Code::registryAudit) throw;
            EXPECT_THAT(e.what(), ::testing::HasSubstr("Registry audit: "));
        }
        // The offset ranges from 0 to 29999, which covers places before the registry as well as
        // inside it.
        std::vector<PTXRegistry::Insertion> insertions = {{static_cast<std::int64_t>(next() % 30000), 7}};
        try {
            PTXRegistry::applyInsertions(damaged, insertions);
        } catch (const BuildFailure& failure) {
            if (failure.code != BuildFailure::Code::expand) throw;
        }
    }
}

}  // namespace
