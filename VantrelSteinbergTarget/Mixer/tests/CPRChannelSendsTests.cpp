// Sends, the main output and the mono pan of the audio track of a project Cubase 13
// saved, written into its channel node: validated and read back through our reader with
// their destinations, levels, switches, panner modes and pans. The destinations are
// buses written into the same project (a mono one made from its stereo output item in
// test support).
#include "VantrelSteinbergTarget/Mixer/CPRChannelSends.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRVolumeScale.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPROutputBuses.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelSteinbergTarget/Mixer/testsupport/CPRSyntheticBusItems.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// Gives the text of a CPRError, or an empty string when the call returns normally, so a refusal
// that fails to happen shows up as a mismatch. Other exceptions pass through and fail the test.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The Cubase 13 project with a stereo bus "Aux" and a mono bus "Mono FX", and the send
// destinations naming them.
struct Fixture {
    Bytes project;
    CPRChannelSends::CPRSendDestinations destinations;
    std::int64_t node = 0;
};

// Builds the project anew on each call: the saved file is the source of a stereo item, mono and
// 5.1 items are derived from it, and the three buses are written from these templates.
Fixture fixture() {
    const Bytes saved = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr");
    auto templates = CPROutputBuses::templatesFromProject(saved);
    // Both derived items have to be in the templates before writeOutputBuses is called, since the
    // buses it is asked for name these formats.
    templates.items["mono"] = CPRSyntheticBusItems::itemOfFormat(templates.items.at("stereo"), "mono");
    templates.items["5.1"] = CPRSyntheticBusItems::itemOfFormat(templates.items.at("stereo"), "5.1");
    const auto buses = CPROutputBuses::writeOutputBuses(
        saved, {{"Aux", "stereo", {}, {}}, {"Mono FX", "mono", {}, {}}, {"Surround", "5.1", {}, {}}}, {}, {}, "cpr", templates);
    Fixture out{.project = buses.project};
    // A destination carries the uid the bus got in this project and its format, so specs can name
    // buses while the checks compare uids.
    for (const auto& [name, uid] : buses.busUIDByName) out.destinations[name] = {uid, buses.busFormatByName.at(name)};
    // Searched for in the written project and not in the saved one, because the added buses can
    // move the track. With no class references given, the track has to be found by its
    // declaration, else this throws.
    out.node = CPRTrackPanners::locateAudioTrackInstance(out.project, {});
    return out;
}

// Replaces the send folder in a copy and leaves the fixture as it was, so the cases of a test do
// not build on each other. The new folder may differ in length, which is why the size fields of
// the containers around it are handed to the splice.
Bytes withSends(const Fixture& f, const std::vector<CPRSendWriteSpec>& sends, const std::string& format) {
    const auto replacement = CPRChannelSends::rewriteSendFolder(f.project, f.node, sends, f.destinations, format,
                                                                CPROutputBuses::usesPlus12FaderScale(f.project));
    // The splice takes a length where the replacement holds an end, hence the subtraction.
    return CPRSplice::spliceWithFixups(f.project, replacement.start, replacement.end - replacement.start, replacement.bytes,
                                       CPRSplice::containerSizeFieldsAround(f.project, replacement.start));
}

// Returns a reference into the model, so the caller has to keep the model in a variable for as
// long as it uses the track. A model without an audio track throws, which ends the test with a
// clear reason.
const CPRTrackModel& audioTrack(const CPRProjectModel& model) {
    const auto track = std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) { return t.kind == "Audio"; });
    if (track == model.tracks.end()) throw std::runtime_error("no audio track read back");
    return *track;
}

