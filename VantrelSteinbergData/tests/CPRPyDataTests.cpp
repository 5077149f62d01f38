#include "VantrelSteinbergData/CPRPyData.h"

#include <gtest/gtest.h>

namespace {

TEST(CPRPyData, VideoRuntimeIdentifierOffsets) {
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_DECL_OFF").intValue(), 158);
    EXPECT_EQ(CPRPyData::lookup("_video", "_RTID_BACKREF_OFF").intValue(), 202);
}

TEST(CPRPyDataDeathTest, MissingKeysAndWrongCasesStopTheProgram) {
    EXPECT_DEATH((void)CPRPyData::lookup("_video", "_NOPE"), "CPRPyData: missing _video\\._NOPE");
    EXPECT_DEATH((void)CPRPyData{std::string("text")}.intValue(), "CPRPyData: not an int value");
}

}  // namespace
