/*
 * Checks the tables and small rules behind the session builder: channel layouts, base names, frame
 * rates, pan depth, source channels, fade records and the record written for a missing file.
 * Inputs are literals or a spec built in place, so no session or media file is opened and no test
 * depends on another. Some results feed later checks: the tick conversion supplies the expected
 * ticks of the fade records, and the base name rule supplies the keys of the ordered table that
 * the hashed one is compared with.
 */
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXSessionSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Three tables are pinned together because they must agree on channel counts but not on order: the
// suffixes of a written track and those of a source file are separate lists.
TEST(PTXBuilderTables, ChannelCountsAndSuffixes) {
    struct Case {
        const char* format;
        std::int64_t channels;
    };
    // A listed name adds up its parts, so "7.1.2" gives 7 + 1 + 2 = 10. A name outside the table
    // counts as one channel instead of failing: "Stereo" misses because case matters, and "6.1"
    // gives 1, not 7.
    const Case counts[] = {{"mono", 1},    {"stereo", 2},  {"Stereo", 1}, {"", 1},       {"5.1", 6},
                           {"7.1.2", 10},  {"7.0.4", 11},  {"9.1.6", 16}, {"6.1", 1},    {"5.0.4", 9}};
    for (const auto& c : counts) EXPECT_EQ(channelCountForFormat(c.format), c.channels) << c.format;
    // Zero channels still give one empty suffix, so a caller that loops over the suffixes gets one
    // pass. Six channels have speaker letters, while four and twelve fall back to numbers.
    EXPECT_EQ(PTXSessionBuilder::channelSuffixes(0), std::vector<std::string>{""});
    EXPECT_EQ(PTXSessionBuilder::channelSuffixes(4), (std::vector<std::string>{".1", ".2", ".3", ".4"}));
    EXPECT_EQ(PTXSessionBuilder::channelSuffixes(6), (std::vector<std::string>{".L", ".C", ".R", ".Ls", ".Rs", ".LFE"}));
    EXPECT_EQ(PTXSessionBuilder::channelSuffixes(12).back(), ".12");
    // Four source channels do have letters, in the order left, left surround, right, right
    // surround. A count without a source layout gives an empty list, not numbers.
    EXPECT_EQ(PTXSessionBuilder::sourceChannelSuffixes(4), (std::vector<std::string>{".L", ".Ls", ".R", ".Rs"}));
    EXPECT_TRUE(PTXSessionBuilder::sourceChannelSuffixes(11).empty());
    EXPECT_EQ(PTXSessionBuilder::supportedChannelFormats().size(), 22u);
}

TEST(PTXBuilderTables, NamesFramesAndLargestValues) {
    // Only the last extension goes, and a dot in a folder name is not taken for one. The folder
    // itself stays in the result.
    EXPECT_EQ(PTXSessionBuilder::baseName("take.1.wav"), "take.1");
    EXPECT_EQ(PTXSessionBuilder::baseName("/a.b/take"), "/a.b/take");
    PTXSessionBuilder::LargestPerBaseName largest;
    PTXSessionBuilder::recordLargestPerBaseName(largest, "kick.wav", 0);
    EXPECT_TRUE(largest.empty()) << "a first value of 0 is ignored";
    // Both files reduce to the key "kick", so the 3 recorded second must not lower the 5.
    PTXSessionBuilder::recordLargestPerBaseName(largest, "kick.wav", 5);
    PTXSessionBuilder::recordLargestPerBaseName(largest, "kick.aif", 3);
    EXPECT_EQ(largest.at("kick"), 5);
    // The rate is looked up by its compact spelling; with a space the name is unknown and falls
    // back to 24. Long names therefore have to pass through compactFrameRate first, which answers
    // nullopt for a rate it does not know.
    EXPECT_EQ(PTXSessionBuilder::videoFramesPerSecond("29.97drop"), 29.97);
    EXPECT_EQ(PTXSessionBuilder::videoFramesPerSecond("29.97 drop"), 24);
    EXPECT_EQ(PTXSessionBuilder::compactFrameRate("29.97 fps drop"), "29.97drop");
    EXPECT_EQ(PTXSessionBuilder::compactFrameRate("30 fps"), "30");
    EXPECT_EQ(PTXSessionBuilder::compactFrameRate("31 fps"), std::nullopt);
    EXPECT_EQ(PTXSessionBuilder::panDepthCode(-5.0), 2);
    EXPECT_EQ(PTXSessionBuilder::panDepthCode(-6.0), 4);
    // A rate can have codes without having a ratio, so callers must handle a missing ratio even
    // when the codes were found.
    EXPECT_EQ(PTXSessionBuilder::frameRateCodes("120drop"), (std::pair<std::uint8_t, std::uint8_t>{8, 21}));
    EXPECT_EQ(PTXSessionBuilder::frameRateRatios("120drop"), std::nullopt);
    EXPECT_EQ(PTXSessionBuilder::frameRateRatios("29.97drop"), (std::pair<std::uint32_t, std::uint32_t>{30000, 1001}));
}