// Takes each case through the whole round: write the sends, validate the project, parse it and
// compare the sends found on the track.
TEST(CPRChannelSends, SendsOfAMonoChannelReadBackWithTheirPannerModes) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto f = fixture();
    struct Expected {
        std::int64_t slot;
        std::string destination;
        double level;
        bool pre;
        bool on;
        std::int64_t pannerType;
        std::optional<double> pan;
        std::optional<double> panY;
    };
    struct Case {
        std::string label;
        std::vector<CPRSendWriteSpec> sends;
        std::vector<Expected> expected;
    };
    // Fields a spec leaves out are expected at their defaults: a send without a level reads back
    // at 0 dB, one without the pre flag as post-fader, and one without the on flag as switched
    // off.
    const std::vector<Case> cases = {
        {"mono into a stereo bus at -6 dB, on",
         {{.slot = 0, .destination = "Aux", .level = -6.0, .on = true}},
         {{0, "Aux", -6.0, false, true, 4, 0.0, 0.0}}},
        {"mono into a mono bus, pre-fader, panned",
         {{.slot = 1, .destination = "Mono FX", .pre = true, .on = true, .pan = -0.5}},
         {{1, "Mono FX", 0.0, true, true, 6, -0.5, 1.0}}},
        {"two sends written highest slot first, one switched off",
         {{.slot = 0, .destination = "Aux", .level = 3.0, .on = true}, {.slot = 3, .destination = "Mono FX", .level = -12.0}},
         {{0, "Aux", 3.0, false, true, 4, 0.0, 0.0}, {3, "Mono FX", -12.0, false, false, 6, 0.0, 0.0}}},
        {"a stereo source (a widening insert) with two positions",
         {{.slot = 2, .destination = "Aux", .sourceFormat = "stereo", .on = true, .pan = -1.0, .panR = 0.5}},
         {{2, "Aux", 0.0, false, true, 1, -1.0, 0.5}}},
        {"a stereo source into a mono bus", {{.slot = 5, .destination = "Mono FX", .sourceFormat = "stereo", .on = true}},
         {{5, "Mono FX", 0.0, false, true, 8, 0.0, 0.0}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.label);
        const Bytes written = withSends(f, test.sends, "mono");
        // An empty issue list shows that the splice kept the container sizes consistent; comparing
        // with it, and not just testing for emptiness, lets a failure print the issues.
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        const auto& track = audioTrack(model);
        // Has to stop the test on a mismatch, as the loop below indexes both lists. It also shows
        // that slots without a send are not reported: slots 0 and 3 give two sends, not four.
        ASSERT_EQ(track.sends.size(), test.expected.size());
        for (std::size_t k = 0; k < test.expected.size(); ++k) {
            const auto& want = test.expected[k];
            const auto& send = track.sends[k];
            SCOPED_TRACE(want.slot);
            EXPECT_EQ(send.slot, want.slot);
            EXPECT_EQ(send.destinationID, f.destinations.at(want.destination).busUID);
            EXPECT_NEAR(send.level, want.level, 1e-3);
            EXPECT_EQ(send.isPreFader, want.pre);
            EXPECT_EQ(send.isEnabled, want.on);
            if (want.pannerType != 4 && want.pannerType != 6 && want.pannerType != 8) {
                EXPECT_EQ(send.pannerType, want.pannerType);
                ASSERT_TRUE(send.pan && send.panY);
                EXPECT_NEAR(*send.pan, *want.pan, 1e-6);
                EXPECT_NEAR(*send.panY, *want.panY, 1e-6);
            }
        }
    }
}

