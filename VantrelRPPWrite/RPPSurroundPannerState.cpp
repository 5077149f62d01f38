#include "VantrelRPPWrite/RPPSurroundPannerState.h"

#include "VantrelCore/Platform/Base64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>

namespace RPPSurroundPannerState {
namespace {

// Little-endian bytes of the plug-in's stored state.
class StateBytes {
public:
    void u32(std::uint32_t value) { little(value, 4); }
    void u64(std::uint64_t value) { little(value, 8); }
    void f64(double value) { little(std::bit_cast<std::uint64_t>(value), 8); }
    void text(std::string_view value) {
        u32(static_cast<std::uint32_t>(value.size()));
        for (const char c : value) bytes_.push_back(static_cast<std::byte>(c));
    }
    void raw(std::initializer_list<std::uint8_t> values) {
        for (const auto v : values) bytes_.push_back(static_cast<std::byte>(v));
    }
    const std::vector<std::byte>& bytes() const { return bytes_; }

private:
    void little(std::uint64_t value, int count) {
        for (int i = 0; i < count; ++i) bytes_.push_back(static_cast<std::byte>((value >> (8 * i)) & 0xFF));
    }
    std::vector<std::byte> bytes_;
};

struct Speaker {
    std::string_view name;
    double x, y, z;
    std::uint32_t flags = 0;
};

constexpr Speaker kLeftFront{"left front", -1, 1, 0}, kRightFront{"right front", 1, 1, 0},
    kCenterFront{"center front", 0, 1, 0}, kLFE{"LFE", 0, 0, 0, 4}, kLeftSurround{"left surround", -1, -1, 0},
    kRightSurround{"right surround", 1, -1, 0}, kLeftRear{"left rear", -1, -1, 0}, kRightRear{"right rear", 1, -1, 0},
    kLeftSide{"left side", -1, 0, 0}, kRightSide{"right side", 1, 0, 0},
    kLeftSideHeight{"left side height", -1, 0, 1}, kRightSideHeight{"right side height", 1, 0, 1};

constexpr std::array kSixSpeakers{kLeftFront, kRightFront, kCenterFront, kLFE, kLeftSurround, kRightSurround};
constexpr std::array kSevenOne{kLeftFront, kRightFront, kCenterFront, kLFE,
                               kLeftRear,  kRightRear,  kLeftSide,    kRightSide};
constexpr std::array kSevenOneTwo{kLeftFront, kRightFront, kCenterFront, kLFE,           kLeftSide,
                                  kRightSide, kLeftRear,   kRightRear,   kLeftSideHeight, kRightSideHeight};

constexpr std::uint32_t kPluginIdentity = 1920168498;  // the bytes "2rsr"
constexpr std::uint32_t kStateMagic = 0xFEED5EEE;
constexpr double kTemplatePanLawDB = -3.0;
constexpr std::size_t kLineLength = 128;

struct Input {
    std::string_view name;
    std::array<double, 7> values;
    std::uint32_t word;
    std::array<std::uint8_t, 4> colour;
};

std::vector<std::byte> chunkBlock(std::span<const Speaker> speakers, std::uint64_t layoutWord, bool monoSource) {
    static constexpr Input kMono{"channel 1", {1, 0, 0, 1, 0, 0, 0}, 0, {0xF0, 0xF0, 0xF0, 0xFF}};
    static constexpr Input kLeft{"channel 1", {1, 0, -1, 1, 0, 0, 0}, 0, {0xF0, 0xF0, 0xF0, 0xFF}};
    static constexpr Input kRight{"channel 2", {1, 0, 1, 1, 0, 0, 0}, 8, {0x20, 0x20, 0xFF, 0xFF}};
    const std::vector<Input> inputs = monoSource ? std::vector{kMono} : std::vector{kLeft, kRight};

    StateBytes chunk;
    chunk.u64(4);
    chunk.u64(layoutWord);
    chunk.u64(0);
    chunk.u32(1);
    chunk.u32(2);
    chunk.f64(1.0);
    chunk.f64(1.0);
    chunk.u32(static_cast<std::uint32_t>(inputs.size()));
    chunk.u32(static_cast<std::uint32_t>(speakers.size()));
    for (const auto& input : inputs) {
        for (const double value : input.values) chunk.f64(value);
        chunk.u32(input.word);
        chunk.text(input.name);
        chunk.raw({input.colour[0], input.colour[1], input.colour[2], input.colour[3]});
    }
    for (const auto& speaker : speakers) {
        chunk.f64(1.0);
        chunk.f64(speaker.x);
        chunk.f64(speaker.y);
        chunk.f64(speaker.z);
        chunk.f64(1.0);
        chunk.u32(speaker.flags);
        chunk.text(speaker.name);
    }
    chunk.f64(kTemplatePanLawDB);
    return chunk.bytes();
}

std::vector<std::byte> headerBlock(std::size_t outputCount, std::size_t chunkSize) {
    StateBytes header;
    header.u32(kPluginIdentity);
    header.u32(kStateMagic);
    header.u32(2);  // two input pins, also for the one-input states
    header.u64(1);
    header.u64(2);
    header.u32(static_cast<std::uint32_t>(outputCount));
    for (std::size_t i = 0; i < outputCount; ++i) header.u64(std::uint64_t{1} << i);
    header.u32(static_cast<std::uint32_t>(chunkSize));
    header.u32(1);
    header.u32(0x00100000);
    return header.bytes();
}

void appendLines(std::string& text, std::span<const std::byte> block) {
    const std::string encoded = Base64::encode(block);
    for (std::size_t at = 0; at < encoded.size(); at += kLineLength) {
        if (!text.empty()) text += '\n';
        text += encoded.substr(at, kLineLength);
    }
}

std::string buildTemplate(std::span<const Speaker> speakers, std::uint64_t layoutWord, bool monoSource) {
    const auto chunk = chunkBlock(speakers, layoutWord, monoSource);
    const auto header = headerBlock(speakers.size(), chunk.size());
    static constexpr std::array kTrailer{std::byte{0}, std::byte{0}, std::byte{0x10},
                                         std::byte{0}, std::byte{0}, std::byte{0}};
    std::string text;
    appendLines(text, header);
    appendLines(text, chunk);
    appendLines(text, kTrailer);
    return text;
}

std::vector<std::string_view> layoutParts(std::string_view layout) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= layout.size()) {
        const auto dot = layout.find('.', start);
        const auto end = dot == std::string_view::npos ? layout.size() : dot;
        if (end > start) parts.push_back(layout.substr(start, end - start));
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return parts;
}

}  // namespace

