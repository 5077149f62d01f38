// The materializer on a real file system: media merged, copied and placed in
// the target's folders, reruns that do no work twice, and failures that leave
// nothing behind.
#include "VantrelRPPWrite/RPPMaterializer.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelMediaCore/testsupport/WaveTestFiles.h"
#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelRPPWrite/RPPMIDISource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;
using WaveTestFiles::TemporaryFolder;

// Binary mode keeps line endings as they lie on disk. A file that cannot be opened gives an empty
// string and no error, so an expectation that some text is absent proves little unless another
// expects some text to be there.
std::string readText(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    std::ostringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Sample i has the value i * step, so ramps of different steps give files with different samples:
// ramp(10, 3) is 0, 3, 6 and so on to 27.
std::vector<std::int32_t> ramp(int frames, int step) {
    std::vector<std::int32_t> samples;
    for (int i = 0; i < frames; ++i) samples.push_back(i * step);
    return samples;
}

// A stereo track playing a split-mono pair: its left and right channel clips
// start together on lanes 0 and 1.
QRBSession splitMonoSession() {
    QRBSession session;
    session.sampleRate = 48000;
    QRBTrack track{.name = "Vox", .format = "stereo"};
    // Both clips span 48000 to 48100, which is the 100 frames of the files writeSplitMonoFiles
    // makes. Name, file and lane are what tell them apart.
    for (int lane = 0; lane < 2; ++lane) {
        track.clips.push_back(QRBNestedClip{.name = lane == 0 ? "Vox.L" : "Vox.R",
                                            .sourceFile = lane == 0 ? "Vox.L.wav" : "Vox.R.wav",
                                            .start = 48000,
                                            .end = 48100,
                                            .chanTargetLane = lane});
    }
    session.tracks.push_back(track);
    return session;
}

// Media are laid in source, and the project with its audio folder appears in target, so a test can
// list what a run wrote without its own input in the way.
struct Folders {
    TemporaryFolder source;
    TemporaryFolder target;
    // The request keeps a pointer to the session. A temporary session will do when the request is
    // used up in the same full expression, as in
    // materializeRPP(folders.request(splitMonoSession())); a request kept in a variable needs a
    // named session that outlives it.
    RPPMaterializerRequest request(const QRBSession& session) const {
        return {.session = &session,
                .outputURL = target.path() / "Song.rpp",
                .options = ConversionOptions{},
                .audioDir = source.path(),
                .outputDir = target.path()};
    }
};

// The left file runs from 0 to 99 and the right from 0 to 198, so the two channels hold different
// samples.
void writeSplitMonoFiles(const Folders& folders) {
    WaveTestFiles::writeFile(folders.source / "Vox.L.wav", WaveTestFiles::pcmWave(1, 48000, 16, ramp(100, 1)));
    WaveTestFiles::writeFile(folders.source / "Vox.R.wav", WaveTestFiles::pcmWave(1, 48000, 16, ramp(100, 2)));
}

TEST(RPPMaterializer, MergesASplitMonoPairOnceAndARerunDoesNoMergeWork) {
    Folders folders;
    writeSplitMonoFiles(folders);
    const auto first = materializeRPP(folders.request(splitMonoSession()));

    const auto merged = folders.target / "Audio Files" / "Vox.wav";
    ASSERT_TRUE(fs::exists(merged));
    // The list holds the merge alone: the project file, written by the same call, does not count
    // as media.
    EXPECT_EQ(first.writtenMedia, std::vector<fs::path>{merged});
    EXPECT_EQ(WAVMerger::readWAVInfo(merged).channels, 2);
    const auto project = readText(folders.target / "Song.rpp");
    EXPECT_THAT(project, HasSubstr("FILE \"Audio Files/Vox.wav\""));
    EXPECT_THAT(project, Not(HasSubstr("Vox.L.wav")));

    // Taken before the second call, so that a merge written over with equal bytes would show as
    // well. The rerun gets a fresh but equal session and the same folders.
    const auto written = fs::last_write_time(merged);
    const auto rerun = materializeRPP(folders.request(splitMonoSession()));
    EXPECT_EQ(fs::last_write_time(merged), written) << "the rerun merged again";
    EXPECT_TRUE(rerun.writtenMedia.empty()) << "a merge already there is no file the rerun wrote";
    EXPECT_THAT(readText(folders.target / "Song.rpp"), HasSubstr("FILE \"Audio Files/Vox.wav\""));
}

TEST(RPPMaterializer, AnotherFileAtTheMergedNameKeepsItsNameAndTheMergeGoesBeside) {
    Folders folders;
    writeSplitMonoFiles(folders);
    fs::create_directories(folders.target / "Audio Files");
    // Mono, 44100 Hz and 10 frames, against a merge that is stereo and made from 100 frames at
    // 48000 Hz. It cannot pass for the merge of an earlier run, which would be reused, so the
    // merge has to take the numbered name.
    const auto foreign = WaveTestFiles::pcmWave(1, 44100, 16, ramp(10, 3));
    WaveTestFiles::writeFile(folders.target / "Audio Files" / "Vox.wav", foreign);

    materializeRPP(folders.request(splitMonoSession()));
    EXPECT_EQ(WaveTestFiles::readFile(folders.target / "Audio Files" / "Vox.wav"), foreign);
    EXPECT_EQ(WAVMerger::readWAVInfo(folders.target / "Audio Files" / "Vox (2).wav").channels, 2);
    EXPECT_THAT(readText(folders.target / "Song.rpp"), HasSubstr("FILE \"Audio Files/Vox (2).wav\""));
}

TEST(RPPMaterializer, CopiedMediaStayASingleFileNameInsideTheAudioFolder) {
    Folders folders;
    fs::create_directories(folders.source / "deep");
    WaveTestFiles::writeFile(folders.source / "deep" / "kick.wav", WaveTestFiles::pcmWave(1, 48000, 16, ramp(10, 1)));
    QRBSession session;
    QRBTrack track{.name = "Drums"};
    // A name from the session that climbs out of any folder it is joined to.
    track.clips.push_back(QRBNestedClip{.sourceFile = "deep/../deep/kick.wav", .start = 0, .end = 10});
    // The eight parent steps stop at the root if the source folder lies no deeper than that, and
    // relative_path drops the root of the real path. The name therefore leads back to the same
    // kick.wav as the first clip's, by way of folders outside the source.
    track.clips.push_back(QRBNestedClip{.sourceFile = "../../../../../../../../tmp/../" +
                                                      (folders.source / "deep" / "kick.wav").relative_path().string(),
                                        .start = 20,
                                        .end = 30});
    session.tracks.push_back(track);
    auto request = folders.request(session);
    request.options.copyMedia = true;
    materializeRPP(request);

    // The whole listing is compared, so a copy that landed beside the audio folder or a temporary
    // file left there would fail.
    EXPECT_EQ(folders.target.entries(), (std::vector<std::string>{"Audio Files", "Song.rpp"}));
    const auto audio = fs::directory_iterator(folders.target / "Audio Files");
    for (const auto& entry : audio) {
        EXPECT_EQ(entry.path().parent_path(), folders.target / "Audio Files");
        EXPECT_TRUE(entry.is_regular_file());
    }
    const auto project = readText(folders.target / "Song.rpp");
    EXPECT_THAT(project, HasSubstr("FILE \"Audio Files/kick.wav\""));
    EXPECT_THAT(project, Not(HasSubstr("Audio Files/..")));
}

TEST(RPPMaterializer, ACopyThatMeetsTheSameFileTakesItAndAnotherFileGetsANumberedName) {
    Folders folders;
    const auto kick = WaveTestFiles::pcmWave(1, 48000, 16, ramp(10, 1));
    WaveTestFiles::writeFile(folders.source / "kick.wav", kick);
    WaveTestFiles::writeFile(folders.source / "snare.wav", kick);
    fs::create_directories(folders.target / "Audio Files");
    WaveTestFiles::writeFile(folders.target / "Audio Files" / "kick.wav", kick);
    // The file in place has the format and frame count of the source snare, so the samples alone
    // tell them apart: step 5 against step 1. If a match of name and size were enough, the project
    // would play the wrong sound.
    WaveTestFiles::writeFile(folders.target / "Audio Files" / "snare.wav", WaveTestFiles::pcmWave(1, 48000, 16, ramp(10, 5)));
    QRBSession session;
    QRBTrack track{.name = "Drums"};
    track.clips.push_back(QRBNestedClip{.sourceFile = "kick.wav", .start = 0, .end = 10});
    track.clips.push_back(QRBNestedClip{.sourceFile = "snare.wav", .start = 20, .end = 30});
    session.tracks.push_back(track);
    auto request = folders.request(session);
    request.options.copyMedia = true;
    const auto result = materializeRPP(request);

    const auto project = readText(folders.target / "Song.rpp");
    EXPECT_THAT(project, HasSubstr("FILE \"Audio Files/kick.wav\""));
    EXPECT_THAT(project, HasSubstr("FILE \"Audio Files/snare (2).wav\""));
    // The copy that met its own bytes wrote nothing; only the numbered copy is a written file.
    EXPECT_EQ(result.writtenMedia, std::vector<fs::path>{folders.target / "Audio Files" / "snare (2).wav"});
    EXPECT_EQ(WaveTestFiles::readFile(folders.target / "Audio Files" / "snare (2).wav"), kick);
}

// The file texts of a project's FILE lines, unquoted.
std::vector<std::string> fileLines(const std::string& project) {
    std::vector<std::string> files;
    std::istringstream lines(project);
    for (std::string line; std::getline(lines, line);) {
        // An empty or blank line gives npos, which has to be ruled out first, as compare throws
        // for a position past the end of the string.
        const auto at = line.find_first_not_of(' ');
        if (at == std::string::npos || line.compare(at, 5, "FILE ") != 0) continue;
        std::string file = line.substr(at + 5);
        // Takes what lies between the first quote and the next one: for "a b" the closing quote is
        // at 4, so 3 characters from position 1 are kept. A bare name stays as it is.
        if (file.size() >= 2 && file.front() == '"') file = file.substr(1, file.find('"', 1) - 1);
        files.push_back(file);
    }
    return files;
}

// The engine's conversions know no audio folder of the source: a clip's file is
// found by its pool path, which the load set to where the file lies (or to
// where the session expects it, when it is missing).
TEST(RPPMaterializer, MediaArePlacedByTheirPoolPathWithoutAnAudioFolder) {
    struct Case {
        const char* name;
        bool present;
        bool copyMedia;
        bool mediaFolderIsAFile;  // the copy cannot be made
        std::string wantFile;     // "<source>" for the pool path
        bool wantCopy;
        // Empty means that the case does not check the notes, not that there must be none.
        std::string wantInNotes;
    };
    // The copy's name goes into the project when the copy was made. Otherwise the FILE line keeps
    // the pool path: when no copy is asked for, when there is no file to copy, and when the copy
    // fails, which adds a note but does not stop the conversion.
    const Case cases[] = {
        {"present, copied", true, true, false, "Media/kick.wav", true, ""},
        {"present, linked", true, false, false, "<source>", false, ""},
        {"missing, linked", false, false, false, "<source>", false, ""},
        {"missing, copy asked", false, true, false, "<source>", false, ""},
        {"present, copy fails", true, true, true, "<source>", false,
         "Media copy failed: 'kick.wav' could not be copied into the project's Media folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        const auto kick = WaveTestFiles::pcmWave(1, 48000, 16, ramp(10, 7));
        // One folder below source, and the request gets no audioDir, so the clip's bare name does
        // not lead here. The pool entry with the clip's sourcePoolID does.
        const fs::path file = folders.source / "Audio Files" / "kick.wav";
        if (c.present) {
            fs::create_directories(file.parent_path());
            WaveTestFiles::writeFile(file, kick);
        }
        // A regular file under the folder's name stands where the folder would have to be made.
        if (c.mediaFolderIsAFile) WaveTestFiles::writeFile(folders.target / "Media", WaveTestFiles::ascii("a file"));
        QRBSession session;
        session.sampleRate = 48000;
        session.poolFiles.push_back(QRBPoolFile{.id = "ptx:pool:1", .path = file.string()});
        QRBTrack track{.name = "Drums"};
        track.clips.push_back(
            QRBNestedClip{.sourceFile = "kick.wav", .sourcePoolID = "ptx:pool:1", .start = 0, .end = 10});
        session.tracks.push_back(track);
        auto request = folders.request(session);
        request.audioDir = std::nullopt;
        request.options.copyMedia = c.copyMedia;
        request.options.audioFolderName = "Media";

        const auto result = materializeRPP(request);

        // The pool path changes with the temporary folder, so the table has a placeholder that is
        // resolved for the case at hand. The expected list has one entry, so a second FILE line
        // would fail.
        const std::string want = c.wantFile == "<source>" ? file.string() : c.wantFile;
        EXPECT_EQ(fileLines(readText(folders.target / "Song.rpp")), std::vector<std::string>{want});
        EXPECT_EQ(fs::is_regular_file(folders.target / "Media" / "kick.wav"), c.wantCopy);
        if (c.wantCopy) { EXPECT_EQ(WaveTestFiles::readFile(folders.target / "Media" / "kick.wav"), kick); }
        if (c.present) { EXPECT_EQ(WaveTestFiles::readFile(file), kick) << "the source changed"; }
        if (!c.wantInNotes.empty()) {
            // An assertion, as the lines below read notes[0].
            ASSERT_EQ(result.notes.size(), 1u);
            EXPECT_THAT(result.notes[0], HasSubstr(c.wantInNotes));
            EXPECT_THAT(result.notes[0], HasSubstr(file.string()));
        }
    }
}

// Items are made as the project is written: a render that fails at a later
// track's items has already written earlier tracks' text into the temporary
// file, which must go with the failure.
TEST(RPPMaterializer, AFailedRenderLeavesNoProjectAndNoTemporaryFile) {
    enum class Failure { midiWindow, cancel };
    struct Case {
        const char* name;
        int itemsBefore;  // audio items of a track written before the failing one
        Failure failure;
    };
    // With 0 items the failure comes in the first track. With 8000, enough text goes ahead of it
    // for some to reach the disk, which the cancel case confirms through partlyWritten.
    const std::vector<Case> cases = {
        {"MIDI values that overflow, first track", 0, Failure::midiWindow},
        {"MIDI values that overflow, after more than a piece of text", 8000, Failure::midiWindow},
        {"cancelled while a later track's items are made", 8000, Failure::cancel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        QRBSession session;
        session.sampleRate = 48000;
        if (c.itemsBefore > 0) {
            QRBTrack early{.name = "Early", .format = "mono"};
            for (int i = 0; i < c.itemsBefore; ++i) {
                // One item a second, each half a second long, so none overlap. The last start,
                // 7999 * 48000 = 383952000, still fits an int.
                early.clips.push_back(QRBNestedClip{.name = "early " + std::to_string(i), .sourceFile = "early.wav",
                                                    .start = i * 48000, .end = i * 48000 + 24000});
            }
            session.tracks.push_back(early);
        }
        if (c.failure == Failure::midiWindow) {
            // The note would end at INT64_MAX - 5 + 10, which is 5 past the largest 64-bit value.
            session.midiSources.push_back(QRBMIDISource{
                .id = "m1", .notes = {QRBMIDINote{.tick = INT64_MAX - 5, .lengthTick = 10}}});
            QRBTrack track{.name = "Keys", .kind = QRBTrackKind{QRBTrackKind::MIDI}};
            track.midiClips.push_back(QRBMIDIClip{.sourceID = "m1", .name = "clip", .lengthTick = 960000});
            session.tracks.push_back(track);
        } else {
            QRBTrack late{.name = "Late", .format = "mono"};
            late.clips.push_back(QRBNestedClip{.name = "late", .sourceFile = "late.wav", .start = 0, .end = 48000});
            session.tracks.push_back(late);
        }
        const auto existing = folders.target / "Song.rpp";
        WaveTestFiles::writeFile(existing, WaveTestFiles::ascii("previous project"));

        // The cancel comes when the late track's media is looked for, that is while its items are made.
        ConversionCancellationToken token;
        bool partlyWritten = false;
        auto services = MediaFileServices::platform();
        // The capture copies the platform's function before the assignment replaces it; a call to
        // services.fileExists from inside would come back to this lambda without end. The other
        // names are captured by reference and are still in scope when materializeRPP runs below.
        services.fileExists = [&, platform = services.fileExists](const fs::path& path) {
            // The token check lets this happen once, at the first look for late.wav. A file other
            // than Song.rpp with a size above zero is then the project in progress, with text
            // already on disk.
            if (c.failure == Failure::cancel && path.filename() == "late.wav" && !token.isCancelled()) {
                token.cancel();
                for (const auto& entry : fs::directory_iterator(folders.target.path())) {
                    partlyWritten = partlyWritten || (entry.path().filename() != "Song.rpp" && entry.file_size() > 0);
                }
            }
            return platform(path);
        };
        auto request = folders.request(session);
        request.cancellation = &token;

        if (c.failure == Failure::midiWindow) {
            EXPECT_THROW(materializeRPP(request, services), RPPMIDIWindowError);
        } else {
            EXPECT_THROW(materializeRPP(request, services), ConversionCancellationError);
            EXPECT_TRUE(partlyWritten) << "the cancel came before any text was written";
        }
        // The old project has kept its text, and the listing below has no other entry, so the
        // partly written file is gone and no audio folder was left either.
        EXPECT_EQ(readText(existing), "previous project");
        EXPECT_EQ(folders.target.entries(), (std::vector<std::string>{"Song.rpp"}));
    }
}

}  // namespace
