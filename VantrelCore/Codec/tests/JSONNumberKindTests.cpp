/*
 * Parses short JSON texts and checks that numberIsBoolean holds for the literals true and false,
 * but not for numbers such as 1 and 0.
 */
#include "VantrelCore/Codec/JSONNumberKind.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

namespace {

TEST(JSONNumberKind, OnlyParsedBooleansCountAsBooleans) {
    struct Case {
        const char* text;
        bool want;
    };
    const Case cases[] = {
        {"true", true}, {"false", true}, {"1", false}, {"0", false}, {"1.5", false}, {"-0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(numberIsBoolean(nlohmann::json::parse(c.text)), c.want);
    }
}

}  // namespace
