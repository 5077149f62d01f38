/*
 * Decodes the saved state of the ReaSurroundPan plug-in and checks the surround pan, speaker
 * layout and master inserts derived from it. The helpers write a binary state byte by byte and
 * encode it as Base64, the form in which a track holds it. Static values from that state fill the
 * gaps between parameter envelopes, the envelopes become pan lanes, and the lanes are at last
 * fitted to the format of the output bus. These steps depend on that order.
 */
#include "VantrelRPPReadAdapter/RPPToQRBSurround.h"

#include "VantrelCore/Platform/Base64.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace {

using ::testing::ElementsAre;
using Bytes = std::vector<std::byte>;

// Writes the lowest byte first, whatever the byte order of the machine running the test.
void appendU32(Bytes& bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
}

void appendF64(Bytes& bytes, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<std::byte>((bits >> (8 * i)) & 0xFF));
}

// A string is its length in 32 bits followed by the characters, with no zero at the end.
void appendString(Bytes& bytes, std::string_view text) {
    appendU32(bytes, static_cast<std::uint32_t>(text.size()));
    for (const char c : text) bytes.push_back(static_cast<std::byte>(c));
}

// The filler is not zero on purpose of contrast: eight bytes of 0xFF read as a double are NaN, so
// a value read from the filler would not look like a plain level.
void pad(Bytes& bytes, std::size_t count) { bytes.insert(bytes.end(), count, std::byte{0xFF}); }

std::string base64(const Bytes& bytes) { return Base64::encode(bytes); }

// A ReaSurroundPan state: depth prefix, centre and side levels, input 1, the
// "channel 1" anchor with input 2 after it, speaker names, and the pan depth at the end.
Bytes pannerState(double centre, double x1, std::vector<std::string> speakers, double depth = -3.0) {
    Bytes bytes{std::byte{0}, std::byte{0}, std::byte{0x10}, std::byte{0}, std::byte{0}, std::byte{0}};
    pad(bytes, 10);
    appendF64(bytes, centre);     // p - 84
    appendF64(bytes, 0.5);        // p - 76: side level
    pad(bytes, 8);
    // The third value, x1, is the left/right position of input 1 and stands at p - 44.
    for (const double value : {0.0, 0.25, x1, 0.0, 0.0, 0.0}) appendF64(bytes, value);  // p - 60 ... p - 20
    pad(bytes, 12);
    // The offset p is the start of the length field. Four bytes of length, nine characters and
    // four of filler put the next value at p + 17. A change in any of these sizes moves the fields
    // after it.
    appendString(bytes, "channel 1");  // p
    pad(bytes, 4);
    for (const double value : {0.0, 0.0, 1.0, 0.0, 0.0, 0.5}) appendF64(bytes, value);  // p + 17 ... p + 57
    appendString(bytes, "channel 2");
    for (const auto& speaker : speakers) appendString(bytes, speaker);
    appendF64(bytes, depth);
    pad(bytes, 6);
    return bytes;
}

std::vector<std::string> sevenOne() { return {"left", "right", "center", "lfe", "left surround", "right surround",
                                               "left rear", "right rear"}; }

RPPTrack pannerTrack(const Bytes& state) {
    RPPTrack track;
    track.fxNames = {"VST: ReaEQ (Cockos)", "VST: ReaSurroundPan (Cockos)"};
    // Names and states run in step, and the panner is the second effect, so its state has to be
    // found through its name.
    track.fxStates = {"", base64(state)};
    return track;
}

TEST(RPPToQRBSurroundTests, StateTextSplitsIntoItsPaddedBlocks) {
    const Bytes first{std::byte{1}};
    const Bytes second{std::byte{2}, std::byte{3}};
    // The padding ends each block, even where the text runs on. The last piece has a character
    // outside the Base64 alphabet and yields no block.
    const auto blocks = RPPToQRBSurround::decodeStateBlocks(base64(first) + "\n  " + base64(second) + " Zm9v!===");
    EXPECT_THAT(blocks, ElementsAre(first, second));
    // The name is found inside a longer one and without regard to case.
    EXPECT_TRUE(RPPToQRBSurround::isReaSurroundPan("VST3: reasurroundPAN x64 (Cockos)"));
    EXPECT_FALSE(RPPToQRBSurround::isReaSurroundPan("VST: ReaEQ"));
}

