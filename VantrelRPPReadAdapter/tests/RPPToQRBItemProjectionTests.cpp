/*
 * Checks how RPPToQRBItemProjection turns one item into a clip: its fades, channel selection,
 * gain, volume envelope and takes, together with the diagnostics for what could not be carried
 * over. Most tests go through projectItem, which places the item one second into a 48 kHz
 * timeline, so expected positions are multiples of 48000. Two static helpers, fadeShape and
 * envelopeValue, are also called directly with small inputs.
 */
#include "VantrelRPPReadAdapter/RPPToQRBItemProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

RPPToQRBItemProjection::Result projectItem(const RPPItem& item, bool video = false) {
    // The projection takes the folder by pointer, so it needs an object with an address that
    // outlives the call.
    static const std::optional<std::string> kProjectFolder = "/p";
    return RPPToQRBItemProjection::project({.item = &item,
                                            .sourceFile = "a",
                                            .sourcePoolID = "rpp:path:/a.wav",
                                            .fallbackName = "a",
                                            .startSamples = 48000,
                                            .endSamples = 48000 + static_cast<std::int64_t>(item.length * 48000),
                                            .sourceInSamples = 0,
                                            .sampleRate = 48000,
                                            .isVideoItem = video,
                                            .useLaneIndex = false,
                                            .tickPosition = std::nullopt,
                                            .projectFolder = &kProjectFolder});
}

TEST(RPPToQRBItemProjectionTests, FadesBecomeClampedRecordsWithTheirShapeFamily) {
    // Fades of 0.6 s each need 1.2 s in a clip of 1.0 s, so both are cut back to meet halfway and
    // the overlap is reported once.
    RPPItem item{.length = 1.0};
    item.fadeIn = {.shape = 0.4, .curveType = 1.0, .time = 0.6};
    item.fadeOut = {.shape = -2.6, .curveType = 5.5, .time = 0.6};
    const auto result = projectItem(item);
    ASSERT_EQ(result.diagnostics.size(), 1u);
    EXPECT_EQ(result.diagnostics[0].category, "Overlapping fades");
    EXPECT_THAT(result.diagnostics[0].message,
                HasSubstr("Fade-in 0.600s + fade-out 0.600s leave no un-faded audio in the 1.000s clip"));
    EXPECT_THAT(result.diagnostics[0].message, HasSubstr("meeting point 0.500s"));
    ASSERT_EQ(result.clip.fades.size(), 2u);
    const auto& in = result.clip.fades[0];
    const auto& out = result.clip.fades[1];
    EXPECT_EQ(in.direction, "fade_in");
    EXPECT_EQ(in.start, 48000);
    EXPECT_EQ(in.duration, 23999);  // half a second less one sample
    EXPECT_EQ(in.curveSlope, "equal_gain");
    EXPECT_EQ(in.shape, -1.0);
    EXPECT_EQ(in.curvature, 0.4);
    EXPECT_EQ(out.direction, "fade_out");
    // A fade-out record holds the clip's end as its start: 48000 + 48000 = 96000. A fade-in holds
    // the clip's start.
    EXPECT_EQ(out.start, 96000);
    EXPECT_EQ(out.curveSlope, "equal_power");
    // The curvature passes through unlimited at this stage; -2.6 is not cut to -2.
    EXPECT_EQ(out.curvature, -2.6);

    // 0.00001 s is 0.48 of a sample at 48 kHz, too short to give a record, so one fade remains.
    // The other is as long as the clip and is held to 48000 - 1 samples.
    RPPItem shortFades{.length = 1.0};
    shortFades.fadeIn.time = 0.00001;
    shortFades.fadeOut.time = 1.0;
    const auto clamped = projectItem(shortFades);
    ASSERT_EQ(clamped.clip.fades.size(), 1u);
    EXPECT_EQ(clamped.clip.fades[0].duration, 47999);
}

TEST(RPPToQRBItemProjectionTests, FadeShapeFamiliesAndSlopes) {
    struct Case {
        double curveType;
        double shape;
        bool out;
        const char* family;
        double slope;
    };
    // The slope depends on the direction: type 1 gives -1 fading in and 1 fading out. Fractional
    // types are not rounded up, so 2.9 gives 1 rather than the 2 of the rows for 3 and 4. In the
    // rows for types 0 and 7 the slope follows the shape value, as a whole number no further from
    // zero than 3: 2.6 gives 3 and -5.0 gives -3.
    const Case cases[] = {{1.0, 0, false, "equal_gain", -1}, {1.0, 0, true, "equal_gain", 1},
                          {2.9, 0, false, "equal_gain", 1},  {3.0, 0, true, "equal_gain", 2},
                          {4.0, 0, false, "equal_gain", 2},  {6.9, 0, false, "equal_power", 0},
                          {0.0, 2.6, false, "equal_gain", 3}, {7.0, -5.0, true, "equal_gain", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.curveType);
        const auto shape = RPPToQRBItemProjection::fadeShape({.shape = c.shape, .curveType = c.curveType}, c.out);
        EXPECT_EQ(shape.family, c.family);
        EXPECT_EQ(shape.slope, c.slope);
    }
}

