/*
 * Tests the notes about crossfades and pan laws that a target format cannot hold exactly. The
 * crossfade tests wrap fades in a one-track session and check that a crossfade stored on two clips
 * is counted once. The pan tests first fix how a depth is rounded to one of the target's laws,
 * then check notes for the session law, the track laws and the surround panners against that
 * rounded law. Results are compared as full text and in order, and the target name is accepted in
 * either case.
 */
#include "VantrelCore/Rules/QRBFidelityNotes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using ::testing::ElementsAre;
using Note = QRBFidelityNotes::QRBPanLawNote;

// Start and duration are the same for each fade built here, so fades without a source index can be
// told apart only by the fields a test sets afterwards.
QRBFade crossfade(std::int64_t sourceIndex, std::optional<double> mid = std::nullopt,
                  std::optional<double> exactDuration = std::nullopt) {
    return {.sourceIndex = sourceIndex, .direction = "crossfade", .start = 1000, .duration = 200,
            .crossfadeMid = mid, .exactDurationSamples = exactDuration};
}

// Each inner list becomes one clip on a single track, so writing the same fade in two lists models
// a crossfade stored on both of its clips.
QRBSession withFades(std::vector<std::vector<QRBFade>> clipFades) {
    QRBTrack track;
    track.name = "Vox";
    for (auto& fades : clipFades) track.clips.push_back(QRBNestedClip{.fades = std::move(fades)});
    QRBSession session;
    session.tracks = {track};
    return session;
}

TEST(QRBFidelityNotes, CrossfadeNotes) {
    const std::string detail =
        "1 crossfade(s) contain Cubase/Nuendo form, preset, or asymmetric midpoint data that the PTX adapter cannot "
        "preserve yet; they are written using the closest equal-gain/equal-power curve.";
    const std::string fractional =
        "1 crossfade(s) have a fractional-sample overlap; PTX currently rounds the duration to whole samples.";
    // An index of -1 stands for no usable index. Two equal formed fades are then taken as one
    // crossfade and the preset one as another, so the note counts 2.
    QRBFade formed = crossfade(-1);
    formed.crossfadeForm = 3;
    QRBFade preset = crossfade(-1);
    preset.presetType = "Equal Power";
    // The off-centre midpoint and the fractional duration would cause both notes on a crossfade.
    // The direction alone has to keep this fade out.
    QRBFade fadeIn = crossfade(4, 0.3, 10.5);
    fadeIn.direction = "fade_in";
    struct Case {
        const char* name;
        QRBSession session;
        const char* target;
        std::vector<std::string> want;
    };
    // Index 7 on two clips counts as one crossfade. Small rounding errors are ignored: a midpoint
    // of 0.5000005 is still centred, and a duration of 1000.0000001 is still whole, while 1000.5
    // is not. The fractional note depends on the target, so CPR gets only the detail note for a
    // fade that has both properties.
    const Case kCases[] = {
        {"one crossfade carried by both clips", withFades({{crossfade(7, 0.3)}, {crossfade(7, 0.3)}}), "PTX", {detail}},
        {"centred midpoint", withFades({{crossfade(1, 0.5)}, {crossfade(2, 0.5000005)}}), "PTX", {}},
        {"without an index, content identifies it", withFades({{formed}, {formed}, {preset}}), "PTX",
         {"2" + detail.substr(1)}},
        {"fractional overlap", withFades({{crossfade(1, std::nullopt, 1000.5)}, {crossfade(1, std::nullopt, 1000.5)}}),
         "ptx", {fractional}},
        {"fractional overlap is a PTX note only", withFades({{crossfade(1, 0.2, 1000.5)}}), "CPR",
         {"1 crossfade(s) contain Cubase/Nuendo form, preset, or asymmetric midpoint data that the CPR adapter cannot "
          "preserve yet; they are written using the closest equal-gain/equal-power curve."}},
        {"nearly whole overlap", withFades({{crossfade(1, std::nullopt, 1000.0000001)}}), "PTX", {}},
        {"not a crossfade", withFades({{fadeIn}}), "PTX", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBFidelityNotes::crossfadeFidelityNotes(c.session, c.target), c.want);
    }
}

TEST(QRBFidelityNotes, NearestProToolsPanDepth) {
    struct Case {
        double depth;
        double want;
    };
    // The nearest law is taken, and a depth beyond the lowest, such as -10, ends at -6.0. Two
    // inputs lie exactly between laws: -2.75 goes to -3.0 and -5.25 to -4.5. Zero, values within a
    // tiny distance of it, infinity and NaN get the default -3.0 rather than the nearest law. The
    // sign is kept, so +3.0 is nearest to -2.5.
    const Case kCases[] = {
        {-3.0, -3.0}, {-2.0, -2.5}, {-4.0, -4.5}, {-2.75, -3.0}, {-5.25, -4.5}, {-10, -6.0}, {0.0, -3.0},
        {0.0000005, -3.0}, {3.0, -2.5}, {std::numeric_limits<double>::infinity(), -3.0},
        {std::numeric_limits<double>::quiet_NaN(), -3.0},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.depth);
        EXPECT_EQ(QRBFidelityNotes::nearestPTXPanLawDB(c.depth), c.want);
    }
}

QRBSession panSession(std::optional<QRBSessionPanLaw> law, std::vector<QRBTrack> tracks = {}) {
    QRBSession session;
    session.panLaw = law;
    session.tracks = std::move(tracks);
    return session;
}

