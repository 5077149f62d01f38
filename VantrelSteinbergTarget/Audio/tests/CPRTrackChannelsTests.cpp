// The channel of a saved audio track rewritten: a mono track made stereo by the fields a
// mono and a stereo track of one saved project differ in, and insert plug-ins taken out.
#include "VantrelSteinbergTarget/Audio/CPRTrackChannels.h"

#include "VantrelCore/Model/testsupport/SharedFixtures.h"
#include "VantrelSteinbergRead/CPRProjectParse.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/testsupport/CPRTestProjects.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::byte>;
using CPRTrackChannels::CPRChannelRewrite;

constexpr const char* kCubase12Both = "takahito-ogata-20241020A_Tabidatinotoki__20241020A_Tabidatinotoki.cpr";
constexpr const char* kCubase13 = "NutstoneOrg-PS.Git-Testing__test.cpr";

const CPRTrackModel& audioTrack(const CPRProjectModel& model, const std::string& name) {
    for (const auto& track : model.tracks)
        if (track.kind == "Audio" && track.name == name) return track;
    throw std::runtime_error("no audio track " + name);
}

const CPRTrackModel& firstAudioTrackOfFormat(const CPRProjectModel& model, const std::string& format) {
    for (const auto& track : model.tracks)
        if (track.kind == "Audio" && track.channelFormat == format) return track;
    throw std::runtime_error("no " + format + " audio track");
}

// The attribute tree of the track's channel (its MAudioTrack object).
std::vector<FAAttr> channelOf(const Bytes& project, const CPRTrackModel& track) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto owners = parsed.ownersOfClass("MAudioTrack", track.headerStart, track.objectEnd);
    if (owners.empty()) throw std::runtime_error("no channel");
    const auto name = FAttributes::readLenstr(project, owners.front().bodyStart + 2);
    const auto count = readUInt32BE(project, name.next + 8);
    return FAttributes::readFAAttributes(project, name.next + 12, count).value;
}

// Every speaker list and panner type of a channel by its path; the send, foldback and
// direct-routing slots (the saved project's routing) and the insert slots are left out.
void collectFormatFields(const std::vector<FAAttr>& attributes, const std::string& path,
                         std::map<std::string, std::vector<std::int64_t>>& out) {
    for (const auto& attribute : attributes) {
        const auto here = path + "/" + attribute.name;
        if (path.empty() && (attribute.name == "SendFolder" || attribute.name == "foldbackSendFolder" ||
                             attribute.name == "directRoutingFolder" || attribute.name == "InsertFolder"))
            continue;
        const auto& value = attribute.value.value;
        if (const auto* list = std::get_if<std::vector<std::int64_t>>(&value)) {
            out[here] = *list;
        } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
            if (here == "/Panner/PannerType/Value" || attribute.name.find("Speaker Type") != std::string::npos)
                out[here] = {*integer};
        } else if (const auto* inner = std::get_if<std::vector<FAAttr>>(&value)) {
            collectFormatFields(*inner, here, out);
        } else if (const auto* items = std::get_if<std::vector<std::vector<FAAttr>>>(&value)) {
            for (std::size_t k = 0; k < items->size(); ++k)
                collectFormatFields((*items)[k], here + "[" + std::to_string(k) + "]", out);
        }
    }
}

std::map<std::string, std::vector<std::int64_t>> formatFields(const std::vector<FAAttr>& channel) {
    std::map<std::string, std::vector<std::int64_t>> out;
    collectFormatFields(channel, "", out);
    return out;
}

bool holdsPlugin(const std::vector<FAAttr>& channel, const std::string& folder) {
    for (const auto& attribute : channel) {
        if (attribute.name != folder) continue;
        const auto* inner = std::get_if<std::vector<FAAttr>>(&attribute.value.value);
        for (const auto& slotList : *inner) {
            if (slotList.name != "Slot") continue;
            for (const auto& slot : std::get<std::vector<std::vector<FAAttr>>>(slotList.value.value))
                for (const auto& member : slot)
                    if (member.name == "Plugin") return true;
        }
    }
    return false;
}

