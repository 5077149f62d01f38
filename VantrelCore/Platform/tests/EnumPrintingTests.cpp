/*
 * Checks how GoogleTest prints enum values with EnumPrinting.h included: a named value as its
 * qualified name, another value as its number, and names again in the message of a failed
 * comparison.
 */
#include "VantrelCore/Platform/testsupport/EnumPrinting.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

// Named, so that every compiler spells the qualified names alike.
namespace EnumPrintingSample {
// The gap between green (1) and blue (40) leaves 7 without a name although it lies inside the
// named range.
enum class Colour { red, green, blue = 40 };
struct Holder {
    enum class Side : std::uint8_t { left, right };
};
}  // namespace EnumPrintingSample

namespace {

using EnumPrintingSample::Colour;
using EnumPrintingSample::Holder;

TEST(EnumPrinting, EnumeratorsPrintTheirQualifiedNamesOtherValuesTheirNumber) {
    struct Case {
        const char* name;
        std::string printed;
        std::string want;
    };
    const Case kCases[] = {
        {"first enumerator", testing::PrintToString(Colour::red), "EnumPrintingSample::Colour::red"},
        {"enumerator past a gap", testing::PrintToString(Colour::blue), "EnumPrintingSample::Colour::blue"},
        {"no enumerator", testing::PrintToString(static_cast<Colour>(7)), "7"},
        {"negative", testing::PrintToString(static_cast<Colour>(-2)), "-2"},
        {"past the named range", testing::PrintToString(static_cast<Colour>(1000)), "1000"},
        {"nested, byte-sized: a number, not a character", testing::PrintToString(static_cast<Holder::Side>(65)), "65"},
        {"nested", testing::PrintToString(Holder::Side::right), "EnumPrintingSample::Holder::Side::right"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.printed, c.want);
    }
}

TEST(EnumPrinting, AFailedComparisonNamesBothValues) {
    // The inner EXPECT_EQ must fail, with the given text in its message. This line looks for the
    // right operand's name and the next for the left's, so both sides are covered.
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Colour::red, Colour::green), "Colour::green");
    EXPECT_NONFATAL_FAILURE(EXPECT_EQ(Holder::Side::left, Holder::Side::right), "Holder::Side::left");
}

}  // namespace
