/*
 * Checks the tools that session tests lean on: the comparison that names a differing field, and
 * the builders of sample sessions. The comparison is tried on single, known changes to the
 * everyField session. The builders' sessions then have to pass both validators, survive the full
 * document text and have the size asked for.
 */
#include "VantrelCore/Codec/QRBSemanticValidator.h"
#include "VantrelCore/Codec/QRBSerialization.h"
#include "VantrelCore/Codec/testsupport/QRBSessionComparison.h"
#include "VantrelCore/Model/testsupport/QRBTestSessions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace {

using QRBSessionComparison::firstDifference;

// The expected text has the form path, value in the first session, "!=", value in the second, so
// the order of the arguments matters.
TEST(QRBSessionComparison, NamesTheFirstDifferingField) {
    struct Case {
        const char* name;
        std::function<void(QRBSession&)> change;
        const char* want;
    };
    // The left-hand values come from the everyField session, such as its rate of 96000, its fade
    // shape of 0.75 and its two markers, so a change to that builder has to be followed here.
    // Lists of unequal length are reported by their sizes, not by the element that is missing. The
    // last row shows that fields the document never stores are compared too.
    const Case cases[] = {
        {"scalar", [](QRBSession& s) { s.sampleRate = 44'100; }, "session.sampleRate: 96000 != 44100"},
        {"deep in a take",
         [](QRBSession& s) { s.tracks[0].clips[0].alternatives->takes[0].clip.fades[0].shape = 0.5; },
         "session.tracks[0].clips[0].alternatives.takes[0].clip.fades[0].shape: 0.75 != 0.5"},
        {"optional removed", [](QRBSession& s) { s.tracks[0].sends[0].surround.reset(); },
         "session.tracks[0].sends[0].surround: present != none"},
        {"list length", [](QRBSession& s) { s.markers.pop_back(); }, "session.markers: 2 elements != 1 elements"},
        {"map entry", [](QRBSession& s) { s.pathOverrides["Vox_01.wav"] = "/elsewhere"; },
         "session.pathOverrides[\"Vox_01.wav\"]: \"/relinked\" != \"/elsewhere\""},
        {"bytes of probed facts", [](QRBSession& s) { s.poolFiles[0].audioInfo->umid->push_back(std::byte{9}); },
         "session.poolFiles[0].audioInfo.umid: 1 elements != 2 elements"},
        {"playback case", [](QRBSession& s) { s.tracks[0].alternatives->playback = QRBAlternativePlayback::single(0); },
         "session.tracks[0].alternatives.playback.selection: case 1 != case 0"},
        {"field outside the document", [](QRBSession& s) { s.unknownFrameRateCode.reset(); },
         "session.unknownFrameRateCode: present != none"},
    };
    const QRBSession base = QRBTestSessions::everyField();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QRBSession changed = base;
        c.change(changed);
        EXPECT_EQ(firstDifference(base, changed), std::string(c.want));
    }
    // The opposite check: a comparison that reported differences too eagerly would fail here.
    EXPECT_EQ(firstDifference(base, base), std::nullopt);
}

// A NaN is unequal to itself under ==, so without a special rule a session holding one would
// differ from its own copy.
TEST(QRBSessionComparison, NaNsCompareEqual) {
    QRBSession a;
    a.lengthSeconds = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(firstDifference(a, a), std::nullopt);
}

TEST(QRBTestSessions, SessionsPassValidation) {
    const QRBSession sessions[] = {
        QRBTestSessions::everyField(),
        QRBTestSessions::largeSession({.trackCount = 40, .clipCount = 500, .poolFileCount = 30, .markerCount = 20,
                                       .tempoPointCount = 5, .midiSourceCount = 6, .midiClipCount = 50}),
    };
    for (const QRBSession& session : sessions) {
        // The validators report a fault by throwing, so returning normally is the whole check.
        EXPECT_NO_THROW(QRBSerialization::validateRanges(session));
        EXPECT_NO_THROW(QRBSerialization::validateReferences(session));
    }
}

TEST(QRBTestSessions, EveryFieldSessionSurvivesTheDocumentText) {
    // Through the whole document text: schema reader, mapping and both validator passes.
    const QRBSession original = QRBTestSessions::everyField();
    // In memory the directory holds a single backslash, a character that JSON has to escape, so
    // the text also exercises escaping in both directions.
    const std::string text = QRBSerialization::encode(original, std::string("C:\\Audio"));
    const auto document = QRBSerialization::decode(std::string_view(text));
    // The decoded session differs from the original in two expected ways: unwritten fields are
    // gone and the tempo map is normalized. Both are applied to the expected side before
    // comparing.
    QRBSession expected = QRBTestSessions::withoutUnwrittenFields(original);
    QRBSerialization::normalizeTempoMap(expected);
    EXPECT_EQ(firstDifference(expected, document.session), std::nullopt);
    // Encoding what was decoded has to give the same text byte for byte, with the audio directory
    // taken from the document.
    EXPECT_EQ(QRBSerialization::encode(document.session, document.audioDir), text);
}

TEST(QRBTestSessions, LargeSessionHasTheAskedSizeAndContent) {
    // The counts do not divide evenly: 1234 clips over 50 tracks is 24 each with 34 left over, and
    // 21 MIDI clips are fewer than the tracks. A builder that rounded per track would miss the
    // totals summed below.
    const QRBTestSessions::LargeSessionParameters parameters{.trackCount = 50, .clipCount = 1'234, .markerCount = 7,
                                                             .tempoPointCount = 3, .midiSourceCount = 4,
                                                             .notesPerMIDISource = 5, .midiClipCount = 21};
    const QRBSession session = QRBTestSessions::largeSession(parameters);

    std::int64_t clips = 0;
    std::int64_t midiClips = 0;
    for (const QRBTrack& track : session.tracks) {
        clips += static_cast<std::int64_t>(track.clips.size());
        midiClips += static_cast<std::int64_t>(track.midiClips.size());
        for (const QRBNestedClip& clip : track.clips) {
            ASSERT_EQ(clip.fades.size(), 2u);
            ASSERT_EQ(clip.gainBreakpoints->size(), 4u);
        }
    }
    EXPECT_EQ(session.tracks.size(), 50u);
    EXPECT_EQ(clips, 1'234);
    EXPECT_EQ(midiClips, 21);
    EXPECT_EQ(session.markers.size(), 7u);
    EXPECT_EQ(session.tempoMap.size(), 3u);
    EXPECT_EQ(session.midiSources.size(), 4u);
    EXPECT_EQ(session.midiSources[0].notes.size(), 5u);
    // The same parameters give the same session.
    EXPECT_EQ(firstDifference(session, QRBTestSessions::largeSession(parameters)), std::nullopt);
}

}  // namespace
