/*
 * Exercises the video track writer's checks and calculations on small in-memory values, without
 * loading a project. Refusals go through one helper that turns a thrown CPRError into its text, so
 * accepted and refused input can share a table, with empty text meaning accepted. The track checks
 * demand the whole message, while the template checks look for the telling part of it. The
 * remaining tests compare returned paths, bytes and plans with values written out by hand.
 */
#include "VantrelSteinbergTarget/Video/CPRVideoTrackWriter.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Only CPRError is caught; another exception type leaves the helper and fails the running test. An
// error whose text is empty would be indistinguishable from success.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// Sets just the path and a one-second duration, so two clips made from the same path compare
// equal, which the plan test relies on.
CPRVideoClipSpec clip(const std::string& path) { return {.path = path, .durationSeconds = 1}; }

// What a project cannot hold is refused before anything is written, with the exact text.
TEST(CPRVideoTrackWriter, TracksAProjectCannotHoldAreRefused) {
    const CPRVideoTrackSpec plain{.name = "V", .clips = {clip("/a.mov")}};
    // Version B leaves `active` at its default, so exactly one version is active and the track is
    // valid where versions are allowed.
    const CPRVideoTrackSpec versions{.name = "W", .versions = {{.name = "A", .clips = {clip("/a.mov")}, .active = true},
                                                              {.name = "B", .clips = {clip("/b.mov")}}}};
    struct Case {
        const char* name;
        std::vector<CPRVideoTrackSpec> tracks;
        const char* extension;
        const char* expected;  // empty: accepted
    };
    // Each row is meant to break one rule, because only a single message can be thrown. The ".NPR"
    // row also shows that a leading dot and upper case in the extension make no difference.
    const std::vector<Case> cases{
        {"one track in a .cpr", {plain}, "cpr", ""},
        {"two tracks in a .cpr", {plain, plain}, "cpr", "Cubase 10 supports at most 1 video track(s); refusing silent loss"},
        {"three tracks in a .npr", {plain, plain, plain}, ".NPR", "Nuendo 15 supports at most 2 video track(s); refusing silent loss"},
        {"Track Versions on a .npr's second track", {plain, versions}, "npr", ""},
        {"Track Versions on the first track", {versions}, "npr", "video Track Versions are proven only on Nuendo 15's second video track"},
        {"Track Versions in a .cpr", {versions}, "cpr", "video Track Versions are proven only on Nuendo 15's second video track"},
        {"clips and Track Versions", {plain, {.name = "X", .clips = {clip("/c.mov")}, .versions = versions.versions}}, "npr",
         "video track 'X' must specify clips OR Track Versions, not both"},
        {"two active versions", {plain, {.name = "Y", .versions = {{.name = "A", .active = true}, {.name = "B", .active = true}}}},
         "npr", "video track 'Y' must have exactly one active Track Version"},
        {"no active version", {plain, {.name = "Z", .versions = {{.name = "A"}}}}, "npr",
         "video track 'Z' must have exactly one active Track Version"},
        {"a second track after a first without clips", {{.name = "V"}, plain}, "npr",
         "Nuendo's second video-track brick requires the first video track to place at least one clip"},
    };
    for (const auto& c : cases) {
        const auto message = errorOf([&] { CPRVideoTrackWriter::validateVideoTracks(c.tracks, c.extension); });
        EXPECT_EQ(message, c.expected) << c.name;
    }
}

// Media paths taken apart as the file description holds them.
TEST(CPRVideoTrackWriter, MediaPathsAreTakenApartAtTheLastSeparatorAndDot) {
    struct Case {
        const char* path;
        CPRVideoMediaPathParts parts;
    };
    // The expected parts leave out `mediaTypeName`, so the comparison also requires its default,
    // even for an mp4. In "/dir.d/file" the directory has to be cut off first; otherwise its dot
    // would be taken for the start of an extension.
    const std::vector<Case> cases{
        {"/Media/Film/reel 1.mov", {.baseName = "reel 1", .fileName = "reel 1.mov", .extension = "mov", .directory = "/Media/Film/"}},
        {"clip", {.baseName = "clip", .fileName = "clip", .extension = "", .directory = ""}},
        {"/x/.mov", {.baseName = ".mov", .fileName = ".mov", .extension = "", .directory = "/x/"}},
        {"a.b.c.mp4", {.baseName = "a.b.c", .fileName = "a.b.c.mp4", .extension = "mp4", .directory = ""}},
        {"/dir.d/file", {.baseName = "file", .fileName = "file", .extension = "", .directory = "/dir.d/"}},
        {"C:\\Film\\reel 2.mov", {.baseName = "reel 2", .fileName = "reel 2.mov", .extension = "mov", .directory = "C:\\Film\\"}},
    };
    for (const auto& c : cases) EXPECT_EQ(CPRVideoTrackWriter::splitVideoMediaPath(c.path), c.parts) << c.path;

    // File name, u32 0, the extension twice, the media type, 00 00 00 02 00 00, the directory.
    const auto body = CPRVideoTrackWriter::encodeFNPathBody(CPRVideoTrackWriter::splitVideoMediaPath("/d/a.mov"));
    std::string expected;
    const auto wire = [&](const std::string& text) {
        // The count covers the text, a zero byte and three marker bytes: "a.mov" gives 5 + 4 = 9.
        // It fills only the last byte of the four-byte length, so this helper suits texts of at
        // most 251 bytes.
        const auto n = static_cast<char>(text.size() + 4);
        // The explicit lengths keep the embedded zeros; built from the bare literal, the string
        // would end at the first one.
        expected += std::string("\0\0\0", 3) + n + text + std::string("\0\xEF\xBB\xBF", 4);
    };
    wire("a.mov");
    expected += std::string("\0\0\0\0", 4);
    wire("mov");
    wire("mov");
    wire("QuickTime Video File");
    expected += std::string("\0\0\0\x02\0\0", 6);
    wire("/d/");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(body.data()), body.size()), expected);
}

