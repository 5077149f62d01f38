// The surround panner of a channel routed to a bus of more than two channels, written
// into the audio track of a project Cubase 13 saved from a MultiPanner made in test
// support (no saved project at hand holds one): validated and read back through our
// reader with its knobs and its speakers.
#include "VantrelSteinbergTarget/Mixer/CPRSurroundPanners.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Mixer/CPRAttributeNodes.h"
#include "VantrelSteinbergTarget/Mixer/CPRTrackPanners.h"
#include "VantrelSteinbergTarget/Mixer/testsupport/CPRSyntheticBusItems.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;

// An empty string means that no CPRError was thrown, which no case below expects.
std::string errorOf(const std::function<void()>& run) {
    try {
        run();
    } catch (const CPRError& error) {
        return error.what();
    }
    return "";
}

// The saved project with the position of its audio track instance and a copy of that track's
// panner attribute, from which the MultiPanner templates are made.
struct Saved {
    Bytes project;
    std::int64_t node = 0;
    Bytes standardPanner;
};

// The track instance has to be found first, because the panner is looked up from its position.
Saved saved() {
    Saved out{.project = CPRTestProjects::readRealProject("NutstoneOrg-PS.Git-Testing__test.cpr")};
    out.node = CPRTrackPanners::locateAudioTrackInstance(out.project, {});
    const auto [start, end] = CPRTrackPanners::locatePannerAttribute(out.project, out.node);
    // The range runs from start up to but not including end. The bytes are copied, so the template
    // does not depend on the project buffer.
    out.standardPanner.assign(out.project.begin() + start, out.project.begin() + end);
    return out;
}

// Lists the speaker codes of the first entry in the output arrangement. An attribute without that
// list or without a "Type" gives an empty result, which then fails the comparison; an empty list
// makes at(0) throw.
std::vector<std::int64_t> outputSpeakers(const Bytes& attribute) {
    const auto read = FAttributes::readFAAttribute(attribute, 0).value;
    const auto& members = std::get<std::vector<FAAttr>>(read.value.value);
    const auto list = FAttributes::lookupFAAttributeValue(members, "Audio Output Arrangement");
    if (!list) return {};
    const auto& items = std::get<std::vector<std::vector<FAAttr>>>(list->value);
    const auto type = FAttributes::lookupFAAttributeValue(items.at(0), "Type");
    if (!type) return {};
    return std::get<std::vector<std::int64_t>>(type->value);
}

// Returns the panner's binary state, or nothing when the attribute has none, so callers must check
// the size before reading from the end.
std::vector<std::byte> stateOf(const Bytes& attribute) {
    const auto read = FAttributes::readFAAttribute(attribute, 0).value;
    const auto state = FAttributes::lookupFAAttributeValue(std::get<std::vector<FAAttr>>(read.value.value), "audioComponent");
    return state ? std::get<FABytes>(state->value).bytes : std::vector<std::byte>{};
}