const std::string& surroundPannerStateTemplate(std::string_view layout, bool monoSource) {
    // Generated on first use; function-local statics are initialised once, safely across threads.
    static const std::array<std::string, 6> templates{
        buildTemplate(kSevenOne, 19, true),    buildTemplate(kSevenOne, 19, false),
        buildTemplate(kSevenOneTwo, 7, true),  buildTemplate(kSevenOneTwo, 7, false),
        buildTemplate(kSixSpeakers, 5, true),  buildTemplate(kSixSpeakers, 5, false),
    };
    const std::size_t group = layout == "7.1" ? 0 : (layout == "7.1.2" ? 1 : 2);
    return templates[2 * group + (monoSource ? 0 : 1)];
}

bool isSideChannelLayout(std::string_view layout) {
    static constexpr std::array<std::string_view, 12> kSideLayouts{
        "7.0", "7.1", "7.0.2", "7.0.4", "7.0.6", "7.1.2", "7.1.4", "7.1.6", "9.0.4", "9.0.6", "9.1.4", "9.1.6"};
    return std::find(kSideLayouts.begin(), kSideLayouts.end(), layout) != kSideLayouts.end();
}

DivergenceSource pickDivergenceSource(std::string_view layout, std::span<const QRBIntegerPoint> size,
                                      std::span<const QRBIntegerPoint> divergence) {
    if (layout == "7.1.2") {
        if (size.size() <= 1 && divergence.size() >= 2) return {divergence, false};
        return {size, true};
    }
    if (divergence.size() <= 1 && size.size() >= 2) return {size, true};
    return {divergence, false};
}

}  // namespace RPPSurroundPannerState
