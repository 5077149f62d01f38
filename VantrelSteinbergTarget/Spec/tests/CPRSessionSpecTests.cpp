/*
 * Builds small session values by hand and checks what the CPRSessionSpecs functions derive from
 * them: tempo anchors, take regions, signatures, attribute and flag summaries, track selections
 * and the content end. Expected values are compared through the records' own operator==, which is
 * exact on doubles, so a NaN field never equals itself and needs a separate check. Tests with many
 * variants list them as rows of a local Case table and name the row through SCOPED_TRACE, so a
 * failure tells which row it came from. Each test makes its own data, so they can run in any
 * order.
 */
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using ::testing::ElementsAre;

TEST(CPRSessionSpec, DefaultsAreTheValuesABuildAssumes) {
    // A const object without an initialiser compiles only while every plain field of the struct
    // has a default value, so a new number or flag added without one stops the build here.
    const CPRSessionSpec spec;
    EXPECT_EQ(spec.sampleRate, 48000.0);
    EXPECT_EQ(spec.bitDepth, 24);
    EXPECT_EQ(spec.tempoBpm, 120.0);
    EXPECT_EQ(spec.frameRateCode, 2);
    EXPECT_EQ(spec.displayFormatCode, 2);
    EXPECT_EQ(spec.startTimeSeconds, 0.0);
    EXPECT_EQ(spec.timebase, "linear");
    // Without a pan law or a length the project keeps its base's.
    EXPECT_FALSE(spec.mainMixBusName || spec.masterVolumeDb || spec.timeScalePerspective || spec.panLawCode ||
                 spec.lengthSeconds);
    EXPECT_TRUE(spec.audioTracks.empty() && spec.outputBuses.empty() && spec.markerLanes.empty() &&
                spec.poolOnlyAudio.empty() && spec.wavMetaByPath.empty());
}

TEST(CPRSessionSpec, TempoAnchorsFromTicksSortStablyByTick) {
    // The ticks come in as 3840, 0, 1920, 1920 and must leave as 0, 1920, 1920, 3840. The twins
    // differ in bpm (100 before 110), which makes a swap by an unstable sort visible.
    const std::vector<CPRTempoPointSpec> points = {
        {.seconds = 4.0, .bpm = 90.0, .isRamp = true, .ticks = 3840.0},
        {.seconds = 0.0, .bpm = 120.0, .ticks = 0.0},
        {.seconds = 2.0, .bpm = 100.0, .ticks = 1920.0},
        {.seconds = 2.5, .bpm = 110.0, .ticks = 1920.0},  // same tick: stays after its twin
    };
    // An anchor reads seconds, bpm, tick, ramp. The seconds are carried over from the points, not
    // recomputed from tick and tempo: both twins sit at tick 1920 yet keep 2.0 and 2.5. The ramp
    // flag moves with its point.
    EXPECT_THAT(CPRSessionSpecs::tempoAnchorsFromPoints(points),
                ElementsAre(CPRTempoAnchor{0.0, 120.0, 0.0, false}, CPRTempoAnchor{2.0, 100.0, 1920.0, false},
                            CPRTempoAnchor{2.5, 110.0, 1920.0, false}, CPRTempoAnchor{4.0, 90.0, 3840.0, true}));
    EXPECT_EQ(CPRSessionSpecs::buildTempoAnchors(points, 120.0), CPRSessionSpecs::tempoAnchorsFromPoints(points));
}

