/*
 * Checks how RPPToQRBAdapter::linkCrossfades turns the fades of two overlapping clips into one
 * crossfade record held by both, and where it must leave them alone. Three tests feed it small
 * hand-made clip lists: pairs that link, pairs that only touch, and pairs whose fades, overlap or
 * nesting rule a crossfade out. The last test generates several hundred random clip runs and
 * replays each link on a sorted copy of the input, which must then equal the answer clip for clip.
 * The answer comes back in start order, so the expected values index it by that order and not by
 * the order of the input.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Leaves start at its default and the duration at 0 unless one is given, so a case that omits the
// duration describes a fade of no length. Linking takes the crossfade's start from the clips, not
// from the fades built here.
QRBFade fade(const char* direction, std::optional<std::string> family, double curvature, std::int64_t duration = 0) {
    return QRBFade{.direction = direction, .duration = duration, .curveSlope = std::move(family), .curvature = curvature};
}

// The overlap runs from the later start to the earlier end, here 1000 - 800 = 200 samples. Family
// and curvature come from the earlier clip's fade-out alone; the fade-in only has to exist and
// fit.
TEST(RPPToQRBCrossfadesTests, OverlappingNeighboursShareOneCrossfade) {
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;
        std::int64_t start;
        std::int64_t duration;
        const char* family;
        double curvature;
    };
    // In the first case the fade-out's s_curve becomes equal_power and its curvature 3.5 is cut to
    // 2.0. The third accepts fades of 199 and 201 over an overlap of 200. In the last, the exact
    // spans share 1000.6 - 999.4 = 1.2 samples, which is enough to link, while the crossfade takes
    // its length from the rounded positions, 1001 - 1000 = 1.
    const std::vector<Case> cases = {
        {"fade-out decides, curvature limited",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "s_curve", 3.5, 200)}},
          QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_gain", 1.0, 200)}}},
         800, 200, "equal_power", 2.0},
        {"given in reverse order",
         {QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_power", 1.0, 200)}},
          QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "equal_gain", -0.5, 200)}}},
         800, 200, "equal_gain", -0.5},
        {"fade lengths a sample off the overlap (seconds truncated to samples)",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "equal_gain", 0, 199)}},
          QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_gain", 0, 201)}}},
         800, 200, "equal_gain", 0.0},
        {"unrounded spans overlapping by a sample and a fifth",
         {QRBNestedClip{.start = 0, .end = 1001, .exactStartSamples = 0.0, .exactEndSamples = 1000.6,
                        .fades = {fade("fade_out", "equal_gain", 0, 1)}},
          QRBNestedClip{.start = 1000, .end = 2000, .exactStartSamples = 999.4, .exactEndSamples = 2000.0,
                        .fades = {fade("fade_in", "equal_gain", 0, 1)}}},
         1000, 1, "equal_gain", 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linked = RPPToQRBAdapter::linkCrossfades(c.clips);
        // Both clips are indexed below, so a wrong count has to end the test here.
        ASSERT_EQ(linked.size(), 2u);
        // The second case passes the later clip first; this is what shows that the answer is
        // sorted.
        EXPECT_LT(linked[0].start, linked[1].start);
        for (const auto& clip : linked) {
            ASSERT_FALSE(clip.fades.empty());
            // The crossfade is expected as the last record of the clip, after whichever fades
            // remain.
            const auto& crossfade = clip.fades.back();
            EXPECT_EQ(crossfade.direction, "crossfade");
            EXPECT_EQ(crossfade.start, c.start);
            EXPECT_EQ(crossfade.duration, c.duration);
            EXPECT_EQ(crossfade.curveSlope, c.family);
            EXPECT_EQ(crossfade.curvature, c.curvature);
        }
        // The crossfade replaces the fades it stands for. Were they kept, the same audio would be
        // faded twice.
        for (const auto& f : linked[0].fades) EXPECT_NE(f.direction, "fade_out");
        for (const auto& f : linked[1].fades) EXPECT_NE(f.direction, "fade_in");
    }
}

// The first clip ends at 1000, where the second starts, so the overlap is 0. The fades are 0 long
// as well, so matching lengths alone must not be enough to link a pair.
TEST(RPPToQRBCrossfadesTests, TouchingClipsKeepTheirOwnFades) {
    const std::vector<QRBNestedClip> clips{
        QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "equal_gain", 0)}},
        QRBNestedClip{.start = 1000, .end = 2000, .fades = {fade("fade_in", "equal_gain", 0)}}};
    EXPECT_EQ(RPPToQRBAdapter::linkCrossfades(clips)[0].fades, clips[0].fades);
    EXPECT_EQ(RPPToQRBAdapter::linkCrossfades(clips)[1].fades, clips[1].fades);
}

// REAPER plays overlapping items as their own fades laid over each other; a
// crossfade stands for that only where both fade over exactly the overlap and
// neither lies inside the other. Everywhere else the clips keep their own fades
// and their overlap.
TEST(RPPToQRBCrossfadesTests, ClipsKeepTheirOwnFadesWhereNoCrossfadeStandsForThem) {
    // Neither gives a duration, so both are 0 long and cannot fill an overlap of 200 samples.
    const QRBFade in = fade("fade_in", "equal_gain", 0.5);
    const QRBFade out = fade("fade_out", "equal_power", 0.0);
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;  // in start order
        // Indices into the linked list that nestedClips is expected to return.
        std::vector<std::size_t> nested;
    };
    // In the first case the rounded positions overlap by one sample but the exact ones only by
    // 1000.6 - 1000.1 = 0.5, too little to link. The 480-sample fades fail in both directions:
    // 48000 - 47998 = 2 is shorter than they are, 48000 - 45600 = 2400 is longer. In the last case
    // both clips start at 0, and index 1 is reported although that clip is the longer one.
    const std::vector<Case> cases = {
        {"overlap of half a sample, rounded to one",
         {QRBNestedClip{.start = 0, .end = 1001, .exactStartSamples = 0.0, .exactEndSamples = 1000.6, .fades = {in, out}},
          QRBNestedClip{.start = 1000, .end = 2000, .exactStartSamples = 1000.1, .exactEndSamples = 2000.0,
                        .fades = {in, out}}},
         {}},
        {"only the later clip fades in",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {in}}, QRBNestedClip{.start = 800, .end = 2000, .fades = {in, out}}},
         {}},
        {"only the earlier clip fades out",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {in, out}}, QRBNestedClip{.start = 800, .end = 2000, .fades = {out}}},
         {}},
        {"neither clip fades: the overlap stays, no crossfade is made up",
         {QRBNestedClip{.start = 0, .end = 1000}, QRBNestedClip{.start = 800, .end = 2000}},
         {}},
        {"both fade 480 samples over an overlap of 2",
         {QRBNestedClip{.start = 0, .end = 48000, .fades = {fade("fade_in", "equal_gain", 0, 480), fade("fade_out", "equal_gain", 0, 480)}},
          QRBNestedClip{.start = 47998, .end = 96000, .fades = {fade("fade_in", "equal_gain", 0, 480), fade("fade_out", "equal_gain", 0, 480)}}},
         {}},
        {"both fade 480 samples over an overlap of 2400",
         {QRBNestedClip{.start = 0, .end = 48000, .fades = {fade("fade_out", "equal_power", 0, 480)}},
          QRBNestedClip{.start = 45600, .end = 96000, .fades = {fade("fade_in", "equal_power", 0, 480)}}},
         {}},
        {"one fade spans the overlap, the other does not",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {fade("fade_out", "equal_gain", 0, 200)}},
          QRBNestedClip{.start = 800, .end = 2000, .fades = {fade("fade_in", "equal_gain", 0, 50)}}},
         {}},
        {"a clip inside another, both with fades",
         {QRBNestedClip{.start = 0, .end = 10000, .fades = {in, out}},
          QRBNestedClip{.start = 3000, .end = 4000, .fades = {in, out}}},
         {1}},
        {"a clip inside another from its first sample",
         {QRBNestedClip{.start = 0, .end = 1000, .fades = {in, out}}, QRBNestedClip{.start = 0, .end = 5000, .fades = {in, out}}},
         {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto linked = RPPToQRBAdapter::linkCrossfades(c.clips);
        ASSERT_EQ(linked.size(), c.clips.size());
        // The clips are listed in start order, so index i means the same clip before and after
        // linking.
        for (std::size_t i = 0; i < linked.size(); ++i) EXPECT_EQ(linked[i].fades, c.clips[i].fades) << i;
        // nestedClips is given the linked list, so its indices follow that order.
        EXPECT_EQ(RPPToQRBAdapter::nestedClips(linked), c.nested);
    }
}

// Seeded runs of clips in and out of order, each with a few fades of every
// direction in any order (some with long texts, so that a replaced record's
// texts do not fit in place), where neighbours often fade over their overlap.
// linkCrossfades overwrites the fade a crossfade stands for in place; its
// answer must be the one of erasing the fades of that direction and appending
// the crossfade, on both clips of each pair it links, with nothing else moved.
TEST(RPPToQRBCrossfadesTests, LinkingInPlaceEqualsErasingAndAppending) {
    // A fixed seed makes a failing run come up again each time the same build is run; SCOPED_TRACE
    // names the run.
    std::mt19937 random(20261230);
    // Yields 0 to below - 1. The argument must be above 0, since it is the divisor.
    const auto pick = [&](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    const std::vector<std::optional<std::string>> families{std::nullopt, "equal_power", "s_curve", "standard",
                                                           "equal_gain"};
    // Fade-ins and fade-outs are listed twice so that four draws in six can take part in a link.
    // The other two directions are bystanders that must come through unchanged.
    const std::vector<std::string> directions{"fade_in", "fade_out", "fade_in", "fade_out", "crossfade", "fade_in_out"};
    const auto someText = [&]() -> std::optional<std::string> {
        switch (pick(3)) {
            case 0: return std::nullopt;
            case 1: return "short";
            default: return std::string(40 + pick(40), static_cast<char>('a' + pick(26)));
        }
    };
    // Multiples of 0.25 are exact in binary, so records can be compared with plain equality.
    const auto someNumber = [&]() -> std::optional<double> {
        return pick(2) == 0 ? std::nullopt : std::optional<double>(pick(1000) * 0.25);
    };
    // Counted over all runs, so that the test cannot pass merely because hardly anything was
    // linked.
    std::size_t linkedPairs = 0;
    for (int run = 0; run < 400; ++run) {
        SCOPED_TRACE(run);
        const int count = 1 + pick(7);
        std::vector<QRBNestedClip> clips;
        std::vector<std::int64_t> overlaps;
        std::int64_t start = pick(100);
        for (int c = 0; c < count; ++c) {
            const std::int64_t length = 200 + pick(800);
            // sourceIn numbers the clips as they are made. Two clips that start together stay
            // distinguishable, so a swap between them shows up in the final comparison.
            clips.push_back(QRBNestedClip{.start = start, .end = start + length, .sourceIn = c});
            // A quarter of the clips get no overlap with the next one; the others get 1 to length
            // - 1 samples, so the next clip still starts after this one.
            const std::int64_t overlap = pick(4) == 0 ? 0 : 1 + pick(static_cast<int>(length) - 1);
            overlaps.push_back(overlap);
            // With length 500 and overlap 200 the next clip starts 300 later. One time in ten it
            // starts only 0 to 2 samples later instead, which gives shared starts and nested
            // clips; the recorded overlap does not describe those pairs.
            start += pick(10) == 0 ? pick(3) : length - overlap;
        }
        for (std::size_t c = 0; c < clips.size(); ++c) {
            // The first clip has no predecessor, so 50 is merely a length for its fade-ins to be
            // drawn around.
            const std::int64_t before = c > 0 ? overlaps[c - 1] : 50;
            const std::int64_t after = overlaps[c];
            for (int f = pick(6); f > 0; --f) {
                const std::string& direction = directions[static_cast<std::size_t>(pick(6))];
                // A fade-in faces the previous clip; the remaining directions are measured against
                // the next one.
                const std::int64_t near = direction == "fade_in" ? before : after;
                // Four durations in five fall within one sample of the overlap, which is what
                // makes links frequent. sourceIndex is 0 or more here, so -1 marks a record the
                // linking made. Curvature runs from -3 to 3, past the limit of 2 on both sides.
                clips[c].fades.push_back(QRBFade{.sourceIndex = pick(50),
                                                 .direction = direction,
                                                 .start = pick(1000),
                                                 .duration = pick(5) == 0 ? pick(1000) : near - 1 + pick(3),
                                                 .curveSlope = families[static_cast<std::size_t>(pick(5))],
                                                 .shape = pick(3) * 0.5,
                                                 .curvature = (pick(9) - 4) * 0.75,
                                                 .crossfadeMid = someNumber(),
                                                 .exactDurationSamples = someNumber(),
                                                 .crossfadeForm = pick(2) == 0 ? std::nullopt
                                                                               : std::optional<std::int64_t>(pick(4)),
                                                 .presetType = someText(),
                                                 .region = someText()});
            }
        }
        if (pick(3) == 0) std::shuffle(clips.begin(), clips.end(), random);

        const auto linked = RPPToQRBAdapter::linkCrossfades(clips);
        std::vector<QRBNestedClip> expected = clips;
        // The sort must be stable: clips with the same start are expected to keep their input
        // order.
        std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) { return a.start < b.start; });
        ASSERT_EQ(linked.size(), expected.size());
        // A crossfade made by the linking starts where the later clip of its
        // pair starts and comes from no fade record of the source.
        for (std::size_t u = 1; u < linked.size(); ++u) {
            // Which pairs were linked is read from the answer. The checks that follow cover what
            // the crossfade holds and what else changed.
            const auto made = std::find_if(linked[u].fades.begin(), linked[u].fades.end(), [&](const QRBFade& f) {
                return f.direction == "crossfade" && f.sourceIndex == -1 && f.start == linked[u].start;
            });
            if (made == linked[u].fades.end()) continue;
            ++linkedPairs;
            // It holds only what the pair gives it, whichever record it was made in.
            const auto fadeOut = std::find_if(expected[u - 1].fades.begin(), expected[u - 1].fades.end(),
                                              [](const QRBFade& f) { return f.direction == "fade_out"; });
            // Any earlier step on this clip removed only its fade-ins, so its fade-outs are still
            // those of the input. Where it has several, the first one decides.
            ASSERT_NE(fadeOut, expected[u - 1].fades.end());
            const bool power = fadeOut->curveSlope == "equal_power" || fadeOut->curveSlope == "s_curve";
            // Compares the whole record, so fields not named here must have their default values.
            // A fade-out with no family or with standard gives equal_gain, and a curvature of 3.0
            // gives 2.0.
            EXPECT_EQ(*made, (QRBFade{.sourceIndex = -1,
                                      .direction = "crossfade",
                                      .start = linked[u].start,
                                      .duration = std::min(linked[u].end, linked[u - 1].end) - linked[u].start,
                                      .curveSlope = power ? "equal_power" : "equal_gain",
                                      .curvature = std::clamp(fadeOut->curvature, -2.0, 2.0)}))
                << u;
            // Every fade of the direction goes, not just the one that decided. Pairs are replayed
            // from left to right, so a clip linked on both sides ends with the crossfade to its
            // predecessor followed by the one to its successor.
            std::erase_if(expected[u - 1].fades, [](const QRBFade& f) { return f.direction == "fade_out"; });
            std::erase_if(expected[u].fades, [](const QRBFade& f) { return f.direction == "fade_in"; });
            expected[u - 1].fades.push_back(*made);
            expected[u].fades.push_back(*made);
        }
        // Whole clips are compared, which also covers positions, unlinked pairs and the order of
        // the remaining fades.
        for (std::size_t u = 0; u < linked.size(); ++u) EXPECT_EQ(linked[u], expected[u]) << u;
    }
    EXPECT_GT(linkedPairs, 100u);
}

}  // namespace
