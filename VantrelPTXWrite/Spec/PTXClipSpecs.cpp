/*
 * Converts fade types and curves to and from their raw texts by using the enum value as an index
 * into a table.
 */
#include "VantrelPTXWrite/Spec/PTXClipSpecs.h"

namespace {

// The order must follow PTXFadeType::Case: crossfade has the value 2 and so reads the third text.
constexpr std::string_view kFadeTypeTexts[] = {"in", "out", "crossfade"};
constexpr std::string_view kFadeCurveTexts[] = {"standard", "equal_power", "equal_gain", "s_curve"};

}  // namespace

std::optional<PTXFadeType> PTXFadeType::fromRaw(std::string_view text) {
    for (const Case c : allCases)
        if (kFadeTypeTexts[c] == text) return PTXFadeType{c};
    return std::nullopt;
}

std::string_view PTXFadeType::rawValue() const { return kFadeTypeTexts[value]; }

std::optional<PTXFadeCurve> PTXFadeCurve::fromRaw(std::string_view text) {
    for (const Case c : allCases)
        if (kFadeCurveTexts[c] == text) return PTXFadeCurve{c};
    return std::nullopt;
}

std::string_view PTXFadeCurve::rawValue() const { return kFadeCurveTexts[value]; }
