/*
 * Checks the text of the routing lines written for hardware outputs, the master's hardware outputs
 * and receives between tracks. Channel numbers and widths are packed into single fields, so most
 * cases exist to pin down that packing. The source field adds 1024 for one channel, nothing for a
 * pair, and 512 per channel for the wider even widths used here. Lists of hardware channels count
 * from 1, while edges and the written fields count from 0.
 */
#include "VantrelRPPWrite/QRBToRPPRoutingLines.h"

#include <gtest/gtest.h>

// A known false positive of GCC 12: a std::string member of an aggregate, destroyed on the exception path of the
// aggregate's initialisation, "may be used uninitialized" (-O3 inlining of the string's destructor).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

using namespace QRBToRPPRoutingProjection;
using Channels = std::vector<std::int64_t>;

// The written text of a line, as the project will hold it.
std::string text(const RPPLineValues& values) {
    // Values are joined by single blanks, so one string comparison covers both the values and
    // their positions in the line.
    std::string out;
    for (const auto& value : values) {
        if (!out.empty()) out += ' ';
        out += value.description();
    }
    return out;
}

TEST(QRBToRPPRoutingLinesTests, OutputEdgesBecomeHardwareOutputs) {
    struct Case {
        const char* name;
        QRBOutputEdge edge;
        std::string want;
    };
    // The first number is the output: a pair is written plainly, and other widths add 1024, so
    // start 4 gives 1028 and six channels from 2 give 1026. The second is the mode, with 0 for
    // post-fader, 3 for pre-fader and 1 for pre-FX. The number before "-1:U" is the source: six
    // channels give 6 / 2 * 1024 = 3072, a pair from channel 2 gives 2, and no channels give -1.
    const Case cases[] = {
        {"stereo pair to outputs 1-2", {.destinationStart = 0, .destinationWidth = 2, .sourceStart = 0, .sourceWidth = 2},
         "HWOUT 0 0 1 0 0 0 0 -1:U -1"},
        {"one channel to output 5", {.destinationStart = 4, .destinationWidth = 1, .sourceStart = 0, .sourceWidth = 1},
         "HWOUT 1028 0 1 0 0 0 1024 -1:U -1"},
        {"six channels, pre-fader, muted, inverted",
         {.gain = 0.5, .pan = -0.25, .muted = true, .preFader = true, .destinationStart = 2, .destinationWidth = 6,
          .sourceStart = 0, .sourceWidth = 6, .polarityInverted = true},
         "HWOUT 1026 3 0.5 -0.25 1 1 3072 -1:U -1"},
        {"pre-FX wins over pre-fader", {.preFader = true, .preFX = true, .sourceStart = 2, .sourceWidth = 2},
         "HWOUT 0 1 1 0 0 0 2 -1:U -1"},
        {"no source channels", {.sourceWidth = 0}, "HWOUT 0 0 1 0 0 0 -1 -1:U -1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(hardwareOutLine(c.edge)), c.want);
    }
}

TEST(QRBToRPPRoutingLinesTests, HardwareChannelListsBecomeOneLineOrOnePerChannel) {
    struct Case {
        const char* name;
        Channels channels;
        std::vector<std::string> want;
    };
    // A single line needs an ascending run without gaps. In {3, 5} each output gets its own line
    // and the source moves on by one: 1024 feeds output 3 and 1025 feeds output 5. {4, 3} is split
    // as well, because one line would swap the two channels.
    const Case cases[] = {
        {"none", {}, {}},
        {"one channel", {3}, {"HWOUT 1026 3 0.5 0 1 0 1024 -1:U -1"}},
        {"a consecutive pair", {3, 4}, {"HWOUT 2 3 0.5 0 1 0 0 -1:U -1"}},
        {"a consecutive run of six", {5, 6, 7, 8, 9, 10}, {"HWOUT 1028 3 0.5 0 1 0 3072 -1:U -1"}},
        {"scattered channels", {3, 5}, {"HWOUT 1026 3 0.5 0 1 0 1024 -1:U -1", "HWOUT 1028 3 0.5 0 1 0 1025 -1:U -1"}},
        {"a descending pair", {4, 3}, {"HWOUT 1027 3 0.5 0 1 0 1024 -1:U -1", "HWOUT 1026 3 0.5 0 1 0 1025 -1:U -1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        // Gain 0.5, mode 3 and mute 1 must be repeated on every line of a split list, or its
        // channels would play at different settings.
        for (const auto& line : hardwareOutLines(c.channels, 0.5, 3, 1)) lines.push_back(text(line));
        EXPECT_EQ(lines, c.want);
    }
}

TEST(QRBToRPPRoutingLinesTests, MasterHardwareOutput) {
    EXPECT_EQ(text(*masterHWOutLine(Channels{3})), "MASTERHWOUT 1026 0 1 0 0 0 1024 -1");
    EXPECT_EQ(text(*masterHWOutLine(Channels{1, 2})), "MASTERHWOUT 0 0 1 0 0 0 0 -1");
    // Unlike a HWOUT line, a run of six carries no 1024 in the output field here: output 5 is a
    // plain 4.
    EXPECT_EQ(text(*masterHWOutLine(Channels{5, 6, 7, 8, 9, 10})), "MASTERHWOUT 4 0 1 0 0 0 3072 -1");
    // An empty list gives no value, so the result has to be tested before it is dereferenced.
    EXPECT_FALSE(masterHWOutLine(Channels{}).has_value());

    // Scattered channels keep each master channel on its own output.
    const auto lines = masterHWOutLines(Channels{1, 2, 5, 6, 3, 4});
    std::vector<std::string> texts;
    for (const auto& line : lines) texts.push_back(text(line));
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "MASTERHWOUT 1024 0 1 0 0 0 1024 -1", "MASTERHWOUT 1025 0 1 0 0 0 1025 -1",
                         "MASTERHWOUT 1028 0 1 0 0 0 1026 -1", "MASTERHWOUT 1029 0 1 0 0 0 1027 -1",
                         "MASTERHWOUT 1026 0 1 0 0 0 1028 -1", "MASTERHWOUT 1027 0 1 0 0 0 1029 -1"}));
    // A full run still yields one line, the same as from the single-line function.
    ASSERT_EQ(masterHWOutLines(Channels{5, 6, 7, 8, 9, 10}).size(), 1u);
    EXPECT_EQ(text(masterHWOutLines(Channels{5, 6, 7, 8, 9, 10})[0]), "MASTERHWOUT 4 0 1 0 0 0 3072 -1");
    EXPECT_TRUE(masterHWOutLines(Channels{}).empty());
}

