/*
 * Checks which fact about a pool file settles its media kind, which text it shows as its name, and
 * the exact texts of its availability. The tables build their files through one helper that sets
 * the path and lets a lambda fill in the few fields the row is about, so the other fields keep
 * their defaults.
 */
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using Kind = QRBMediaKind;

// An empty std::function tests as false, so rows that need just a path pass no lambda. Calling an
// empty one would throw std::bad_function_call.
QRBPoolFile poolFile(std::string path, const std::function<void(QRBPoolFile&)>& change = {}) {
    QRBPoolFile file;
    file.path = std::move(path);
    if (change) {
        change(file);
    }
    return file;
}

// The rows fix the order: declared kind, then sample length or probed audio facts, then frame
// length, then extension. "x.mov" with 24 frames and 48000 samples is audio, although extension
// and frames both point to video.
TEST(QRBPoolFile, ResolvesItsEffectiveKind) {
    struct Case {
        const char* name;
        QRBPoolFile file;
        Kind want;
    };
    const Case kCases[] = {
        {"extension decides: video", poolFile("C:\\Media\\Take 1.MOV"), Kind::video},
        {"extension decides: audio", poolFile("tone.wav"), Kind::audio},
        {"MXF stays unknown", poolFile("a/b/c.mxf"), Kind::unknown},
        {"declared video beats a sample length",
         poolFile("x.wav", [](auto& f) { f.mediaKind = Kind::video, f.durationSamples = 48000; }), Kind::video},
        {"declared audio beats the extension", poolFile("x.mov", [](auto& f) { f.mediaKind = Kind::audio; }),
         Kind::audio},
        {"sample length beats frame length",
         poolFile("x.mov", [](auto& f) { f.durationFrames = 24, f.durationSamples = 48000; }), Kind::audio},
        {"probed audio facts beat frame length",
         poolFile("x.mov", [](auto& f) { f.durationFrames = 24, f.audioInfo = AudioFileInfo{}; }), Kind::audio},
        {"frame length beats the extension", poolFile("x.wav", [](auto& f) { f.durationFrames = 24; }),
         Kind::video},
        {"hints do not decide",
         poolFile("x.mxf", [](auto& f) { f.channelsHint = 2, f.sampleRateHint = 48000; }), Kind::unknown},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.file.resolvedMediaKind(), c.want);
        // An unknown kind must answer false here, just as audio does.
        EXPECT_EQ(c.file.isVideo(), c.want == Kind::video);
    }
}

// The name is optional, and an empty one still counts as given. The path is used when the name is
// absent, and "/Volumes/Media/Take/" then shows "Take" despite its trailing separator.
TEST(QRBPoolFile, DisplayNameIsTheNameEvenWhenEmptyElseTheLastPathComponent) {
    struct Case {
        QRBPoolFile file;
        const char* want;
    };
    const Case kCases[] = {
        {poolFile("Audio Files/Kick_01.wav"), "Kick_01.wav"},
        {poolFile("C:\\Session\\Audio Files\\Snare.wav"), "Snare.wav"},
        {poolFile("/Volumes/Media/Take/"), "Take"},
        {poolFile("Audio Files/Kick_01.wav", [](auto& f) { f.name = ""; }), ""},
        {poolFile("Audio Files/Kick_01.wav", [](auto& f) { f.name = "Kick"; }), "Kick"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.file.path);
        EXPECT_EQ(c.file.displayName(), c.want);
    }
}

TEST(QRBMediaAvailability, RawTextMatchesExactly) {
    EXPECT_EQ(mediaAvailabilityFromRawText("offline"), QRBMediaAvailability::offline);
    EXPECT_EQ(mediaAvailabilityFromRawText("Online"), std::nullopt);
    for (const auto availability :
         {QRBMediaAvailability::unknown, QRBMediaAvailability::online, QRBMediaAvailability::offline}) {
        EXPECT_EQ(mediaAvailabilityFromRawText(rawText(availability)), availability);
    }
}

}  // namespace
