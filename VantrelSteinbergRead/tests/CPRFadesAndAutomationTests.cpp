// Fades of every preset shape and automation lanes, on hand-made objects: no real
// project of the fixtures holds either.
#include "VantrelSteinbergRead/CPRAudioEvents.h"
#include "VantrelSteinbergRead/CPRAutomation.h"
#include "VantrelSteinbergRead/CPRClipAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRModelTestFiles.h"

#include "VantrelSteinbergData/CPRPyData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using Points = std::vector<std::pair<double, double>>;

// Presets are numbered from 1, so `number` 0 would wrap round to a huge index. Each entry is a
// list of x, y pairs, where x is a share of the fade's length that fadeFile later turns into
// samples.
Points preset(const char* key, std::size_t number) {
    Points points;
    for (const auto& point : CPRPyData::lookup("_clip_attrs", key).listValue()[number - 1].listValue())
        points.push_back({point.listValue()[0].floatValue(), point.listValue()[1].floatValue()});
    return points;
}

// A fade object holding one curve object of `curveClass` whose points are scaled to
// `length` samples, then (optionally) the curvature double.
struct FadeFile {
    // The bytes and the place of the fade object's body inside them belong together:
    // readFadeObject gets all three, and offsets from one FadeFile mean nothing in another.
    CPRParsedFile parsed;
    std::int64_t body = 0;
    std::int64_t size = 0;
};

FadeFile fadeFile(const char* fadeClass, const char* curveClass, const Points& points, double length,
                  std::optional<double> curvature) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto fade = file.open(fadeClass);
    file.w.zeros(6);
    const auto curve = file.open(curveClass);
    // The curve holds a 32-bit count followed by two doubles for each point, so a straight fade of
    // two points takes 4 + 2 * 16 = 36 bytes.
    file.w.u32(static_cast<std::uint32_t>(points.size()));
    // Only x is scaled. A middle point at 0.5 in a fade of 4800 samples is stored as 2400, while y
    // keeps its level.
    for (const auto& [x, y] : points) file.w.f64(x * length), file.w.f64(y);
    file.close(curve);
    // Without a value the body ends with the curve object, which is how a fade that stores no
    // curvature is made.
    if (curvature) file.w.f64(*curvature);
    file.close(fade);
    file.w.zeros(8);
    // The position now lies past the 8 closing zeros, so they are taken off again: the size runs
    // from the body's start to the fade object's end. Changing the zeros written above means
    // changing this 8 too.
    return {file.parsed(), file.bodyOf(fade), file.w.pos() - 8 - file.bodyOf(fade)};
}

TEST(CPRFades, EveryPresetOfEveryDirectionIsRecognised) {
    struct Direction {
        const char* key;
        bool isFadeOut;
    };
    // Three tables, two curve classes and eight presets give 48 fades. Both fade-in tables are
    // read through the same fade-in class.
    for (const auto& [key, isFadeOut] : {Direction{"SPLINE_POINTS_IN", false}, Direction{"SPLINE_POINTS_IN_XF", false},
                                         Direction{"SPLINE_POINTS_OUT", true}})
        for (const auto* curveClass : {"MFramedSpline", "MConstrainedSpline"})
            for (std::size_t number = 1; number <= 8; ++number) {
                SCOPED_TRACE(std::string(key) + " " + curveClass + " preset " + std::to_string(number));
                // The curvature 0.25 differs from the 0.5 reported when none is stored, so the
                // check below can tell a value that was read from one filled in.
                const auto file = fadeFile(isFadeOut ? "MFadeOut" : "MFadeIn", curveClass, preset(key, number), 4800.0, 0.25);
                const auto fade = CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, isFadeOut);
                ASSERT_TRUE(fade);
                EXPECT_EQ(fade->length, 4800.0);
                EXPECT_EQ(fade->curvature, 0.25);
                // The shape follows from the curve's class alone, not from its points. The
                // conversion to std::string is needed because comparing two char pointers would
                // compare addresses.
                EXPECT_EQ(fade->shape, std::string(curveClass) == "MFramedSpline" ? CPRFadeShape::spline : CPRFadeShape::dampedSpline);
                // A crossfade preset matches the plain table's preset of the same number
                // first when both lie within 0.001; either way the number is the same.
                EXPECT_EQ(fade->presetIndex, static_cast<std::int64_t>(number));
            }
}

