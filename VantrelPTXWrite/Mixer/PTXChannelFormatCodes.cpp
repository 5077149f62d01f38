/*
 * Answers questions about channel formats from three constant tables: name to code, code to base
 * channel count, and name to immersive groups. channelCount chains all three, while familyCode and
 * codeTriple add their own rules and give a default for an unknown name instead of nothing.
 */
#include "VantrelPTXWrite/Mixer/PTXChannelFormatCodes.h"

#include <array>
#include <utility>

namespace PTXChannelFormatCodes {

namespace {

// Every code used here needs a row in kCodeChannels, or channelCount gives nothing for the format
// and a bus of that format cannot be written.
constexpr std::array<std::pair<std::string_view, std::uint8_t>, 22> kFormatCodes{{
    {"mono", 0},   {"stereo", 1}, {"3.0", 2},    {"4.0", 3},    {"5.0", 5},    {"5.1", 6},
    {"7.0", 13},   {"7.1", 14},   {"7.1.2", 14}, {"5.0.2", 5},  {"5.0.4", 5},  {"5.1.2", 6},
    {"5.1.4", 6},  {"7.0.2", 13}, {"7.0.4", 13}, {"7.0.6", 13}, {"9.0.4", 13}, {"9.0.6", 13},
    {"7.1.4", 10}, {"7.1.6", 10}, {"9.1.4", 10}, {"9.1.6", 10},
}};

constexpr std::array<std::pair<std::uint8_t, int>, 9> kCodeChannels{{
    {0, 1}, {1, 2}, {2, 3}, {3, 4}, {5, 5}, {6, 6}, {10, 8}, {13, 7}, {14, 8},
}};

constexpr std::array<std::pair<std::string_view, ImmersiveLayout>, 14> kImmersive{{
    {"5.0.2", {5, 0, 25, 2}},  {"5.1.2", {6, 0, 26, 2}},  {"5.0.4", {16, 4, 27, 0}}, {"5.1.4", {17, 4, 28, 0}},
    {"7.0.2", {16, 2, 16, 0}}, {"7.1.2", {17, 2, 17, 0}}, {"7.0.4", {16, 2, 29, 2}}, {"7.1.4", {17, 2, 30, 2}},
    {"7.0.6", {16, 2, 31, 4}}, {"7.1.6", {17, 2, 32, 4}}, {"9.0.4", {16, 2, 33, 4}}, {"9.1.4", {17, 2, 34, 4}},
    {"9.0.6", {16, 2, 35, 6}}, {"9.1.6", {17, 2, 36, 6}},
}};

template <typename Table, typename Key>
auto find(const Table& table, const Key& key) -> std::optional<decltype(table[0].second)> {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> formatCode(std::string_view format) { return find(kFormatCodes, format); }

std::optional<int> codeChannelCount(std::uint8_t code) { return find(kCodeChannels, code); }

std::optional<ImmersiveLayout> immersiveLayout(std::string_view format) { return find(kImmersive, format); }

std::optional<int> channelCount(std::string_view format) {
    const auto code = formatCode(format);
    if (!code) return std::nullopt;
    const auto base = codeChannelCount(*code);
    if (!base) return std::nullopt;
    // A format without groups counts its base alone. "7.1.4" has code 10 with 8 channels and
    // groups of 2 and 2, which makes 12.
    const auto groups = immersiveLayout(format);
    return *base + (groups ? groups->firstChannels + groups->secondChannels : 0);
}

// Differs from formatCode: "7.1" is 14 there and 10 here, and "7.0" is 13 there and 10 here.
std::uint8_t familyCode(std::string_view format) {
    if (format == "stereo") return 1;
    if (format == "5.0" || format == "5.0.2" || format == "5.0.4") return 5;
    if (format == "5.1" || format == "5.1.2" || format == "5.1.4") return 6;
    for (std::string_view f : {"7.1", "7.1.2", "7.1.4", "7.1.6", "9.0.4", "9.0.6", "9.1.4", "9.1.6", "7.0", "7.0.2",
                               "7.0.4", "7.0.6"})
        if (format == f) return 10;
    if (format == "mono") return 0;
    if (format == "3.0") return 2;
    if (format == "4.0") return 3;
    return 1;
}

CodeTriple codeTriple(std::string_view format) {
    // The one format whose three codes differ; its last two channels form the second group. An
    // unknown format gets the defaults 1, 1, 1 and 0.
    if (format == "7.1.2") return {10, 14, 17, 2};
    if (const auto c = formatCode(format)) return {*c, *c, *c, 0};
    return {};
}

}  // namespace PTXChannelFormatCodes
