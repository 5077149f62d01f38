/*
 * Checks how a session's pool is prepared for writing: which files may be modified, how audio
 * files become descriptors and folders, and how movies get frame counts and regions. No media is
 * read. The audio tests pass a fake disk, the video tests a callback that answers 0 for any path,
 * and both compare the returned tables with values worked out by hand. Refused video input is
 * checked through the exact text of the error.
 */
#include "VantrelPTXWrite/Session/PTXPoolPreparation.h"

#include "VantrelCore/Platform/VantrelError.h"

#include <gtest/gtest.h>

namespace {

// The set of present paths decides only whether a file exists. The probe never looks at it and
// goes by the end of the name, so a test sets up a missing file by leaving it out of the set and
// an unreadable one by naming it bad.wav. The set is captured by value, so the callbacks may
// outlive the argument.
PTXPoolPreparation::Media disk(std::set<std::string> present) {
    return {.exists = [present](const std::string& p) { return present.contains(p); },
            .probe = [](const std::string& p) -> std::optional<AudioFileInfo> {
                if (p.ends_with("bad.wav")) return std::nullopt;
                // For "/B/st.wav" this gives the name "st.wav" and two channels. A path without a
                // slash keeps its whole name, since npos + 1 wraps to 0. The identifier is filled
                // in so that a test can see it being dropped.
                return AudioFileInfo{.fileName = p.substr(p.find_last_of('/') + 1), .frameCount = 1000, .sampleRate = 48000,
                                     .channels = p.ends_with("st.wav") ? 2 : 1, .bitDepth = 24,
                                     .umid = std::vector<std::byte>(32)};
            },
            .isAudio = [](const std::string&) { return false; }};
}

TEST(PTXPoolPreparation, OnlyFilesThisJobCreatedInTheTargetMayBeModified) {
    const std::set<std::filesystem::path> created = {"/target/Audio Files/a.wav", "/elsewhere/b.wav"};
    const std::vector<std::filesystem::path> target = {"/target/Audio Files"};
    struct Case {
        const char* path;
        bool expected;
    };
    // A file must be both created by this job and inside a target folder. The second path equals
    // the first only once "Audio Files/.." is resolved, so comparing the raw text would fail here.
    // The folder itself is not among the created paths.
    const Case cases[] = {
        {"/target/Audio Files/a.wav", true},
        {"/target/Audio Files/../Audio Files/a.wav", true},
        {"/elsewhere/b.wav", false},          // created, but outside the target
        {"/target/Audio Files/user.wav", false},  // in the target, but the user's
        {"/target/Audio Files", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PTXPoolPreparation::mayModify(PTXPoolFileSpec{.path = c.path}, created, target), c.expected) << c.path;
}

TEST(PTXPoolPreparation, FoldersRunsPlaceholdersAndExpansions) {
    PTXSessionSpec spec;
    // Differs from the 48000 Hz of the fake probe, so a placeholder that takes the session's rate
    // can be told from a probed file.
    spec.sampleRate = 44100;
    spec.poolFiles = {PTXPoolFileSpec{.id = "1", .path = "/A/one.wav", .displayName = "one.wav"},
                      PTXPoolFileSpec{.id = "2", .path = "/B/st.wav", .displayName = "st.wav"},
                      PTXPoolFileSpec{.id = "3", .path = "/A/gone.wav", .displayName = "gone.wav"},
                      PTXPoolFileSpec{.id = "4", .path = "/A/bad.wav", .displayName = "bad.wav"},
                      PTXPoolFileSpec{.id = "5", .path = "/A/clip.mov", .displayName = "clip.mov", .isVideo = true,
                                      .durationFrames = 10}};
    // The missing file's length comes from this clip: it starts at source position 50 and runs for
    // 700 samples, so it needs 50 + 700 = 750 frames.
    spec.tracks = {PTXTrackSpec{.name = "T", .clips = {PTXClipSpec{.sourceFile = "/A/gone.wav", .start = 0, .end = 700, .sourceIn = 50}}}};
    const auto pool = PTXPoolPreparation::prepareAudio(spec, disk({"/A/one.wav", "/B/st.wav", "/A/bad.wav"}), {}, {});
    std::vector<std::string> names;
    for (const auto& d : pool.descriptors) names.push_back(d.displayName);
    // Files of one folder are brought together, in the order in which the folders first appear.
    // Thus gone.wav, third in the description, moves ahead of st.wav. The unreadable bad.wav and
    // the movie get no descriptor.
    EXPECT_EQ(names, (std::vector<std::string>{"one.wav", "gone.wav", "st.wav"})) << "folder A, A, then B";
    EXPECT_EQ(pool.folders, (std::vector<PTXPoolPreparation::PoolFolder>{{"A", "/", 2}, {"B", "/", 1}}));
    EXPECT_EQ(pool.descriptors[1].info.frameCount, 750) << "a missing file is as long as its longest clip";
    EXPECT_EQ(pool.descriptors[1].info.sampleRate, 44100);
    EXPECT_FALSE(pool.descriptors[0].info.umid) << "a referenced file's identifiers are not taken over";
    // The index follows the regrouped order, not the order of the description: id 2 lands at 2 and
    // id 3 at 1. Ids 4 and 5 have no entry because their files are not in the descriptors.
    EXPECT_EQ(pool.poolIndexByID, (std::map<std::string, std::int64_t>{{"1", 0}, {"2", 2}, {"3", 1}}));
    // Only the two-channel st.wav is expanded.
    EXPECT_EQ(pool.expansions, (std::vector<PTXPoolPreparation::ClipExpansion>{{2, "st.wav", 2}}));
    // One note in all: neither the missing file, which gets a placeholder, nor the movie is
    // reported.
    ASSERT_EQ(pool.notes.size(), 1u);
    EXPECT_EQ(pool.notes[0],
              "The pool file /A/bad.wav is neither readable audio nor of a known length; it is left out of the session's pool.");
}

// Folders directly at a volume's root keep the volume as their location, the form
// the pool folder writer gives a path section of the volume alone.
TEST(PTXPoolPreparation, FoldersAtAVolumesRootAreLocatedAtTheVolume) {
    PTXSessionSpec spec;
    spec.poolFiles = {PTXPoolFileSpec{.path = "/Volumes/Media/Takes/a.wav", .displayName = "a.wav"},
                      PTXPoolFileSpec{.path = "d:\\Takes\\b.wav", .displayName = "b.wav"},
                      PTXPoolFileSpec{.path = "/Takes/c.wav", .displayName = "c.wav"}};
    const auto pool =
        PTXPoolPreparation::prepareAudio(spec, disk({"/Volumes/Media/Takes/a.wav", "d:\\Takes\\b.wav", "/Takes/c.wav"}), {}, {});
    // Folders of the same name stay apart when their locations differ, so three "Takes" folders
    // with one file each are expected, not one with three.
    EXPECT_EQ(pool.folders, (std::vector<PTXPoolPreparation::PoolFolder>{
                                {"Takes", "/Volumes/Media", 1}, {"Takes", "d:", 1}, {"Takes", "/", 1}}));
}

}  // namespace

namespace {

// A movie of the pool, in the folder "/v".
PTXPoolFileSpec movie(const std::string& name, std::optional<std::int64_t> frames = std::nullopt) {
    return {.path = "/v/" + name, .displayName = name, .isVideo = true, .durationFrames = frames};
}

TEST(PTXPoolPreparation, VideoFramesAndRegions) {
    PTXSessionSpec spec;
    // At 48000 Hz and 30 frames a second, one frame is 1600 samples. The first clip's 480000
    // samples are therefore the 300 frames of Picture.mov, and the 96000 samples of the last clip
    // give Unreadable.mov its 60 frames.
    spec.sampleRate = 48000;
    spec.frameRate = "30";
    spec.poolFiles = {movie("Picture.mov", 300), movie("Unreadable.mov")};
    PTXTrackSpec video{.name = "Video", .type = "video"};
    video.clips = {PTXClipSpec{.sourceFile = "/v/Picture.mov", .start = 0, .end = 480000, .sourceIn = 0},
                   PTXClipSpec{.sourceFile = "/v/Picture.mov", .start = 48000, .end = 96000, .sourceIn = 48000},
                   PTXClipSpec{.sourceFile = "/v/Unreadable.mov", .start = 0, .end = 96000, .sourceIn = 0}};
    spec.tracks = {video};
    const auto pool = PTXPoolPreparation::prepareVideo(spec, [](const std::string&) { return std::int64_t{0}; });
    EXPECT_EQ(pool.framesByName, (std::vector<std::pair<std::string, std::int64_t>>{{"Picture.mov", 300}, {"Unreadable.mov", 60}}))
        << "a file without a readable header is as long as its longest clip";
    ASSERT_EQ(pool.regions.size(), 1u) << "the clip covering the whole file and the one covering all of the other make no region";
    EXPECT_EQ(pool.regions[0], (PTXPoolPreparation::VideoRegion{"Picture-01", 30, 30, true, 0}));
    // The second clip starts 48000 / 1600 = 30 frames into the source and is 30 frames long. Its
    // key ends in 1, its place among the track's clips, while the value 0 is its place among the
    // regions, because the whole-file clip before it made none.
    EXPECT_EQ(pool.regionIndexByKey, (std::map<std::string, std::int64_t>{{"Video|-|1", 0}}));

    struct Case {
        const char* name;
        PTXPoolFileSpec file;
        PTXClipSpec clip;
        const char* message;
    };
    // The first case fails on the file itself, so the message names 'Video Pool' instead of the
    // track. The clip cases report the value as the clip gave it, in samples, beside a limit in
    // frames.
    const Case cases[] = {
        {"a file of 20,000,000 frames", movie("Long.mov", 20'000'000), PTXClipSpec{},
         "Video track 'Video Pool' cannot be written to PTX: source duration is outside the representable range (source "
         "value 20000000; encoded frame limit 16777215)."},
        {"a clip before the timeline", movie("P.mov", 10),
         PTXClipSpec{.sourceFile = "P.mov", .start = -48000, .end = 0},
         "Video track 'Video' cannot be written to PTX: timeline start is outside the representable range (source value "
         "-48000; encoded frame limit 4294967295)."},
        {"a negative source-in", movie("P.mov", 10),
         PTXClipSpec{.sourceFile = "P.mov", .start = 0, .end = 4800, .sourceIn = -96000},
         "Video track 'Video' cannot be written to PTX: source-in is outside the representable range (source value "
         "-96000; encoded frame limit 16777215)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PTXSessionSpec bad;
        bad.poolFiles = {c.file};
        bad.tracks = {PTXTrackSpec{.name = "Video", .type = "video", .clips = {c.clip}}};
        // ADD_FAILURE does not throw, so a case that raises no error is recorded and the remaining
        // cases still run.
        try {
            PTXPoolPreparation::prepareVideo(bad, [](const std::string&) { return std::int64_t{0}; });
            ADD_FAILURE() << "no error";
        } catch (const VantrelError& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
}

}  // namespace
