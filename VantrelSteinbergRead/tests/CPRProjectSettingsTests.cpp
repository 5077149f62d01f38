/*
 * Builds small tempo tracks in memory and checks what the two tempo readers leave in the project
 * model: the project tempo, the anchors and the diagnostics. Each stored event gives seconds per
 * quarter note, so its BPM is 60 divided by that value. tempoTrack writes the events and returns
 * the parsed file, which the tests hand to readDefaultTempo and then readTempoTrack, or to
 * readTempoTrack alone.
 */
#include "VantrelSteinbergRead/CPRProjectSettings.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

struct TempoEvent {
    float secondsPerQuarter;
    double seconds;
    double tick;
    std::uint16_t ramp;
};

// The owner's body is a u32 count, then 22 bytes per event (f32, f64, f64, u16), then 10 zero
// bytes.
CPRParsedFile tempoTrack(const std::vector<TempoEvent>& events) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto track = file.open("MTempoTrackEvent");
    file.w.u32(static_cast<std::uint32_t>(events.size()));
    for (const auto& event : events)
        file.w.f32(event.secondsPerQuarter), file.w.f64(event.seconds), file.w.f64(event.tick), file.w.u16(event.ramp);
    file.w.zeros(10);
    file.close(track);
    file.w.zeros(16);
    return file.parsed();
}

TEST(CPRProjectSettings, TempoTrackAnchors) {
    CPRProjectModel model;
    const auto parsed = tempoTrack({{0.5f, 0.0, 0.0, 0}, {0.4f, 2.0, 1920.0, 1}});
    CPRProjectSettings::readDefaultTempo(parsed, model);
    CPRProjectSettings::readTempoTrack(parsed, model);
    // 60 / 0.5 gives 120. The float 0.4f is not exactly 0.4, so the second anchor's expected BPM
    // widens the same float to compare equal.
    EXPECT_EQ(model.tempoBPM, 120.0);
    EXPECT_THAT(model.tempoAnchors, ::testing::ElementsAre(CPRTempoAnchor{0.0, 120.0, 0.0, false},
                                                           CPRTempoAnchor{2.0, 60.0 / static_cast<double>(0.4f), 1920.0, true}));
    EXPECT_TRUE(model.diagnostics.empty());
}

// A stored factor of 0 made an infinite tempo that flowed into every time conversion
// after it: it is refused, the anchor keeps the tempo before it, and the import hears of it.
TEST(CPRProjectSettings, ATempoFactorOfZeroKeepsThePreviousTempo) {
    CPRProjectModel model;
    // A negative factor is refused like 0, so the last two events both carry 120 on and each adds
    // a diagnostic.
    const auto parsed = tempoTrack({{0.5f, 0.0, 0.0, 0}, {0.0f, 2.0, 1920.0, 0}, {-1.0f, 3.0, 2880.0, 0}});
    CPRProjectSettings::readTempoTrack(parsed, model);
    ASSERT_EQ(model.tempoAnchors.size(), 3u);
    EXPECT_EQ(model.tempoAnchors[1].bpm, 120.0);
    EXPECT_EQ(model.tempoAnchors[2].bpm, 120.0);
    ASSERT_EQ(model.diagnostics.size(), 2u);
    // Events are numbered from 0 in the message, so the second one is event 1.
    EXPECT_THAT(model.diagnostics[0].message, ::testing::HasSubstr("Tempo event 1 at byte"));
    EXPECT_THAT(model.diagnostics[0].message, ::testing::HasSubstr("previous tempo of 120"));

    // A first event of 0 keeps the project tempo, and the default tempo ignores it.
    CPRProjectModel fresh;
    const auto zeroFirst = tempoTrack({{0.0f, 0.0, 0.0, 0}, {0.5f, 1.0, 960.0, 0}});
    CPRProjectSettings::readDefaultTempo(zeroFirst, fresh);
    CPRProjectSettings::readTempoTrack(zeroFirst, fresh);
    EXPECT_EQ(fresh.tempoBPM, 120.0);
    EXPECT_EQ(fresh.tempoAnchors[0].bpm, 120.0);
}

TEST(CPRProjectSettings, TempoTracksThatAreNoMap) {
    // A lone event sets the project tempo, about 150 BPM here, but gives no anchors.
    for (const auto& events : {std::vector<TempoEvent>{{0.4f, 0.0, 0.0, 0}}, std::vector<TempoEvent>{}}) {
        CPRProjectModel model;
        const auto parsed = tempoTrack(events);
        CPRProjectSettings::readDefaultTempo(parsed, model);
        CPRProjectSettings::readTempoTrack(parsed, model);
        EXPECT_TRUE(model.tempoAnchors.empty());
        EXPECT_EQ(model.tempoBPM, events.empty() ? 120.0 : 60.0 / static_cast<double>(0.4f));
    }
    // A count larger than the body holds.
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto track = file.open("MTempoTrackEvent");
    // 44 bytes have room for two events of 22 bytes, not five.
    file.w.u32(5), file.w.zeros(44);
    file.close(track);
    file.w.zeros(16);
    CPRProjectModel model;
    CPRProjectSettings::readTempoTrack(file.parsed(), model);
    EXPECT_TRUE(model.tempoAnchors.empty());
}

}  // namespace