TEST(PTXBuilderTables, SourceChannelsFadesAndTicks) {
    const auto clip = [](std::int64_t start, std::int64_t count) {
        return PTXClipSpec{.chanSourceStart = start, .chanSourceCount = count};
    };
    // With a count of 1, row 1 still gets the start channel 3, not 3 + 1. With a count of 2, row 2
    // lies past the last channel and gets nothing. A count of 0 sets no such limit here: 2 + 1 =
    // 3.
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(clip(3, 1), 1), 3);
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(clip(0, 2), 2), std::nullopt);
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(clip(2, 0), 1), 3);
    // A clip of one row (a split-mono file) plays its first source channel there and nothing elsewhere.
    auto laneClip = clip(0, 0);
    laneClip.targetLane = 1;
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(laneClip, 1), 0);
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(laneClip, 0), std::nullopt);
    EXPECT_EQ(PTXSessionBuilder::sourceChannelIndex(laneClip, 2), std::nullopt);

    // With the tempo map cleared the conversion uses its fallback tempo: 1,920,000 / 48,000 = 40
    // ticks a sample. The clip below fits this, as its start of 1000 samples is tick 40,000.
    PTXSessionSpec spec;
    spec.tempoMap.clear();
    EXPECT_EQ(PTXSessionBuilder::ticksForSamples(48000, spec, 0, {}), 1'920'000);

    // The first crossfade ends at 8000 + 500 = 8500, which is 2500 samples before the clip's end
    // at 11000, and is dropped. The second ends at 9500, 1500 samples before it, and is kept.
    PTXClipSpec faded{.start = 1000, .end = 11000, .tickPosition = 40000};
    faded.fades = {PTXFadeSpec{.type = PTXFadeType{PTXFadeType::crossfade}, .length = 500, .zoneStart = 8000},
                   PTXFadeSpec{.type = PTXFadeType{PTXFadeType::crossfade}, .length = 500, .zoneStart = 9000},
                   PTXFadeSpec{.type = PTXFadeType{PTXFadeType::in}, .length = 100},
                   PTXFadeSpec{.type = PTXFadeType{PTXFadeType::out}, .length = 100}};
    // The records are appended in the order of the clip's fades, so after the dropped one index 0
    // is the crossfade, 1 the fade in and 2 the fade out.
    std::vector<PTXSessionBuilder::FadeRecord> records;
    PTXSessionBuilder::collectClipFadeRecords("P", faded, spec, 0, {}, records);
    ASSERT_EQ(records.size(), 3u) << "the crossfade whose zone ends 2500 samples early is dropped";
    EXPECT_EQ(records[0].anchor, 11000) << "a crossfade lies wholly before its clip's end";
    EXPECT_EQ(records[0].ticks, PTXSessionBuilder::ticksForSamples(11000, spec, 0, {}));
    EXPECT_EQ(records[1].anchor, 1000);
    EXPECT_EQ(records[1].ticks, 40000);
    EXPECT_EQ(records[2].anchor, 11000);
    EXPECT_EQ(records[2].ticks, PTXSessionBuilder::ticksForSamples(11000, spec, 0, {}));
}

