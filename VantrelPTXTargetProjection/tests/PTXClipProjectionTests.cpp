/*
 * Pins down how document clips become the writer's clips, from single fields to whole playlists.
 * The first tests feed one fade, gain envelope or clip through its projection and compare the
 * resulting fields. The later ones pass lists of clips to preparePTXPlaylistClips, which cuts,
 * moves or drops clips so that overlaps can be played from one playlist, and a last test covers
 * the removal of repeated clips. Small builders make the inputs, and Span reduces the output to
 * name, range and fade directions. Positions are in samples, with the end of a range exclusive.
 */
#include "VantrelPTXTargetProjection/PTXClipProjection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::ElementsAre;

QRBFade fade(std::string direction, std::int64_t start, std::int64_t duration) {
    return QRBFade{.direction = std::move(direction), .start = start, .duration = duration};
}

// The name also serves as the source file, so clips with different names count as different
// material, and every clip built here has a name for spans() to read.
QRBNestedClip clip(const char* name, std::int64_t start, std::int64_t end, std::vector<QRBFade> fades = {}) {
    return QRBNestedClip{.name = name, .sourceFile = std::string(name), .start = start, .end = end, .fades = std::move(fades)};
}

// Holds just enough of a clip to compare a playlist at a glance. Fade starts and lengths are left
// out, so tests that care about them read the clip's own fades.
struct Span {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::vector<std::string> fades;  // directions
    friend bool operator==(const Span&, const Span&) = default;
    // GoogleTest prints a failed comparison through this operator; without it a mismatch would
    // show up as raw bytes.
    friend std::ostream& operator<<(std::ostream& out, const Span& s) {
        out << s.name << " [" << s.start << ", " << s.end << ")";
        for (const auto& f : s.fades) out << " " << f;
        return out;
    }
};

std::vector<Span> spans(const std::vector<QRBNestedClip>& clips) {
    std::vector<Span> out;
    for (const auto& c : clips) {
        // The name is optional in the clip and is dereferenced unchecked, so the projection has to
        // carry it over to every piece it cuts.
        Span s{*c.name, c.start, c.end, {}};
        for (const auto& f : c.fades) s.fades.push_back(f.direction);
        out.push_back(s);
    }
    return out;
}

