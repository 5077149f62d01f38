/*
 * Checks how source files named by clips are prepared as media, from names up to a plan of merge
 * tasks. Clips on a track's lanes are grouped into families of single-channel files that share a
 * name stem, and a family then resolves to one merged output file with its input paths and size.
 * Clips that read two channels of one file are collected separately as stereo candidates. The file
 * system is replaced by a probe of two callbacks, so no file has to exist.
 */
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"

#include <gtest/gtest.h>

namespace {

using namespace QRBToRPPMediaPreparation;

// The end is fixed at ten units after the start, so clips with the same start also share their
// whole range and can be paired across lanes.
QRBNestedClip clip(std::string source, std::int64_t start, std::int64_t lane, std::optional<std::int64_t> channel = {}) {
    return {.sourceFile = std::move(source), .start = start, .end = start + 10, .chanTargetLane = lane,
            .chanSourceStart = channel};
}

TEST(QRBToRPPMediaPreparation, NamesFamiliesAndMergedFiles) {
    struct Case {
        const char* input;
        const char* family;
        const char* merged;
    };
    // Matching of the channel suffix is case-sensitive: "Ls" is cut off but "l" stays part of the
    // name. The family keeps the extension as written, while the merged name turns .aif and .AIFF
    // into .wav and leaves .WAV alone.
    const Case kCases[] = {
        {"Vox.L.wav", "Vox.wav", "Vox.wav"},       {"Kick.Ls.wav", "Kick.wav", "Kick.wav"},
        {"Kick.l.wav", "Kick.l.wav", "Kick.l.wav"}, {"Vox.C", "Vox", "Vox"},
        {"Amb.Ls.AIFF", "Amb.AIFF", "Amb.wav"},    {"Drums.L.aif", "Drums.aif", "Drums.wav"},
        {"Drums.L.WAV", "Drums.WAV", "Drums.WAV"}, {"Vox.wav", "Vox.wav", "Vox.wav"},
        {"Sub.LFE.wav", "Sub.wav", "Sub.wav"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(splitMonoFamilyName(c.input), c.family);
        EXPECT_EQ(mergedFileName(c.input), c.merged);
    }
}

TEST(QRBToRPPMediaPreparation, FindsFamiliesOnStereoAndSurroundAudioTracksOnly) {
    const ClipTable clips{
        {"A", {clip("Vox.L.wav", 0, 0), clip("Vox.R.wav", 0, 1), clip("Gtr.L.wav", 100, 0), clip("Gtr.R.wav", 100, 2)}},
        {"B", {clip("Vox.L.wav", 50, 0), clip("Vox.R.wav", 50, 1)}},
        {"Poly", {clip("Rec.wav", 0, 0, 2), clip("Rec.wav", 0, 1, 3)}},
        {"Mono", {clip("X.L.wav", 0, 0), clip("X.R.wav", 0, 1)}},
        {"Lower", {clip("Y.L.wav", 0, 0), clip("Y.R.wav", 0, 1)}},
    };
    const std::vector<TrackSummary> tracks{{"A", "Audio", "stereo"},  {"B", "Audio", "5.1"},
                                           {"Poly", "Audio", "stereo"}, {"Mono", "Audio", "mono"},
                                           {"Lower", "audio", "stereo"}};
    const auto families = planSplitMonoMerges(clips, tracks);
    ASSERT_EQ(families.size(), 2u);  // Vox once for both tracks; Gtr on lanes 0 and 2
    // Gtr comes first although the Vox clips precede it in the table, so callers must not expect
    // clip order. Lanes need not be adjacent.
    EXPECT_EQ(families[0], (SplitMonoFamily{{0, "Gtr.L.wav"}, {2, "Gtr.R.wav"}}));
    EXPECT_EQ(families[1], (SplitMonoFamily{{0, "Vox.L.wav"}, {1, "Vox.R.wav"}}));

    const auto candidates = collectPolyStereoCandidates(clips, tracks, {});
    ASSERT_EQ(candidates.size(), 1u);
    // Source channels count from 0 in the clips but from 1 in the candidate: 2 and 3 become 3 and
    // 4.
    EXPECT_EQ(candidates[0], (PolyStereoCandidate{"Rec.wav", 3, 4}));
    // A file named in the third argument is left out of the candidates.
    EXPECT_TRUE(collectPolyStereoCandidates(clips, tracks, {"Rec.wav"}).empty());
}

TEST(QRBToRPPMediaPreparation, ResolvesTasksReportsMissingInputsAndKeepsNamesInsideTheFolder) {
    const std::vector<SplitMonoFamily> families{{{0, "../../Vox.L.wav"}, {1, "../../Vox.R.wav"}},
                                                {{0, "Bass.L.wav"}, {1, "Bass.R.wav"}}};
    // Bass.R.wav is the one absent file, which is enough to deny the whole Bass family a task.
    const FileProbe probe{.fileExists = [](const std::filesystem::path& p) { return p.filename() != "Bass.R.wav"; },
                          .fileSize = [](const std::filesystem::path&) -> std::int64_t { return 100; }};
    const auto plan = resolveMergeTasks(families, "/out/Audio Files", probe, {{"../../Vox.R.wav", "/abs/Vox.R.wav"}}, "/src");
    ASSERT_EQ(plan.tasks.size(), 1u);
    EXPECT_EQ(plan.tasks[0].fileName, "Vox.wav");
    // The "../../" of the inputs must not reach the output path, or the merged file would land
    // outside the folder.
    EXPECT_EQ(plan.tasks[0].outputPath, std::filesystem::path("/out/Audio Files/Vox.wav"));
    // An entry in the path map wins over the source folder; the missing Bass.R.wav below has no
    // entry and resolves against /src.
    EXPECT_EQ(plan.tasks[0].inputs[1].second, std::filesystem::path("/abs/Vox.R.wav"));
    // Two inputs of 100 bytes each.
    EXPECT_EQ(plan.tasks[0].totalBytes, 200);
    ASSERT_EQ(plan.missingInputs.size(), 1u);
    EXPECT_EQ(plan.missingInputs[0].inputPath, std::filesystem::path("/src/Bass.R.wav"));
    EXPECT_EQ(plan.missingInputs[0].mergedName, "Bass.wav");
}

TEST(QRBToRPPMediaPreparation, AcceptsOnlySingleSafeFileNames) {
    for (const char* name : {"", ".", "..", "a/b.wav", "a\\b.wav", "C:x.wav"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(isSafeFileNameComponent(name));
    }
    // Dots are refused only when they make up the whole name as "." or "..", not as a prefix.
    EXPECT_TRUE(isSafeFileNameComponent("Vox (2).wav"));
    EXPECT_TRUE(isSafeFileNameComponent("..hidden.wav"));
}

}  // namespace
