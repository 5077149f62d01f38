/*
 * Checks the conversion between ticks, samples and seconds on sessions built in memory, each with
 * a sample rate and, where a case needs one, a tempo map. The reader keeps the map's sample
 * positions and corrects a tick that disagrees with them, so conversions run on the corrected
 * entries. The entry at tick 0 anchors musical time, which need not start at sample 0. Results
 * that do not fit 64 bits raise PTXPositionConversionError.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelPTXRead/PTXTimeReader.h"
#include "VantrelPTXRead/testsupport/PTXTestSessions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace PTXTestSessions;
constexpr std::int64_t kQuarter = PTXReader::ticksPerQuarterNote;

PTXReader loaded(const std::vector<Bytes>& blocks, std::uint32_t rate = 48000) {
    // The rate goes into each session because a tick only becomes a sample through it: one beat at
    // 120 BPM is 24000 samples at 48000.
    std::vector<Bytes> all{audioSettings(33, 24, rate, 0, 24)};
    all.insert(all.end(), blocks.begin(), blocks.end());
    PTXReader reader("memory.ptx");
    reader.loadBytes(session(all));
    return reader;
}

TEST(PTXReaderTime, ConvertsThroughTheReanchoredTempoMap) {
    struct Case {
        const char* name;
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> entries;  // sample, tick, bpm
        std::int64_t ticks;
        std::int64_t samples;
        std::int64_t backToTicks;
    };
    // A quarter note is 960,000 ticks. For two tempos, 2,880,000 ticks are two beats at 120 BPM,
    // 48000 samples, and one beat at 60 BPM, another 48000. Ahead of the anchor the earlier
    // entry's tempo applies: one beat before sample 48000 is sample 24000.
    const Case cases[] = {
        {"no tempo block: 120 BPM", {}, kQuarter, 24000, kQuarter},
        {"anchor one second in", {{48000, 0, 120}}, 0, 48000, 0},
        {"two tempos", {{0, 0, 120}, {48000, 1'920'000, 60}}, 2'880'000, 96000, 2'880'000},
        {"entry before the anchor", {{0, -1'920'000, 120}, {48000, 0, 120}}, -kQuarter, 24000, -kQuarter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = c.entries.empty() ? loaded({}) : loaded({tempoMap(c.entries)});
        EXPECT_EQ(PTXTimeReader::samplesFromTicks(reader, c.ticks), c.samples);
        EXPECT_EQ(PTXTimeReader::ticksFromSamples(reader, c.samples), c.backToTicks);
    }
    // 48000 samples at 120 BPM are two beats, 1,920,000 ticks. The stored 1,900,000 is 500 samples
    // short of that, too far for rounding, so it gives way.
    const auto reanchored = loaded({tempoMap({{0, 0, 120}, {48000, 1'900'000, 60}})});
    ASSERT_EQ(PTXTimeReader::tempoMapEntries(reanchored).size(), 2u);
    EXPECT_EQ(PTXTimeReader::tempoMapEntries(reanchored)[1].tickPosition, 1'920'000) << "ticks recomputed from the sample positions";
    const auto before = loaded({tempoMap({{0, -1'920'000, 120}, {48000, 0, 120}})});
    EXPECT_EQ(PTXTimeReader::tempoMapEntries(before)[0].tickPosition, -1'920'000);
    EXPECT_EQ(PTXTimeReader::tempoMapStartOffset(before), 1.0);
}

TEST(PTXReaderTime, AStoredTickTheSamplesConfirmIsKept) {
    // 100 BPM for four beats, 140 BPM for four beats, then 90 BPM: the second
    // change falls between two samples at 48 and 96 kHz, and its sample position
    // is rounded; recomputing gave 7,680,013 and 7,679,990 ticks.
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::vector<std::tuple<std::int64_t, std::int64_t, double>> entries;  // sample, tick, bpm
        std::vector<std::int64_t> wantTicks;
    };
    // Four beats at 140 BPM take 82285.7 samples at 48 kHz, stored as 82286. One sample is about
    // 46.7 ticks, so rounding explains 13 ticks and 7,680,000 stays; 7,680,100 lies nearly two
    // samples away and is replaced by 7,680,013.
    const Case cases[] = {
        {"44.1 kHz: on a sample", 44100, {{0, 0, 100}, {105840, 3'840'000, 140}, {181440, 7'680'000, 90}},
         {0, 3'840'000, 7'680'000}},
        {"48 kHz: between samples", 48000, {{0, 0, 100}, {115200, 3'840'000, 140}, {197486, 7'680'000, 90}},
         {0, 3'840'000, 7'680'000}},
        {"96 kHz: between samples", 96000, {{0, 0, 100}, {230400, 3'840'000, 140}, {394971, 7'680'000, 90}},
         {0, 3'840'000, 7'680'000}},
        {"48 kHz: stored tick two samples off is recomputed", 48000,
         {{0, 0, 100}, {115200, 3'840'000, 140}, {197486, 7'680'100, 90}}, {0, 3'840'000, 7'680'013}},
        {"48 kHz: before the anchor, between samples", 48000, {{0, -3'840'000, 140}, {82286, 0, 100}},
         {-3'840'000, 0}},
        {"48 kHz: before the anchor, far off", 48000, {{0, -3'000'000, 140}, {82286, 0, 100}}, {-3'840'013, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reader = loaded({tempoMap(c.entries)}, c.rate);
        const auto& entries = PTXTimeReader::tempoMapEntries(reader);
        ASSERT_EQ(entries.size(), c.wantTicks.size());
        for (std::size_t k = 0; k < entries.size(); ++k) {
            EXPECT_EQ(entries[k].tickPosition, c.wantTicks[k]) << "entry " << k;
            EXPECT_EQ(entries[k].samplePosition, std::get<0>(c.entries[k])) << "entry " << k;
        }
    }
}

TEST(PTXReaderTime, ASingleEntryServesTheTwoDirectionsDifferently) {
    // Entry 0 (1500 BPM) is dropped; entry 1 is the one entry at tick 0.
    const auto reader = loaded({tempoMap({{0, 0, 1500}, {0, 0, 100}})});
    // With this map a round trip does not return to its start: 960,000 ticks become 24000 samples
    // at 120 BPM, and those become 800,000 ticks at 100 BPM.
    EXPECT_EQ(reader.sessionTempo(), 120.0);
    ASSERT_EQ(PTXTimeReader::tempoMapEntries(reader).size(), 1u);
    EXPECT_EQ(PTXTimeReader::samplesFromTicks(reader, kQuarter), 24000) << "the session tempo";
    EXPECT_EQ(PTXTimeReader::ticksFromSamples(reader, 28800), kQuarter) << "the entry's 100 BPM";
    EXPECT_EQ(PTXTimeReader::samplesFromTicks(reader, kQuarter, 0.0), kQuarter) << "a tempo of 0 leaves the value";
}

TEST(PTXReaderTime, RefusesPositionsThatDoNotFit64Bits) {
    const auto reader = loaded({});
    const auto huge = std::numeric_limits<std::int64_t>::max();
    EXPECT_THROW(PTXTimeReader::samplesFromTicks(reader, huge, 1e-300), PTXPositionConversionError);
    EXPECT_THROW(PTXTimeReader::ticksFromSamples(reader, huge), PTXPositionConversionError);
    try {
        PTXTimeReader::samplesFromTicks(reader, huge, 1e-300);
    } catch (const PTXPositionConversionError& fault) {
        EXPECT_THAT(fault.what(), testing::HasSubstr("tick position 9223372036854775807"));
    }
    const auto mapped = loaded({tempoMap({{0, 0, 120}, {48000, 1'920'000, 60}})});
    EXPECT_THROW(PTXTimeReader::ticksFromSamples(mapped, -huge), PTXPositionConversionError);
}

TEST(PTXReaderTime, SecondsFromTicksIntegratesTheTempoSegments) {
    // Here the tick comes first and the sample second, the other way round from the tuples given
    // to tempoMap.
    const std::vector<PTXReader::PTXTempoEntry> entries{{0, 0, 120}, {1'920'000, 48000, 60}};
    // Two beats at 120 BPM and one at 60 BPM make 1.0 + 1.0 seconds. Ticks before the first entry
    // run at its tempo into negative time, and an empty list gives 0.
    EXPECT_DOUBLE_EQ(PTXTimeReader::secondsFromTicks(2'880'000, entries), 2.0);
    EXPECT_DOUBLE_EQ(PTXTimeReader::secondsFromTicks(-960'000, entries), -0.5);
    EXPECT_EQ(PTXTimeReader::secondsFromTicks(5, {}), 0);
}

}  // namespace
