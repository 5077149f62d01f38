/*
 * Tests how PTXTimelineWriter encodes tempo and meter maps and writes them into a session. The
 * first two tests read fields out of single blocks at fixed offsets; the last one harvests a
 * template from a saved session and is skipped without fixtures. A site plan holds the offsets of
 * the tempo, meter and mirror sites, and writeTempoMap moves them as the session grows, so each
 * copy of the bytes needs its own plan.
 */
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Session/PTXTimelineWriter.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

// Reads eight bytes, least significant first; callers mask the result where the field is narrower.
std::uint64_t u64At(const std::vector<std::byte>& b, std::size_t at) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | std::to_integer<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
    return v;
}

TEST(PTXTimelineWriter, TempoEntries) {
    // Entries of 61 bytes start at byte 28, so entry i is at 28 + 61 * i.
    const auto block = PTXTimelineWriter::tempoBlock({{.tick = 960'000, .bpm = 60}, {.tick = 1'920'000, .bpm = 90}}, 48000, 0);
    ASSERT_EQ(block.size(), 34u + 3 * 61) << "a point at tick 0 with the tempo of the first point is added";
    EXPECT_EQ(std::to_integer<int>(block[28 + 21]), 1) << "first entry flag";
    EXPECT_EQ(std::to_integer<int>(block[28 + 61 + 21]), 0);
    // Ticks are stored with 1,000,000,000,000 added, which keeps the negative tick below positive
    // as well.
    EXPECT_EQ(u64At(block, 28 + 61 + 30), 1'000'000'960'000ULL);
    // The position fills five bytes, hence the mask. The added first point runs at 60 BPM, so
    // 960,000 ticks, one beat, last 48000 samples.
    EXPECT_EQ(u64At(block, 28 + 61 + 22) & 0xFF'FFFF'FFFFULL, 48000u) << "one second at 60 BPM";

    const auto negative = PTXTimelineWriter::tempoBlock({{.tick = -960'000, .bpm = 100}, {.tick = 960'000, .bpm = 50}}, 48000, 0);
    EXPECT_EQ(u64At(negative, 28 + 30), 999'999'040'000ULL);
    EXPECT_EQ(u64At(negative, 28 + 22) & 0xFF'FFFF'FFFFULL, 0u) << "positions before zero are stored as 0";
    // With a sample rate of 0 the positions stay 0 instead of failing.
    const auto silent = PTXTimelineWriter::tempoBlock({{.tick = 0, .bpm = 120}, {.tick = 960'000, .bpm = 90}}, 0, 0);
    EXPECT_EQ(u64At(silent, 28 + 61 + 22) & 0xFF'FFFF'FFFFULL, 0u);
}

TEST(PTXTimelineWriter, MeterRecords) {
    const auto block = PTXTimelineWriter::meterBlock({{.tick = 0, .bar = 1, .num = 3, .denom = 4}});
    EXPECT_EQ(block.size(), 77u);
    const auto big = PTXTimelineWriter::meterBlock({{.tick = 0, .bar = 3'000'000'000, .num = 4, .denom = 4}});
    EXPECT_EQ(u64At(big, 24 + 8) & 0xFFFFFFFFULL, 2'147'483'647u) << "bars are clamped to 32 bits";
    EXPECT_THAT([&] { PTXTimelineWriter::meterBlock({{.tick = 0, .bar = 1, .num = -1, .denom = 4}}); },
                testing::Throws<BuildFailure>(testing::Field(&BuildFailure::code, BuildFailure::Code::build)));
}

TEST(PTXTimelineWriter, ASingle120BPMMapAtTheTemplatesRateReproducesTheTemplate) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    const std::vector<std::filesystem::path> one{PTXWriteFixtures::emptySessions2022().front()};
    const auto pack = PTXTemplateHarvest::harvest(one, "d").pack;
    auto session = pack.templates.front().bytes;
    // The tempo map goes first and updates the plan, which the meter write then needs to find its
    // moved sites.
    auto plan = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    PTXTimelineWriter::writeTempoMap(session, {PTXTempoPointSpec{}}, 44100, 0, plan);
    PTXTimelineWriter::writeMeterMap(session, {PTXMeterPointSpec{}}, plan);
    const auto& original = pack.templates.front().bytes;
    // The tempo write leaves the size alone, as shown further down, so the 104 bytes come from the
    // two meter sites.
    EXPECT_EQ(session.size(), original.size() + 2 * 52);
    // Three tempo entries grow each tempo carrier by 122 bytes and move the meter sites by 244.
    auto grown = original;
    auto before = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    // Two entries more than the template's one make 2 * 61 = 122 bytes per tempo site, and 244 for
    // both.
    const auto count = PTXTimelineWriter::writeTempoMap(grown, {{.tick = 0}, {.tick = 1}, {.tick = 2}}, 44100, 0, before);
    EXPECT_EQ(count, 3u);
    const auto templateSites = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    EXPECT_EQ(before.meterSites,
              (std::vector<std::int64_t>{templateSites.meterSites[0] + 244, templateSites.meterSites[1] + 244}));
    EXPECT_EQ(before.mirrorSites[1], templateSites.mirrorSites[1] + 244) << "the meter mirror follows both tempo copies";

    auto same = original;
    auto fresh = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    PTXTimelineWriter::writeTempoMap(same, {PTXTempoPointSpec{}}, 44100, 0, fresh);
    EXPECT_EQ(same, original) << "tick 0 at 120 BPM at the template's own rate is the template's map";

    auto disagreeing = original;
    auto sites = PTXTimelineWriter::sitePlan(pack, PTXTemplateCatalog::kSessionEmpty);
    // Changes the size stored in the second tempo copy only, so it no longer matches the first.
    disagreeing[static_cast<std::size_t>(sites.tempoSites[1] + 3)] = std::byte{96};
    const auto untouched = disagreeing;
    try {
        PTXTimelineWriter::writeTempoMap(disagreeing, {{.tick = 0, .bpm = 100}}, 44100, 0, sites);
        ADD_FAILURE() << "no error";
    } catch (const BuildFailure& e) {
        if (e.code != BuildFailure::Code::build) throw;
        EXPECT_STREQ(e.what(), "Tempo mirror sizes disagree");
    }
    // The sizes are compared before anything is written, so a refusal leaves the session
    // unchanged.
    EXPECT_EQ(disagreeing, untouched);
}

}  // namespace