TEST(RPPToQRBItemProjectionTests, ChannelModesSelectChannelsOrAreReported) {
    struct Case {
        std::int64_t mode;
        std::optional<std::int64_t> start;
        std::optional<std::int64_t> count;
        const char* message;
    };
    // Modes from 3 select one channel and modes from 67 select two, with the offset as the start:
    // 7 - 3 = 4 and 70 - 67 = 3. An offset of 0 is left unset rather than stored as 0. Modes that
    // cannot be carried select nothing and give a message instead.
    const Case cases[] = {
        {0, std::nullopt, std::nullopt, nullptr},
        {1, std::nullopt, std::nullopt, "Reverse stereo (CHANMODE 1) dropped \u2014 needs Glue in Reaper before convert"},
        {2, std::nullopt, std::nullopt, "Mono downmix (CHANMODE 2) dropped \u2014 needs Glue in Reaper before convert"},
        {3, std::nullopt, 1, nullptr},
        {7, 4, 1, nullptr},
        {67, std::nullopt, 2, nullptr},
        {70, 3, 2, nullptr},
        {131, std::nullopt, std::nullopt,
         "Extended CHANMODE 131 not yet supported \u2014 using default channel mapping"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto result = projectItem(RPPItem{.length = 1.0, .chanMode = c.mode});
        EXPECT_EQ(result.clip.chanSourceStart, c.start);
        EXPECT_EQ(result.clip.chanSourceCount, c.count);
        // A null message means that the mode must pass without any diagnostic.
        if (c.message == nullptr) {
            EXPECT_TRUE(result.diagnostics.empty());
        } else {
            ASSERT_EQ(result.diagnostics.size(), 1u);
            EXPECT_EQ(result.diagnostics[0].message, c.message);
        }
    }
}

TEST(RPPToQRBItemProjectionTests, GainMutesSilenceAndTheEnvelopeFollowsTheSource) {
    EXPECT_TRUE(projectItem(RPPItem{.length = 1.0, .volume = 0.0}).clip.muted);
    EXPECT_EQ(projectItem(RPPItem{.length = 1.0, .volume = 1.0005}).clip.gainDB, std::nullopt);
    EXPECT_EQ(projectItem(RPPItem{.length = 1.0, .volume = 1000.0}).clip.gainDB, 36.0);

    RPPItem enveloped{.length = 2.0, .volume = 0.5};
    // The points are given in reverse time order, and the breakpoints must still come out sorted.
    enveloped.volumeEnvelope = {{1.0, 0.5, 0}, {0.0, 1.0, 0}};
    const auto clip = projectItem(enveloped).clip;
    ASSERT_TRUE(clip.gainBreakpoints);
    // Two envelope points give three breakpoints; the last one carries the final level on.
    ASSERT_EQ(clip.gainBreakpoints->size(), 3u);
    // One second into the clip, counted from its own beginning and not from the timeline, where
    // the same point lies at 96000.
    EXPECT_EQ((*clip.gainBreakpoints)[1].position, 48000);
    // Item volume and envelope multiply: 0.5 x 1.0 is -6.02 dB, and 0.5 x 0.5 = 0.25 is -12.04 dB.
    EXPECT_NEAR((*clip.gainBreakpoints)[0].value, -6.0206, 1e-4);
    EXPECT_NEAR((*clip.gainBreakpoints)[2].value, -12.0412, 1e-4);
    // Halfway between the points, 0.2 + 0.2 x 0.5 in doubles lands just above 0.3. EXPECT_EQ
    // compares exactly, so a literal 0.3 would fail.
    EXPECT_EQ(RPPToQRBItemProjection::envelopeValue({{0.0, 0.2, 0}, {1.0, 0.4, 0}}, 0.5), 0.30000000000000004);
}

TEST(RPPToQRBItemProjectionTests, TakesBecomeAlternativesWithTheirOwnMedia) {
    // The active take index 5 lies past the two takes and is expected to come out as 1, the last
    // one.
    RPPItem item{.length = 1.0, .name = "Vox.WAV", .sourceFile = "a.wav", .activeTakeIndex = 5};
    item.takes = {RPPTake{.sourceFile = "takes\\one.wav", .name = "one", .guid = "{G1}", .soffs = 0.5, .volume = 0.5},
                  RPPTake{.sourceFile = "a.wav", .name = "two"}};
    const auto result = projectItem(item);
    EXPECT_EQ(result.clip.name, "Vox");
    ASSERT_TRUE(result.clip.alternatives);
    const auto& alternatives = *result.clip.alternatives;
    EXPECT_EQ(alternatives.activeTakeIndex, 1);
    ASSERT_EQ(alternatives.takes.size(), 2u);
    EXPECT_EQ(alternatives.takes[0].id, "item_48000_a/tk0");
    EXPECT_EQ(alternatives.takes[0].sourceToken, "{G1}");
    EXPECT_EQ(alternatives.takes[0].clip.sourceFile, "one.wav");
    // The take's own offset of 0.5 s at 48 kHz, independent of the item's source start of 0.
    EXPECT_EQ(alternatives.takes[0].clip.sourceIn, 24000);
    EXPECT_NEAR(*alternatives.takes[0].clip.gainDB, -6.0206, 1e-4);
    EXPECT_EQ(alternatives.takes[1].clip.sourcePoolID, "rpp:path:/a.wav");  // the playing take is the item clip
    // The backslash path becomes a path under the project folder, keyed by the file name alone.
    // The playing take adds no entry.
    EXPECT_EQ(result.takeMediaPaths, (std::map<std::string, std::string>{{"one.wav", "/p/takes/one.wav"}}));

    // A video item keeps its file extension in the name, plays at rate 1.0 whatever the item says,
    // and gets no alternatives even though it has takes.
    const auto video = projectItem(RPPItem{.length = 1.0, .name = "clip.mov", .sourceFile = "clip.mov", .isVideo = true,
                                           .takes = item.takes, .playRate = 2.0},
                                   true);
    EXPECT_EQ(video.clip.name, "clip.mov");
    EXPECT_EQ(video.clip.playRate, 1.0);
    EXPECT_FALSE(video.clip.alternatives);
}

}  // namespace
