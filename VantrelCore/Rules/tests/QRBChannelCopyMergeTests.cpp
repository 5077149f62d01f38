/*
 * Checks how per-channel copies of one clip are merged back into a single clip, together with the
 * two text helpers that produce the fade key and the shortened name. The copies are built from one
 * template and differ in lane, source start and whatever a lambda changes. Results are reduced to
 * short strings, so a table row shows at a glance whether a set was merged or left as it was.
 */
#include "VantrelCore/Rules/QRBChannelCopyMerge.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::ElementsAre;

// One single-channel copy of a clip named Kick.wav at 1000...2000.
QRBNestedClip copy(std::int64_t lane, std::optional<std::int64_t> sourceStart,
                   const std::function<void(QRBNestedClip&)>& change = {}) {
    // Name, file and position are the same for each copy, so a test that must block a merge has to
    // introduce the difference itself.
    QRBNestedClip clip{.name = "Kick.wav", .sourceFile = "Kick.wav", .start = 1000, .end = 2000};
    clip.chanTargetLane = lane;
    clip.chanSourceStart = sourceStart;
    if (change) change(clip);
    return clip;
}

QRBNestedClip plain(std::string name) { return {.name = std::move(name), .start = 0, .end = 10}; }

// A compact text of what matters here: name, lane, source start and count.
std::string summary(const QRBNestedClip& clip) {
    auto number = [](const std::optional<std::int64_t>& value) { return value ? std::to_string(*value) : "-"; };
    // A missing number prints as a dash: a merged pair on a wider track reads "Kick lane - src
    // 0+2", and an untouched copy reads "Kick.wav lane 0 src 0+-".
    return clip.name.value_or("?") + " lane " + number(clip.chanTargetLane) + " src " + number(clip.chanSourceStart) +
           "+" + number(clip.chanSourceCount);
}

std::vector<std::string> summaries(const std::vector<QRBNestedClip>& clips) {
    std::vector<std::string> result;
    for (const auto& clip : clips) result.push_back(summary(clip));
    return result;
}