// The ground truth: the project holds a stereo track and mono tracks; a mono one made
// stereo carries every speaker list, patcher connection and panner type of the stereo one.
TEST(CPRTrackChannels, AMonoTrackMadeStereoCarriesTheFormatFieldsOfTheSameProjectsStereoTrack) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase12Both);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto& stereo = firstAudioTrackOfFormat(model, "stereo");
    const auto& mono = audioTrack(model, "Audio 02");
    ASSERT_EQ(mono.channelFormat, "mono");
    ASSERT_NE(formatFields(channelOf(project, mono)), formatFields(channelOf(project, stereo)));

    const auto rewritten = CPRTrackChannels::rewriteTrackChannel(project, mono.headerStart, mono.objectEnd,
                                                                 CPRChannelRewrite{.toStereo = true});
    EXPECT_EQ(CPRStructuralValidator::validateProject(rewritten.project), std::vector<CPRValidationIssue>{});
    const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(rewritten.project));
    const auto& made = audioTrack(after, "Audio 02");
    EXPECT_EQ(made.channelFormat, "stereo");
    EXPECT_EQ(made.pannerType, 2);
    EXPECT_EQ(formatFields(channelOf(rewritten.project, made)), formatFields(channelOf(project, stereo)));
    EXPECT_FALSE(holdsPlugin(channelOf(rewritten.project, made), "InsertFolder"));  // its Gate is gone
    // Every other track reads as before: the same names, formats and events.
    ASSERT_EQ(after.tracks.size(), model.tracks.size());
    for (std::size_t k = 0; k < model.tracks.size(); ++k) {
        EXPECT_EQ(after.tracks[k].name, model.tracks[k].name);
        EXPECT_EQ(after.tracks[k].audioEvents.size(), model.tracks[k].audioEvents.size());
        if (model.tracks[k].name != "Audio 02") {
            EXPECT_EQ(after.tracks[k].channelFormat, model.tracks[k].channelFormat);
        }
    }
}

// The only audio track of the Cubase 13 projects is mono and carries two insert
// plug-ins of its own; rewritten, it reads back stereo (or widened to a surround
// format's speakers) without them, and stays sound.
TEST(CPRTrackChannels, TheCubase13MonoTrackBecomesStereoWithoutItsInsertPlugins) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase13);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto& mono = audioTrack(model, "Audio 01");
    ASSERT_EQ(mono.channelFormat, "mono");
    ASSERT_TRUE(holdsPlugin(channelOf(project, mono), "InsertFolder"));

    struct Case {
        CPRChannelRewrite rewrite;
        const char* format;
        std::int64_t pannerType;
    };
    for (const auto& [rewrite, format, pannerType] :
         {Case{{.toStereo = true}, "stereo", 2}, Case{{.toStereo = false}, "mono", 4},
          Case{{.toSpeakers = {1, 2}}, "stereo", 2},
          // Widths no project at hand shows a track of (test support's surround bricks).
          Case{{.toSpeakers = {1, 2, 3, 4, 5, 6}}, "5.1", 5}, Case{{.toSpeakers = {1, 2, 3, 4, 5, 6, 10, 11}}, "7.1", 5}}) {
        SCOPED_TRACE(format);
        const auto rewritten = CPRTrackChannels::rewriteTrackChannel(project, mono.headerStart, mono.objectEnd, rewrite);
        EXPECT_THAT(rewritten.edits.back(), ::testing::HasSubstr("'Focusrite Red 3 Compressor', 'LX480 Essentials'"));
        EXPECT_EQ(CPRStructuralValidator::validateProject(rewritten.project), std::vector<CPRValidationIssue>{});
        const auto after = CPRProjectParse::parseProjectModel(std::span<const std::byte>(rewritten.project));
        const auto& track = audioTrack(after, "Audio 01");
        EXPECT_EQ(track.channelFormat, format);
        EXPECT_EQ(track.pannerType, pannerType);
        EXPECT_EQ(track.outputName, mono.outputName);
        const auto channel = channelOf(rewritten.project, track);
        EXPECT_FALSE(holdsPlugin(channel, "InsertFolder"));
        EXPECT_TRUE(holdsPlugin(channel, "StripFolder"));  // the channel strip's EQ stays
        EXPECT_EQ(after.tracks.size(), model.tracks.size());
    }
}

// A channel that is not the mono channel described is refused, naming the byte, and
// nothing is returned for it.
TEST(CPRTrackChannels, OnlyAMonoChannelIsMadeStereo) {
    VANTREL_REQUIRE_SHARED_FIXTURES();
    const Bytes project = CPRTestProjects::readRealProject(kCubase12Both);
    const auto model = CPRProjectParse::parseProjectModel(std::span<const std::byte>(project));
    const auto& stereo = firstAudioTrackOfFormat(model, "stereo");
    struct Case {
        std::int64_t start;
        std::int64_t end;
        const char* message;
    };
    for (const auto& [start, end, message] :
         {Case{stereo.headerStart, stereo.objectEnd, "is not mono (a speaker list other than [0])"},
          Case{0, 200, "holds no MAudioTrack channel"}}) {
        SCOPED_TRACE(message);
        try {
            (void)CPRTrackChannels::rewriteTrackChannel(project, start, end, CPRChannelRewrite{.toStereo = true});
            ADD_FAILURE() << "rewritten";
        } catch (const CPRError& error) {
            EXPECT_THAT(std::string(error.what()), ::testing::HasSubstr(message));
            EXPECT_THAT(std::string(error.what()), ::testing::HasSubstr("byte"));
        }
    }
}

}  // namespace
