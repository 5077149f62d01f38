/*
 * Checks how planCrossfadeRun turns a clip list and a start index into a run of crossfaded
 * followers. The two helpers build the input clips, and a table pairs clip lists with the follower
 * indexes and warnings expected. In these cases a run is all or nothing: one rejected follower
 * empties the whole list, and the reasons go to the CPRBuildReport passed in. Two further tests
 * cover what a follower carries and how planning can start again from a later index.
 */
#include "VantrelSteinbergTarget/Audio/CPRCrossfadeRuns.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using CPRCrossfadeRuns::CPRCrossfadeFollower;

// The full path also serves as the clip name, so follower names in the results show what the
// planner derives from a path.
CPRClipSpec clip(const std::string& path, double start, double duration) {
    return CPRClipSpec{.mediaPath = path, .clipName = path, .startSeconds = start, .durationSeconds = duration};
}

// A crossfade curve in the attributes is what makes a clip a follower. clip() sets no attributes,
// so its clips can only head a run or end one.
CPRClipSpec crossfaded(const std::string& path, double start, double duration, const std::string& curve = "equal_power",
                       void (*change)(CPRClipAttrs&) = nullptr) {
    CPRClipSpec spec = clip(path, start, duration);
    CPRClipAttrs attrs;
    attrs.crossfadeCurve = curve;
    // Runs after the curve is set, so a callback could replace it. The parameter is a plain
    // function pointer, which only lambdas without captures convert to.
    if (change) change(attrs);
    spec.attributes = attrs;
    return spec;
}

const std::string kMid = "Track 'Gtr': a chain middle fade must use crossfade_form/crossfade_shape, not edge fade presets";
const std::string kForm = "Track 'Gtr': crossfade_form must be 1...8";
const std::string kCombine = "Track 'Gtr': crossfade_form cannot combine with equal-power/crossfade_shape";
// The escapes are the UTF-8 bytes of an em dash. The space after them ends the last hex escape,
// which would otherwise swallow following hex digits.
const std::string kOverlap = "Track 'Gtr': crossfade clips do not overlap \xE2\x80\x94 kept plain overlapping clips";

struct RunCase {
    const char* name;
    std::vector<CPRClipSpec> clips;
    // Empty both when nothing follows clip 0 and when the run is dropped; the expected warnings
    // tell the two apart.
    std::vector<std::size_t> followers;  // clip indexes of the planned run from clip 0
    std::vector<std::string> warnings;
};

TEST(CPRCrossfadeRuns, RunsAreKeptOnlyWhenTheProjectCanHoldThem) {
    const std::vector<RunCase> cases = {
        {"two overlapping clips", {clip("C:/a/Take 1.wav", 0, 2), crossfaded("C:/a/Take 2.wav", 1.5, 2)}, {1}, {}},
        {"the run ends at the first clip without a curve",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2), clip("c.wav", 2.5, 1), crossfaded("d.wav", 3, 1)}, {1}, {}},
        {"three clips in one run", {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2), crossfaded("c.wav", 2.5, 1)}, {1, 2}, {}},
        {"no follower", {clip("a.wav", 0, 2), clip("b.wav", 1, 2)}, {}, {}},
        {"touching clips do not overlap", {clip("a.wav", 0, 2), crossfaded("b.wav", 2, 2)}, {}, {kOverlap}},
        {"a gap before the last follower drops the run",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2), crossfaded("c.wav", 3.5, 1)}, {}, {kOverlap}},
        {"fade-in preset on a follower",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "equal_power", [](CPRClipAttrs& a) { a.fadeInShape = 2; })},
         {}, {kMid}},
        {"fade-out preset on the last follower is its own",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "equal_power", [](CPRClipAttrs& a) { a.fadeOutShape = 2; })},
         {1}, {}},
        {"fade-out preset on a middle follower",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "equal_power", [](CPRClipAttrs& a) { a.fadeOutShape = 2; }),
          crossfaded("c.wav", 2.5, 1)},
         {}, {kMid}},
        {"form 0", {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "linear", [](CPRClipAttrs& a) { a.crossfadeForm = 0; })},
         {}, {kForm}},
        {"form 9", {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "linear", [](CPRClipAttrs& a) { a.crossfadeForm = 9; })},
         {}, {kForm}},
        {"form with equal power on the last follower: dropped at once",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "equal_power", [](CPRClipAttrs& a) { a.crossfadeForm = 0; })},
         {}, {kForm, kCombine}},
        {"form with a midpoint on a middle follower: the checks go on",
         {clip("a.wav", 0, 2), crossfaded("b.wav", 1, 2, "linear", [](CPRClipAttrs& a) {
              // Form 3 is in range and the curve is linear, so the midpoint alone causes kCombine.
              // The next clip's fade-in preset must still be reported as kMid.
              a.crossfadeForm = 3;
              a.crossfadeMid = 0.25;
          }),
          crossfaded("c.wav", 2.5, 1, "equal_power", [](CPRClipAttrs& a) { a.fadeInShape = 1; })},
         {}, {kCombine, kMid}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        // A new report for each case keeps warnings from piling up, since the whole list is
        // compared, order included.
        CPRBuildReport report;
        const auto run = CPRCrossfadeRuns::planCrossfadeRun("Gtr", test.clips, 0, report);
        EXPECT_EQ(run.head, 0U);
        std::vector<std::size_t> followers;
        for (const auto& follower : run.followers) followers.push_back(follower.clipIndex);
        EXPECT_EQ(followers, test.followers);
        EXPECT_EQ(report.warnings, test.warnings);
        EXPECT_TRUE(report.notes.empty());
    }
}

