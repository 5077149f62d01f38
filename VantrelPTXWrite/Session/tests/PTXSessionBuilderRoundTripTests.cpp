#include "VantrelPTXRead/PTXReader.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/PTXMarkerReader.h"
#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXWrite/Blocks/testsupport/PTXWriteFixtures.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelTemplatePackTool/PTXTemplateHarvest.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const TemplatePack& packOf(const std::filesystem::path& session) {
    static std::map<std::filesystem::path, TemplatePack> packs;
    auto it = packs.find(session);
    if (it == packs.end()) {
        const std::vector<std::filesystem::path> one{session};
        it = packs.emplace(session, PTXTemplateHarvest::harvest(one, "2026-12-17T00:00:00Z").pack).first;
    }
    return it->second;
}

PTXReader readBack(const PTXSessionBuildResult& built) {
    PTXReader reader("built.ptx");
    reader.loadBytes(PTXCrypto::encrypt(built.session, built.key));
    return reader;
}

PTXSessionSpec timelineSpec(std::int64_t rate, std::int64_t depth) {
    PTXSessionSpec spec;
    spec.sampleRate = rate;
    spec.bitDepth = depth;
    spec.frameRate = "30";  // the 2022.12 empties' own rate
    spec.tempoMap = {{.tick = 0, .bpm = 100}, {.tick = 3'840'000, .bpm = 140, .linear = true}, {.tick = 7'680'000, .bpm = 90}};
    spec.meterMap = {{.tick = 0, .bar = 1, .num = 4, .denom = 4}, {.tick = 3'840'000, .bar = 2, .num = 3, .denom = 4}};
    return spec;
}

// Every 2022.12 empty session, at every rate and depth: the rate, depth, tempo
// and meter come back exactly. A rate other than the session's own once left the
// tempo positions counted at one rate and the header at another, and the reader
// moved every tempo change by the ratio of the two.
TEST(PTXSessionBuilderRoundTrip, EmptySessionsKeepRateDepthTempoAndMeter) {
    if (!PTXWriteFixtures::available()) GTEST_SKIP() << PTXWriteFixtures::kAbsent;
    for (const auto& path : PTXWriteFixtures::emptySessions2022()) {
        const auto& pack = packOf(path);
        for (const std::int64_t rate : {44100, 48000, 96000}) {
            for (const std::int64_t depth : {16, 24, 32}) {
                SCOPED_TRACE(path.filename().string() + " at " + std::to_string(rate) + " Hz, " + std::to_string(depth) + " bit");
                auto random = PTXRandomSource::seeded(7);
                const auto built = PTXSessionBuilder::build(timelineSpec(rate, depth), pack, {}, random);
                const auto reader = readBack(built);
                EXPECT_EQ(reader.sampleRate(), rate);
                EXPECT_EQ(reader.bitDepth(), depth);
                EXPECT_EQ(reader.timecodeRateName(), "30 fps");
                const auto& tempo = PTXTimeReader::tempoMapEntries(reader);
                ASSERT_EQ(tempo.size(), 3u);
                const std::int64_t ticks[] = {0, 3'840'000, 7'680'000};
                const double bpms[] = {100, 140, 90};
                // The change after 4 beats of 140 BPM lies between two samples at 48
                // and 96 kHz; it once came back a sample's ticks away from its own.
                for (std::size_t i = 0; i < 3; ++i) {
                    EXPECT_EQ(tempo[i].bpm, bpms[i]);
                    EXPECT_EQ(tempo[i].tickPosition, ticks[i]);
                }
                const auto meter = PTXMarkerReader::readMeterMap(reader);
                EXPECT_EQ(meter, (std::vector<PTXReader::PTXMeterEntry>{{0, 1, 4, 4}, {3'840'000, 2, 3, 4}}));
                EXPECT_EQ(built.key, std::to_integer<std::uint8_t>(pack.templates.front().bytes[19]));
            }
        }
    }
}

}  // namespace