TEST(RPPToQRBSurroundTests, SpeakerNamesGiveTheOutputLayout) {
    struct Case {
        const char* name;
        std::vector<std::string> speakers;
        std::optional<std::string> want;
    };
    auto with = [](std::vector<std::string> extra) {
        auto names = sevenOne();
        names.insert(names.end(), extra.begin(), extra.end());
        return names;
    };
    // Eight speakers make 7.1, and each height or wide pair adds to it: two heights give 7.1.2,
    // two wides and four heights 9.1.4. Three heights fit no layout, so there is no format.
    const Case cases[] = {
        {"7.1", sevenOne(), "7.1"},
        {"two heights", with({"top left height", "top right height"}), "7.1.2"},
        {"odd heights", with({"a height", "b height", "c height"}), std::nullopt},
        {"auro height", with({"surround height"}), std::nullopt},
        {"wides and four heights", with({"left wide", "right wide", "h1 height", "h2 height", "h3 height", "h4 height"}), "9.1.4"},
        {"LCR", {"left", "right", "center"}, "3.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RPPToQRBSurround::outputLayoutFormat(pannerTrack(pannerState(1.0, 0.0, c.speakers))), c.want);
    }
    // This counts the inputs, channel 1 and channel 2, and not the eight speakers.
    EXPECT_EQ(RPPToQRBSurround::pannerInputChannelCount(pannerTrack(pannerState(1.0, 0.0, sevenOne()))), 2);
    // A 7-channel track falls back to the 7.1 bus: a 5.1 bus would leave its seventh channel unrouted.
    EXPECT_EQ(RPPToQRBSurround::formatForPannerChannelCount(7), "7.1");
    EXPECT_EQ(RPPToQRBSurround::formatForPannerChannelCount(6), "5.1");
    EXPECT_EQ(RPPToQRBSurround::formatForPannerChannelCount(-1), "9.1.6");
}

TEST(RPPToQRBSurroundTests, StaticStateFillsMissingEnvelopesAndBuildsThePanner) {
    const auto state = RPPToQRBSurround::parseStaticState(base64(pannerState(0.5, -1.0, sevenOne())));
    ASSERT_TRUE(state);
    EXPECT_EQ(state->centerLevel, 0.5);
    EXPECT_EQ(state->sideLevel, 0.5);
    EXPECT_EQ(state->panDepthDB, -3.0);
    ASSERT_EQ(state->inputs.size(), 2u);
    EXPECT_EQ(state->inputs[0].x, -1.0);
    EXPECT_EQ(state->inputs[1].divergence, 0.5);
    // Without the text channel 1 there is no anchor from which to read the fields, so the result
    // is empty.
    EXPECT_FALSE(RPPToQRBSurround::parseStaticState(base64(Bytes(100, std::byte{0}))));

    // Parameter 8 already has an envelope, and the static values must not replace it. Its 0.75
    // comes back below as a front/rear of 50.
    RPPToQRBSurround::ParameterEnvelopes envelopes{{8, {{0.0, 0.75, 0}}}};
    RPPToQRBSurround::mergeStaticValues(envelopes, *state, true, "5.1");
    EXPECT_EQ(envelopes.at(0).front().value, 0.5);
    // Positions run from -1 to 1 in the state and from 0 to 1 in an envelope, so an x of -1.0
    // becomes 0.0.
    EXPECT_EQ(envelopes.at(7).front().value, 0.0);
    EXPECT_EQ(envelopes.at(17).front().value, 0.5);  // input 2 sits at the centre

    // With one input, the right side follows the left one's front/rear and height.
    RPPToQRBSurround::ParameterEnvelopes single{{8, {{0.0, 0.75, 0}}}};
    RPPToQRBSurround::mergeStaticValues(single, {.inputs = {{.x = 0.0, .y = 0.5}}}, true, "5.1");
    EXPECT_EQ(single.at(17), single.at(8));
    EXPECT_EQ(single.at(18), single.at(9));

    // Positions now become percent from -100 to 100: 0.0 gives -100, 0.75 gives 50 and 0.5 gives
    // 0. The centre level is a plain share, so 0.5 gives 50.
    const auto pan = RPPToQRBSurround::makeSurroundPan(envelopes, 48000, true, "5.1");
    ASSERT_TRUE(pan);
    EXPECT_EQ(pan->frontPan, (std::vector<QRBIntegerPoint>{{0, -100, 0}}));
    EXPECT_EQ(pan->rearPan, pan->frontPan);
    EXPECT_EQ(pan->centerPercent, (std::vector<QRBIntegerPoint>{{0, 50, 0}}));
    EXPECT_EQ(pan->centerPercentR, pan->centerPercent);
    EXPECT_EQ(pan->frontRear, (std::vector<QRBIntegerPoint>{{0, 50, 0}}));
    EXPECT_EQ(pan->frontRearR, (std::vector<QRBIntegerPoint>{{0, 0, 0}}));
    // An envelope for parameter 3 alone gives no panner.
    EXPECT_FALSE(RPPToQRBSurround::makeSurroundPan({{3, {{0.0, 1.0, 0}}}}, 48000, false, "5.1"));
}

TEST(RPPToQRBSurroundTests, LanesConvertValuesAndDropLatePoints) {
    const RPPToQRBSurround::ParameterEnvelopes envelopes{
        {10, {{0.0, 0.25, 0}, {1.0, 1.0, 0}, {2.0, 0.0, 0}}},
        {11, {{0.0, 0.3, 0}, {22369.0, 0.3, 0}, {22370.0, 0.3, 0}}}};
    const auto pan = RPPToQRBSurround::makeSurroundPan(envelopes, 192000, false, "5.1");
    ASSERT_TRUE(pan && pan->lfe && pan->divergenceFront);
    // The value is a quarter of the gain: 0.25 is 0 dB, 1.0 is a gain of 4 or 12.0 dB, and 0.0
    // goes to the floor.
    EXPECT_EQ(*pan->lfe, (std::vector<QRBBreakpoint>{{0, 0.0, 0}, {192000, 12.0, 0}, {384000, -144.0, 0}}));
    // 22,369 s is sample 4,294,848,000, just below the limit of 4,294,967,296.
    EXPECT_EQ(pan->divergenceFront->size(), 2u);  // 22,370 s lies beyond the last 32-bit sample at 192 kHz
    // Divergence is turned round, so 0.3 becomes 70 percent.
    EXPECT_EQ(pan->divergenceFront->front().value, 70);

    std::vector<QRBTrack> tracks(1);
    tracks[0].output = "Film Bus";
    tracks[0].surroundPan = {*pan};
    // The pan was made for 5.1, but the track feeds a 7.1.2 bus. There the divergence lanes give
    // way to a size of 100 - 70 = 30.
    RPPToQRBSurround::harmonizeSurroundWithOutputs(tracks, {QRBBus{.name = "Film Bus", .format = "7.1.2"}});
    const auto& harmonized = tracks[0].surroundPan[0];
    EXPECT_FALSE(harmonized.divergenceFront || harmonized.divergenceRear || harmonized.divergenceFR);
    ASSERT_TRUE(harmonized.size);
    EXPECT_EQ(harmonized.size->front().value, 30);
}

TEST(RPPToQRBSurroundTests, MasterChainWithoutThePannerBecomesMasterInserts) {
    RPPProject project;
    // The panner itself is left out of the inserts, and the effect after it keeps slot 1 instead
    // of moving up.
    project.masterFXNames = {"VST: ReaSurroundPan (Cockos)", "VST: ReaEQ (Cockos)"};
    project.masterFXHeaders = {"", "VST \"VST: ReaEQ (Cockos)\" reaeq.dll 0 \"\" 1919247729<5653545265716572656165712E646C6C> \"\""};
    // The state has two blocks, and the insert carries the second one only.
    project.masterFXStates = {"", base64(Bytes{std::byte{1}}) + base64(Bytes{std::byte{2}, std::byte{3}})};
    project.masterFXBypass = {{}, {.bypassed = true}};
    project.masterVolume = 0.5;
    const auto master = RPPToQRBSurround::projectMasterInserts(project);
    ASSERT_EQ(master.inserts.size(), 1u);
    EXPECT_EQ(master.inserts[0].slot, 1);
    EXPECT_EQ(master.inserts[0].format, "VST");
    EXPECT_EQ(master.inserts[0].name, "ReaEQ (Cockos)");
    EXPECT_EQ(master.inserts[0].identifier, "1919247729<5653545265716572656165712E646C6C>");
    EXPECT_EQ(master.inserts[0].state, (Bytes{std::byte{2}, std::byte{3}}));
    EXPECT_TRUE(master.inserts[0].bypassed);
    ASSERT_TRUE(master.masterVolumeDB);
    // The master level keeps its full precision and is not rounded to a tenth as track levels are.
    EXPECT_NEAR(*master.masterVolumeDB, -6.0206, 1e-4);
    project.masterVolume = 1.0;
    // Unity gain yields no level at all, not a level of 0 dB.
    EXPECT_FALSE(RPPToQRBSurround::projectMasterInserts(project).masterVolumeDB);
}

}  // namespace