// Overlap is the previous clip's end minus the follower's start: 10 + 4 - 13 = 1, 13 + 3 - 15.5 =
// 0.5 and 15.5 + 2 - 17 = 0.5. Names lose folder and extension unless the attributes give one.
// "linear" comes back as "equal_gain", and form 4 leaves the form empty while 7 is kept.
TEST(CPRCrossfadeRuns, FollowersCarryOverlapCurveMidpointFormAndName) {
    const std::vector<CPRClipSpec> clips = {
        clip("C:/a/Take 1.wav", 10, 4),
        crossfaded("C:/a/Take 2.wav", 13, 3, "linear", [](CPRClipAttrs& a) { a.crossfadeForm = 4; }),
        crossfaded("D:\\b\\Take 3.wav", 15.5, 2, "equal_power", [](CPRClipAttrs& a) {
            a.crossfadeMid = 0.3;
            a.name = "Solo";
        }),
        crossfaded("Take 4.wav", 17, 1, "linear", [](CPRClipAttrs& a) { a.crossfadeForm = 7; }),
    };
    CPRBuildReport report;
    const auto run = CPRCrossfadeRuns::planCrossfadeRun("Gtr", clips, 0, report);
    EXPECT_TRUE(report.warnings.empty());
    const std::vector<CPRCrossfadeFollower> expected = {
        {.clipIndex = 1, .name = "Take 2", .overlapSeconds = 1.0, .curve = "equal_gain", .mid = std::nullopt, .form = std::nullopt},
        {.clipIndex = 2, .name = "Solo", .overlapSeconds = 0.5, .curve = "equal_power", .mid = 0.3, .form = std::nullopt},
        {.clipIndex = 3, .name = "Take 4", .overlapSeconds = 0.5, .curve = "equal_gain", .mid = std::nullopt, .form = 7},
    };
    EXPECT_EQ(run.followers, expected);
}

// The first clip ends at 1 and the second starts at 2, so the run from index 0 is dropped. From
// index 1 the clips span 2 to 4 and 3 to 5, which overlap. Index 7 lies past the three clips and
// gives an empty run.
TEST(CPRCrossfadeRuns, AFollowerLeftPlainMayHeadTheNextRun) {
    const std::vector<CPRClipSpec> clips = {clip("a.wav", 0, 1), crossfaded("b.wav", 2, 2), crossfaded("c.wav", 3, 2)};
    CPRBuildReport report;
    EXPECT_TRUE(CPRCrossfadeRuns::planCrossfadeRun("Gtr", clips, 0, report).followers.empty());
    EXPECT_EQ(report.warnings, std::vector<std::string>{kOverlap});
    const auto next = CPRCrossfadeRuns::planCrossfadeRun("Gtr", clips, 1, report);
    ASSERT_EQ(next.followers.size(), 1U);
    EXPECT_EQ(next.followers[0].clipIndex, 2U);
    EXPECT_EQ(CPRCrossfadeRuns::planCrossfadeRun("Gtr", clips, 7, report).followers.size(), 0U);
}

}  // namespace