TEST(CPRSessionSpec, APointWithoutUsableTickMakesEveryAnchorComeFromSeconds) {
    // From seconds: 2 s at 120 bpm are 4 beats, 1920 ticks, whatever tick a point claims.
    const auto fromSeconds = std::vector<CPRTempoAnchor>{{0.0, 120.0, 0.0, false}, {2.0, 60.0, 1920.0, false}};
    struct Case {
        const char* name;
        std::optional<double> secondTick;
    };
    const Case cases[] = {
        {"no tick", std::nullopt},
        {"NaN tick", std::numeric_limits<double>::quiet_NaN()},
        {"infinite tick", std::numeric_limits<double>::infinity()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the second tick is unusable; the first point's valid tick 0 does not save the list
        // from the switch to seconds. The second anchor's tick depends on the tempo before it: 2 s
        // x 120 / 60 x 480 = 1920. Its own 60 bpm applies from there on.
        const std::vector<CPRTempoPointSpec> points = {{.seconds = 0.0, .bpm = 120.0, .ticks = 0.0},
                                                       {.seconds = 2.0, .bpm = 60.0, .ticks = c.secondTick}};
        EXPECT_EQ(CPRSessionSpecs::buildTempoAnchors(points, 120.0), fromSeconds);
    }
    EXPECT_TRUE(CPRSessionSpecs::buildTempoAnchors({}, 97.0).empty());
}

TEST(CPRSessionSpec, ANaNTickSortsLastInsteadOfBreakingTheSort) {
    // The numeric ticks fall from 4000 to 3610 while i rises, so the sort has to reverse them
    // around the NaNs. NaN compares false with everything, and a plain less-than over such values
    // is no valid ordering for a standard sort.
    std::vector<CPRTempoPointSpec> points;
    for (int i = 0; i < 40; ++i)  // enough points for the sort to leave its small-range path
        points.push_back({.seconds = double(i), .bpm = 100.0 + i,
                          .ticks = i % 7 == 3 ? std::numeric_limits<double>::quiet_NaN() : double(4000 - 10 * i)});
    const auto anchors = CPRSessionSpecs::tempoAnchorsFromPoints(points);
    ASSERT_EQ(anchors.size(), points.size());
    // The list size stands for "no NaN seen yet", so numbers pass the index check until the first
    // NaN lowers it.
    std::size_t firstNaN = anchors.size();
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        if (std::isnan(anchors[i].tick)) {
            firstNaN = std::min(firstNaN, i);
        } else {
            EXPECT_LT(i, firstNaN) << "a number after a NaN at " << i;
            if (i > 0) {
                EXPECT_LE(anchors[i - 1].tick, anchors[i].tick);
            }
        }
    }
    // i % 7 == 3 holds for 3, 10, 17, 24, 31 and 38, which makes six NaNs. With no number allowed
    // after the first one, they fill exactly the last six places.
    EXPECT_EQ(anchors.size() - firstNaN, 6u);
}

TEST(CPRSessionSpec, TakeRegionsOfOneNameMergeAndOthersStayApart) {
    std::map<std::string, std::vector<CPRTakeRegionSpec>> table;
    // The first "Take" spans 10 to 15 and the later one 8 to 12. Merged they span 8 to 15, so the
    // length is 7, neither input's own nor their sum, and the anchor is the smaller of 3 and 7.
    // The merged region keeps its first place, ahead of "Other".
    CPRSessionSpecs::registerTakeRegion(table, "a.wav", {.name = "Take", .regionStart = 10, .regionLength = 5, .anchor = 3});
    CPRSessionSpecs::registerTakeRegion(table, "a.wav", {.name = "Other", .regionStart = 1, .regionLength = 1, .anchor = 1});
    CPRSessionSpecs::registerTakeRegion(table, "a.wav", {.name = "Take", .regionStart = 8, .regionLength = 4, .anchor = 7});
    // The same region name under another media key starts a list of its own; names are matched
    // only within one key.
    CPRSessionSpecs::registerTakeRegion(table, "b.wav", {.name = "Take", .regionStart = 0, .regionLength = 2, .anchor = 0});
    EXPECT_THAT(table["a.wav"],
                ElementsAre(CPRTakeRegionSpec{.name = "Take", .regionStart = 8, .regionLength = 7, .anchor = 3},
                            CPRTakeRegionSpec{.name = "Other", .regionStart = 1, .regionLength = 1, .anchor = 1}));
    EXPECT_THAT(table["b.wav"], ElementsAre(CPRTakeRegionSpec{.name = "Take", .regionStart = 0, .regionLength = 2}));
}

TEST(CPRSessionSpec, SeedSignaturesKeepCountOrderAndValues) {
    // The bars run 1, 9, 5, so a function that sorted by bar would fail. 7/8 and 3/4 would also
    // show a swapped numerator and denominator.
    const std::vector<CPRSignatureSpec> signatures = {{1, 4, 4}, {9, 7, 8}, {5, 3, 4}};
    EXPECT_THAT(CPRSessionSpecs::seedSignatures(signatures),
                ElementsAre(CPRSignatureInput{1, 4, 4}, CPRSignatureInput{9, 7, 8}, CPRSignatureInput{5, 3, 4}));
}

