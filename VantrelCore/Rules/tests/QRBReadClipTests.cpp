/*
 * Pins down how a clip record answers for its end and duration and how it becomes a nested clip.
 * The resolved views work from the start and two optional fields, and the nested clip's end must
 * agree with resolvedEnd. Conversion is checked on a kept record, where fields are renamed,
 * rebased or defaulted, and on a spent one, which must give an equal clip. An envelope that is
 * unset and one that is set but empty must stay apart.
 */
#include "VantrelCore/Rules/QRBReadClip.h"

#include <gtest/gtest.h>

namespace {

TEST(QRBReadClip, ResolvedEndAndDuration) {
    struct Case {
        const char* name;
        std::optional<std::int64_t> duration;
        std::optional<std::int64_t> end;
        std::int64_t wantEnd;
        std::int64_t wantDuration;
    };
    // With the start at 100, a duration of 50 gives the end 150, and an end of 180 gives the
    // duration 80. With neither, the end falls back to the start. In the last row the fields
    // disagree, since 400 - 100 is 300, and neither is corrected from the other.
    const Case cases[] = {
        {"duration only", 50, std::nullopt, 150, 50},
        {"end only", std::nullopt, 180, 180, 80},
        {"neither", std::nullopt, std::nullopt, 100, 0},
        {"both: each view keeps its own field", 50, 400, 400, 50},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRBReadClip record{.track = "Vox", .start = 100, .duration = c.duration, .end = c.end};
        EXPECT_EQ(record.resolvedEnd(), c.wantEnd);
        EXPECT_EQ(record.resolvedDuration(), c.wantDuration);
        EXPECT_EQ(record.toNestedClip().end, c.wantEnd);
    }
}

TEST(QRBReadClip, BecomesADocumentClip) {
    // Only the duration is given, so the clip's end has to be worked out as 1'000 + 500. sourceIn
    // is left out to show its fallback.
    const QRBReadClip record{
        .track = "Vox",
        .region = "Vox_03",
        .start = 1'000,
        .duration = 500,
        .channelIndex = 1,
        .sourceFile = "Audio Files/Vox_03.wav",
        .clipGainDB = -3.5,
        .clipGainBreakpoints = std::vector<ClipGainBreakpoint>{{.positionSamples = 20, .db = -6.0}},
        .sourceFileChannel = 1,
        .muted = true,
        .clipColorR = 10,
        .clipColorG = 20,
        .clipColorB = 30,
        .playlistName = "Vox.02",
        .sourcePoolID = "pool-7",
        .syncOffsetSamples = 12,
        .tickPosition = 960'000,
        .sourceLane = 2,
        .compFreshness = 4,
    };
    const QRBNestedClip clip = record.toNestedClip();
    EXPECT_EQ(clip.name, "Vox_03");
    EXPECT_EQ(clip.start, 1'000);
    EXPECT_EQ(clip.end, 1'500);
    EXPECT_EQ(clip.sourceIn, 0);  // none counts as 0
    EXPECT_EQ(clip.chanTargetLane, 1);
    EXPECT_EQ(clip.chanSourceStart, 0);  // one-based 1 is the first channel
    EXPECT_EQ(clip.gainDB, -3.5);
    // Fatal on failure, because the next check dereferences the optional.
    ASSERT_TRUE(clip.gainBreakpoints.has_value());
    // positionSamples becomes position and db becomes value; extra is not set from the record and
    // comes out as 0.
    EXPECT_EQ(*clip.gainBreakpoints, (std::vector<QRBBreakpoint>{{.position = 20, .value = -6.0, .extra = 0}}));
    EXPECT_TRUE(clip.muted);
    EXPECT_EQ(clip.color, (QRBColor{10, 20, 30}));
    EXPECT_EQ(clip.playlistName, "Vox.02");
    EXPECT_EQ(clip.sourcePoolID, "pool-7");
    EXPECT_EQ(clip.syncOffsetSamples, 12);
    EXPECT_EQ(clip.tickPosition, 960'000);
    EXPECT_EQ(clip.sourceLane, 2);
    EXPECT_EQ(clip.compFreshness, 4);
    // Not taken from the record: these start at their defaults.
    EXPECT_EQ(clip.playRate, 1.0);
    EXPECT_EQ(clip.timebaseMode, std::nullopt);
    EXPECT_EQ(clip.chanSourceCount, std::nullopt);
    EXPECT_TRUE(clip.fades.empty());
}

// A record spent on its clip gives the clip a kept record gives: every member, texts
// past the short-string room, takes and envelope alike.
TEST(QRBReadClip, ASpentRecordGivesTheClipOfAKeptOne) {
    // At 50 characters this outgrows the in-place buffer of the common standard libraries, so
    // moving such a string can hand over its heap memory instead of copying bytes.
    const std::string longText = "a text long enough to live apart from its string, ";
    const QRBReadClip full{
        .track = "Vox",
        .region = longText + "region",
        .start = -5,
        .end = 900,
        .channelIndex = 3,
        .sourceFile = longText + "Audio Files/Vox.wav",
        .sourceIn = 77,
        .clipGainDB = 1.5,
        .clipGainBreakpoints = std::vector<ClipGainBreakpoint>{{.positionSamples = 1, .db = -1.0}, {.positionSamples = 9, .db = 2.0}},
        .sourceFileChannel = 2,
        .muted = true,
        .clipColorR = 1,
        .clipColorG = 2,
        .clipColorB = 3,
        .colorIntent = QRBClipColorIntent{},
        .playlistName = longText + "playlist",
        .sourcePoolID = longText + "pool",
        .exactStartSamples = -5.25,
        .exactEndSamples = 900.5,
        .exactSourceInSamples = 77.125,
        .syncOffsetSamples = 4,
        .exactSyncOffsetSamples = 4.5,
        .tickPosition = 12,
        .alternatives = QRBClipAlternatives{.takes = {QRBTake{.id = longText + "take", .name = longText + "take name"}},
                                            .activeTakeIndex = 0},
        .sourceLane = 1,
        .compFreshness = 2,
    };
    const struct {
        const char* name;
        QRBReadClip record;
    } cases[] = {
        {"every member set", full},
        {"nothing set", QRBReadClip{}},
        {"short texts", QRBReadClip{.track = "A", .region = "r", .duration = 4, .sourceFile = "f.wav", .playlistName = "p"}},
        {"an empty envelope", QRBReadClip{.clipGainBreakpoints = std::vector<ClipGainBreakpoint>{}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The spent record is a copy, so c.record stays whole and can give the clip to compare
        // with; spent is not read again after the move.
        QRBReadClip spent = c.record;
        EXPECT_EQ(std::move(spent).toNestedClip(), c.record.toNestedClip());
    }
}

TEST(QRBReadClip, PartialColourAndEmptyEnvelope) {
    const QRBReadClip record{.track = "Vox", .clipGainBreakpoints = std::vector<ClipGainBreakpoint>{},
                             .muted = false, .clipColorR = 1, .clipColorG = 2};
    // Red and green are set but blue is not: a colour needs all three parts, and a missing one is
    // not taken as 0.
    EXPECT_EQ(record.clipColor(), std::nullopt);
    const QRBNestedClip clip = record.toNestedClip();
    EXPECT_EQ(clip.color, std::nullopt);
    ASSERT_TRUE(clip.gainBreakpoints.has_value());  // an empty envelope stays an envelope
    EXPECT_TRUE(clip.gainBreakpoints->empty());
    // An envelope never set stays unset, so a clip can tell no envelope from one without points.
    EXPECT_EQ(QRBReadClip{}.toNestedClip().gainBreakpoints, std::nullopt);
}

}  // namespace
