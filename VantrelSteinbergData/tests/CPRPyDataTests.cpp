#include "VantrelSteinbergData/CPRPyData.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(CPRPyData, VideoRuntimeIdentifierOffsets) {
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_DECL_OFF").intValue(), 158);
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_BACKREF_OFF").intValue(), 202);
}

// Eight presets per direction; each a list of (x, y) points from the start level to the
// end level.
TEST(CPRPyData, FadeSplinePresets) {
    for (const auto* key : {"SPLINE_POINTS_IN", "SPLINE_POINTS_IN_XF", "SPLINE_POINTS_OUT"}) {
        SCOPED_TRACE(key);
        const auto& presets = CPRPyData::lookup("_clip_attrs", key).listValue();
        ASSERT_EQ(presets.size(), 8u);
        const double startLevel = std::string_view(key) == "SPLINE_POINTS_OUT" ? 1.0 : 0.0;
        for (const auto& preset : presets) {
            const auto& points = preset.listValue();
            ASSERT_GE(points.size(), 3u);
            EXPECT_EQ(points.front().listValue()[0].floatValue(), 0.0);
            EXPECT_EQ(points.front().listValue()[1].floatValue(), startLevel);
            EXPECT_EQ(points.back().listValue()[0].floatValue(), 1.0);
            EXPECT_EQ(points.back().listValue()[1].floatValue(), 1.0 - startLevel);
        }
    }
    // The stored values are the exact binary64 numbers, not rounded decimals.
    const auto& in1 = CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_IN").listValue()[0].listValue();
    EXPECT_EQ(in1[1].listValue()[1].floatValue(), 0.35000000000000003);
    const auto& xf1 = CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_IN_XF").listValue()[0].listValue();
    EXPECT_EQ(xf1[1].listValue()[1].floatValue(), 0.35);
    EXPECT_EQ(CPRPyData::lookup("_clip_attrs", "SPLINE_POINTS_OUT").listValue()[3].listValue().size(), 3u);
}

TEST(CPRPyDataDeathTest, MissingKeysAndWrongCasesStopTheProgram) {
    EXPECT_DEATH((void)CPRPyData::lookup("_video", "_NOPE"), "CPRPyData: missing _video\\._NOPE");
    EXPECT_DEATH((void)CPRPyData{std::string("text")}.intValue(), "CPRPyData: not an int value");
    EXPECT_DEATH((void)CPRPyData{std::int64_t{1}}.floatValue(), "CPRPyData: not a float value");
    EXPECT_DEATH((void)CPRPyData{2.0}.listValue(), "CPRPyData: not a list value");
}

}  // namespace
