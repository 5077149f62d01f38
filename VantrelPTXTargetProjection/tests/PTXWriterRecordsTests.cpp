/*
 * Checks how PTXWriterRecords turns QRBPoolFile values into the PTXPoolFileSpec records the writer
 * reads. The first test sends a table of pool files through poolFile one at a time and looks only
 * at isVideo and displayName. The second sends two files through poolFiles and compares whole
 * records, so a changed field, a lost file or a changed order fails it.
 */
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"

#include <gtest/gtest.h>

namespace {

// The writer takes a pool file's kind and shown name as they stand once the media
// are in place; the document's own rules settle both, here and only here.
TEST(PTXWriterRecords, APoolFilesKindAndNameAreTheDocuments) {
    // Attached to a .mov path below: the same extension gives a video without this audio info and
    // an audio file with it.
    const AudioFileInfo probed{.fileName = "Scratch.mov", .frameCount = 48'000, .sampleRate = 48'000, .channels = 2};
    struct Case {
        const char* what;
        QRBPoolFile file;
        bool isVideo;
        std::string displayName;
    };
    // A name that is set wins even when it is empty; only an unset name falls back to the last
    // part of the path, which may be split at a backslash.
    const Case kCases[] = {
        {"a movie by its extension", {.path = "/Film/Picture.mov"}, true, "Picture.mov"},
        {"a movie whose header the pipeline probed as audio", {.path = "/Film/Scratch.mov", .audioInfo = probed}, false,
         "Scratch.mov"},
        {"a frame length without a kind or extension", {.path = "/Film/Picture", .durationFrames = 300}, true, "Picture"},
        {"a Windows path", {.path = R"(C:\Takes\Vox.wav)"}, false, "Vox.wav"},
        {"a given name", {.path = "/Takes/Vox.wav", .name = "Lead"}, false, "Lead"},
        {"a given empty name", {.path = "/Takes/Vox.wav", .name = ""}, false, ""},
    };
    for (const auto& c : kCases) {
        // Puts the row's text into a failure's output, since all rows share the same two checks.
        SCOPED_TRACE(c.what);
        const PTXPoolFileSpec record = PTXWriterRecords::poolFile(c.file);
        EXPECT_EQ(record.isVideo, c.isVideo);
        EXPECT_EQ(record.displayName, c.displayName);
    }
}

TEST(PTXWriterRecords, APoolFileKeepsWhatTheWriterReads) {
    const AudioFileInfo probed{.fileName = "Vox.wav", .frameCount = 96'000, .sampleRate = 44'100, .channels = 2, .bitDepth = 24};
    // The path, original path, name and probed file name differ where they can, so a value taken
    // from the wrong field shows up in the comparison.
    const QRBPoolFile file{.id = "p7",
                           .path = "/Song/Audio Files/Vox.wav",
                           .originalPath = "/Old/Vox.wav",
                           .name = "Vox",
                           .regions = {QRBPoolFileRegion{.name = "Verse", .lengthSamples = 10}},
                           .durationFrames = 12,
                           .durationSamples = 96'000,
                           .channelsHint = 2,
                           .sampleRateHint = 44'100,
                           .mediaKind = QRBMediaKind::audio,
                           .availability = QRBMediaAvailability::online,
                           .audioInfo = probed};
    // The second file has only a path: its name must stay unset while its displayName becomes
    // "Kick.wav". Neither expected record sets isVideo, so both must keep that field's default.
    EXPECT_EQ(PTXWriterRecords::poolFiles({file, QRBPoolFile{.path = "/Song/Audio Files/Kick.wav"}}),
              (std::vector<PTXPoolFileSpec>{{.id = "p7",
                                             .path = "/Song/Audio Files/Vox.wav",
                                             .name = "Vox",
                                             .displayName = "Vox",
                                             .durationFrames = 12,
                                             .durationSamples = 96'000,
                                             .channelsHint = 2,
                                             .audioInfo = probed},
                                            {.path = "/Song/Audio Files/Kick.wav", .displayName = "Kick.wav"}}));
}

}  // namespace