TEST(QRBChannelCopyMerge, MergesCompleteSetsOfChannelCopies) {
    struct Case {
        const char* name;
        std::vector<QRBNestedClip> clips;
        // The channel count of the track decides whether a merged clip keeps its source range.
        // Copies that start at source 0 and fill the track drop it; two copies on six channels
        // keep 0+2, and copies of sources 2 and 3 keep 2+2.
        std::int64_t channels;
        std::vector<std::string> want;
    };
    // Lanes must run from 0 without a gap and source starts must rise by one, with a missing start
    // read as 0. The largest start has no successor, so the row pairing it with the smallest value
    // catches a sum that wraps around. The row with | uses parts that would both join to "a||b",
    // so parts need a boundary that their content cannot imitate.
    const Case kCases[] = {
        {"no copies", {plain("A"), plain("B")}, 2, {"A lane - src -+-", "B lane - src -+-"}},
        {"stereo pair on a stereo track", {plain("A"), copy(0, 0), plain("B"), copy(1, 1)}, 2,
         {"A lane - src -+-", "Kick lane - src -+-", "B lane - src -+-"}},
        {"stereo pair on a 5.1 track", {copy(0, std::nullopt), copy(1, 1)}, 6, {"Kick lane - src 0+2"}},
        {"later source channels", {copy(0, 2), copy(1, 3)}, 2, {"Kick lane - src 2+2"}},
        {"lanes 0 and 2", {copy(0, 0), copy(2, 1)}, 2, {"Kick.wav lane 0 src 0+-", "Kick.wav lane 2 src 1+-"}},
        {"lanes 1 and 2", {copy(1, 0), copy(2, 1)}, 2, {"Kick.wav lane 1 src 0+-", "Kick.wav lane 2 src 1+-"}},
        {"source gap", {copy(0, 0), copy(1, 2)}, 2, {"Kick.wav lane 0 src 0+-", "Kick.wav lane 1 src 2+-"}},
        {"one copy", {copy(0, 0)}, 1, {"Kick.wav lane 0 src 0+-"}},
        {"largest source start",
         {copy(0, std::numeric_limits<std::int64_t>::max()), copy(1, std::numeric_limits<std::int64_t>::min())}, 2,
         {"Kick.wav lane 0 src 9223372036854775807+-", "Kick.wav lane 1 src -9223372036854775808+-"}},
        {"different names after the short extension",
         {copy(0, 0, [](auto& c) { c.name = "Kick.L.wav"; }), copy(1, 1, [](auto& c) { c.name = "Kick.R.wav"; })}, 2,
         {"Kick.L.wav lane 0 src 0+-", "Kick.R.wav lane 1 src 1+-"}},
        {"a name that strips to nothing stays", {copy(0, 0, [](auto& c) { c.name = ".wav"; }),
                                                 copy(1, 1, [](auto& c) { c.name = ".wav"; })}, 2,
         {".wav lane - src -+-"}},
        {"gain 0 and -0 differ",
         {copy(0, 0, [](auto& c) { c.gainDB = 0.0; }), copy(1, 1, [](auto& c) { c.gainDB = -0.0; })}, 2,
         {"Kick.wav lane 0 src 0+-", "Kick.wav lane 1 src 1+-"}},
        {"no gain and gain 0 differ", {copy(0, 0), copy(1, 1, [](auto& c) { c.gainDB = 0.0; })}, 2,
         {"Kick.wav lane 0 src 0+-", "Kick.wav lane 1 src 1+-"}},
        {"a | inside a name does not shift parts",
         {copy(0, 0, [](auto& c) { c.sourceFile = "a|"; c.sourcePoolID = "b"; }),
          copy(1, 1, [](auto& c) { c.sourceFile = "a"; c.sourcePoolID = "|b"; })}, 2,
         {"Kick.wav lane 0 src 0+-", "Kick.wav lane 1 src 1+-"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summaries(QRBChannelCopyMerge::mergeChannelCopyClips(c.clips, c.channels)), c.want);
    }
}

// The lane 1 copy comes first in the list and carries its own loop, rate and colour. These
// differences do not block the merge; the merged clip takes the first copy's place, index 1, but
// the lane 0 copy's settings.
TEST(QRBChannelCopyMerge, MergedClipIsTheLaneZeroCopyAtTheEarliestPosition) {
    const std::vector<QRBNestedClip> clips = {
        plain("A"),
        copy(1, 1, [](auto& c) { c.loop = true; c.playRate = 2.0; c.color = QRBColor{1, 2, 3}; }),
        plain("B"),
        copy(0, 0),
    };
    const auto merged = QRBChannelCopyMerge::mergeChannelCopyClips(clips, 2);
    ASSERT_THAT(summaries(merged), ElementsAre("A lane - src -+-", "Kick lane - src -+-", "B lane - src -+-"));
    EXPECT_FALSE(merged[1].loop);
    EXPECT_EQ(merged[1].playRate, 1.0);
    EXPECT_FALSE(merged[1].color);
}

TEST(QRBChannelCopyMerge, FadeListKeyAndShortExtensions) {
    // Each fade adds direction@start+duration/shape/curvature/slope and a semicolon. A missing
    // shape or curvature is written as 0.0 and a missing slope as nothing, while no fades at all
    // give an empty key.
    EXPECT_EQ(QRBChannelCopyMerge::fadeListKey(std::vector<QRBFade>{}), "");
    EXPECT_EQ(QRBChannelCopyMerge::fadeListKey(std::vector<QRBFade>{
                  {.direction = "fade_in", .start = 0, .duration = 4800},
                  {.direction = "fade_out", .start = -5, .duration = 10, .curveSlope = "s_curve", .shape = -6.0,
                   .curvature = 0.25}}),
              "fade_in@0+4800/0.0/0.0/;fade_out@-5+10/-6.0/0.25/s_curve");

    struct Case {
        std::optional<std::string> name;
        std::optional<std::string> want;
    };
    // Short means one to three characters after the last dot, so wav goes and aiff stays, as does
    // a name ending in a dot. The last row holds four code points after the dot but two visible
    // characters, so it counts as short.
    const Case kCases[] = {
        {"Kick.wav", "Kick"}, {"Take.1", "Take"}, {"a.b.mp3", "a.b"}, {"Kick.aiff", "Kick.aiff"},
        {"Kick.", "Kick."},   {".wav", ""},        {"Kick", "Kick"},    {std::nullopt, std::nullopt},
        {"Ton.e\xCC\x81\xCC\x81x", "Ton"},  // combining marks count with their base character
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name.value_or("<none>"));
        EXPECT_EQ(QRBChannelCopyMerge::stripShortExtension(c.name), c.want);
    }
}

}  // namespace
