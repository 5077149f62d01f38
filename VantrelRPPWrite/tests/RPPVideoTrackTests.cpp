// Video items: which file a video clip names, and its copy into the target's
// video folder, on a real file system.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelMediaCore/testsupport/WaveTestFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using WaveTestFiles::TemporaryFolder;

// Creates the parent folders first, so a test can name a nested file directly. The stream is a
// temporary that closes at the end of the statement, so the bytes are on disk before anything
// renders.
void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A missing file reads as an empty string, so comparing with real content also proves that the
// file exists.
std::string readFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), {}};
}

// The clip belongs to the track through the shared name "Picture"; there is no other link between
// the two lists.
QRBSession videoSession(std::string sourceFile) {
    QRBSession session;
    session.sampleRate = 48000;
    session.tracks.push_back(QRBTrack{.name = "Picture", .kind = QRBTrackKind{QRBTrackKind::video}});
    session.videoClips.push_back(
        QRBVideoClip{.trackName = "Picture", .sourceFile = std::move(sourceFile), .durationSamples = 48000});
    return session;
}

struct Render {
    std::string text;
    std::vector<std::string> notes;
};

// Renders with the two temporary folders as source and target. The braces evaluate from left to
// right, so the notes are copied after the render that adds to them.
Render render(const QRBSession& session, const TemporaryFolder& source, const TemporaryFolder& target, bool copy) {
    ConversionOptions options;
    options.copyVideo = copy;
    QRBToRPPAdapter adapter(session, options, MediaFileServices::platform());
    // This folder is never created; it serves to locate "Video Files", which the tests place
    // beside it.
    adapter.audioDirectory = source / "Audio Files";
    adapter.outputDirectory = target.path();
    return {adapter.renderRPPProject(), adapter.notes};
}

// With copying on, the text names the file relative to the project; with copying off, it names the
// original by its full path.
TEST(RPPVideoTrack, AVideoBesideTheSourceIsCopiedOnceAndNamedRelatively) {
    TemporaryFolder source, target;
    writeFile(source / "Video Files" / "cut.mov", "picture");
    const auto session = videoSession("cut.mov");
    EXPECT_THAT(render(session, source, target, true).text, HasSubstr("<SOURCE VIDEO\n        FILE \"Video Files/cut.mov\"\n"));
    EXPECT_EQ(readFile(target / "Video Files" / "cut.mov"), "picture");
    // A rerun finds the same file in place and copies nothing.
    EXPECT_THAT(render(session, source, target, true).text, HasSubstr("FILE \"Video Files/cut.mov\""));
    EXPECT_EQ(target.entries(), std::vector<std::string>{"Video Files"});

    // Without copying the source's own file is named.
    EXPECT_THAT(render(session, source, target, false).text,
                HasSubstr("FILE \"" + (source / "Video Files" / "cut.mov").string() + "\""));
}

// The two files share a name but not their content, so the existing one may be neither overwritten
// nor reused. The copy becomes "cut (2).mov", and the text must name that one.
TEST(RPPVideoTrack, AnotherFileOfTheSameNameInTheTargetIsKeptAndTheCopyNumbered) {
    TemporaryFolder source, target;
    writeFile(source / "Video Files" / "cut.mov", "picture");
    writeFile(target / "Video Files" / "cut.mov", "another picture");
    EXPECT_THAT(render(videoSession("cut.mov"), source, target, true).text, HasSubstr("FILE \"Video Files/cut (2).mov\""));
    EXPECT_EQ(readFile(target / "Video Files" / "cut.mov"), "another picture");
    EXPECT_EQ(readFile(target / "Video Files" / "cut (2).mov"), "picture");
}

TEST(RPPVideoTrack, ANameThatClimbsOutOfTheFolderNeverLeavesTheTargetsVideoFolder) {
    TemporaryFolder source, target;
    // Placed so that "../secret.mov", followed from the video folder, would reach it.
    writeFile(source / "secret.mov", "not a clip");
    const auto written = render(videoSession("../secret.mov"), source, target, true);
    // Only the last name component is looked for, and only in the video folders.
    EXPECT_THAT(written.text, HasSubstr("FILE \"" + (target / "Video Files" / "secret.mov").string() + "\""));
    // The text names a path inside the target's video folder, but nothing was copied there, since
    // no video folder holds a file of that name.
    EXPECT_FALSE(fs::exists(target / "Video Files" / "secret.mov"));
    EXPECT_FALSE(fs::exists(target.path().parent_path() / "secret.mov"));
}

TEST(RPPVideoTrack, AFailedCopyLinksTheOriginalAndSaysSo) {
    TemporaryFolder source, target;
    writeFile(source / "Video Files" / "cut.mov", "picture");
    // A plain file occupies the folder's name, so the folder cannot be created and the copy must
    // fail.
    writeFile(target / "Video Files", "a file where the folder should be");
    const auto written = render(videoSession("cut.mov"), source, target, true);
    EXPECT_THAT(written.text, HasSubstr("FILE \"" + (source / "Video Files" / "cut.mov").string() + "\""));
    EXPECT_THAT(written.notes, ::testing::Contains(HasSubstr("Video copy failed for 'cut.mov'")));
}

// No video file is written to disk, because the lanes depend on the session alone and copying is
// off.
TEST(RPPVideoTrack, VideoPlaylistsBecomeFixedLanesWithEachClipOnItsLane) {
    TemporaryFolder source, target;
    auto session = videoSession("cut.mov");
    auto& track = session.tracks[0];
    // Two playlists give two lanes, each half the track's height. "Alt" has index 1, so its item
    // starts at 1/2 = 0.5; the active index 0 puts the 1 first in LANESOLO.
    track.playlistOrder = std::vector<std::string>{"Picture", "Alt"};
    track.activePlaylistIndex = 0;
    session.videoClips[0].playlistName = "Alt";
    session.videoClips.push_back(QRBVideoClip{.trackName = "Picture", .sourceFile = "cut.mov", .playlistName = "Gone"});
    const auto text = render(session, source, target, false).text;
    EXPECT_THAT(text, HasSubstr("    LANESOLO 1 0 0 0 0 0 0 0\n    LANENAME Picture Alt\n    ITEMLANES 2\n"));
    EXPECT_THAT(text, HasSubstr("      YPOS 0.5 0.5 2\n"));  // its own lane
    EXPECT_THAT(text, HasSubstr("      YPOS 0 0.5 2\n"));    // a lane the track does not have: the active one
}

}  // namespace
