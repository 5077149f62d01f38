// Audio parts ("MAudioPartEvent" holding an "MAudioPart" with its own events), on
// hand-made objects: the events are stored from the part's start and play only inside
// the part's range.
#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double kRate = 48000.0;  // at 120 bpm a quarter (480 ticks) is 24,000 samples

struct StoredEvent {
    double start = 0.0;   // ticks from the part's start of content
    double length = 0.0;  // samples
    double offset = 0.0;  // samples
    std::optional<double> fadeIn;
    std::optional<double> fadeOut;
};

void audioEvent(CPRModelTestFile& file, const StoredEvent& stored) {
    const auto event = file.open("MAudioEvent");
    file.w.u8(0), file.w.u8(0), file.w.f64(stored.start), file.w.f64(stored.length), file.w.f64(stored.offset);
    file.w.u32(0x1234);  // a clip stored elsewhere
    for (const auto& [fadeClass, length] : {std::pair{"MFadeIn", stored.fadeIn}, std::pair{"MFadeOut", stored.fadeOut}}) {
        if (!length) continue;
        const auto fade = file.open(fadeClass);
        const auto curve = file.open("MLinearInterpolator");
        file.w.u32(2);
        const bool in = std::string(fadeClass) == "MFadeIn";
        file.w.f64(0.0), file.w.f64(in ? 0.0 : 1.0), file.w.f64(*length), file.w.f64(in ? 1.0 : 0.0);
        file.close(curve);
        file.close(fade);
    }
    file.close(event);
}

struct PartFile {
    CPRParsedFile parsed;
    std::int64_t partFrame = 0;
};

// One event on the track before the part, then the part (start, length, offset in ticks)
// holding `inside`.
PartFile partFile(double partStart, double partLength, double partOffset, bool partMuted,
                  const std::vector<StoredEvent>& inside) {
    CPRModelTestFile file;
    file.w.zeros(8);
    audioEvent(file, {.start = 0.0, .length = 24000.0});
    const auto part = file.open("MAudioPartEvent");
    file.w.u8(0), file.w.u8(partMuted ? 0x02 : 0x00), file.w.f64(partStart), file.w.f64(partLength), file.w.f64(partOffset);
    const auto content = file.open("MAudioPart");
    file.w.zeros(4);
    for (const auto& stored : inside) audioEvent(file, stored);
    file.close(content);
    file.close(part);
    file.w.zeros(16);
    return {file.parsed(), file.bodyOf(part)};
}

TEST(CPRAudioParts, EventsArePlacedFromTheirPartsStartAndTrimmedToItsRange) {
    struct Case {
        const char* name;
        double partOffset;  // ticks
        StoredEvent stored;
        // what plays: start on the track (ticks), length and offset (samples), fades
        double start;
        double length;
        double offset;
        std::optional<double> fadeIn;
        std::optional<double> fadeOut;
    };
    // The part starts at tick 3840 (4 s) and lasts 1920 ticks (2 s = 96,000 samples).
    const Case cases[] = {
        {"inside the part", 0.0, {.start = 480.0, .length = 24000.0, .offset = 100.0}, 4320.0, 24000.0, 100.0},
        {"to the part's end exactly", 0.0, {.start = 960.0, .length = 48000.0, .fadeOut = 4800.0}, 4800.0, 48000.0, 0.0,
         std::nullopt, 4800.0},
        {"past the part's end: cut there", 0.0, {.start = 960.0, .length = 72000.0, .fadeOut = 30000.0}, 4800.0, 48000.0,
         0.0, std::nullopt, 6000.0},
        {"before the part's start (the part's offset): cut there", 480.0,
         {.start = 0.0, .length = 48000.0, .offset = 1000.0, .fadeIn = 30000.0}, 3840.0, 24000.0, 25000.0, 6000.0},
        {"a fade wholly cut away", 480.0, {.start = 0.0, .length = 48000.0, .fadeIn = 12000.0}, 3840.0, 24000.0, 24000.0},
        {"over both ends", 480.0, {.start = 0.0, .length = 240000.0}, 3840.0, 96000.0, 24000.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = partFile(3840.0, 1920.0, c.partOffset, false, {c.stored});
        auto events = CPRAudioEvents::readAudioEvents(file.parsed, 0, static_cast<std::int64_t>(file.parsed.data.size()), {});
        ASSERT_EQ(events.size(), 2u);
        EXPECT_FALSE(events[0].part) << "the track's own event";
        ASSERT_TRUE(events[1].part);
        EXPECT_EQ(events[1].part->start, 3840.0);
        EXPECT_EQ(events[1].part->end, 5760.0);
        EXPECT_EQ(events[1].part->frameOffset, file.partFrame);
        std::vector<CPRReadDiagnostic> diagnostics;
        CPRAudioEvents::trimToAudioParts(events, {.musical = true, .sampleRate = kRate, .defaultBPM = 120.0}, diagnostics);
        EXPECT_TRUE(diagnostics.empty());
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[0].start, 0.0);
        EXPECT_EQ(events[0].length, 24000.0);
        const auto& placed = events[1];
        EXPECT_DOUBLE_EQ(placed.start, c.start);
        EXPECT_NEAR(placed.length, c.length, 1e-6);
        EXPECT_NEAR(placed.offset, c.offset, 1e-6);
        EXPECT_EQ(placed.fadeIn.has_value(), c.fadeIn.has_value());
        if (placed.fadeIn && c.fadeIn) {
            EXPECT_NEAR(placed.fadeIn->length, *c.fadeIn, 1e-6);
        }
        EXPECT_EQ(placed.fadeOut.has_value(), c.fadeOut.has_value());
        if (placed.fadeOut && c.fadeOut) {
            EXPECT_NEAR(placed.fadeOut->length, *c.fadeOut, 1e-6);
        }
    }
}