// Each case breaks one rule, and the message is compared in full, so its arrow and its number
// format (1.5 as 1.500000) are part of what callers can rely on.
TEST(CPRChannelSends, SendsTheChannelCannotCarryAreRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto f = fixture();
    struct Case {
        std::vector<CPRSendWriteSpec> sends;
        std::string format;
        std::string message;
    };
    // Slots -1 and 8 lie just outside the range on either side. Mono into 5.1 is refused here
    // because no MultiPanner is handed in; the next test hands one in and the same route works.
    const std::vector<Case> cases = {
        {{{.slot = 0, .destination = "Nowhere"}}, "mono", "send destination 'Nowhere' unknown"},
        {{{.slot = 8, .destination = "Aux"}}, "mono", "send slot 8 out of range"},
        {{{.slot = -1, .destination = "Aux"}}, "mono", "send slot -1 out of range"},
        {{{.slot = 0, .destination = "Aux"}}, "5.1", "send 5.1 \u2192 stereo needs the MixConvert downmixer (no genuine template)"},
        {{{.slot = 0, .destination = "Surround"}}, "mono",
         "send mono \u2192 5.1 needs a MultiPanner, which this build of the writer does not hold"},
        {{{.slot = 0, .destination = "Aux", .level = std::nan("")}}, "mono", "send slot 0: level nan dB is not a number"},
        {{{.slot = 0, .destination = "Aux", .pan = 1.5}}, "mono", "send slot 0: pan 1.500000 lies outside -1...1"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        EXPECT_EQ(errorOf([&] { (void)CPRChannelSends::rewriteSendFolder(f.project, f.node, test.sends, f.destinations, test.format, true); }),
                  test.message);
    }
}

// A send into a 5.1 bus gets a MultiPanner of its source format (made in test support);
// a pan it carries cannot go into that panner's state and is named.
TEST(CPRChannelSends, ASendIntoASurroundBusGetsAMultiPanner) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto f = fixture();
    // The channel's own panner attribute, copied out as [start, end), is the raw material for the
    // synthetic MultiPanner.
    const auto [start, end] = CPRTrackPanners::locatePannerAttribute(f.project, f.node);
    const Bytes standard(f.project.begin() + start, f.project.begin() + end);
    // The key is the source format and has to match the "mono" passed to rewriteSendFolder below.
    const CPRChannelSends::CPRMultiPanners panners{{"mono", CPRSyntheticBusItems::multiPannerOf(standard, "mono")}};
    const auto edit = CPRChannelSends::rewriteSendFolder(f.project, f.node,
                                                         {{.slot = 4, .destination = "Surround", .level = -3.0, .on = true, .pan = 0.5}},
                                                         f.destinations, "mono",
                                                         CPROutputBuses::usesPlus12FaderScale(f.project), &panners);
    // The pan of 0.5 is dropped with a note and not refused: the send is still written, with its
    // level and destination.
    EXPECT_EQ(edit.notes, std::vector<std::string>{"send slot 4 to 'Surround': its pan is not written into the MultiPanner"});
    const auto written = CPRSplice::spliceWithFixups(f.project, edit.start, edit.end - edit.start, edit.bytes,
                                                     CPRSplice::containerSizeFieldsAround(f.project, edit.start));
    EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
    const auto& track = audioTrack(model);
    ASSERT_EQ(track.sends.size(), 1u);
    EXPECT_EQ(track.sends[0].destinationID, f.destinations.at("Surround").busUID);
    EXPECT_NEAR(track.sends[0].level, -3.0, 1e-3);
    // The replacement bytes are themselves one complete attribute, so they can be read from offset
    // 0 without the project around them. The checks below descend from this folder to its slot
    // list, the slot's panner and the plug-in name.
    const auto folder = FAttributes::readFAAttribute(edit.bytes, 0).value;
    const auto slotList = FAttributes::lookupFAAttributeValue(std::get<std::vector<FAAttr>>(folder.value.value), "Slot");
    ASSERT_TRUE(slotList);
    const auto& slots = std::get<std::vector<std::vector<FAAttr>>>(slotList->value);
    // The index is the slot number: a send in slot 4 is item 4 although it is the sole send, so
    // the list keeps items for empty slots too. at() throws if the list is shorter.
    const auto pannerValue = FAttributes::lookupFAAttributeValue(slots.at(4), "Panner");
    ASSERT_TRUE(pannerValue);
    const auto plugin = FAttributes::lookupFAAttributeValue(std::get<std::vector<FAAttr>>(pannerValue->value), "Plugin Name");
    ASSERT_TRUE(plugin);
    EXPECT_EQ(std::get<FAString>(plugin->value).text, "VST MultiPanner");
}

