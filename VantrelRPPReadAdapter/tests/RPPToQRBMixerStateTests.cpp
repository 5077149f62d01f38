/*
 * Converts the volume, pan, width and mute of single REAPER tracks and compares the resulting
 * lanes and report entries with exact points. Most tests go through mix(), which runs the
 * conversion at 48 kHz into an empty track and report. Levels come out in dB to a tenth, pans in
 * whole percent and times in samples. The last test leaves that path and checks that a memo of
 * gain levels returns the same bits as the direct calculation.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMixerState.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"

#include "VantrelCore/Model/QRBTrack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

namespace {

using Lane = std::optional<std::vector<QRBIntegerPoint>>;

// Both outputs of one conversion, kept together so that a test can check the lanes and what was
// reported about them.
struct Mixed {
    QRBTrack track;
    RPPPreflightReport report;
};

// Each call starts from a new track and report, so nothing carries over between cases. At 48000 a
// point at 1.0 s becomes sample 48000.
Mixed mix(const RPPTrack& track, std::string_view format = "stereo", bool surround = false) {
    Mixed result;
    RPPToQRBMixerState::applyTrackMixerState(track, {"T", format, surround, 48000}, result.track, result.report);
    return result;
}

TEST(RPPToQRBMixerStateTests, StaticVolumeAndPanBecomeSinglePoints) {
    // An expectation of nullopt means that the lane must not be written at all, which is not the
    // same as an empty lane.
    struct Case {
        const char* name;
        RPPTrack track;
        std::string_view format;
        std::optional<std::vector<QRBBreakpoint>> volume;
        Lane pan;
        Lane panR;
        std::optional<std::int64_t> staticL;
        std::optional<std::int64_t> staticR;
    };
    // A gain of 1.004 is about 0.03 dB and counts as unity, while zero gain lands on the floor of
    // -144 dB. With panMode 5 the faders are pan minus width and pan plus width, rounded after the
    // sum: 0.004 and 0.327 give -0.323 and 0.331, so -32 and 33. For 0.9 and 0.2 the right fader
    // would be 110 and is held at 100.
    const std::vector<Case> cases = {
        {"unity writes nothing", RPPTrack{.volume = 1.004}, "stereo", std::nullopt, std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
        {"half gain", RPPTrack{.volume = 0.5}, "stereo", std::vector<QRBBreakpoint>{{0, -6.0, 0}}, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"silence", RPPTrack{.volume = 0.0}, "stereo", std::vector<QRBBreakpoint>{{0, -144.0, 0}}, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"pan left", RPPTrack{.pan = -0.25}, "stereo", std::nullopt, std::vector<QRBIntegerPoint>{{0, -25, 0}},
         std::nullopt, -25, -25},
        // To the nearest percent, as REAPER shows a pan: -0.496 is 50% left, not 49%.
        {"pan rounds to the nearest percent", RPPTrack{.pan = -0.496}, "stereo", std::nullopt,
         std::vector<QRBIntegerPoint>{{0, -50, 0}}, std::nullopt, -50, -50},
        {"pan just under a half percent", RPPTrack{.pan = 0.334}, "stereo", std::nullopt,
         std::vector<QRBIntegerPoint>{{0, 33, 0}}, std::nullopt, 33, 33},
        {"width pair rounds each fader", RPPTrack{.pan = 0.004, .panMode = 5, .width = 0.327}, "stereo", std::nullopt,
         std::vector<QRBIntegerPoint>{{0, -32, 0}}, std::vector<QRBIntegerPoint>{{0, 33, 0}}, -32, 33},
        {"tiny pan", RPPTrack{.pan = 0.0005}, "stereo", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
         std::nullopt},
        {"width on a stereo track", RPPTrack{.panMode = 5, .width = 0.5}, "stereo", std::nullopt,
         std::vector<QRBIntegerPoint>{{0, -50, 0}}, std::vector<QRBIntegerPoint>{{0, 50, 0}}, -50, 50},
        {"width clamps at the edge", RPPTrack{.pan = 0.9, .panMode = 5, .width = 0.2}, "stereo", std::nullopt,
         std::vector<QRBIntegerPoint>{{0, 70, 0}}, std::vector<QRBIntegerPoint>{{0, 100, 0}}, 70, 100},
        {"width ignored on mono", RPPTrack{.panMode = 5, .width = 0.5}, "mono", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
        {"width within tolerance", RPPTrack{.panMode = 5, .width = 1.005}, "stereo", std::nullopt, std::nullopt,
         std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = mix(c.track, c.format);
        EXPECT_EQ(got.track.volume, c.volume);
        EXPECT_EQ(got.track.pan, c.pan);
        EXPECT_EQ(got.track.panR, c.panR);
        EXPECT_EQ(got.track.panStaticL, c.staticL);
        EXPECT_EQ(got.track.panStaticR, c.staticR);
    }
}

TEST(RPPToQRBMixerStateTests, EnvelopesKeepTheirCornersAndCollapseSharedSamples) {
    RPPTrack track{.panMode = 5, .width = 0.5};
    track.panEnvBalance = {{0.0, 0.0, 0}, {1.0, 1.0, 0}};
    const auto widened = mix(track);
    // The left fader, -v*100 - 50, reaches -100 half way: a corner point is added there.
    EXPECT_EQ(widened.track.pan, (std::vector<QRBIntegerPoint>{{0, -50, 0}, {24000, -100, 0}, {48000, -100, 0}}));
    // The right fader, -v*100 + 50, runs from 50 to -50 and never meets a limit, so it needs no
    // corner point.
    EXPECT_EQ(widened.track.panR, (std::vector<QRBIntegerPoint>{{0, 50, 0}, {48000, -50, 0}}));

    RPPTrack plain;
    // 0.00001 s is 0.48 of a sample, so the first two points share sample 0 and the later one wins
    // with its level and its shape 2. The point at 100000 s would be sample 4,800,000,000, too
    // large for 32 bits, and is dropped.
    plain.volumeEnvelope = {{0.0, 1.0, 0}, {0.00001, 0.5, 2}, {100000.0, 0.5, 0}};
    plain.panEnvBalance = {{0.0, 0.5, 1}};
    // The mute envelope counts the other way round: 1.0 means audible and 0.0 muted, so the switch
    // turns true at 2.0 s, sample 96000.
    plain.muteEnvelope = {{0.0, 1.0, 0}, {2.0, 0.0, 0}};
    const auto got = mix(plain);
    EXPECT_EQ(got.track.volume, (std::vector<QRBBreakpoint>{{0, -6.0, 2}}));
    EXPECT_EQ(got.track.pan, (std::vector<QRBIntegerPoint>{{0, -50, 1}}));
    EXPECT_EQ(got.track.mute, (std::vector<QRBSwitchPoint>{{0, false}, {96000, true}}));

    // Envelope values round to the nearest percent too (REAPER's positive values pan left).
    RPPTrack rounded;
    rounded.panEnvBalance = {{0.0, 0.496, 0}, {1.0, -0.334, 0}, {2.0, 0.995, 0}};
    // The value 0.995 becomes -99.5 percent and ends at -100, so a half goes away from zero.
    EXPECT_EQ(mix(rounded).track.pan, (std::vector<QRBIntegerPoint>{{0, -50, 0}, {48000, 33, 0}, {96000, -100, 0}}));
}

TEST(RPPToQRBMixerStateTests, TheFaderTrimsItsVolumeEnvelope) {
    // REAPER plays a track at its envelope times its fader: a fader of about
    // -2.36 dB under an envelope of 0 dB and -6 dB keeps both.
    RPPTrack trimmed{.volume = 0.76172702823122};
    trimmed.volumeEnvelope = {{0.0, 1.0, 0}, {1.0, 0.5, 0}};
    // The second point is -2.364 dB plus -6.021 dB, or -8.385, which rounds to -8.4.
    EXPECT_EQ(mix(trimmed).track.volume, (std::vector<QRBBreakpoint>{{0, -2.4, 0}, {48000, -8.4, 0}}));
    // A fader at unity leaves the envelope as it is; a silent fader silences it.
    RPPTrack unity;
    unity.volumeEnvelope = trimmed.volumeEnvelope;
    // The point at 0.0 dB is written here, unlike a static unity fader, because the lane needs it
    // as the start of the move to -6.0.
    EXPECT_EQ(mix(unity).track.volume, (std::vector<QRBBreakpoint>{{0, 0.0, 0}, {48000, -6.0, 0}}));
    RPPTrack silent{.volume = 0.0};
    silent.volumeEnvelope = trimmed.volumeEnvelope;
    // Both products are zero, so both points sit on the floor. They are kept as two points and not
    // merged.
    EXPECT_EQ(mix(silent).track.volume, (std::vector<QRBBreakpoint>{{0, -144.0, 0}, {48000, -144.0, 0}}));
}

TEST(RPPToQRBMixerStateTests, MuteAndWidthAutomation) {
    RPPTrack unmuted;
    unmuted.muteEnvelope = {{0.0, 1.0, 0}};
    // A single envelope point that says audible leaves the mute lane unset.
    EXPECT_FALSE(mix(unmuted).track.mute);
    RPPTrack muted;
    muted.muteSolo.mute = 1;
    EXPECT_EQ(mix(muted).track.mute, (std::vector<QRBSwitchPoint>{{0, true}}));

    RPPTrack widthAutomated{.pan = 0.5, .hasWidthEnvelope = true};
    // Width automation is not carried over on an ordinary stereo track, and the report says so in
    // one entry.
    const auto reported = mix(widthAutomated);
    ASSERT_EQ(reported.report.entries.size(), 1u);
    EXPECT_EQ(reported.report.entries[0].category, "Width automation");
    // With the surround flag set, the same track writes no pan lane despite its pan of 0.5, and it
    // reports nothing.
    const auto panner = mix(widthAutomated, "stereo", true);
    EXPECT_TRUE(panner.report.entries.empty());
    EXPECT_FALSE(panner.track.pan);
}

// The remembered levels of a lane are levelDB's: gains met again, gains that
// take each other's slot (more values than slots, in a seeded order), the bytes
// of zero, negative and non-finite gains, and gains one bit apart.
TEST(RPPToQRBMixerStateTests, RememberedLevelsAreThoseOfEachGain) {
    std::vector<double> pool = {0.0, -0.0, -1.0, 0.000001, std::nextafter(0.000001, 1.0), 1.0, 0.5, 0.5625, 4.0,
                                1e300, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()};
    // The fixed seed repeats the same gains and picks on each run, so a failure can be reproduced.
    std::mt19937_64 random(18);
    std::uniform_real_distribution<double> gains(0.0, 4.0);
    while (pool.size() < 48) {
        const double gain = gains(random);
        pool.push_back(gain);
        // The pool grows from 13 by two at a time, so the flipped bits are 14, 16 and so on up to
        // 48. They all lie in the fraction of the double, which keeps each neighbour positive and
        // finite.
        pool.push_back(std::bit_cast<double>(std::bit_cast<std::uint64_t>(gain) ^ (std::uint64_t{1} << (pool.size() % 64))));
    }
    // Each round draws from the first values of the pool only and starts with an empty memo. One
    // value tests plain repeats, the whole pool tests values that push each other out.
    for (const std::size_t distinct : {std::size_t{1}, std::size_t{5}, std::size_t{16}, pool.size()}) {
        RPPAdapterDetail::LevelDBMemo memo;
        std::uniform_int_distribution<std::size_t> pick(0, distinct - 1);
        for (int i = 0; i < 4000; ++i) {
            const double gain = pool[pick(random)];
            // The bits are compared because == would fail for NaN and would not tell 0.0 from
            // -0.0.
            ASSERT_EQ(std::bit_cast<std::uint64_t>(memo(gain)), std::bit_cast<std::uint64_t>(RPPAdapterDetail::levelDB(gain)))
                << "gain " << gain << " of " << distinct << " values, point " << i;
        }
    }
}

}  // namespace
