// The bridge over hand-made project models: track families, names and the counts line.
#include "VantrelSteinbergReadAdapter/SteinbergProjectBridge.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

CPRTrackModel track(std::string name, std::string kind, std::int64_t start) {
    return CPRTrackModel{.name = std::move(name), .kind = std::move(kind), .objectStart = start, .objectEnd = start + 10};
}

std::vector<std::string> names(const QRBSession& session) {
    std::vector<std::string> out;
    for (const auto& t : session.tracks) out.push_back(t.name);
    return out;
}

TEST(SteinbergBridge, AnEmptyProjectGivesTheTimelineAndZeroCounts) {
    CPRProjectModel model{.sampleRate = 0.0, .tempoBPM = 0.0};
    std::vector<std::string> lines;
    const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr,
                                                                      [&](const std::string& line) { lines.push_back(line); });
    EXPECT_EQ(result.session.sampleRate, 48000);
    EXPECT_TRUE(result.session.tracks.empty());
    EXPECT_EQ(lines, (std::vector<std::string>{"CPR bridge: 0 tracks, 0 audio/MIDI clips, 0 video clips, 0 markers"}));
}

TEST(SteinbergBridge, GroupAndFXChannelsOfOneNameStayApart) {
    // Tracks are keyed by name after the bridge: two channels of one name would merge.
    CPRProjectModel model;
    model.tracks = {track("Bass", "Audio", 100), track("FX", "FXChannel", 200), track("FX", "FXChannel", 300),
                    track("Bass", "Group", 400), track("Keys", "MIDI", 500), track("Keys", "MIDI", 600)};
    const auto session = SteinbergProjectBridge::bridgeSteinbergModel(model, "npr", nullptr, {}).session;
    EXPECT_THAT(names(session), ::testing::UnorderedElementsAre("Bass", "FX", "FX (2)", "Bass (2)", "Keys", "Keys (2)"));
    EXPECT_EQ(session.sourceFormat, "npr");
}

TEST(SteinbergBridge, ACancelledJobStopsBeforeAnyWork) {
    ConversionCancellationToken token;
    token.cancel();
    std::vector<std::string> lines;
    EXPECT_THROW(SteinbergProjectBridge::bridgeSteinbergModel(CPRProjectModel{}, "cpr", &token,
                                                               [&](const std::string& line) { lines.push_back(line); }),
                 ConversionCancellationError);
    EXPECT_TRUE(lines.empty());
}

TEST(SteinbergBridge, ModelDiagnosticsAndSkippedEventsAreWarnings) {
    CPRProjectModel model;
    model.diagnostics = {{.offset = 10, .message = "MIDI part at byte 10 skipped: broken"}};
    auto audio = track("Vox", "Audio", 100);
    audio.timebase = "linear";
    audio.audioEvents = {CPRAudioEventModel{.start = 1e300, .length = 10, .name = "far"},
                         CPRAudioEventModel{.start = 0, .length = 10, .name = "near"}};
    model.tracks = {audio};
    const auto result = SteinbergProjectBridge::bridgeSteinbergModel(model, "cpr", nullptr, {});
    ASSERT_EQ(result.session.tracks.size(), 1u);
    EXPECT_EQ(result.session.tracks[0].clips.size(), 1u);
    EXPECT_THAT(result.warnings, ::testing::Contains("MIDI part at byte 10 skipped: broken"));
    EXPECT_THAT(result.warnings, ::testing::Contains(::testing::HasSubstr("\"far\"")));
}

}  // namespace