TEST(CPRSurroundPanners, AMultiPannerWrittenIntoASavedChannelReadsBackWithItsKnobs) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto s = saved();
    const auto mono = CPRSyntheticBusItems::multiPannerOf(s.standardPanner, "mono");
    struct Case {
        std::string destination;
        std::map<std::string, double> knobs;
        std::vector<std::int64_t> speakers;
    };
    // The last case sets no knobs and so checks only the speakers, the mask and the structure of
    // the written project.
    const std::vector<Case> cases = {
        {"5.1", {{"x", 30.0}, {"y", -20.0}, {"lfe_level", -6.0}, {"center_distribution", 50.0}}, {1, 2, 3, 4, 5, 6}},
        {"4.0", {{"rot_z", 90.0}, {"scale_x", 40.0}, {"divergence_front", 10.0}}, {1, 2, 5, 6}},
        {"7.1.2", {{"z", 25.0}, {"bottom_top_divergence", 5.0}}, {1, 2, 3, 4, 5, 6, 10, 11, 24, 25}},
        {"5.0", {}, {1, 2, 3, 5, 6}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.destination);
        const auto attribute = CPRSurroundPanners::makeMultiPannerAttribute(mono, "mono", test.destination, test.knobs);
        EXPECT_EQ(outputSpeakers(attribute), test.speakers);
        // The edit names a range of the unchanged project and the bytes to put there. Each case
        // edits the saved bytes again, so the replacements do not build on each other.
        const auto edit = CPRSurroundPanners::replaceChannelPanner(s.project, s.node, attribute);
        // The new attribute can differ in length from the old one, so the size fields of the
        // containers around it must be corrected too. They are collected from the project before
        // the splice, while its positions still hold.
        const auto written = CPRSplice::spliceWithFixups(s.project, edit.start, edit.end - edit.start, edit.bytes,
                                                         CPRSplice::containerSizeFieldsAround(s.project, edit.start));
        EXPECT_EQ(CPRStructuralValidator::validateProject(written), std::vector<CPRValidationIssue>{});
        const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(written));
        // Takes the first audio track in the model as the one whose panner was replaced.
        const auto track = std::find_if(model.tracks.begin(), model.tracks.end(), [](const CPRTrackModel& t) { return t.kind == "Audio"; });
        ASSERT_NE(track, model.tracks.end());
        for (const auto& [knob, value] : test.knobs) EXPECT_DOUBLE_EQ(track->pannerParameters.at(knob), value) << knob;
        // The output mask is the destination's.
        const auto state = stateOf(attribute);
        ASSERT_GE(state.size(), 8u);
        std::uint64_t mask = 0;
        // The mask fills the last eight bytes of the state, lowest byte first, so the loop starts
        // from the final byte and shifts the others in below it. With 20 bytes of state it reads
        // index 19 first and index 12 last; bytes 01 02 followed by six zeros give 0x0201.
        for (int k = 7; k >= 0; --k) mask = (mask << 8) | std::to_integer<std::uint64_t>(state[state.size() - 8 + static_cast<std::size_t>(k)]);
        EXPECT_EQ(mask, CPRSurroundPanners::speakerMask(test.destination));
    }
}

// Each refusal has its own message, so the cases also show which check is the one that stops the
// call.
TEST(CPRSurroundPanners, RoutingsAndKnobsWithoutAPannerAreRefusedByName) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const auto s = saved();
    // The cases hold pointers to these templates, so both must stay in scope until the loop is
    // done.
    const auto surround = CPRSyntheticBusItems::multiPannerOf(s.standardPanner, "5.1");
    const auto mono = CPRSyntheticBusItems::multiPannerOf(s.standardPanner, "mono");
    struct Case {
        const Bytes* templateAttribute;
        std::string source;
        std::string destination;
        std::map<std::string, double> knobs;
        std::string message;
    };
    // An unknown destination such as "quad" is told apart from "5.1.2", which is refused because
    // it has no bus mask. In the last case format and knobs are fine, but the template is the
    // track's standard panner, which cannot take the place of a MultiPanner.
    const std::vector<Case> cases = {
        {&surround, "5.1", "4.0", {}, "routing 5.1 \u2192 4.0 needs the MixConvert downmixer (no genuine template)"},
        {&surround, "5.1", "stereo", {}, "routing 5.1 \u2192 stereo needs the MixConvert downmixer (no genuine template)"},
        {&mono, "mono", "quad", {}, "routing mono \u2192 quad: unknown format"},
        {&mono, "mono", "5.1.2", {}, "no bus mask for destination '5.1.2'"},
        {&mono, "mono", "5.1", {{"tilt", 1.0}}, "unknown MultiPanner knob 'tilt'"},
        {&s.standardPanner, "mono", "5.1", {}, "panner template is no MultiPanner attribute"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.message);
        // Only the thrown message matters here, so the returned attribute is discarded.
        EXPECT_EQ(errorOf([&] {
                      (void)CPRSurroundPanners::makeMultiPannerAttribute(*test.templateAttribute, test.source, test.destination, test.knobs);
                  }),
                  test.message);
    }
}

}  // namespace
