/*
 * Checks the pan law of a session, the exact texts of the default colour mode, the relinking of
 * media by identity, and the message of the identity error. The relinking test spreads the same
 * pool identities over pool files, session video clips, a track's audio clip and the video clips
 * of its alternatives. It then sets two overrides for one identity, applies them, and looks at
 * each of these places.
 */
#include "VantrelCore/Model/QRBMediaIdentityError.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

#include <cmath>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

// panDepthDB is absent both without a law and with equal power, so code that must tell the two
// apart has to look at panLaw itself.
TEST(QRBSession, PanLawViews) {
    QRBSession session;
    EXPECT_EQ(session.sampleRate, 48'000);
    EXPECT_TRUE(session.showComments);
    EXPECT_EQ(session.panDepthDB(), std::nullopt);

    session.setPanDepthDB(-4.5);
    EXPECT_EQ(session.panDepthDB(), -4.5);

    session.panLaw = QRBSessionPanLaw::equalPower();
    EXPECT_EQ(session.panDepthDB(), std::nullopt);  // equal power has no depth of its own
    EXPECT_EQ(session.panLaw->depthDB(), -3.0);      // but targets use -3 dB for it
    // The session holds equal power at this point, so an absent depth removes the whole law and
    // not just a number.
    session.setPanDepthDB(std::nullopt);
    EXPECT_EQ(session.panLaw, std::nullopt);
}

// Depths compare as doubles, and NaN equals nothing, so a law with a NaN depth differs even from
// its own copy.
TEST(QRBSessionPanLaw, Equality) {
    EXPECT_EQ(QRBSessionPanLaw::equalPower(), QRBSessionPanLaw::equalPower());
    EXPECT_EQ(QRBSessionPanLaw::depthOf(-3.0), QRBSessionPanLaw::depthOf(-3.0));
    EXPECT_NE(QRBSessionPanLaw::depthOf(-3.0), QRBSessionPanLaw::equalPower());
    EXPECT_NE(QRBSessionPanLaw::depthOf(NAN), QRBSessionPanLaw::depthOf(NAN));
}

TEST(QRBClipDefaultColorMode, RawTextsMatchExactly) {
    EXPECT_EQ(clipDefaultColorModeFromRawText("trackColor"), QRBClipDefaultColorMode::trackColor);
    EXPECT_EQ(clipDefaultColorModeFromRawText("none"), QRBClipDefaultColorMode::none);
    EXPECT_EQ(clipDefaultColorModeFromRawText("TrackColor"), std::nullopt);
    EXPECT_EQ(clipDefaultColorModeFromRawText(" none"), std::nullopt);
    EXPECT_EQ(clipDefaultColorModeFromRawText(""), std::nullopt);
}

// The pool identity is the one thing that varies, so different results for two clips must come
// from it.
QRBVideoClip videoClip(std::optional<std::string> poolID) {
    return {.trackName = "Picture", .sourceFile = "Movie.mov", .sourcePoolID = std::move(poolID)};
}

TEST(QRBSession, MediaPathOverridesReachPoolFilesAndVideoClipsOnly) {
    QRBSession session;
    // The four files stand for an identity with an override, one without, an empty ID and an
    // absent ID. The last two can match nothing, since no identity is made from an empty text.
    session.poolFiles = {
        QRBPoolFile{.id = "a", .path = "/old/a.wav", .availability = QRBMediaAvailability::offline,
                    .audioInfo = AudioFileInfo{.fileName = "a.wav"}},
        QRBPoolFile{.id = "b", .path = "/old/b.wav"},
        QRBPoolFile{.id = "", .path = "/old/empty.wav"},
        QRBPoolFile{.path = "/old/none.wav"},
    };
    session.videoClips = {videoClip("a"), videoClip(""), videoClip(std::nullopt)};
    QRBTrack track{.name = "Picture"};
    track.clips = {QRBNestedClip{.sourceFile = "/old/a.wav", .sourcePoolID = "a"}};
    track.alternatives = QRBTrackAlternatives{.video = {{.identityID = "v", .clips = {videoClip("a"), videoClip("b")}}}};
    session.tracks = {track};

    // Dereferencing the optional is valid because the text is not empty; make returns nullopt for
    // "".
    session.setMediaPathOverride(*QRBMediaIdentity::make("a"), "/first/a.wav");
    session.setMediaPathOverride(*QRBMediaIdentity::make("a"), "/new/a.wav");  // the later one wins
    session.applyMediaPathOverrides();

    EXPECT_EQ(session.poolFiles[0].path, "/new/a.wav");
    // The override alone turns offline into online; the test creates no file at the new path.
    EXPECT_EQ(session.poolFiles[0].availability, QRBMediaAvailability::online);
    EXPECT_FALSE(session.poolFiles[0].audioInfo.has_value());  // facts of the old file are dropped
    EXPECT_EQ(session.poolFiles[1].path, "/old/b.wav");
    EXPECT_EQ(session.poolFiles[1].availability, QRBMediaAvailability::unknown);
    EXPECT_EQ(session.poolFiles[2].path, "/old/empty.wav");
    EXPECT_EQ(session.poolFiles[3].path, "/old/none.wav");

    EXPECT_EQ(session.videoClips[0].absolutePath, "/new/a.wav");
    // On a video clip the new path goes into absolutePath, and the source name stays as it was.
    EXPECT_EQ(session.videoClips[0].sourceFile, "Movie.mov");
    EXPECT_EQ(session.videoClips[1].absolutePath, std::nullopt);
    EXPECT_EQ(session.videoClips[2].absolutePath, std::nullopt);

    const auto& alternativeClips = session.tracks[0].alternatives->video[0].clips;
    EXPECT_EQ(alternativeClips[0].absolutePath, "/new/a.wav");
    EXPECT_EQ(alternativeClips[1].absolutePath, std::nullopt);
    // Audio clips keep their source.
    EXPECT_EQ(session.tracks[0].clips[0].sourceFile, "/old/a.wav");
}

// what() returns a C string, so EXPECT_STREQ compares the characters where EXPECT_EQ would compare
// pointers. Names are separated by line breaks with none after the last, and an empty list still
// leaves the break after the sentence.
TEST(QRBMediaIdentityError, Message) {
    const QRBMediaIdentityError error("PTX", {"a", "b"});
    EXPECT_STREQ(error.what(), "Media source identity is ambiguous for PTX; no output was written.\na\nb");
    EXPECT_STREQ(QRBMediaIdentityError("NPR", {}).what(),
                 "Media source identity is ambiguous for NPR; no output was written.\n");
}

}  // namespace
