/*
 * Turns the automation points of a lane into the bytes of a lane block and puts such blocks into
 * their container. buildLanePoints sorts the points and moves each value into the record of the
 * next point, encodeLane writes those records over the fixed bytes of a placeholder lane, and
 * applyLaneTargets swaps the finished lanes in and corrects the sizes of the blocks around them.
 */
#include "VantrelPTXWrite/Mixer/PTXAutomationLanes.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <array>

namespace PTXAutomationWriter {

namespace {

using namespace PTXMixerBytes::detail;

// The order must follow SendParam: rawValue and sendParam convert between an enum value and its
// index here.
constexpr std::array<std::string_view, 12> kRaw{"volume",          "mute",           "pan",          "panR",
                                                "frontPan",        "rearPan",        "frontRear",    "divergenceFront",
                                                "divergenceRear",  "divergenceFR",   "centerPercent", "lfe"};

// Clamps before narrowing, so 40000 becomes 32767 instead of wrapping to a negative value.
std::uint16_t i16(std::int64_t v) { return static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp<std::int64_t>(v, -32768, 32767))); }
std::uint32_t u32Position(std::int64_t v) { return static_cast<std::uint32_t>(std::clamp<std::int64_t>(v, 0, 0xFFFF'FFFFLL)); }

}  // namespace

std::string_view rawValue(SendParam p) { return kRaw[static_cast<std::size_t>(p)]; }

std::optional<SendParam> sendParam(std::string_view raw) {
    for (std::size_t i = 0; i < kRaw.size(); ++i)
        if (kRaw[i] == raw) return static_cast<SendParam>(i);
    return std::nullopt;
}

LanePoints buildLanePoints(std::span<const PTXAutomationPoint> input, bool isInstrument) {
    if (input.empty()) throw BuildFailure::message("An automation lane needs at least one point");
    std::vector<PTXAutomationPoint> points(input.begin(), input.end());
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    if (!isInstrument && points.front().position != 0) {
        auto copy = points.front();
        copy.position = 0;
        points.insert(points.begin(), copy);
    }
    LanePoints out{.trailing = points.back().value};
    // Record 0 has no value before it and gets 0. Points 5 at 100 and 7 at 200 on a track that is
    // not an Instrument give the records (0, 0), (5, 100), (5, 200) and the trailing value 7.
    out.pairs.push_back({0, points.front().position});
    for (std::size_t k = 1; k < points.size(); ++k) out.pairs.push_back({points[k - 1].value, points[k].position});
    return out;
}

std::vector<std::byte> encodeLane(std::span<const std::byte> t, const LanePoints& points, bool keepTemplateStart) {
    const auto n = points.pairs.size();
    if (n == 0 || n > 65536) throw BuildFailure::message("An automation lane holds 1 to 65,536 records, not " + std::to_string(n));
    if (t.size() < 7) throw BuildFailure::message("An automation lane placeholder of " + std::to_string(t.size()) + " bytes has no block header");
    Bytes out(t.begin(), t.begin() + 7);
    // The size leaves out the 7 header bytes: three records give 44, and the finished block is 51
    // bytes long.
    PTXBlocks::patchSize(out, 0, static_cast<std::uint32_t>(26 + 6 * n), "lane size", BuildFailure::fromSink);
    const auto fixed = std::min<std::size_t>(t.size(), 29);
    out.insert(out.end(), t.begin() + 7, t.begin() + static_cast<std::ptrdiff_t>(fixed));
    out.resize(29, std::byte{0});
    // Counts the bytes from offset 19 to the end of the block, 32 for three records.
    ByteSink::patchU32le(out, 13, static_cast<std::uint32_t>(6 * n + 14), "lane byte count", BuildFailure::fromSink);
    ByteSink::patchU32le(out, 19, static_cast<std::uint32_t>(n), "lane record count", BuildFailure::fromSink);
    // The limit of 65,536 records comes from here: n - 1 must fit 16 bits.
    ByteSink::patchU16le(out, 25, static_cast<std::uint16_t>(n - 1), "lane last record", BuildFailure::fromSink);
    if (t.size() >= 31) append(out, t.subspan(29, 2));
    else appendZeros(out, 2);
    // A placeholder shorter than 35 bytes has no complete first position, so 0 stands in for it.
    std::uint32_t first = t.size() >= 35 ? ByteCursor::at(t, 31).u32le("lane first position") : 0;
    if (!keepTemplateStart) first = u32Position(points.pairs.front().position);
    ByteSink::appendU32le(out, first);
    for (std::size_t k = 1; k < n; ++k) {
        ByteSink::appendU16le(out, i16(points.pairs[k].value));
        ByteSink::appendU32le(out, u32Position(points.pairs[k].position));
    }
    ByteSink::appendU16le(out, i16(points.trailing));
    appendZeros(out, 2);
    return out;
}

void applyLaneTargets(std::vector<std::byte>& container, std::vector<AutomationTarget> targets) {
    // Replacing a lane moves the bytes behind it. From the highest offset down, the lanes still to
    // do and the enclosing blocks, which start before their lane, keep their offsets.
    std::stable_sort(targets.begin(), targets.end(), [](const auto& a, const auto& b) { return a.offset > b.offset; });
    for (const auto& t : targets) {
        const auto delta = static_cast<std::int64_t>(t.bytes.size()) - t.length;
        container.erase(container.begin() + t.offset, container.begin() + t.offset + t.length);
        container.insert(container.begin() + t.offset, t.bytes.begin(), t.bytes.end());
        for (const auto a : t.ancestorOffsets) growBlock(container, a, delta, "lane owner size");
    }
}

}  // namespace PTXAutomationWriter
