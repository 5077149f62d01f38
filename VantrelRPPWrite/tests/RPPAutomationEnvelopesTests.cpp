/*
 * Compares the envelope chunks written for clip gain, for track volume, pan and mute, and for send
 * pan and mute with their golden text. Points go in with positions in samples and come out with
 * times in seconds, after their values are converted and, where needed, cut to windows or merged.
 * The number format and the four shared opening lines are part of the expected text, so a change
 * to either shows up here.
 */
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace RPPAutomationEnvelopes;

const std::string kHeader = "  ACT 1 -1\n  VIS 1 1 1\n  LANEHEIGHT 0 0\n  ARM 1\n";

TEST(RPPAutomationEnvelopes, WritesEachChunkWithItsValuesAndShapes) {
    // A gain of -6 dB is written as 10^(-6/20) = 0.50118..., and minus infinity as a plain 0, so
    // silence never reaches the chunk as "-inf".
    const std::vector<QRBBreakpoint> gain{{.position = 0, .value = 0}, {.position = 48000, .value = -6},
                                          {.position = 96000, .value = -INFINITY}};
    RPPChunkText clipGain(2, 0);
    writeClipGainEnvelope(clipGain, gain, 48000);
    EXPECT_EQ(clipGain.take() + "\n",
              "<VOLENV\n" + kHeader + "  DEFSHAPE 0 -1 -1\n  PT 0 1 0\n  PT 1 0.5011872336272722 0\n  PT 2 0 0\n>\n");

    // Pan is divided by 100 with its sign turned: 50 becomes -0.5, and 0 becomes the "-0" in the
    // expected text.
    const std::vector<QRBIntegerPoint> pan{{.position = 0, .value = 0}, {.position = 48000, .value = 50}};
    EXPECT_EQ(trackPanEnvelope(pan, 48000, {}, 0)->serialize(),
              "<PANENV2\n" + kHeader + "  DEFSHAPE 0 -1 -1\n  PT 0 -0 0\n  PT 1 -0.5 0\n>\n");

    // The value is turned round: mute off is 1, mute on is 0. The last argument moves the points
    // 48000 samples, one second, later.
    const std::vector<QRBSwitchPoint> mute{{.position = 0, .on = false}, {.position = 48000, .on = true}};
    EXPECT_EQ(trackMuteEnvelope(mute, 48000, {}, 48000)->serialize(),
              "<MUTEENV\n" + kHeader + "  DEFSHAPE 1 -1 -1\n  PT 1 1 1\n  PT 2 0 1\n>\n");
}

TEST(RPPAutomationEnvelopes, ClipsTrackVolumeToTheWindowInDecibels) {
    const std::vector<QRBBreakpoint> points{{.position = 0, .value = 0}, {.position = 72000, .value = -12},
                                            {.position = 144000, .value = -12}, {.position = 200000, .value = 6}};
    const std::vector<Window> windows{{48000, 96000}};
    // The window opens at 48000, two thirds of the way from 0 dB to -12 dB, so its edge point is
    // -8 dB. Interpolating amplitudes there would give about 0.50 instead of 0.398. The window's
    // end gets a point of its own.
    const auto text = trackVolumeEnvelopeText(
        {.points = points, .sampleRate = 48000, .gainOffsetDB = 0, .windows = windows, .endLimit = 150000}, 2, 0);
    const auto db = [](double d) { return std::to_string(d); };
    (void)db;
    const std::string want = "<VOLENV2\n" + kHeader + "  DEFSHAPE 0 -1 -1\n" +
                             "  PT 1 " + rppNumberText(amplitudeFromDecibels(-8)) + " 0 0 0 0 0\n" +
                             "  PT 1.5 " + rppNumberText(amplitudeFromDecibels(-12)) + " 0 0 0 0 0\n" +
                             "  PT 2 " + rppNumberText(amplitudeFromDecibels(-12)) + " 0 0 0 0 0\n>\n";
    // Finished text: as written, less the last line feed.
    EXPECT_EQ(text + "\n", want);
}

TEST(RPPAutomationEnvelopes, HoldCurvesTakeTheEarlierValueAtAWindowEdge) {
    const Curve curve{{0, 1.0}, {100, 0.0}, {200, 1.0}};
    // At 150 a held curve still has the 0.0 set at 100, while a linear one is halfway to 1.0. The
    // window from 300 to 300 has no length and adds no point.
    const std::vector<Window> windows{{150, 250}, {300, 300}};
    EXPECT_EQ(clipAutomationToWindows(curve, windows, true), (Curve{{150, 0.0}, {200, 1.0}, {250, 1.0}}));
    EXPECT_EQ(clipAutomationToWindows(curve, windows, false), (Curve{{150, 0.5}, {200, 1.0}, {250, 1.0}}));
    // With no windows the curve comes back uncut, not empty.
    EXPECT_EQ(clipAutomationToWindows(curve, {}, false), curve);
}

TEST(RPPAutomationEnvelopes, SendMuteAndPanFollowTheirRules) {
    // Of two switches at one position the later listed wins. The first change is at two seconds,
    // so a point at 0 gives the unmuted state before it.
    const std::vector<QRBSwitchPoint> changeLater{{.position = 96000, .on = false}, {.position = 96000, .on = true}};
    EXPECT_EQ(sendMuteEnvelope(changeLater, 48000, 0)->serialize(),
              "<AUXMUTEENV\n" + kHeader + "  DEFSHAPE 1 -1 -1\n  PT 0 1 1\n  PT 2 0 1\n>\n");
    const std::vector<QRBSwitchPoint> atStart{{.position = 0, .on = false}, {.position = 0, .on = true}};
    EXPECT_EQ(sendMuteEnvelope(atStart, 48000, 0)->serialize(),
              "<AUXMUTEENV\n" + kHeader + "  DEFSHAPE 1 -1 -1\n  PT 0 0 1\n>\n");

    const std::vector<QRBIntegerPoint> left{{.position = 0, .value = 100}, {.position = 48000, .value = 0}};
    const std::vector<QRBIntegerPoint> right{{.position = 24000, .value = -100}};
    EXPECT_EQ(sendPanEnvelope(left, {}, 48000, 0)->serialize(),
              "<AUXPANENV\n" + kHeader + "  DEFSHAPE 0 -1 -1\n  PT 0 -1 0 0 0 0 0\n  PT 1 -0 0 0 0 0 0\n>\n");
    // With both sides given, the result is their mean at the positions of either: at 24000 left is
    // 50 and right -100, mean -25, written 0.25. The right side's single point holds before and
    // after its position.
    EXPECT_EQ(sendPanEnvelope(left, right, 48000, 0)->serialize(),
              "<AUXPANENV\n" + kHeader +
                  "  DEFSHAPE 0 -1 -1\n  PT 0 -0 0 0 0 0 0\n  PT 0.5 0.25 0 0 0 0 0\n  PT 1 0.5 0 0 0 0 0\n>\n");
}

}  // namespace
