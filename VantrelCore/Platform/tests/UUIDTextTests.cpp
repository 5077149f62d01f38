/*
 * Checks the text form of generated UUIDs, and that parsing accepts lower case while formatting
 * writes upper case.
 */
#include "VantrelCore/Platform/UUIDText.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

TEST(UUIDText, FreshUUIDsAreDistinctUpperCaseVersionFour) {
    // The fixed 4 is the version digit; 8, 9, A or B are the digits whose top two bits are 10, the
    // variant.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string text = UUIDText::generate();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(UUIDText, ParsesEitherCaseAndRefusesOtherForms) {
    const auto parsed = UUIDText::parse("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(UUIDText::format(*parsed), "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D");
    // In order: empty, no hyphens, one digit short, one character over, and a final letter that is
    // not hexadecimal.
    for (const char* bad : {"", "0A1B2C3D4E5F4A6B8C7D9E0F1A2B3C4D", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4",
                            "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4DX", "0A1B2C3D-4E5F-4A6B-8C7D-9E0F1A2B3C4G"})
        EXPECT_FALSE(UUIDText::parse(bad).has_value()) << bad;
}

}  // namespace