TEST(PTXClipProjectionTest, FadesBecomeTheWritersFades) {
    struct Case {
        const char* name;
        QRBFade in;
        PTXFadeType::Case type;
        PTXFadeCurve::Case curve;
        std::int64_t shape;
        std::optional<std::int64_t> zone;
    };
    // Shapes round with halves away from zero: 2.5 gives 3 and -2.5 gives -3. Direction and curve
    // names match by exact case, so "Fade_Out" falls back to a fade in and "S_curve" to the
    // standard curve. The zone start is set for the crossfade alone, which is why the fade out
    // starting at 10 has none.
    const Case kCases[] = {
        {"fade out", {.direction = "fade_out", .start = 10, .duration = 5, .shape = 2.5}, PTXFadeType::out,
         PTXFadeCurve::standard, 3, std::nullopt},
        {"crossfade zone", {.direction = "crossfade", .start = 4800, .duration = 9, .curveSlope = "equal_power"},
         PTXFadeType::crossfade, PTXFadeCurve::equalPower, 0, 4800},
        {"other letter case is a fade in", {.direction = "Fade_Out", .start = 7, .curveSlope = "S_curve", .shape = -2.5},
         PTXFadeType::in, PTXFadeCurve::standard, -3, std::nullopt},
        {"empty direction", {.direction = "", .curveSlope = "s_curve"}, PTXFadeType::in, PTXFadeCurve::sCurve, 0,
         std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const PTXFadeSpec spec = projectPTXFadeSpec(c.in);
        EXPECT_EQ(spec.type, c.type);
        EXPECT_EQ(spec.curve, c.curve);
        EXPECT_EQ(spec.shape, c.shape);
        EXPECT_EQ(spec.length, c.in.duration);
        EXPECT_EQ(spec.zoneStart, c.zone);
    }
}

TEST(PTXClipProjectionTest, GainEnvelopesAreConfinedToThirtyTwoBitPositions) {
    // The largest unsigned 32-bit value, 2^32 - 1, is the last position an envelope point may
    // take.
    constexpr std::int64_t kLast = 4'294'967'295;
    struct Case {
        const char* name;
        std::vector<QRBBreakpoint> in;
        std::vector<std::pair<std::int64_t, double>> want;
    };
    // Where a line between two points crosses a limit, a point is placed on the limit with the
    // interpolated value: from -10 at -100 to 0 at 100, position 0 gets -5. A point already at 0
    // makes that unnecessary, so its -2 stands. A lone point outside the range is moved to the
    // nearer limit with its value unchanged.
    const Case kCases[] = {
        {"inside stays, sorted", {{.position = 9, .value = 1}, {.position = 2, .value = 2}}, {{2, 2}, {9, 1}}},
        {"front edge interpolated", {{.position = -100, .value = -10}, {.position = 100, .value = 0}}, {{0, -5}, {100, 0}}},
        {"a point at zero blocks the edge", {{.position = -100, .value = -10}, {.position = 0, .value = -2}}, {{0, -2}}},
        {"back edge interpolated",
         {{.position = kLast - 5, .value = 0}, {.position = kLast + 5, .value = -10}},
         {{kLast - 5, 0}, {kLast, -5}}},
        {"one point beyond the end", {{.position = kLast + 7, .value = -4}}, {{kLast, -4}}},
        {"one point before the start", {{.position = -5, .value = 3}}, {{0, 3}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<std::int64_t, double>> got;
        for (const auto& p : normalizeClipGainEnvelope(c.in)) got.emplace_back(p.position, p.value);
        EXPECT_EQ(got, c.want);
    }
}

TEST(PTXClipProjectionTest, ClipFieldsReachTheWritersClip) {
    // Every variant below copies this clip and changes little, so a differing result comes from
    // the field just set.
    QRBNestedClip base = clip("Take", 100, 200);
    base.sourcePoolID = "p1";
    base.tickPosition = 960;

    // Both offsets are set to show that the exact one wins over the whole-sample 4. It rounds away
    // from zero, so -12.5 becomes -13.
    auto exact = base;
    exact.exactSyncOffsetSamples = -12.5;
    exact.syncOffsetSamples = 4;
    EXPECT_EQ(projectPTXClipSpec(exact).syncOffset, -13);
    auto plain = base;
    plain.syncOffsetSamples = 7;
    EXPECT_EQ(projectPTXClipSpec(plain).syncOffset, 7);
    // With neither offset given the result is absent, which is not the same as an offset of 0.
    EXPECT_EQ(projectPTXClipSpec(base).syncOffset, std::nullopt);

    // A clip on the time timebase gives up its tick position, while one that inherits its timebase
    // keeps 960.
    auto time = base;
    time.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time};
    EXPECT_EQ(projectPTXClipSpec(time).tickPosition, std::nullopt);
    auto inherit = base;
    inherit.timebaseMode = QRBTimebaseMode{QRBTimebaseMode::inherit};
    EXPECT_EQ(projectPTXClipSpec(inherit).tickPosition, 960);

    auto constant = base;
    constant.gainDB = -6;
    EXPECT_EQ(projectPTXClipSpec(constant).clipGain, PTXClipGain(PTXClipGainConstant{-6}));
    // A gain of 0 dB changes nothing and is written as no clip gain at all.
    auto unity = base;
    unity.gainDB = 0;
    EXPECT_EQ(projectPTXClipSpec(unity).clipGain, std::nullopt);
    // The copy still carries the constant -6 dB, which is added to every envelope point: 0 becomes
    // -6 and -3 becomes -9.
    auto envelope = constant;
    envelope.gainBreakpoints = std::vector<QRBBreakpoint>{{.position = 0, .value = 0}, {.position = 48000, .value = -3}};
    EXPECT_EQ(projectPTXClipSpec(envelope).clipGain,
              PTXClipGain(PTXClipGainEnvelope{{{0, -6}, {48000, -9}}}));

    auto coloured = base;
    coloured.color = QRBColor{200, 10, 10};
    EXPECT_TRUE(projectPTXClipSpec(coloured).color);
    // The colour value is still set here; the intent alone decides that it is not written.
    coloured.colorIntent = QRBClipColorIntent::sourceDefault;
    EXPECT_FALSE(projectPTXClipSpec(coloured).color);

    // A clip without a source file gives an empty string and can still be found through its pool
    // ID.
    auto noFile = base;
    noFile.sourceFile.reset();
    EXPECT_EQ(projectPTXClipSpec(noFile).sourceFile, "");
    EXPECT_EQ(projectPTXClipSpec(noFile).sourcePoolID, "p1");
}

TEST(PTXClipProjectionTest, OverlapsAreResolvedIntoOnePlayablePlaylist) {
    // Covers 800 to 1000, exactly the overlap of A and B in the crossfade cases.
    const QRBFade xAB = fade("crossfade", 800, 200);
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> in;
        std::vector<Span> want;
    };
    // B is listed after A and would normally cover it. Being muted reverses that, so B is cut to
    // 1000 to 1500 and A stays whole.
    auto muted = clip("B", 500, 1500, {fade("fade_in", 500, 10)});
    muted.muted = true;
    // A crossfade is kept if it fits the overlap of its pair, and once per pair even when both
    // clips carry it. One from 700 to 900 neither starts at the overlap's 800 nor ends at its
    // 1000, so it goes. Without a crossfade, the later-listed clip cuts the earlier one, which may
    // leave two pieces: A from 0 to 1000 under C from 300 to 500 is heard from 0 to 300 and from
    // 500 to 1000, and the fade-out belongs to the second piece.
    const Case kCases[] = {
        {"empty clips vanish", {clip("A", 0, 0), clip("B", 10, 20)}, {{"B", 10, 20, {}}}},
        {"a crossfaded pair keeps one crossfade",
         {clip("A", 0, 1000, {xAB}), clip("B", 800, 2000, {xAB})},
         {{"A", 0, 1000, {"crossfade"}}, {"B", 800, 2000, {}}}},
        {"only the later clip carries it (ends at the smaller end)",
         {clip("A", 0, 1000), clip("B", 800, 2000, {fade("crossfade", 800, 200)})},
         {{"A", 0, 1000, {}}, {"B", 800, 2000, {"crossfade"}}}},
        {"a crossfade matching neither rule is dropped",
         {clip("A", 0, 1000, {fade("crossfade", 700, 200)}), clip("B", 800, 2000)},
         {{"A", 0, 1000, {}}, {"B", 800, 2000, {}}}},
        // The earlier clip is last heard where the later one begins: its fade-out goes there.
        {"no crossfade: the later-listed clip covers the overlap",
         {clip("A", 0, 1000, {fade("fade_in", 0, 10), fade("fade_out", 990, 10)}), clip("B", 500, 1500)},
         {{"A", 0, 500, {"fade_in", "fade_out"}}, {"B", 500, 1500, {}}}},
        {"a clip covered in its middle fades out only at its end",
         {clip("A", 0, 1000, {fade("fade_out", 990, 10)}), clip("C", 300, 500)},
         {{"A", 0, 300, {}}, {"C", 300, 500, {}}, {"A", 500, 1000, {"fade_out"}}}},
        {"a muted clip loses the overlap",
         {clip("A", 0, 1000), muted},
         {{"A", 0, 1000, {}}, {"B", 1000, 1500, {"fade_in"}}}},
        {"a run of three keeps every pair's crossfade",
         {clip("A", 0, 1000, {fade("crossfade", 900, 100)}), clip("B", 900, 2000, {fade("crossfade", 1900, 100)}),
          clip("C", 1900, 3000)},
         {{"A", 0, 1000, {"crossfade"}}, {"B", 900, 2000, {"crossfade"}}, {"C", 1900, 3000, {}}}},
        {"an isolated clip keeps its crossfade",
         {clip("A", 0, 1000, {fade("crossfade", 0, 100)}), clip("B", 2000, 3000)},
         {{"A", 0, 1000, {"crossfade"}}, {"B", 2000, 3000, {}}}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(spans(preparePTXPlaylistClips(c.in)), c.want);
    }
}

// A clip whose end lies a sample past the next clip's start (times rounded to
// samples) keeps its fade-out, ending where the next clip begins; a piece
// shorter than the fade gets a fade as long as the piece.
TEST(PTXClipProjectionTest, AFadeOutUnderTheNextClipEndsWhereThatClipBegins) {
    // A's fade-out runs from 47521 to 48001. Cutting A at 48000 shifts the whole fade one sample
    // earlier, to 47520, and leaves its length at 480.
    const auto out = preparePTXPlaylistClips({clip("A", 0, 48'001, {fade("fade_out", 47'521, 480)}), clip("B", 48'000, 96'000)});
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].end, 48'000);
    ASSERT_EQ(out[0].fades.size(), 1U);
    EXPECT_EQ(out[0].fades[0].direction, "fade_out");
    EXPECT_EQ(out[0].fades[0].duration, 480);
    EXPECT_EQ(out[0].fades[0].start, 47'520);
    // B leaves A just the samples from 0 to 100, so the fade of 480 shrinks to 100.
    const auto short_ = preparePTXPlaylistClips({clip("A", 0, 1'000, {fade("fade_out", 520, 480)}), clip("B", 100, 2'000)});
    ASSERT_EQ(short_[0].fades.size(), 1U);
    EXPECT_EQ(short_[0].fades[0].duration, 100);
}