// Each entry adds one surround panner. A nullopt entry still adds a panner, just without a depth,
// which is not the same as an empty list.
QRBTrack panTrack(std::optional<QRBTrackPanLaw> law, std::vector<std::optional<double>> surroundDepths = {}) {
    QRBTrack track;
    track.name = "T";
    track.panLaw = law;
    for (const auto depth : surroundDepths) track.surroundPan.push_back(QRBSurroundPan{.panDepthDB = depth});
    return track;
}

TEST(QRBFidelityNotes, SessionPanLawNotesForProTools) {
    struct Case {
        const char* name;
        std::optional<QRBSessionPanLaw> law;
        std::vector<Note> want;
    };
    // A difference of 0.05 dB, as in -3.05, is close enough to pass without a note. Equal power is
    // a mode and not a depth, so it has its own wording and falls back to -3.0. The session's
    // depth is printed with two decimals, the target's law with one.
    const Case kCases[] = {
        {"no law", std::nullopt, {}},
        {"-4.0 is not a Pro Tools law", QRBSessionPanLaw::depthOf(-4.0),
         {{"Session pan law", std::nullopt, "Session pan law -4.00 dB is not available in PTX; using -4.5 dB."}}},
        {"within the tolerance", QRBSessionPanLaw::depthOf(-3.05), {}},
        {"zero", QRBSessionPanLaw::depthOf(0.0),
         {{"Session pan law", std::nullopt, "Session pan law 0.00 dB is not available in PTX; using -3.0 dB."}}},
        {"equal power", QRBSessionPanLaw::equalPower(),
         {{"Session pan law", std::nullopt,
           "Session Equal Power pan-law mode cannot be represented by PTX; using the target's -3.0 dB law."}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBFidelityNotes::panLawFidelityNotes(panSession(c.law), "ptx"), c.want);
    }
}

TEST(QRBFidelityNotes, TrackAndSurroundPanLawNotes) {
    const auto trackNote = [](const char* depth, const char* phrase, const char* target, const char* law) {
        return Note{"Track pan law", std::nullopt,
                    std::string("Track pan law ") + depth + " dB (" + phrase + ") cannot be represented by " + target +
                        "; the target uses its " + law + " dB session law only."};
    };
    const auto surroundNote = [](const char* depth, const char* target, const char* law) {
        return Note{"Surround pan law", std::nullopt,
                    std::string("ReaSurroundPan internal law ") + depth + " dB cannot be represented by " + target +
                        "; the native target panner uses the " + law + " dB session law."};
    };
    // PTX has this law, so the cases that use it produce no session note and show only what the
    // tracks add.
    const auto minus3 = QRBSessionPanLaw::depthOf(-3.0);
    struct Case {
        const char* name;
        QRBSession session;
        const char* target;
        std::vector<Note> want;
    };
    // Depths are compared with the target's law, not the session's own: a session at -5.0 gives
    // NPR -4.5, so a track at -4.5 needs no note but one at -6.0 does. Equal notes are merged, yet
    // an override and a track-pan stage of the same depth stay separate. An inherited law matters
    // only on a track with a surround panner. Under equal power, explicit depths are reported even
    // when they equal the -3.0 fallback. The session law itself gives no note for CPR or NPR.
    const Case kCases[] = {
        {"one note for one depth on two tracks",
         panSession(minus3, {panTrack(QRBTrackPanLaw::depth(-6.0)), panTrack(QRBTrackPanLaw::depth(-6.0)),
                             panTrack(QRBTrackPanLaw::depth(-3.0))}),
         "PTX", {trackNote("-6.00", "the per-track override", "PTX", "-3.0")}},
        {"inherit law with a surround panner",
         panSession(minus3, {panTrack(QRBTrackPanLaw::inherit(), {std::nullopt}), panTrack(QRBTrackPanLaw::inherit())}),
         "PTX", {trackNote("-3.00", "the additional Reaper track-pan stage", "PTX", "-3.0")}},
        {"one depth reported as override and as stage",
         panSession(minus3,
                    {panTrack(QRBTrackPanLaw::depth(-6.0)), panTrack(QRBTrackPanLaw::depth(-6.0), {std::nullopt})}),
         "PTX",
         {trackNote("-6.00", "the per-track override", "PTX", "-3.0"),
          trackNote("-6.00", "the additional Reaper track-pan stage", "PTX", "-3.0")}},
        {"surround panners of a track without a law are checked",
         panSession(minus3, {panTrack(std::nullopt, {-4.5, -3.0, -4.5})}), "PTX",
         {surroundNote("-4.50", "PTX", "-3.0")}},
        {"equal power Steinberg project reports every explicit depth",
         panSession(QRBSessionPanLaw::equalPower(),
                    {panTrack(QRBTrackPanLaw::depth(-3.0)), panTrack(std::nullopt, {-3.0})}),
         "cpr",
         {trackNote("-3.00", "the per-track override", "CPR", "-3.0"), surroundNote("-3.00", "CPR", "-3.0")}},
        {"Steinberg law nearest the session depth",
         panSession(QRBSessionPanLaw::depthOf(-5.0), {panTrack(QRBTrackPanLaw::depth(-4.5)),
                                                       panTrack(QRBTrackPanLaw::depth(-6.0))}),
         "NPR", {trackNote("-6.00", "the per-track override", "NPR", "-4.5")}},
        {"REAPER gets nothing", panSession(QRBSessionPanLaw::equalPower(), {panTrack(QRBTrackPanLaw::depth(-6.0))}),
         "RPP", {}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QRBFidelityNotes::panLawFidelityNotes(c.session, c.target), c.want);
    }
}

}  // namespace
