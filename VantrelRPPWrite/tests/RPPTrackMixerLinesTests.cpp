/*
 * Checks how a TRACK element is rewritten when a surround panner takes over its pan, and the
 * lookups that supply the numbers for it. The tests build an element by hand, let
 * emitTrackMixerLines change it in place, and compare the flattened children in order, along with
 * the returned notes. Further tables check the channel counts per format and the gain for a pan
 * law, which are the kind of values the options take as channelCount and panLawGain.
 */
#include "VantrelRPPWrite/RPPTrackMixerLines.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

using namespace RPPTrackMixerLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The notes count the PT lines alone, so the ACT line must not add to the number of points.
RPPElementRef envelope(std::string name, int points) {
    auto e = RPPElement::create(std::move(name));
    e->addLine({"ACT", 1, -1});
    for (int i = 0; i < points; ++i) e->addLine({"PT", static_cast<double>(i), 0.5, 0});
    return e;
}

// A track as the track emission writes it, before the panner takes over.
RPPElementRef builtTrack() {
    auto track = RPPElement::create("TRACK", {"{ID}"});
    track->addLine({"NAME", "Vox L"});
    // The values after the keyword that matter here are the pan, -0.3, and the pan law gain, the
    // first -1.0; the others must survive the rewrite.
    track->addLine({"VOLPAN", 0.5, -0.3, -1.0, -1.0, 1.0});
    track->addLine({"PANMODE", 6});
    track->addLine({"PANLAWFLAGS", 3});
    track->addLine({"NCHAN", 2});
    track->addChild(envelope("PANENV2", 3));
    track->addChild(envelope("VOLENV2", 2));
    track->addChild(envelope("DUALPANENVL2", 1));
    track->addLine({6, "PANMODE"});  // a line whose first token is a number is no keyword line
    return track;
}

// Flattens the children into strings in their order: a nested element becomes "<" and its name, a
// line its values joined by spaces. The expected strings depend on how description() prints
// values, with -1.0 as "-1" and quotes around a text that contains a space.
std::vector<std::string> childNames(const RPPElement& element) {
    std::vector<std::string> names;
    for (const auto& child : element.children) {
        if (const auto* e = std::get_if<RPPElementRef>(&child)) {
            names.push_back("<" + (*e)->name);
        } else if (const auto* line = std::get_if<RPPLine>(&child)) {
            std::string text;
            for (const auto& value : line->values) text += (text.empty() ? "" : " ") + value.description();
            names.push_back(text);
        }
    }
    return names;
}

// The pan goes to 0 and the gain 0.5 takes the third VOLPAN place. The pan mode lines and both pan
// envelopes disappear, the volume envelope stays, NCHAN rises from 2 to 6, and the main send width
// is appended as the last child.
TEST(RPPTrackMixerLinesTests, PannerTakesOverTheTrackPan) {
    auto track = builtTrack();
    const auto notes = emitTrackMixerLines(*track, {.keepPanModeLines = false, .channelCount = 6, .panLawGain = 0.5});
    EXPECT_THAT(childNames(*track), ElementsAre("NAME \"Vox L\"", "VOLPAN 0.5 0 0.5 -1 1", "NCHAN 6", "<VOLENV2",
                                                "6 PANMODE", "MAINSEND_NCH 6"));
    EXPECT_THAT(notes, ElementsAre("Track 'Vox L': the pan envelope PANENV2 with 3 point(s) was left out; the surround "
                                   "panner pans this track.",
                                   "Track 'Vox L': the pan envelope DUALPANENVL2 with 1 point(s) was left out; the "
                                   "surround panner pans this track."));
}

// Keeping the pan mode lines does not keep the envelopes: these are removed here too. With the
// channel count adjustment off, NCHAN stays at 2 and no main send width is added, although
// channelCount is 6.
TEST(RPPTrackMixerLinesTests, PanModeLinesAndChannelCountsOnRequest) {
    auto track = builtTrack();
    emitTrackMixerLines(*track, {.keepPanModeLines = true, .channelCount = 6, .panLawGain = -1.0,
                                 .adjustChannelCounts = false});
    EXPECT_THAT(childNames(*track), ElementsAre("NAME \"Vox L\"", "VOLPAN 0.5 0 -1 -1 1", "PANMODE 6", "PANLAWFLAGS 3",
                                                "NCHAN 2", "<VOLENV2", "6 PANMODE"));
}