TEST(CPRFades, InterpolatorsAndCurvesOutsideThePresets) {
    // A straight fade of two points, no curvature stored after the curve: 0.5.
    auto file = fadeFile("MFadeIn", "MLinearInterpolator", {{0, 0}, {1, 1}}, 1000.0, std::nullopt);
    auto fade = CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, false);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->shape, CPRFadeShape::linear);
    EXPECT_EQ(fade->curvature, 0.5);
    // A missing preset leaves the fade itself valid; only its preset index is empty.
    EXPECT_FALSE(fade->presetIndex);
    EXPECT_EQ(fade->length, 1000.0);

    // Equal power of three points: the middle point's place is the curvature.
    file = fadeFile("MFadeOut", "MEqualPowerInterpolator", {{0, 1}, {0.5, 0.7071067811865476}, {1, 0}}, 4800.0, 0.9);
    fade = CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, true);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->shape, CPRFadeShape::equalPower);
    // The object stores 0.9 after its curve, yet 0.5 is expected: the middle point lies at 2400 of
    // 4800 samples, and that quotient takes the stored value's place.
    EXPECT_EQ(fade->curvature, 0.5);

    // A linear interpolator of more points is matched against the presets too.
    file = fadeFile("MFadeIn", "MLinearInterpolator", preset("SPLINE_POINTS_IN", 3), 2000.0, std::nullopt);
    fade = CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, false);
    ASSERT_TRUE(fade);
    EXPECT_EQ(fade->shape, CPRFadeShape::linear);
    // Shape and preset are found separately: the interpolator's class gives linear while its
    // points still match preset 3.
    EXPECT_EQ(fade->presetIndex, 3);

    // A spline that is no preset, and a fade-in curve read as a fade-out.
    file = fadeFile("MFadeIn", "MFramedSpline", {{0, 0}, {0.3, 0.9}, {1, 1}}, 480.0, 0.5);
    fade = CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, false);
    ASSERT_TRUE(fade);
    EXPECT_FALSE(fade->presetIndex);
    file = fadeFile("MFadeOut", "MFramedSpline", preset("SPLINE_POINTS_IN", 2), 480.0, 0.5);
    // The points do match a fade-in preset, so the empty index shows that the direction passed in
    // decides which tables are compared.
    EXPECT_FALSE(CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, true)->presetIndex);

    // A curve of one point, or whose points do not fit its object, is no fade.
    file = fadeFile("MFadeIn", "MFramedSpline", {{1, 1}}, 480.0, 0.5);
    // Here the whole result is empty, unlike the cases above, where a fade is returned and only
    // its preset index is missing.
    EXPECT_FALSE(CPRClipAttributes::readFadeObject(file.parsed, file.body, file.size, false));
}

