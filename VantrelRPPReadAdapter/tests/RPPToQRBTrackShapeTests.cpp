/*
 * Checks how a track's format and kind are derived from its items, receives and notes, and how
 * media paths are resolved and remembered. The format tests go from channel counts and channel
 * modes up to whole tracks, reading widths from real recordings or from short files made with
 * ffmpeg. The later tests work on RPPMediaFacts, which resolves a path, looks at the file and
 * keeps the answer under one entry per path. They depend on that object outliving the views and
 * entries it hands out, and on answers staying the same while it grows.
 */
#include "VantrelRPPReadAdapter/RPPToQRBTrackFormatProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackKindProjection.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"
#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelCore/Platform/PortableFilePath.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using ::testing::ElementsAre;

// Real audio files: a mono and a stereo BWF recorded by REAPER and a 6-channel Nuendo export.
const std::string kAudioFolder = (std::filesystem::path(VANTREL_SHARED_DIR) / "fixtures" / "real" / "wav").string();
const char* const kMono = "lordB8r-reaper__Vox - 001-01.wav";
const char* const kStereo = "lordB8r-reaper__Zoom (monitor) - 003-01.wav";
const char* const kSurround = "wavinfo__wavinfo Test Project - Audio - 5.1.wav";

// Mode 0 puts no limit on the clip, so the width of the file itself decides unless a case passes
// another mode.
RPPItem audio(std::string file, std::int64_t chanMode = 0) {
    return RPPItem{.sourceFile = std::move(file), .chanMode = chanMode};
}

RPPAuxRecv receive(std::int64_t channelCode) { return RPPAuxRecv{.sourceChannel = channelCode}; }