TEST(CPRChannelSends, TheMainOutputAndAMonoPanReadBack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto f = fixture();
    for (const auto& [bus, position] : std::vector<std::pair<std::string, double>>{{"Aux", -40.0}, {"Mono FX", 100.0}, {"", 0.0}}) {
        SCOPED_TRACE(bus);
        // A fresh copy for each case, since both writers below edit the bytes in place.
        Bytes written = f.project;
        // The case without a bus name writes uid 0 as its output and skips the comparison of the
        // output name further down.
        const std::int64_t uid = bus.empty() ? 0 : f.destinations.at(bus).busUID;
        CPRChannelSends::writeChannelOutputBus(written, f.node, uid);
        CPRChannelSends::writeMonoPannerState(written, f.node, position);
        // Neither writer may change the length; that is why this test needs no splice and no size
        // fields, and why the node offset still holds for the read below.
        ASSERT_EQ(written.size(), f.project.size());
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        // Read back twice, straight from the node here and through the parsed model below, so that
        // the two readers are held to the same uid.
        EXPECT_EQ(CPRChannelSends::readChannelOutputBus(written, f.node), uid);
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        const auto& track = audioTrack(model);
        EXPECT_EQ(track.outputBusID, uid);
        if (!bus.empty()) {
            EXPECT_EQ(track.outputName, bus);
        }
        EXPECT_EQ(track.pannerType, 4);
        ASSERT_TRUE(track.pannerX);
        // Maps -100...100 to 0...1 in single precision: -40 gives 60 / 200 = 0.3, 100 gives 1 and
        // 0 gives 0.5.
        EXPECT_FLOAT_EQ(*track.pannerX, static_cast<float>((position + 100.0) / 200.0));
    }
    Bytes written = f.project;
    EXPECT_EQ(errorOf([&] { CPRChannelSends::writeMonoPannerState(written, f.node, 101.0); }),
              "mono panner position 101.000000 lies outside -100...100");
    // NaN is tested apart from 101 because it compares false with both limits, so a check written
    // as "below or above" would let it through.
    EXPECT_EQ(errorOf([&] { CPRChannelSends::writeMonoPannerState(written, f.node, std::nan("")); }),
              "mono panner position nan lies outside -100...100");
    // The stereo panner's mode is no mono one.
    CPRTrackPanners::writeStereoPannerState(written, f.node, -100.0, 100.0);
    // 10 is a valid position, so the refusal can come from nothing but mode 1, which the stereo
    // writer has just set.
    EXPECT_EQ(errorOf([&] { CPRChannelSends::writeMonoPannerState(written, f.node, 10.0); }),
              "channel Panner is no mono panner (mode 1)");
}

// Works on the specs alone: no project is read and the destinations "A", "B" and "C" are never
// written as buses, so this test needs no shared fixtures.
TEST(CPRChannelSends, SendAutomationBecomesLanesOfTheSlotAndItsPanner) {
    CPRSendWriteSpec first{.slot = 0, .destination = "A"};
    first.volumePoints = std::vector<CPRAutomationPoint>{{0.0, -20.0}, {1.0, 0.0}};
    CPRSendWriteSpec third{.slot = 2, .destination = "B"};
    // Pans go from -1...1 to 0...1 as (pan + 1) / 2: the left -1 becomes 0 and the right 0.5
    // becomes 0.75. They are expected under the slot's "Panner" and not under the slot itself.
    third.panPoints = std::vector<CPRAutomationPoint>{{0.5, -1.0}};
    third.panRPoints = std::vector<CPRAutomationPoint>{{0.5, 0.5}};
    // Mutes turn round on the way: muted at 0.0 becomes the value 0, unmuted at 2.0 the value 1.
    third.mutePoints = std::vector<CPRMutePoint>{{0.0, true}, {2.0, false}};
    CPRSendWriteSpec quiet{.slot = 4, .destination = "C"};
    // Points that are present but empty give no lane, which is why slot 4 is absent from the
    // expected list.
    quiet.volumePoints = std::vector<CPRAutomationPoint>{};
    const auto lanes = CPRChannelSends::sendSlotMutations({first, third, quiet});
    // The first slot has no number in its path and the later ones count from 1, so index 2 is
    // "Slot 3". Order counts in this comparison: slots follow their specs, and a slot's own lanes
    // come before those of its panner.
    const std::vector<CPRChannelSends::CPRSendAutomation> expected = {
        {"Sends\\Slot", {{4097, 4, {{0.0, CPRVolumeScale::normalizedLevelFromDecibels(-20.0)}, {1.0, CPRVolumeScale::normalizedLevelFromDecibels(0.0)}}}}},
        {"Sends\\Slot 3", {{4096, 5, {{0.0, 0.0}, {2.0, 1.0}}}}},
        {"Sends\\Slot 3\\Panner", {{4201, 6, {{0.5, 0.0}}}, {4204, 6, {{0.5, 0.75}}}}},
    };
    EXPECT_EQ(lanes, expected);
}

}  // namespace