TEST(CPRAudioParts, AnEventOutsideItsPartIsLeftOutByNameAndAMutedPartMutesItsEvents) {
    // The part plays ticks [480, 960) of its content: the first event ends where it begins,
    // the second starts where it ends; the third plays.
    const auto file = partFile(3840.0, 480.0, 480.0, true,
                               {{.start = 0.0, .length = 24000.0}, {.start = 960.0, .length = 24000.0},
                                {.start = 480.0, .length = 12000.0}});
    auto events = CPRAudioEvents::readAudioEvents(file.parsed, 0, static_cast<std::int64_t>(file.parsed.data.size()), {});
    ASSERT_EQ(events.size(), 4u);
    std::vector<CPRReadDiagnostic> diagnostics;
    CPRAudioEvents::trimToAudioParts(events, {.musical = true, .sampleRate = kRate, .defaultBPM = 120.0}, diagnostics);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_FALSE(events[0].muted);
    EXPECT_EQ(events[1].start, 3840.0);
    EXPECT_EQ(events[1].length, 12000.0);
    EXPECT_TRUE(events[1].muted);
    EXPECT_FALSE(events[1].audible);
    ASSERT_EQ(diagnostics.size(), 2u);
    for (const auto& diagnostic : diagnostics) {
        EXPECT_EQ(diagnostic.offset, file.partFrame);
        EXPECT_EQ(diagnostic.message, "An audio event of the audio part at byte " + std::to_string(file.partFrame) +
                                          " lies outside the part's range and plays nothing; it was left out");
    }
}

TEST(CPRAudioParts, OnALinearTrackThePartCountsInSeconds) {
    // A part at 10 s lasting 1 s, content from 0.5 s: an event stored at 0.25 s loses its
    // first quarter second.
    const auto file = partFile(10.0, 1.0, 0.5, false, {{.start = 0.25, .length = 48000.0}});
    auto events = CPRAudioEvents::readAudioEvents(file.parsed, 0, static_cast<std::int64_t>(file.parsed.data.size()), {});
    ASSERT_EQ(events.size(), 2u);
    std::vector<CPRReadDiagnostic> diagnostics;
    CPRAudioEvents::trimToAudioParts(events, {.musical = false, .sampleRate = kRate}, diagnostics);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_DOUBLE_EQ(events[1].start, 10.0);
    EXPECT_NEAR(events[1].length, 36000.0, 1e-6);
    EXPECT_NEAR(events[1].offset, 12000.0, 1e-6);
}

}  // namespace
