/*
 * Checks two results drawn from the channel counts that inserts declare: how many channels the
 * track needs, and whether its output pan can be treated as stereo. Both go with notes for the
 * user about what cannot be carried over, and these name slots counted from 1 while the data
 * counts from 0.
 */
#include "VantrelRPPWrite/RPPInsertChannelCapacity.h"

#include <gtest/gtest.h>

namespace {

QRBInsert insert(std::int64_t slot, std::optional<std::int64_t> in, std::optional<std::int64_t> out, bool host = false) {
    QRBInsert result{.slot = slot, .declaredInputChannels = in, .declaredOutputChannels = out};
    // With host text filled in, the upmix note is not raised.
    if (host) {
        result.hostLine = "VST x";
        result.hostBody = "state";
    }
    return result;
}

TEST(RPPInsertChannelCapacity, WidensTheTrackAndNotesWhatReaperCannotCarry) {
    struct Case {
        const char* name;
        std::vector<QRBInsert> inserts;
        std::int64_t count;
        std::vector<std::string> notes;
    };
    const std::string upmix = "Insert slot 3 declares 1\xE2\x86\x92" "3 channels. Track capacity is retained, but the "
                              "plugin's processing is not represented in Reaper; additional channels do not reproduce "
                              "the upmix.";
    // The widest declared side sets the count, rounded up to an even number: 1 to 3 channels gives
    // 4. An insert with one side undeclared is left out, even with 8 outputs, and 200 channels
    // leave the count at 2 instead of being cut to 128.
    const Case kCases[] = {
        {"no inserts", {}, 2, {}},
        {"upmix without host text", {insert(2, 1, 3)}, 4, {upmix}},
        {"upmix with host text", {insert(2, 1, 3, true)}, 4, {}},
        {"downmix and plain stereo", {insert(0, 6, 2), insert(1, 2, 2)}, 6, {}},
        {"zero channels still need two", {insert(0, 0, 0)}, 2, {}},
        {"undeclared", {insert(0, std::nullopt, 8)}, 2, {}},
        {"largest track", {insert(0, 128, 128)}, 128, {}},
        {"beyond REAPER", {insert(4, 2, 200)}, 2,
         {"Insert slot 5 declares 2\xE2\x86\x92" "200 channels, outside Reaper's supported track capacity. This "
          "configuration is not preserved."}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto result = RPPInsertChannelCapacity::trackChannelCount(2, c.inserts);
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(result.notes, c.notes);
    }
}

TEST(RPPInsertChannelCapacity, KeepsTwoOutputPanChannelsOnlyForAResolvedMonoToStereoChain) {
    using RPPInsertPanProjection::outputPanFormat;
    // Listed out of order on purpose: by slot the chain runs 1 to 1, 1 to 2, 2 to 2, each input
    // matching the output before it.
    EXPECT_EQ(outputPanFormat("mono", "stereo", false, std::vector{insert(2, 2, 2), insert(0, 1, 1), insert(1, 1, 2, true)}).format,
              "stereo");
    // The second insert goes back from 2 channels to 1, so the chain does not end in stereo and
    // the format stays mono.
    const auto unresolved = outputPanFormat("mono", "stereo", false, std::vector{insert(0, 1, 2, true), insert(1, 2, 1)});
    EXPECT_EQ(unresolved.format, "mono");
    EXPECT_EQ(unresolved.note, "Insert slot 2 has an unresolved channel configuration in the mono-to-stereo chain. "
                               "Output pan channels cannot be inferred.");
    EXPECT_TRUE(outputPanFormat("mono", "stereo", false, std::vector{insert(0, 1, 2)}).note.has_value());
    EXPECT_EQ(outputPanFormat("mono", "stereo", true, std::vector{insert(0, 1, 2)}).format, "mono");
    EXPECT_EQ(outputPanFormat("stereo", "stereo", false, std::vector{insert(0, 1, 2)}).format, "stereo");
}

}  // namespace