// A clip whose first sample lies under a one-sample clip listed after it (REAPER
// items of 0.00001 s at the same position) keeps its fade-in, starting where
// the clip is first heard; a piece shorter than the fade gets a fade as long
// as the piece. Pieces heard later start without one.
TEST(PTXClipProjectionTest, AFadeInUnderAnotherClipStartsWhereTheClipIsFirstHeard) {
    const auto out = preparePTXPlaylistClips({clip("A", 48'000, 96'000, {fade("fade_in", 48'000, 441)}), clip("B", 48'000, 48'001)});
    ASSERT_EQ(out.size(), 2U);
    // The clip is looked up by name so that the test does not depend on the order in which the
    // pieces come back.
    const auto& a = out[0].name == "A" ? out[0] : out[1];
    EXPECT_EQ(a.start, 48'001);
    ASSERT_EQ(a.fades.size(), 1U);
    EXPECT_EQ(a.fades[0].direction, "fade_in");
    EXPECT_EQ(a.fades[0].duration, 441);
    EXPECT_EQ(a.fades[0].start, 48'001);
    // A is first heard at 900, where B ends, which leaves 100 samples for a fade of 480.
    const auto short_ = preparePTXPlaylistClips({clip("A", 0, 1'000, {fade("fade_in", 0, 480)}), clip("B", 0, 900)});
    ASSERT_EQ(spans(short_).size(), 2U);
    const auto& piece = short_[0].name == "A" ? short_[0] : short_[1];
    ASSERT_EQ(piece.fades.size(), 1U);
    EXPECT_EQ(piece.fades[0].duration, 100);
    // A is heard twice, from 100 to 300 and from 500 to 1000. The fade-in goes to the first piece,
    // since the second one resumes in the middle of the clip.
    const auto twice = preparePTXPlaylistClips(
        {clip("A", 0, 1'000, {fade("fade_in", 0, 10)}), clip("B", 0, 100), clip("C", 300, 500)});
    EXPECT_EQ(spans(twice), (std::vector<Span>{{"B", 0, 100, {}}, {"A", 100, 300, {"fade_in"}}, {"C", 300, 500, {}}, {"A", 500, 1000, {}}}));
}

// The earlier-listed of two crossfaded clips starting on one sample moves a
// sample earlier, keeping its end; not before its source's start, nor before the
// timeline's start (a clip at -1 lay outside the session and was dropped whole).
TEST(PTXClipProjectionTest, CrossfadedClipsStartingTogetherAreMovedApart) {
    // Moving the start from 2000 to 1999 takes the source position from 500 to 499, so the same
    // audio stays at the same place. The sync offset grows from 3 to 4 for a like reason: start
    // plus offset is 2003 before and after.
    auto a = clip("A", 2000, 3000, {fade("crossfade", 2000, 1000)});
    a.sourceIn = 500;
    a.syncOffsetSamples = 3;
    const auto b = clip("B", 2000, 3200);
    const auto out = preparePTXPlaylistClips({a, b});
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[0].start, 1999);
    EXPECT_EQ(out[0].end, 3000);
    EXPECT_EQ(out[0].sourceIn, 499);
    EXPECT_EQ(out[0].syncOffsetSamples, 4);
    auto atSourceStart = a;
    atSourceStart.sourceIn = 0;
    EXPECT_EQ(preparePTXPlaylistClips({atSourceStart, b})[0].start, 2000) << "a clip at its source start cannot move";
    auto atTimelineStart = clip("A", 0, 1000, {fade("crossfade", 0, 1000)});
    // There is source material to the left, so the timeline's start is the one thing that holds
    // this clip in place.
    atTimelineStart.sourceIn = 500;
    const auto first = preparePTXPlaylistClips({atTimelineStart, clip("B", 0, 1200)});
    ASSERT_EQ(first.size(), 2U);
    EXPECT_EQ(first[0].start, 0) << "a clip at the timeline's start cannot move";
    EXPECT_EQ(first[0].sourceIn, 500);
}

TEST(PTXClipProjectionTest, CutPiecesKeepTheirSourcePosition) {
    auto a = clip("A", 0, 1000);
    auto b = clip("B", 500, 1500, {fade("fade_in", 500, 100), fade("fade_out", 1400, 100)});
    // The cut takes 500 samples off B's front, and every position tied to the start moves along:
    // the source position goes from 20 to 520 and the exact start from 500.25 to 1000.25, keeping
    // its fraction.
    b.sourceIn = 20;
    b.exactStartSamples = 500.25;
    // Muting makes B the clip that is cut; otherwise it would cover A, being listed later.
    b.muted = true;
    const auto out = preparePTXPlaylistClips({a, b});
    ASSERT_EQ(out.size(), 2U);
    EXPECT_EQ(out[1].start, 1000);
    EXPECT_EQ(out[1].sourceIn, 520);
    EXPECT_EQ(out[1].exactStartSamples, 1000.25);
    // No exact end was set on the input. The expected value is the exact start plus the length,
    // 500.25 + 1000.
    EXPECT_EQ(out[1].exactEndSamples, 1500.25);
    EXPECT_THAT(spans({out[1]}), ElementsAre(Span{"B", 1000, 1500, {"fade_in", "fade_out"}}));
}

TEST(PTXClipProjectionTest, RepeatedClipsAreKeptOnce) {
    // All four clips play the same file and differ from the first in row, name or start. The check
    // is on how many remain, not on which copies they are.
    auto lane0 = clip("Gtr.wav", 0, 10);
    lane0.chanTargetLane = 0;
    auto lane1 = lane0;
    lane1.chanTargetLane = 1;
    auto renamed = lane0;
    renamed.name = "Gtr";
    auto moved = lane0;
    moved.start = 1;
    EXPECT_EQ(dedupeIdenticalClips({lane0, lane1, renamed, moved}, 2).size(), 2U);
}

}  // namespace