TEST(PTXBuilderTables, PlaceholderOfAMissingFile) {
    PTXSessionSpec spec;
    spec.sampleRate = 96000;
    spec.bitDepth = 32;
    const PTXPoolFileSpec missing{.path = "/gone/Take 3.wav", .channelsHint = 2};
    // The table is keyed by the file's name without folder and extension, here "Take 3". Channels
    // come from the pool file's hint, rate and bit depth from the session, since there is no file
    // to read them from.
    const auto info = PTXSessionBuilder::placeholderAudioInfo(missing, {{"Take 3", 123456}}, spec);
    EXPECT_EQ(info.fileName, "Take 3.wav");
    EXPECT_EQ(info.frameCount, 123456);
    EXPECT_EQ(info.channels, 2);
    EXPECT_EQ(info.sampleRate, 96000);
    EXPECT_EQ(info.bitDepth, 32);
    // A REAPER item names its file by its stem; the record keeps the file's name, by which
    // Pro Tools finds the file again (backslashes of a Windows path split too).
    const PTXPoolFileSpec named{.path = R"(C:\Takes\Sounds.m4a)", .name = "Sounds"};
    EXPECT_EQ(PTXSessionBuilder::placeholderAudioInfo(named, {{"Sounds", 10}}, spec).fileName, "Sounds.m4a");
    EXPECT_EQ(PTXSessionBuilder::placeholderAudioInfo(named, {{"Sounds", 10}}, spec).frameCount, 10);
    // Without a path the name serves as the file name, and an empty table is accepted.
    const PTXPoolFileSpec pathless{.name = "Generated"};
    EXPECT_EQ(PTXSessionBuilder::placeholderAudioInfo(pathless, {}, spec).fileName, "Generated");
}

}  // namespace

// The hashed table holds, for generated file names (shared base names of other
// extensions and folders, values of 0, negative, rising and falling), what an
// ordered table filled by the stated rule holds.
TEST(PTXBuilderTables, LargestPerBaseNameHoldsWhatTheOrderedRuleGives) {
    // The cycle lengths 113, 4 and 7 share no factor, so stems, extensions and folders meet in
    // changing combinations. ".1.wav" leaves ".1" in the key, and the folder stays in it too, so
    // "take 5.1" and "take 5" are separate entries. Values run from -100 to 899.
    std::vector<std::pair<std::string, std::int64_t>> recorded;
    for (std::int64_t k = 0; k < 2000; ++k) {
        const auto stem = "take " + std::to_string(k % 113);
        const char* extensions[] = {".wav", ".aif", "", ".1.wav"};
        const auto folder = k % 7 == 0 ? std::string("Audio Files/") : std::string();
        recorded.emplace_back(folder + stem + extensions[k % 4], (k * 7919) % 1000 - 100);
    }
    recorded.emplace_back("/a.b/take", 4);
    recorded.emplace_back("zero.wav", 0);
    PTXSessionBuilder::LargestPerBaseName hashed;
    std::map<std::string, std::int64_t> ordered;
    for (const auto& [file, value] : recorded) {
        PTXSessionBuilder::recordLargestPerBaseName(hashed, file, value);
        const auto key = PTXSessionBuilder::baseName(file);
        // The expected rule: a key is created only by a value of at least 1, and from then on
        // keeps the larger value, so a later 0 or negative changes nothing.
        if (const auto it = ordered.find(key); it == ordered.end()) {
            if (value >= 1) ordered.emplace(key, value);
        } else {
            it->second = std::max(it->second, value);
        }
    }
    // Copying into an ordered map makes the comparison independent of the order in which the
    // hashed table yields its entries.
    EXPECT_EQ((std::map<std::string, std::int64_t>(hashed.begin(), hashed.end())), ordered);
    EXPECT_FALSE(hashed.contains("zero"));
}