// An audio event holding a fade-in and a fade-out object keeps both; with two fade-outs
// the later readable one wins.
TEST(CPRFades, AnEventTakesItsFades) {
    CPRModelTestFile file;
    file.w.zeros(8);
    const auto event = file.open("MAudioEvent");
    // These fields take 1 + 1 + 3 * 8 = 26 bytes, so the clip word that follows starts at byte 26
    // of the event's body. The comma operator keeps the writes in this order.
    file.w.u8(0), file.w.u8(0), file.w.f64(0.0), file.w.f64(96000.0), file.w.f64(0.0);
    file.w.u32(0x1234);  // a clip stored elsewhere
    // Writes into the event that is still open, so each call must come before the event is closed.
    // Unlike fadeFile it puts no zeros before the curve, and the curvature is fixed at 0.5.
    auto fade = [&](const char* fadeClass, const char* curveClass, const Points& points, double length) {
        const auto object = file.open(fadeClass);
        const auto curve = file.open(curveClass);
        file.w.u32(static_cast<std::uint32_t>(points.size()));
        for (const auto& [x, y] : points) file.w.f64(x * length), file.w.f64(y);
        file.close(curve);
        file.w.f64(0.5);
        file.close(object);
    };
    fade("MFadeIn", "MFramedSpline", preset("SPLINE_POINTS_IN", 5), 4410.0);
    fade("MFadeOut", "MLinearInterpolator", {{0, 1}, {1, 0}}, 100.0);
    // This second fade-out differs from the first in shape, preset and length, so each check on
    // fadeOut below would notice if the earlier one were kept.
    fade("MFadeOut", "MConstrainedSpline", preset("SPLINE_POINTS_OUT", 6), 22050.0);
    file.close(event);
    file.w.zeros(16);
    const auto parsed = file.parsed();
    const auto events = CPRAudioEvents::readAudioEvents(parsed, 0, static_cast<std::int64_t>(parsed.data.size()), {});
    // Stops the test here if the count is wrong, since the lines below index the first event.
    ASSERT_EQ(events.size(), 1u);
    ASSERT_TRUE(events[0].fadeIn);
    EXPECT_EQ(events[0].fadeIn->presetIndex, 5);
    EXPECT_EQ(events[0].fadeIn->length, 4410.0);
    ASSERT_TRUE(events[0].fadeOut);
    EXPECT_EQ(events[0].fadeOut->shape, CPRFadeShape::dampedSpline);
    EXPECT_EQ(events[0].fadeOut->presetIndex, 6);
    EXPECT_EQ(events[0].fadeOut->length, 22050.0);
}

// One "MAutomationTrackEvent": the automation track's name, the value list, then the
// parameter tag 10 bytes and the kind 2 bytes before the end of the body.
void automationEvent(CPRModelTestFile& file, std::optional<std::string> name, std::uint32_t tag, std::uint16_t kind,
                     const std::vector<std::pair<double, float>>& points, bool inSeconds) {
    const auto event = file.open("MAutomationTrackEvent");
    // An event without a name gets no track object at all, rather than one with an empty name.
    if (name) {
        const auto track = file.open("MAutomationTrack");
        file.w.u16(1), file.w.u32(7);
        // The stored length counts the closing zero byte: "Sends\\Slot 3" has 12 characters and is
        // written with length 13.
        file.w.u32(static_cast<std::uint32_t>(name->size() + 1)), file.w.raw(*name), file.w.u8(0);
        file.close(track);
    }
    const auto list = file.open("MAutoListNode");
    // The first word chooses the time unit for the whole list: 1 means the points' times are
    // seconds, 0 means ticks that need a tempo.
    file.w.u64(inSeconds ? 1 : 0), file.w.zeros(8), file.w.u32(static_cast<std::uint32_t>(points.size()));
    for (const auto& [time, value] : points) {
        const auto point = file.open("MAutoEvent");
        file.w.f64(time), file.w.f32(value), file.w.zeros(4);
        file.close(point);
    }
    file.close(list);
    // These 4 + 4 + 2 bytes must stay the last ones written to the event, because tag and kind are
    // located by counting back from its end.
    file.w.u32(tag), file.w.zeros(4), file.w.u16(kind);
    file.close(event);
}