// The media files of a build: clip files once in first-use order (the active version's,
// then every version's), pool-only files after them, identifiers from 10 on, or from the
// pool-only audio count + 4 when that is larger.
TEST(CPRVideoTrackWriter, ThePlanListsEachMediaFileOnceWithItsIdentifier) {
    // V1 repeats a file, and V2's active version is listed second, so "/d.mov" must come before
    // "/c.mov" in the plan.
    const std::vector<CPRVideoTrackSpec> tracks{
        {.name = "V1", .clips = {clip("/b.mov"), clip("/a.mov"), clip("/b.mov")}},
        {.name = "V2", .versions = {{.name = "A", .clips = {clip("/c.mov")}}, {.name = "B", .clips = {clip("/d.mov")}, .active = true}}},
    };
    // "/a.mov" is dropped from the pool list because a clip plays it, and the repeated "/e.mov" is
    // kept once. With two audio files the numbering starts at max(10, 2 + 4) = 10, so the four
    // clip files take 10 to 13 and "/e.mov" gets 14.
    const auto plan = CPRVideoTrackWriter::buildVideoPlan(tracks, {"/e.mov", "/a.mov", "/e.mov"}, 2);
    EXPECT_EQ(plan.clipMediaPaths, (std::vector<std::string>{"/b.mov", "/a.mov", "/d.mov", "/c.mov"}));
    EXPECT_EQ(plan.poolOnlyMediaPaths, std::vector<std::string>{"/e.mov"});
    EXPECT_EQ(plan.videoFileIDs.at("/b.mov"), 10);
    EXPECT_EQ(plan.videoFileIDs.at("/e.mov"), 14);
    // Here the audio count decides: max(10, 7 + 4) = 11.
    EXPECT_EQ(CPRVideoTrackWriter::buildVideoPlan(tracks, {}, 7).videoFileIDs.at("/b.mov"), 11);
    EXPECT_EQ(CPRVideoTrackWriter::effectiveVideoClips(tracks[1]), std::vector<CPRVideoClipSpec>{clip("/d.mov")});
    // Without an active version the result is empty rather than an error; refusing such a track is
    // left to `validateVideoTracks`.
    EXPECT_TRUE(CPRVideoTrackWriter::effectiveVideoClips({.versions = {{.name = "A", .clips = {clip("/c.mov")}}}}).empty());
}

// A template of another shape is refused naming what differs.
TEST(CPRVideoTrackWriter, AnEmptyVideoTrackOfAnotherShapeIsRefused) {
    const std::vector<std::byte> tooShort(205, std::byte{0});
    EXPECT_NE(errorOf([&] { CPRVideoTrackWriter::checkVideoTrackTemplate(tooShort); }).find("205 bytes, not 206"), std::string::npos);
    // The right length gets these zeros past the length check, so the declaration check is the one
    // that refuses them.
    const std::vector<std::byte> zeros(206, std::byte{0});
    EXPECT_NE(errorOf([&] { CPRVideoTrackWriter::checkVideoTrackTemplate(zeros); }).find("no declaration of MVideoTrackEvent"),
              std::string::npos);

    // The second track's template: its length first, then its size word.
    struct Case {
        std::size_t length;
        const char* expected;
    };
    // The 230 zero bytes would fail the size word check too, so the first row also proves that the
    // length is tested first.
    for (const auto& c : {Case{230, "'_SECOND_VIDEO_TRACK' is not the second video track the writer builds on: 230 bytes, not 231"},
                          Case{231, "its size word is not its length"}}) {
        const std::vector<std::byte> bytes(c.length, std::byte{0});
        EXPECT_NE(errorOf([&] { CPRVideoTrackWriter::checkSecondVideoTrackTemplate(bytes); }).find(c.expected), std::string::npos)
            << c.length;
    }
}

}  // namespace