TEST(RPPToQRBTrackShapeTests, FormatComesFromMediaThenReceivesThenTheTrackChannels) {
    // The cases from "mono file" on need the real recordings, because their width is read from the
    // file.
    VANTREL_REQUIRE_SHARED_FIXTURES();
    struct Case {
        const char* name;
        RPPTrack track;
        const char* format;
        std::vector<std::string> categories;
    };
    // The sources are tried in turn. Two receives with code 1024 agree on mono, but 1024 beside
    // 2048 disagree, so the track's six channels give 5.1. Mode 68 picks a pair, so a clip from
    // the 5.1 file counts as stereo. With three channels and pan mode 5 a plain track is mono
    // while a folder is 3.0. A missing file falls back to its channel mode and leaves a
    // diagnostic.
    const std::vector<Case> cases = {
        {"empty, pan mode 3", RPPTrack{.panMode = 3}, "mono", {}},
        {"empty, pan mode 6", RPPTrack{.panMode = 6}, "stereo", {}},
        {"empty folder, pan mode 3", RPPTrack{.isBus = 1, .panMode = 3}, "mono", {}},
        {"three channels, pan mode 5", RPPTrack{.nchan = 3, .panMode = 5}, "mono", {}},
        {"three-channel folder, pan mode 5", RPPTrack{.isBus = 1, .nchan = 3, .panMode = 5}, "3.0", {}},
        {"twelve channels without media", RPPTrack{.nchan = 12}, "7.1.4", {"Channel count > 7.1.2"}},
        {"receives of one width", RPPTrack{.auxRecvs = {receive(1024), receive(1024)}}, "mono", {}},
        {"receives of two widths", RPPTrack{.nchan = 6, .auxRecvs = {receive(1024), receive(2048)}}, "5.1", {}},
        {"missing file, mono channel mode", RPPTrack{.items = {audio("gone.wav", 3)}}, "mono",
         {"Track format derived without media"}},
        {"mono file", RPPTrack{.items = {audio(kMono)}}, "mono", {}},
        {"pair out of a 5.1 file", RPPTrack{.items = {audio(kSurround, 68)}}, "stereo", {}},
        {"5.1 file", RPPTrack{.items = {audio(kSurround)}}, "5.1", {}},
        {"mixed folder", RPPTrack{.isBus = 1, .items = {audio(kStereo), audio(kMono)}}, "stereo", {"Mixed-format folder"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RPPToQRBTrackFormatProjection::project(c.track, "T", kAudioFolder);
        EXPECT_EQ(result.format, c.format);
        EXPECT_THAT(result.formats, ElementsAre(c.format));
        // This holds for the mixed folder too: a folder with stereo and mono clips keeps one
        // format and gets a diagnostic, where a plain track would be split.
        EXPECT_FALSE(result.isSplit);
        std::vector<std::string> categories;
        for (const auto& d : result.diagnostics) categories.push_back(d.category);
        EXPECT_EQ(categories, c.categories);
    }
}

// Compressed media has no header the WAV/AIFF probe reads; the media tool tells its channels.
// Every width names the narrowest layout holding it, an odd width above six
// the LFE layout one channel wider; no width or a negative one names stereo,
// and widths past the widest layout the widest.
TEST(RPPToQRBTrackShapeTests, AChannelCountNamesTheNarrowestLayoutHoldingIt) {
    // Nine channels go to 7.1.2, which holds 7 + 1 + 2 = 10, and seven go to 7.1, which holds 8.
    // Seventeen is past the 16 channels of 9.1.6 and still gets that name. The two INT64 extremes
    // make sure that no arithmetic on the count, such as rounding up by one, overflows.
    const std::vector<std::pair<std::int64_t, const char*>> cases = {
        {-7, "stereo"},    {-1, "stereo"},    {0, "stereo"},     {1, "mono"},        {2, "stereo"},
        {3, "3.0"},        {4, "4.0"},        {5, "5.0"},        {6, "5.1"},         {7, "7.1"},
        {8, "7.1"},        {9, "7.1.2"},      {10, "7.1.2"},     {11, "7.1.4"},      {12, "7.1.4"},
        {13, "9.1.4"},     {14, "9.1.4"},     {15, "9.1.6"},     {16, "9.1.6"},      {17, "9.1.6"},
        {64, "9.1.6"},     {INT64_MAX, "9.1.6"}, {INT64_MIN, "stereo"}};
    for (const auto& [count, format] : cases)
        EXPECT_EQ(RPPToQRBTrackFormatProjection::formatNameForChannelCount(count), format) << count;
}

// LX_FFPROBE is set with a final argument of 0, so a value already in the environment is kept.
TEST(RPPToQRBTrackShapeTests, CompressedMediaTakesItsChannelsFromTheMediaTool) {
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vantrel-rpp-mp3-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder);
    // ASSERT_EQ needs a function returning void and leaves only this lambda when it fails; the
    // test is then marked as failed but goes on with the lines after the call.
    const auto make = [&](const char* name, const char* layout) {
        const auto file = folder / name;
        // The source is 0.2 seconds of silence whose layout name sets the channel count. Both
        // -nostdin and the redirect from /dev/null keep ffmpeg from reading the terminal of the
        // test run, and -y lets it replace an existing file without asking.
        const std::string command = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=44100:cl=") +
                                    layout + " -t 0.2 '" + file.string() + "' </dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
    };
    ::setenv("LX_FFPROBE", "/usr/bin/ffprobe", 0);
    make("stereo.mp3", "stereo");
    make("mono.mp3", "mono");
    EXPECT_EQ(RPPToQRBTrackFormatProjection::project(RPPTrack{.items = {audio("stereo.mp3")}}, "T", folder.string()).format,
              "stereo");
    const auto mono = RPPToQRBTrackFormatProjection::project(RPPTrack{.items = {audio("mono.mp3")}}, "T", folder.string());
    EXPECT_EQ(mono.format, "mono");
    // No diagnostic means that the width was read from the file: a width derived without media
    // leaves one, as the missing file below shows.
    EXPECT_TRUE(mono.diagnostics.empty());
    const auto gone = RPPToQRBTrackFormatProjection::project(RPPTrack{.items = {audio("gone.mp3")}}, "T", folder.string());
    // The size is asserted first because the next line indexes the list.
    ASSERT_EQ(gone.diagnostics.size(), 1u);
    EXPECT_EQ(gone.diagnostics[0].category, "Track format derived without media");
    std::filesystem::remove_all(folder);
}

TEST(RPPToQRBTrackShapeTests, TracksWithClipsOfSeveralFormatsAreSplit) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    // The stereo clip comes first, yet the formats are expected as mono, stereo, so their order
    // does not follow the items.
    const RPPTrack track{.items = {audio(kStereo), audio(kMono)}};
    const auto result = RPPToQRBTrackFormatProjection::project(track, "Gtr", kAudioFolder);
    EXPECT_TRUE(result.isSplit);
    EXPECT_EQ(result.format, "stereo");
    EXPECT_THAT(result.formats, ElementsAre("mono", "stereo"));
    ASSERT_EQ(result.diagnostics.size(), 1u);
    // The message repeats the formats in that same order and names just the first of the new
    // tracks.
    EXPECT_EQ(result.diagnostics[0].message,
              "Track has clips in 2 formats (mono, stereo) \u2014 splitting into 2 tracks ('Gtr (mono)' \u2026).");

    // Nothing can be read from the missing file, so mode 3, which limits a clip to one channel,
    // makes the track mono.
    const auto offline = RPPToQRBTrackFormatProjection::project(RPPTrack{.items = {audio("gone.wav", 3)}}, "T", kAudioFolder);
    EXPECT_EQ(offline.diagnostics[0].message,
              "Source audio is offline \u2014 PT format mono derived from clip channel modes. Relink the media and "
              "re-convert if the width looks wrong.");
}