TEST(CPRAutomation, TrackLanesInTheirParameterUnits) {
    CPRModelTestFile file;
    file.w.zeros(8);
    automationEvent(file, std::nullopt, 1025, 4, {{0.0, 0.32999664545059204f}, {480.0, 0.0f}}, false);
    // The two values lie on either side of the switching point: 0.49 becomes 0 and 0.5 becomes 1,
    // so a mute lane holds only off and on here.
    automationEvent(file, std::nullopt, 1027, 1, {{0.0, 0.49f}, {1.5, 0.5f}}, true);
    automationEvent(file, std::nullopt, 4201, 1, {{0.0, 0.25f}}, true);
    automationEvent(file, std::nullopt, 4204, 0, {{0.0, 0.75f}}, true);  // kind 0: no pan2
    automationEvent(file, std::nullopt, 4201, 1, {{2.0, 1.0f}}, true);     // a later "pan" replaces the first
    file.w.zeros(16);
    const auto parsed = file.parsed();
    // With no tempo anchors, ticks are converted at the default tempo for the whole lane.
    const std::vector<CPRTempoAnchor> anchors;
    const auto lanes = CPRAutomation::readTrackAutomation(
        parsed, {.from = 0, .to = static_cast<std::int64_t>(parsed.data.size()), .defaultBPM = 120.0, .anchors = &anchors});
    // Five events leave three lanes: one has a kind that names no parameter, and the two "pan"
    // events share a key.
    ASSERT_EQ(lanes.size(), 3u);
    const auto& volume = lanes.at("volume");
    ASSERT_EQ(volume.size(), 2u);
    EXPECT_EQ(volume[0].seconds, 0.0);
    EXPECT_NEAR(volume[0].value, -20.0, 1e-9);
    EXPECT_EQ(volume[1].seconds, 0.5);  // 480 ticks at 120 BPM
    EXPECT_EQ(volume[1].value, -std::numeric_limits<double>::infinity());
    EXPECT_THAT(lanes.at("mute"), ::testing::ElementsAre(CPRAutomationPoint{0.0, 0.0}, CPRAutomationPoint{1.5, 1.0}));
    // The later lane replaces the earlier one whole. If they were merged, the point at 0.0 would
    // still be here.
    EXPECT_THAT(lanes.at("pan"), ::testing::ElementsAre(CPRAutomationPoint{2.0, 1.0}));
}

TEST(CPRAutomation, SurroundPannerLanes) {
    CPRModelTestFile file;
    file.w.zeros(8);
    automationEvent(file, std::nullopt, 4201, 6, {{0.0, 0.25f}}, true);
    automationEvent(file, std::nullopt, 4202, 6, {{0.0, 0.25f}}, true);
    automationEvent(file, std::nullopt, 4212, 4, {{0.0, 1.0f}}, true);
    automationEvent(file, std::nullopt, 4204, 4, {{0.0, 1.0f}}, true);  // no surround parameter
    file.w.zeros(16);
    const auto parsed = file.parsed();
    const auto lanes = CPRAutomation::readTrackAutomation(
        parsed, {.from = 0, .to = static_cast<std::int64_t>(parsed.data.size()), .hasSurroundPanner = true});
    ASSERT_EQ(lanes.size(), 3u);
    // Both axes are stored as 0.25 but point opposite ways: x gives (2 * 0.25 - 1) * 100 = -50,
    // and y gives the same amount with its sign turned, 50.
    EXPECT_EQ(lanes.at("pan_x")[0].value, -50.0);
    EXPECT_EQ(lanes.at("pan_y")[0].value, 50.0);
    EXPECT_EQ(lanes.at("lfe_level")[0].value, 20.0);
}

