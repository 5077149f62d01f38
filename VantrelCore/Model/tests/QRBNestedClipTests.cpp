/*
 * Checks the optional channel fields of a nested clip through their one-based and zero-for-absent
 * forms, and the exact text of the colour intent. The steps of the channel test share one clip and
 * build on each other, so their order matters.
 */
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest.h>

namespace {

TEST(QRBNestedClip, ChannelViews) {
    QRBNestedClip clip{.end = 10, .sourceIn = 0};
    clip.chanSourceStart = 0;
    EXPECT_EQ(clip.chanSourceStartOneBased(), 1);
    clip.setChanSourceStartOneBased(1);
    EXPECT_EQ(clip.chanSourceStart, 0);
    clip.setChanSourceStartOneBased(std::nullopt);
    EXPECT_EQ(clip.chanSourceStart, std::nullopt);
    EXPECT_EQ(clip.chanSourceStartOneBased(), std::nullopt);

    // 0 is the implicit first channel only while no channel count is set.
    clip.chanSourceStart = 3;
    // The earlier start of 3 is cleared, not kept: without a channel count, zero means that no
    // start is given.
    clip.setChanSourceStartOrZero(0);
    EXPECT_EQ(clip.chanSourceStart, std::nullopt);
    EXPECT_EQ(clip.chanSourceStartOrZero(), 0);
    clip.chanSourceCount = 2;
    // The same call as before, but with a count of 2 the zero is now stored as a real start.
    clip.setChanSourceStartOrZero(0);
    EXPECT_EQ(clip.chanSourceStart, 0);
    clip.setChanSourceStartOrZero(5);
    EXPECT_EQ(clip.chanSourceStart, 5);

    clip.setChanSourceCountOrZero(0);
    EXPECT_EQ(clip.chanSourceCount, std::nullopt);
    EXPECT_EQ(clip.chanSourceCountOrZero(), 0);
    clip.setChanSourceCountOrZero(6);
    EXPECT_EQ(clip.chanSourceCount, 6);
}

TEST(QRBClipColorIntent, OnlyTheExactTextBuildsIt) {
    EXPECT_EQ(clipColorIntentFromRawText(rawText(QRBClipColorIntent::sourceDefault)), QRBClipColorIntent::sourceDefault);
    EXPECT_EQ(clipColorIntentFromRawText("SourceDefault"), std::nullopt);
    EXPECT_EQ(clipColorIntentFromRawText(""), std::nullopt);
}

}  // namespace