TEST(CPRSessionSpec, ClipAttributesAreDefaultOnlyWhenNothingIsToBeWritten) {
    struct Case {
        const char* name;
        std::function<void(CPRClipAttrs&)> change;
        bool isDefault;
    };
    // For the optional fields that count, presence decides and not the value: colour 0 and an
    // envelope without points are both something to write. The NaN row requires a test of the form
    // "not equal to 0", since "greater than 0" is false for NaN.
    const Case cases[] = {
        {"untouched", [](CPRClipAttrs&) {}, true},
        {"name only", [](CPRClipAttrs& a) { a.name = "Take 1"; }, true},
        {"shape type and curves", [](CPRClipAttrs& a) { a.fadeInShapeType = "linear"; a.fadeOutCurve = "equal_power"; }, true},
        {"crossfade midpoint only", [](CPRClipAttrs& a) { a.crossfadeMid = 0.5; }, true},
        {"muted", [](CPRClipAttrs& a) { a.muted = true; }, false},
        {"tail flag", [](CPRClipAttrs& a) { a.tailFlag = true; }, false},
        {"cents", [](CPRClipAttrs& a) { a.pitchCents = -3; }, false},
        {"fade in", [](CPRClipAttrs& a) { a.fadeInLength = 0.01; }, false},
        {"NaN fade out", [](CPRClipAttrs& a) { a.fadeOutLength = std::numeric_limits<double>::quiet_NaN(); }, false},
        {"empty envelope", [](CPRClipAttrs& a) { a.volumeEnvelope.emplace(); }, false},
        {"fade-out preset", [](CPRClipAttrs& a) { a.fadeOutShape = 2; }, false},
        {"colour", [](CPRClipAttrs& a) { a.colorIndex = 0; }, false},
        {"tail slot", [](CPRClipAttrs& a) { a.tailSlotValue = 7; }, false},
        {"use count", [](CPRClipAttrs& a) { a.useCount = 1; }, false},
        {"crossfade curve", [](CPRClipAttrs& a) { a.crossfadeCurve = "equal_power"; }, false},
        {"crossfade form", [](CPRClipAttrs& a) { a.crossfadeForm = 1; }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh record for each row keeps one row's change from leaking into the next.
        CPRClipAttrs attributes;
        c.change(attributes);
        EXPECT_EQ(CPRSessionSpecs::isDefault(attributes), c.isDefault);
    }
}

TEST(CPRSessionSpec, TrackStateFlagsTakeOneByteEachInRecordOrder) {
    EXPECT_EQ(CPRSessionSpecs::trackStateFlags({}), 0u);
    EXPECT_EQ(CPRSessionSpecs::trackStateFlags({.soloFlagBit0 = true}), 0x1u);
    // Solo is bit 8 (0x100) and hidden is bit 24 (0x0100'0000); together they give 0x0100'0100.
    EXPECT_EQ(CPRSessionSpecs::trackStateFlags({.solo = true, .hidden = true}), 0x0100'0100u);
    // Inactive is bit 32, beyond a 32-bit word, so the packing must shift in 64 bits. The colour
    // index 3 leaves no trace in the flags.
    EXPECT_EQ(CPRSessionSpecs::trackStateFlags({.soloSafe = true, .inactive = true, .colorIndex = 3}), 0x01'0001'0000u);
}

TEST(CPRSessionSpec, NestedFoldersAreValuesThatCompareDeeply) {
    const CPRFolderPlan inner{.name = "Drums", .children = {{.kind = CPRFolderChild::Kind::audioTrack, .index = 2}}};
    // The order key 1 + 1/4096 describes a folder with one audio track before it and one other
    // top-level item since that track. The fraction is a power of two, so the key is held exactly
    // and compares exactly.
    CPRFolderPlan outer{.name = "Band",
                        .children = {{.kind = CPRFolderChild::Kind::folder, .folder = {inner}},
                                     {.kind = CPRFolderChild::Kind::midiTrack, .index = 0}},
                        .orderKey = 1.0 + 1.0 / 4096};
    CPRFolderPlan copy = outer;
    // Equality is checked before the change, so the later inequality can come only from the
    // altered index.
    EXPECT_EQ(copy, outer);
    copy.children[0].folder[0].children[0].index = 3;  // a change deep inside the copy leaves the original alone
    EXPECT_NE(copy, outer);
    EXPECT_EQ(outer.children[0].folder[0], inner);
}

TEST(CPRSessionSpec, SelectionsOverTracksAndClips) {
    // "Notes" has no clips of its own; its single part sits in version "v1", so a search of the
    // tracks' clips alone would miss it.
    const std::vector<CPRMidiTrackSpec> tracks = {
        {.name = "Keys", .kind = "instr"},
        {.name = "Notes", .kind = "midi", .versions = {{.name = "v1", .clips = {{.name = "part"}}}}},
        {.name = "Sampler", .kind = "Instr"},  // compared exactly
    };
    const auto instruments = CPRSessionSpecs::instrumentTrackSpecs(tracks);
    ASSERT_EQ(instruments.size(), 1u);
    EXPECT_EQ(instruments[0].name, "Keys");
    EXPECT_TRUE(CPRSessionSpecs::anyMidiContent(tracks));  // a version's part counts
    EXPECT_FALSE(CPRSessionSpecs::anyMidiContent({tracks[0], tracks[2]}));
    EXPECT_FALSE(CPRSessionSpecs::anyMidiContent({}));

    std::vector<CPRClipSpec> clips(2);
    // The first clip has an attribute record with a tail slot of 0, which shows that the record's
    // presence is not enough.
    clips[0].attributes = CPRClipAttrs{.muted = true};
    EXPECT_FALSE(CPRSessionSpecs::anyClipWithAttributeField15(clips));
    clips[1].attributes = CPRClipAttrs{.tailSlotValue = 12};
    EXPECT_TRUE(CPRSessionSpecs::anyClipWithAttributeField15(clips));
}

// The length a project is given when its document gives none: where the last of its
// content ends, musical positions on the session's tempo (here 120 bpm, 960 ticks a second).
TEST(CPRSessionSpec, TheContentEndsWithItsLatestClipPartOrMarker) {
    // The added version keeps isActive false, so the row that uses it also requires clips of
    // inactive versions to count.
    const auto withAudio = [](std::vector<CPRClipSpec> clips, std::vector<CPRClipSpec> versionClips = {}) {
        CPRSessionSpec s;
        s.audioTracks.push_back({.name = "A", .clips = std::move(clips)});
        if (!versionClips.empty()) s.audioTracks.back().versions.push_back({.clips = std::move(versionClips)});
        return s;
    };
    // The linear part ends at 20 + 2 = 22 s. The musical part ends at tick 9600 + 19200 = 28800,
    // which is 30 s at 960 ticks a second, so units must be converted before ends are compared.
    CPRSessionSpec midi;
    midi.midiTracks = {{.name = "Linear", .timebase = "linear", .clips = {{.start = 20.0, .length = 2.0}}},
                       {.name = "Musical", .clips = {{.start = 9600.0, .length = 19200.0}}}};
    // The range marker ends at tick 48000, or 50 s at 120 bpm. The lane keeps its default linear
    // timebase, yet the marker's ticks are still used.
    CPRSessionSpec markers;
    markers.markerLanes = {{.name = "M", .markers = {{.positionSeconds = 3.0}, {.positionTicks = 4800.0, .endTicks = 48000.0}}}};
    // There are no tempo points, so tempoBpm alone sets the scale: at 60 bpm a second has 480
    // ticks and the same marker ends at 100 s.
    CPRSessionSpec slower = markers;
    slower.tempoBpm = 60.0;
    CPRSessionSpec video;
    video.videoTracks = {{.name = "V", .clips = {{.startSeconds = 7.0, .durationSeconds = 1.5}}}};
    struct Case {
        const char* name;
        CPRSessionSpec session;
        double end;
    };
    // In the row without a finite end the NaN clip comes before the good one, so a running maximum
    // that took in the NaN could lose the 4.0 that follows.
    const Case cases[] = {
        {"nothing", {}, 0.0},
        {"audio clips", withAudio({{.startSeconds = 10.0, .durationSeconds = 5.0}, {.startSeconds = 2.0, .durationSeconds = 1.0}}), 15.0},
        {"a version's clip later than the track's", withAudio({{.durationSeconds = 5.0}}, {{.startSeconds = 30.0, .durationSeconds = 0.5}}), 30.5},
        {"a clip of no finite end", withAudio({{.startSeconds = std::nan(""), .durationSeconds = 1.0}, {.durationSeconds = 4.0}}), 4.0},
        {"a musical part beyond a linear one", midi, 30.0},
        {"a range marker's end in ticks", markers, 50.0},
        {"the same at 60 bpm", slower, 100.0},
        {"a video clip", video, 8.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ends derived from ticks pass through floating-point arithmetic, so this comparison
        // allows a few units in the last place instead of demanding exact equality.
        EXPECT_DOUBLE_EQ(CPRSessionSpecs::contentEndSeconds(c.session), c.end);
    }
}

}  // namespace