TEST(CPRAutomation, SendLanesBySlot) {
    CPRModelTestFile file;
    file.w.zeros(8);
    automationEvent(file, "Sends\\Slot 3", 4097, 1, {{0.0, 0.32999664545059204f}, {480.0, 0.0f}}, false);
    automationEvent(file, "Sends\\Slot 2\\Panner", 4201, 1, {{0.0, 0.75f}}, true);
    // With no track name of its own, the event belongs to the slot and panner state set by the
    // last named event before it, so the order of these calls matters.
    automationEvent(file, std::nullopt, 4204, 1, {{0.0, 0.25f}}, true);   // keeps slot 2's panner state
    automationEvent(file, "Sends\\Slot 2", 4204, 1, {{0.0, 0.25f}}, true);  // not a panner: ignored, still consumed
    automationEvent(file, std::nullopt, 1025, 4, {{0.0, 0.5f}}, true);     // consumed too: the state is slot 2
    file.w.zeros(16);
    const auto parsed = file.parsed();
    const auto sends = CPRAutomation::readSendAutomation(parsed, 0, static_cast<std::int64_t>(parsed.data.size()), 120.0, {});
    ASSERT_EQ(sends.lanesBySlot.size(), 2u);
    // Slots are keyed from 0, so "Slot 3" is found under 2 and "Slot 2" under 1.
    const auto& slot3 = sends.lanesBySlot.at(2);
    ASSERT_EQ(slot3[0].size(), 2u);
    EXPECT_NEAR(slot3[0][0].value, -20.0, 1e-9);
    EXPECT_EQ(slot3[0][1].seconds, 0.5);
    EXPECT_EQ(slot3[0][1].value, -std::numeric_limits<double>::infinity());
    const auto& slot2 = sends.lanesBySlot.at(1);
    // Panner values are spread from 0..1 to -1..1: 0.75 gives 2 * 0.75 - 1 = 0.5, and the 0.25
    // below gives -0.5.
    EXPECT_THAT(slot2[2], ::testing::ElementsAre(CPRAutomationPoint{0.0, 0.5}));
    EXPECT_THAT(slot2[3], ::testing::ElementsAre(CPRAutomationPoint{0.0, -0.5}));
    // All five events are consumed, including the two that add no lane.
    EXPECT_EQ(sends.consumed.size(), 5u);
    // The track reader skips what the send reader consumed.
    const auto lanes = CPRAutomation::readTrackAutomation(
        parsed, {.from = 0, .to = static_cast<std::int64_t>(parsed.data.size()), .consumed = &sends.consumed});
    // Tag 1025 of kind 4 would otherwise show up here as the track's own "volume", although it
    // follows a send's events.
    EXPECT_TRUE(lanes.empty());
}

TEST(CPRAutomation, SendSlotNamesAndParameterTags) {
    using CPRAutomation::sendSlotIndex;
    EXPECT_EQ(sendSlotIndex("Sends\\Slot"), (CPRSendSlot{0, false}));
    EXPECT_EQ(sendSlotIndex("Sends\\Slot\\Panner"), (CPRSendSlot{0, true}));
    EXPECT_EQ(sendSlotIndex("Sends\\Slot 2"), (CPRSendSlot{1, false}));
    EXPECT_EQ(sendSlotIndex("Sends\\Slot 8\\Panner"), (CPRSendSlot{7, true}));
    // The slot is the number less one with no lower limit, so -1 gives -2; a name without a number
    // counts as the first slot.
    EXPECT_EQ(sendSlotIndex("Sends\\Slot -1"), (CPRSendSlot{-2, false}));
    // Refused are a missing space, a missing number, a number that does not parse and a name
    // outside the sends.
    for (const auto* bad : {"Sends\\Slot2", "Sends\\Slot ", "Sends\\Slot x", "Volume"}) EXPECT_FALSE(sendSlotIndex(bad)) << bad;

    const auto tagged = [](std::uint32_t tag) {
        std::vector<std::byte> bytes(14);
        // The tag is stored high byte first: 4204 is 0x106C and becomes 00 00 10 6C.
        for (int i = 0; i < 4; ++i) bytes[i] = std::byte(tag >> (24 - 8 * i));
        return bytes;
    };
    using CPRAutomation::automationParameterName;
    // The tag is read 10 bytes before the position passed in, so 10 finds it at byte 0. Kind and
    // panner flag then decide whether the same tag names a parameter.
    EXPECT_EQ(automationParameterName(tagged(4204), 10, 0, false), std::nullopt);
    EXPECT_EQ(automationParameterName(tagged(4204), 10, 1, false), "pan2");
    EXPECT_EQ(automationParameterName(tagged(4204), 10, 1, true), std::nullopt);
    EXPECT_EQ(automationParameterName(tagged(1025), 10, 4, false), "volume");
    EXPECT_EQ(automationParameterName(tagged(1025), 10, 1, false), std::nullopt);
    EXPECT_EQ(automationParameterName(tagged(1025), 9, 4, false), std::nullopt);  // tag before the data
}

}  // namespace
