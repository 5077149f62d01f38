/*
 * Cuts the two pool owner blocks out of a real session and checks that the harvest can reduce them
 * to a pool of the first file alone. The unchanged blocks are harvested first; then one copy per
 * case is damaged and must be refused with a PTXHarvestError whose text contains the expected
 * part. The tests need the session fixtures and are skipped without them.
 */
#include "VantrelTemplatePackTool/PTXPoolHarvest.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;
using Bytes = std::vector<std::byte>;

struct PoolBlocks {
    Bytes metadata, regions;
    // Where each block began in the descrambled session. The copies start at index 0, so an error
    // can name a byte of the session only with these.
    std::int64_t metadataAt = 0, regionsAt = 0;
};

// The metadata and audio-region owners of the two-file pool of "Pro Tools 3 (Student Version)".
PoolBlocks twoFilePool() {
    const auto plain = PTXWriteFixtures::descrambled(PTXWriteFixtures::session("Musc156__Pro Tools 3 (Student Version).ptx"));
    const auto index = PTXStructureIndex::build(plain, PTXStructureIndex::rootOffset);
    const auto metadata = PTXStructureIndex::uniqueEntry(index.entries, 0x1004);
    const auto regions = PTXStructureIndex::uniqueEntry(index.entries, 0x262a);
    // Copies, because plain ends with this function.
    return {Bytes(plain.begin() + metadata->offset, plain.begin() + metadata->end),
            Bytes(plain.begin() + regions->offset, plain.begin() + regions->end), metadata->offset, regions->offset};
}

// Bad pool blocks are refused naming the block and the byte of the session, never read past their end.
TEST(PTXPoolHarvest, PoolBlocksOfAnotherLayoutAreRefusedNamingTheByte) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const auto pool = twoFilePool();
    // The control: the untouched pool is accepted, so each refusal below comes from its one
    // change.
    const auto made = PTXPoolHarvest::firstFileOfPool(pool.metadata, pool.metadataAt, pool.regions, pool.regionsAt);
    EXPECT_EQ(made.fileName, "Drums_01.wav");
    EXPECT_LT(made.metadata.size(), pool.metadata.size());
    EXPECT_LT(made.regions.size(), pool.regions.size());

    struct Case {
        const char* name;
        // A plain function pointer, so a change captures nothing and works only on the copy it is
        // handed.
        void (*change)(PoolBlocks&);
        std::string want;
    };
    const auto at = [](std::int64_t offset) { return "at byte " + std::to_string(offset); };
    const Case cases[] = {
        {"the metadata owner cut short", [](PoolBlocks& p) { p.metadata.resize(20); },
         "Pool block metadata owner (0x1004) " + at(pool.metadataAt) + " is not a whole block of its content type"},
        {"another block than the metadata owner", [](PoolBlocks& p) { p.metadata[7] = std::byte{0x05}; },
         "Pool block metadata owner (0x1004) " + at(pool.metadataAt)},
        {"a name record longer than its table",
         [](PoolBlocks& p) { p.metadata[13 + 13 + 5] = std::byte{0xF0}; }, "name record's text"},
        {"no whole-file row of the first file",
         [](PoolBlocks& p) {
             // The first file's name in the name table becomes one no region row carries.
             for (std::size_t i = 0; i + 8 <= p.metadata.size(); ++i)
                 if (std::equal(p.metadata.begin() + static_cast<std::ptrdiff_t>(i), p.metadata.begin() + static_cast<std::ptrdiff_t>(i) + 8,
                                reinterpret_cast<const std::byte*>("Drums_01"))) {
                     // The name keeps its length, so the name table still parses and the refusal
                     // comes from looking up Xrums_01.wav among the region rows.
                     p.metadata[i] = std::byte{'X'};
                     break;
                 }
         },
         "Pool audio-region owner " + at(pool.regionsAt) + " holds no whole-file row of Xrums_01.wav"},
        {"the region owner cut inside a row", [](PoolBlocks& p) { p.regions.resize(40); }, "audio-region"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so damage does not add up; the offsets stay those of the
        // pool.
        auto changed = pool;
        c.change(changed);
        try {
            (void)PTXPoolHarvest::firstFileOfPool(changed.metadata, changed.metadataAt, changed.regions, changed.regionsAt);
            // Reached only when nothing was thrown; it does not end the test, so the remaining
            // cases still run.
            ADD_FAILURE() << "no error";
        } catch (const PTXHarvestError& e) {
            EXPECT_THAT(e.what(), HasSubstr(c.want));
        }
    }
}

}  // namespace