TEST(QRBToRPPRoutingLinesTests, ReceivesNarrowWideSourcesToTheDestination) {
    struct Case {
        const char* name;
        AuxReceive receive;
        std::string want;
    };
    // The width is the smaller of source and destination: 7.1 into 6 and 5.1 into 7 both give
    // 3072. A destination of 2 or 1 channels gives 0, unless keepSourceWidth holds 7.1.2 at 10 / 2
    // * 1024 = 5120. The field after the source is the destination, where a mono target adds 1024
    // to its offset, so offset 3 becomes 1027. A mono source marks the source field too, while a
    // stereo source into a mono target marks just the destination.
    const Case cases[] = {
        {"7.1 into six channels", {.sourceTrackIndex = 4, .sourceFormat = "7.1", .destinationChannelCount = 6},
         "AUXRECV 4 0 1 0 0 0 0 3072 0 -1:U 0 -1 \"\""},
        {"7.1 into a pair", {.sourceTrackIndex = 4, .sourceFormat = "7.1", .destinationChannelCount = 2},
         "AUXRECV 4 0 1 0 0 0 0 0 0 -1:U 0 -1 \"\""},
        {"5.1 into seven channels", {.sourceFormat = "5.1", .destinationChannelCount = 7},
         "AUXRECV 0 0 1 0 0 0 0 3072 0 -1:U 0 -1 \"\""},
        {"7.1.2 into one channel", {.sourceFormat = "7.1.2", .destinationChannelCount = 1},
         "AUXRECV 0 0 1 0 0 0 0 0 0 -1:U 0 -1 \"\""},
        {"7.1.2 kept whole", {.sourceFormat = "7.1.2", .destinationChannelCount = 2, .keepSourceWidth = true},
         "AUXRECV 0 0 1 0 0 0 0 5120 0 -1:U 0 -1 \"\""},
        {"mono source into a mono destination at channel 3",
         {.mode = 3, .volume = 0.5, .pan = 0.25, .mute = 1, .sourceFormat = "mono", .destinationChannelOffset = 3},
         "AUXRECV 0 3 0.5 0.25 1 0 0 1024 1027 -1:U 0 -1 \"\""},
        {"stereo source into a mono destination",
         {.sourceFormat = "stereo", .destinationFormat = "mono", .destinationChannelOffset = 2},
         "AUXRECV 0 0 1 0 0 0 0 0 1026 -1:U 0 -1 \"\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(text(auxReceiveLine(c.receive)), c.want);
    }
}

TEST(QRBToRPPRoutingLinesTests, RoutingWidthsOfEachFormat) {
    // REAPER's routing widths: the channel count, but "3.0" and "5.0" take the
    // even width of their LFE siblings, and mono, stereo and unknown formats none.
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"mono", 0},   {"stereo", 0},  {"3.0", 4},    {"4.0", 4},    {"5.0", 6},    {"5.1", 6},   {"7.0", 7},
        {"5.0.2", 7},  {"7.1", 8},     {"5.1.2", 8},  {"5.0.4", 9},  {"7.0.2", 9},  {"5.1.4", 10}, {"7.1.2", 10},
        {"7.0.4", 11}, {"7.1.4", 12},  {"7.0.6", 13}, {"9.0.4", 13}, {"7.1.6", 14}, {"9.1.4", 14}, {"9.0.6", 15},
        {"9.1.6", 16}, {"LCRS", 0},
    };
    for (const auto& [format, width] : cases) {
        SCOPED_TRACE(std::string(format));
        // A 0 means no multichannel width, not silence, so callers have to treat mono and stereo
        // separately. Rounding up is limited to 3.0 and 5.0: 7.0 and 5.0.2 keep an odd 7.
        EXPECT_EQ(formatChannelCount(format), width);
    }
}

}  // namespace