TEST(RPPToQRBTrackShapeTests, ChannelModesLimitClipsAndNameTheChannelsTheyRead) {
    struct Case {
        std::int64_t mode;
        std::optional<std::int64_t> limit;
        std::int64_t needed;
    };
    // The modes sit at the edges of their ranges. Modes 3 to 66 read one channel, numbered mode
    // minus 2, so 66 needs 64 channels. Modes 67 to 130 read a pair starting at mode minus 66, so
    // 130 reads 64 and 65 and needs 65. Mode 131 is a single channel again, 195 and 257 are pairs,
    // and 258 is past the last range. No limit goes together with a need of 0.
    const Case cases[] = {{0, std::nullopt, 0}, {2, std::nullopt, 0}, {3, 1, 1},   {66, 1, 64},  {67, 2, 2},
                          {130, 2, 65},          {131, 1, 1},          {195, 2, 2}, {257, 2, 64}, {258, std::nullopt, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(RPPToQRBTrackFormatProjection::chanModeChannelLimit(c.mode), c.limit);
        EXPECT_EQ(RPPToQRBTrackFormatProjection::channelsNeededByChanMode(c.mode), c.needed);
    }
}

TEST(RPPToQRBTrackShapeTests, KindComesFromContentThenMarkerLines) {
    const RPPItem video{.sourceFile = "film.mov", .isVideo = true};
    // The isVideo flag is not enough to make a track a video track: this item carries it as well,
    // but its audio file name gives kind "audio".
    const RPPItem videoSourcedAudio{.sourceFile = "song.m4a", .isVideo = true};
    const RPPItem sound{.sourceFile = "a.wav"};
    // The marker stands on the second line, so every line of the notes has to be looked at, not
    // just the start of the text.
    const std::string aux = "|x\n@VANTREL_TRACK_KIND=AUX";
    const std::string folder = "@VANTREL_TRACK_KIND=FOLDER";
    // The AUX line comes first here and the expected kind is still "folder", so the order of the
    // markers does not decide.
    const std::string both = aux + "\n" + folder;
    struct Case {
        const char* name;
        RPPTrack track;
        std::optional<std::string> notes;
        const char* kind;
        bool videoOnly;
        bool separate;
    };
    // Content goes before markers: the video marker on a mixed track and the aux marker on a track
    // with items both change nothing. Receives alone make an empty track "aux". A marker counts
    // only at the very start of its line, so one blank before it leaves the track "audio".
    const std::vector<Case> cases = {
        {"video items only", RPPTrack{.items = {video}}, std::nullopt, "video", true, false},
        {"audio in a video source", RPPTrack{.items = {videoSourcedAudio}}, std::nullopt, "audio", false, false},
        {"mixed folder", RPPTrack{.isBus = 1, .items = {video, sound}}, std::nullopt, "routing_folder", false, true},
        {"mixed with video marker", RPPTrack{.items = {video, sound}}, std::string("@VANTREL_TRACK_KIND=VIDEO"), "audio", false, true},
        {"empty with receives", RPPTrack{.auxRecvs = {RPPAuxRecv{}}}, std::nullopt, "aux", false, false},
        {"empty", RPPTrack{}, std::nullopt, "audio", false, false},
        {"aux marker on an empty folder", RPPTrack{.isBus = 1}, aux, "aux", false, false},
        {"both markers on an empty track", RPPTrack{}, both, "folder", false, false},
        {"aux marker with items", RPPTrack{.items = {sound}}, aux, "audio", false, false},
        {"blank before the marker", RPPTrack{}, std::string(" @VANTREL_TRACK_KIND=AUX"), "audio", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = RPPToQRBTrackKindProjection::project(c.track, c.notes);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.isVideoOnly, c.videoOnly);
        EXPECT_EQ(result.hasSeparateVideo, c.separate);
        // Video beside other content is the one situation in these cases that is reported.
        EXPECT_EQ(result.diagnostics.size(), c.separate ? 1u : 0u);
    }
}

// A conversion looks at each media file once, however many items play it, and
// keeps what it saw for the rest of the conversion.
TEST(RPPToQRBTrackShapeTests, AConversionLooksAtEachMediaFileOnce) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto folder = std::filesystem::temp_directory_path() /
                        ("vantrel-rpp-facts-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    std::filesystem::create_directories(folder / "Audio");
    const auto take = folder / "Audio" / "take.wav";
    std::filesystem::copy_file(std::filesystem::path(kAudioFolder) / kMono, take);

    RPPMediaFacts media(folder.string());
    // The backslash of the project file becomes a forward slash, without which the file would not
    // be found on a POSIX system.
    EXPECT_EQ(media.resolvedPath("Audio\\take.wav"), (folder / "Audio" / "take.wav").string());
    EXPECT_EQ(media.channelCount("Audio\\take.wav"), 1);
    EXPECT_EQ(media.channelCount("Audio/take.wav"), 1);
    // A missing file and an empty path both answer with no value, not with 0 channels.
    EXPECT_EQ(media.channelCount("Audio/gone.wav"), std::nullopt);
    EXPECT_EQ(media.channelCount(""), std::nullopt);

    // The same name now holds a stereo file, so a second look at the disk would answer 2 and show
    // itself.
    std::filesystem::copy_file(std::filesystem::path(kAudioFolder) / kStereo, take,
                               std::filesystem::copy_options::overwrite_existing);
    EXPECT_EQ(media.channelCount("Audio/take.wav"), 1) << "the first look holds for the whole conversion";
    // A new object has nothing remembered and reads 2, which proves that the file really changed
    // under the first one.
    EXPECT_EQ(RPPMediaFacts(folder.string()).channelCount("Audio/take.wav"), 2);
    // copy_file without options fails on an existing target, so the folder must be gone before the
    // test can run again under the same seed.
    std::filesystem::remove_all(folder);
}

// A relative media path lies in the project folder, with forward slashes from
// where it begins; an absolute one, or one with no folder to lie in, is kept.
TEST(RPPToQRBTrackShapeTests, MediaPathsResolveAgainstTheProjectFolder) {
    struct Case {
        std::optional<std::string> projectFolder;
        const char* sourceFile;
        const char* want;
    };
    // An empty folder and no folder differ: with "" the separators are still turned, with nullopt
    // the path stays exactly as written. Only the relative part is turned, so "C:\Songs" keeps its
    // backslash and is joined with "/". A folder's trailing slash is not doubled, and an empty
    // path gives the folder with a slash after it.
    const Case cases[] = {
        {"/p/song", "Audio\\take.wav", "/p/song/Audio/take.wav"},
        {"/p/song/", "take.wav", "/p/song/take.wav"},
        {"", "Audio\\take.wav", "Audio/take.wav"},
        {std::nullopt, "Audio\\take.wav", "Audio\\take.wav"},
        {"/p", "/media/x.wav", "/media/x.wav"},
        {"/p", "C:\\media\\x.wav", "C:\\media\\x.wav"},
        {"C:\\Songs", "a\\b.wav", "C:\\Songs/a/b.wav"},
        {"/p", "", "/p/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.projectFolder.value_or("(none)")) + " + " + c.sourceFile);
        EXPECT_EQ(RPPAdapterDetail::resolveMediaPath(c.sourceFile, c.projectFolder), c.want);
    }
    // Written in turn into one string that held a longer path before: nothing of it is left.
    std::string joined = "/a/path/longer/than/any/of/the/cases/above.wav";
    // Each answer is the starting content for the next case, so lengths go down as well as up: the
    // first result has 22 characters, the second 16. Appending or overwriting only in part would
    // show at once.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("in turn: ") + c.projectFolder.value_or("(none)") + " + " + c.sourceFile);
        RPPAdapterDetail::resolveMediaPathInto(joined, c.sourceFile, c.projectFolder);
        EXPECT_EQ(joined, c.want);
    }
}

// Every media path keeps its resolved path, pool identity, file name and stem,
// each as resolving, normalising or cutting it on its own gives, and each as
// first given out, however many paths come after it (the facts' table and text
// blocks grow under them).
TEST(RPPToQRBTrackShapeTests, MediaFactsKeepEveryPathAndIdentityAsFirstGiven) {
    struct Case {
        const char* name;
        std::optional<std::string> projectFolder;
        std::string sourceFile;
    };
    // The two names of 300,000 characters cannot share a text block with others, so they reach the
    // path for oversized text. The cases without a usable name, such as "//" and the empty path,
    // check that cutting out name and stem copes with nothing to cut.
    const Case cases[] = {
        {"relative", "/projects/song", "Audio/take.wav"},
        {"relative, Windows separators", "/projects/song", "Audio\\sub\\take.wav"},
        {"folder with a trailing slash", "/projects/song/", "take.wav"},
        {"dot segments", "/projects/song", "./Audio/../Audio/take.wav"},
        {"doubled separators", "/projects//song", "Audio//take.wav"},
        {"absolute", "/projects/song", "/media/library/kick.wav"},
        {"absolute with dot segments", "/projects/song", "/media/./library/../kick.wav"},
        {"no project folder", std::nullopt, "Audio/take.wav"},
        {"empty project folder", "", "Audio\\take.wav"},
        {"empty path", "/projects/song", ""},
        {"not ASCII", "/projects/s\u00f6ng", "Audio/\u00e9t\u00e9 take.wav"},
        {"longer than a text block", "/projects/song", std::string(300'000, 'a') + ".wav"},
        {"name longer than a text block, not ASCII", "/projects/song", "Audio/\u00e9" + std::string(300'000, 'a') + ".wav"},
        {"no extension", "/projects/song", "Audio/take"},
        {"hidden file", "/projects/song", "Audio/.take"},
        {"trailing separator", "/projects/song", "Audio/take.wav/"},
        {"separators only", "/projects/song", "//"},
    };
    // The names as the path gives them on its own.
    const auto fileName = [](std::string_view path) { return PortableFilePath::lastComponent(path); };
    // The stem is cut from the last component, not from the whole path, so a dot in a folder name
    // cannot end it early.
    const auto fileStem = [](std::string_view path) { return PortableFilePath::fileStem(PortableFilePath::lastComponent(path)); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RPPMediaFacts media(c.projectFolder);
        // The expected texts are built with the free functions, apart from the facts object, so an
        // error in its own storage cannot hide in both sides.
        const std::string resolved = RPPAdapterDetail::resolveMediaPath(c.sourceFile, c.projectFolder);
        const std::string identity = "rpp:path:" + PortableFilePath::normalize(resolved);
        // This entry is taken before the table grows and is used again afterwards, where it must
        // still lead to the same file.
        const RPPMediaFacts::File file = media.fileOf(c.sourceFile);
        // The views are kept on purpose instead of copies: they point into text owned by the
        // facts, which may add storage but must not move what it has handed out.
        const std::string_view firstResolved = media.resolvedPath(c.sourceFile);
        const RPPMediaFacts::Names first = media.names(c.sourceFile);
        const std::string_view firstIdentity = first.poolIdentity;
        EXPECT_EQ(firstResolved, resolved);
        EXPECT_EQ(firstIdentity, identity);
        EXPECT_EQ(first.fileName, fileName(c.sourceFile));
        EXPECT_EQ(first.fileStem, fileStem(c.sourceFile));
        // Thousands of other paths, asked for in both orders.
        for (int i = 0; i < 6'000; ++i) {
            // The running number makes each path distinct, for example "Audio/track 3 take
            // 100.wav" for i = 100, so the loop adds exactly 6,000 entries.
            const std::string other = "Audio/track " + std::to_string(i % 97) + " take " + std::to_string(i) + ".wav";
            EXPECT_EQ(media.resolvedPath(other), RPPAdapterDetail::resolveMediaPath(other, c.projectFolder));
            // Names are asked for on every third path only, so entries with and without them stand
            // side by side in the table.
            if (i % 3 == 0) {
                const RPPMediaFacts::Names names = media.names(other);
                EXPECT_EQ(names.poolIdentity,
                          "rpp:path:" + PortableFilePath::normalize(RPPAdapterDetail::resolveMediaPath(other, c.projectFolder)));
                EXPECT_EQ(names.fileName, fileName(other));
                EXPECT_EQ(names.fileStem, fileStem(other));
            }
        }
        // The 6,000 others plus the case's own path: asking for its entry, resolved path and names
        // made one entry, not three.
        EXPECT_EQ(media.fileCount(), 6'001u);
        EXPECT_EQ(firstResolved, resolved) << "a view given out earlier still reads the path";
        EXPECT_EQ(firstIdentity, identity);
        // Comparing addresses is stricter than comparing text, since a path resolved again into
        // new storage would have equal text.
        EXPECT_EQ(media.resolvedPath(c.sourceFile).data(), firstResolved.data()) << "looked up, not made again";
        const RPPMediaFacts::Names again = media.names(c.sourceFile);
        // The file found first answers the same through its entry, after the facts grew past it.
        EXPECT_EQ(media.resolvedPath(file).data(), firstResolved.data());
        EXPECT_EQ(media.names(file).poolIdentity.data(), firstIdentity.data());
        EXPECT_EQ(media.names(file).fileName.data(), first.fileName.data());
        EXPECT_EQ(media.names(file).fileStem.data(), first.fileStem.data());
        EXPECT_EQ(media.channelCount(file), media.channelCount(c.sourceFile));
        EXPECT_EQ(media.sampleRate(file), media.sampleRate(c.sourceFile));
        EXPECT_EQ(media.fileOf(c.sourceFile).entry, file.entry);
        EXPECT_EQ(again.poolIdentity.data(), firstIdentity.data());
        EXPECT_EQ(again.fileName.data(), first.fileName.data());
        EXPECT_EQ(again.fileStem.data(), first.fileStem.data());
        EXPECT_EQ(first.fileName, fileName(c.sourceFile));
        EXPECT_EQ(first.fileStem, fileStem(c.sourceFile));
        // Going backwards in steps of 7 from 5,999 ends exactly at 0 and meets the entries out of
        // the order they were made in.
        for (int i = 5'999; i >= 0; i -= 7) {
            const std::string other = "Audio/track " + std::to_string(i % 97) + " take " + std::to_string(i) + ".wav";
            EXPECT_EQ(media.resolvedPath(other), RPPAdapterDetail::resolveMediaPath(other, c.projectFolder));
        }
        // Asking again for known paths must not add entries, so the count is the same as before
        // the backward pass.
        EXPECT_EQ(media.fileCount(), 6'001u);
    }
}

// A path asked for finds its own entry whatever was asked before it: the facts
// look at the entry after the last one found before searching, and that entry
// may hold a path one byte off, a longer or shorter one, or the empty path.
// Seeded passes over the paths in the order first met (as the steps after the
// first go), with each asked again in a row, with paths skipped, backwards and
// at random, each answer against the position of the path's first asking.
TEST(RPPToQRBTrackShapeTests, APathFindsItsOwnEntryWhateverWasAskedBefore) {
    // The fixed seed gives the same paths and orders on each run with the same standard library,
    // so a failure can be repeated.
    std::mt19937 random(18);
    // These neighbours differ by a single trailing character or are empty, the cases in which a
    // careless comparison would take the wrong entry.
    std::vector<std::string> paths = {"", "Audio/a.wav", "Audio/a.wav ", "Audio/a.wa", "Audio/b.wav", "/abs/a.wav"};
    while (paths.size() < 300) {
        // There are 40 * 9 = 360 possible names for 294 draws, so some paths come up twice; the
        // map below is keyed by text and expects both to share the first one's entry.
        std::string path = "Audio/track " + std::to_string(random() % 40) + " take " + std::to_string(random() % 9) + ".wav";
        // Changes ".wav" to ".wax", a path of equal length that differs in its last byte.
        if (random() % 4 == 0) path.back() = 'x';
        paths.push_back(std::move(path));
    }
    // Kind 0 keeps the list order, 1 reverses it, 2 shuffles it and 3 drops about a third of the
    // paths. The results are indexes into the list, so the paths themselves stay in place.
    const auto pass = [&](int kind) {
        std::vector<std::size_t> order(paths.size());
        std::iota(order.begin(), order.end(), 0);
        if (kind == 1) std::reverse(order.begin(), order.end());
        if (kind == 2) std::shuffle(order.begin(), order.end(), random);
        if (kind == 3) std::erase_if(order, [&](std::size_t) { return random() % 3 == 0; });
        return order;
    };
    for (int run = 0; run < 20; ++run) {
        SCOPED_TRACE(run);
        // Both the facts and the map start empty in each run, since their numbering is compared
        // from 0 up.
        RPPMediaFacts media(std::string("/project"));
        std::map<std::string, std::uint32_t> firstAsked;
        for (int kind : {0, 0, 3, 0, 1, 2, 3, 2, 0}) {
            // Even runs shuffle wherever the kind is 0, so their paths are first met in random
            // order, while odd runs first meet them in list order.
            for (const std::size_t i : pass(run % 2 == 0 && kind == 0 ? 2 : kind)) {
                // The remainder is 0, 1 or 2 and the loop counts down through 0, so a path is
                // asked for one to three times in a row.
                for (int again = static_cast<int>(random() % 3); again >= 0; --again) {
                    // The size is taken before the insertion, so the first path gets 0 and the
                    // next new one 1. For a known path try_emplace changes nothing and returns the
                    // number it already has.
                    const auto [known, made] =
                        firstAsked.try_emplace(paths[i], static_cast<std::uint32_t>(firstAsked.size()));
                    ASSERT_EQ(media.fileOf(paths[i]).entry, known->second) << "'" << paths[i] << "' kind " << kind;
                }
            }
            // Checked after each pass, this catches an entry made twice even if the lookups
            // happened to agree.
            ASSERT_EQ(media.fileCount(), firstAsked.size());
        }
    }
}

}  // namespace