TEST(RPPTrackMixerLinesTests, ChannelCountsAreRaisedNeverLowered) {
    struct Case {
        const char* name;
        std::vector<std::vector<RPPValue>> lines;
        std::int64_t channelCount;
        std::vector<std::string> want;
    };
    // NCHAN is only ever raised, so 8 stays 8 when 6 is asked for, but the main send width is set
    // outright and drops from 8 to 6. For a channel count of 2 an existing width is updated and a
    // missing one is not added. An empty VOLPAN is filled with 1 0 0.75 -1 1, and a second VOLPAN
    // is left alone.
    const Case cases[] = {
        {"raised", {{"NCHAN", 2}}, 6, {"NCHAN 6", "MAINSEND_NCH 6"}},
        {"never lowered", {{"NCHAN", 8}, {"MAINSEND_NCH", 8}}, 6, {"NCHAN 8", "MAINSEND_NCH 6"}},
        {"not an integer", {{"NCHAN", "six"}}, 6, {"NCHAN six", "MAINSEND_NCH 6"}},
        {"a pair sets an existing main send width", {{"NCHAN", 2}, {"MAINSEND_NCH", 6}}, 2, {"NCHAN 2", "MAINSEND_NCH 2"}},
        {"a pair adds no main send width", {{"NCHAN", 2}}, 2, {"NCHAN 2"}},
        {"no lines, no volume line added", {}, 6, {"MAINSEND_NCH 6"}},
        {"only the first VOLPAN", {{"VOLPAN"}, {"VOLPAN", 0.25, 0.5}}, 2, {"VOLPAN 1 0 0.75 -1 1", "VOLPAN 0.25 0.5"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto track = RPPElement::create("TRACK");
        for (const auto& line : c.lines) track->addLine(line);
        // None of these tracks has a pan envelope, so there is nothing to report.
        EXPECT_THAT(emitTrackMixerLines(*track, {.channelCount = c.channelCount, .panLawGain = 0.75}), IsEmpty());
        EXPECT_EQ(childNames(*track), c.want);
    }
}

TEST(RPPTrackMixerLinesTests, ChannelCountTables) {
    struct Case {
        const char* format;
        std::int64_t track, panner;
    };
    // Track counts are not the plain sum of the digits: 7.0 needs 8 channels and 5.1.2 needs 10.
    // The panner has a table of its own, so 5.1.2 gives 10 for the track but 2 for the panner. An
    // empty or unlisted format such as "quad" gives 2 for both.
    const Case cases[] = {{"7.0", 8, 2},   {"5.1.2", 10, 2}, {"mono", 1, 2},   {"", 2, 2},
                          {"quad", 2, 2},  {"7.1.2", 10, 10}, {"3.0", 4, 4},  {"9.1.6", 16, 2}};
    for (const auto& c : cases) {
        EXPECT_EQ(rppChannelCountForFormat(c.format), c.track) << c.format;
        EXPECT_EQ(surroundPannerChannelCount(c.format), c.panner) << c.format;
    }
}

TEST(RPPTrackMixerLinesTests, PanLawGains) {
    struct Case {
        const char* name;
        std::optional<QRBTrackPanLaw> panLaw;
        double want;
    };
    // A depth becomes 10^(dB/20), so -6 dB gives 0.5012. Following the project is written as -1,
    // which is no gain but a marker, while no pan law at all gives unity. Infinite and NaN depths
    // also give unity, so that neither reaches the project text.
    const Case cases[] = {
        {"none", std::nullopt, 1.0},
        {"follows the project", QRBTrackPanLaw::inherit(), -1.0},
        {"-3 dB", QRBTrackPanLaw::depth(-3.0), 0.70794578438413791},
        {"-6 dB", QRBTrackPanLaw::depth(-6.0), 0.50118723362727224},
        {"0 dB", QRBTrackPanLaw::depth(0.0), 1.0},
        {"-4.5 dB", QRBTrackPanLaw::depth(-4.5), 0.59566214352901045},
        {"minus infinity", QRBTrackPanLaw::depth(-std::numeric_limits<double>::infinity()), 1.0},
        {"not a number", QRBTrackPanLaw::depth(std::nan("")), 1.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(panLawGain(c.panLaw), c.want);
    }
}

}  // namespace
