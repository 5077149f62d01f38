#include "VantrelPTXWrite/Blocks/PTXExpandError.h"
#include "VantrelPTXWrite/Session/PTXClipOperations.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> namesOf(const std::vector<PTXClipOperations::ClipGroupOperation>& groups, std::int64_t channel) {
    std::vector<std::string> names;
    for (const auto& g : groups)
        if (g.channelIndex == channel)
            for (const auto& d : g.derivatives) names.push_back(d.name);
    return names;
}

TEST(PTXClipOperations, NamesNumbersAndSuffixes) {
    PTXSessionSpec spec;
    PTXTrackSpec takes{.name = "Takes", .format = "3.0"};
    const auto take = [](std::int64_t count) {
        return PTXClipSpec{.sourceFile = "/m/Take.wav", .start = 0, .end = 10, .name = "Take", .chanSourceCount = count};
    };
    // The second take plays two source channels: it has none for the third track
    // channel, and its number is used up there all the same.
    takes.clips = {take(0), take(2), take(0)};
    PTXTrackSpec gtr{.name = "Gtr", .format = "stereo"};
    gtr.clips = {PTXClipSpec{.sourceFile = "/m/Gtr.wav", .start = 0, .end = 48000, .sourceIn = 0, .syncOffset = 100}};
    spec.tracks = {takes, gtr};
    std::map<std::string, std::int64_t> durations;
    const auto groups = PTXClipOperations::collect(spec, {{"Take", 2}}, {}, durations);
    EXPECT_EQ(namesOf(groups, 0), (std::vector<std::string>{"Take-01.L", "Take-02.L", "Take-03.L", "Gtr-01.L"}));
    EXPECT_EQ(namesOf(groups, 1), (std::vector<std::string>{"Take-01.C", "Take-02.C", "Take-03.C", "Gtr-01.R"}));
    EXPECT_EQ(namesOf(groups, 2), (std::vector<std::string>{"Take-01.R", "Take-03.R"}));
    const auto& gtrOp = groups.back().derivatives.front();
    EXPECT_EQ(gtrOp.timelinePos, 100);
    EXPECT_TRUE(gtrOp.forceWrapper);
    EXPECT_EQ(gtrOp.poolDuration, 48000);
    EXPECT_EQ(groups.front().originalClipName, "Take.L");
    EXPECT_EQ(durations.at("Gtr"), 48000);
}

TEST(PTXClipOperations, ASourceChannelBeyondTheSuffixesTakesTheLastAndUnknownPoolIDsFail) {
    PTXSessionSpec spec;
    PTXTrackSpec t{.name = "T"};
    t.clips = {PTXClipSpec{.sourceFile = "st.wav", .sourcePoolID = "p", .start = 0, .end = 1, .chanSourceStart = 5, .chanSourceCount = 1}};
    spec.tracks = {t};
    std::map<std::string, std::int64_t> durations;
    const auto groups = PTXClipOperations::collect(spec, {{"st", 2}}, {{"p", 3}}, durations);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].originalClipName, "st.R");
    EXPECT_EQ(groups[0].sourceFileIndex, 3);
    spec.tracks[0].playlists = {PTXPlaylistSpec{.name = "alt", .clips = {PTXClipSpec{.sourceFile = "x.wav", .sourcePoolID = "q"}}}};
    try {
        PTXClipOperations::collect(spec, {}, {{"p", 3}}, durations);
        ADD_FAILURE() << "no error";
    } catch (const PTXExpandError& e) {
        EXPECT_STREQ(e.what(), "Invalid template: playlist clip source pool identity");
    }
}

}  // namespace
