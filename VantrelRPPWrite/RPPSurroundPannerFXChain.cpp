/*
 * Builds the FX chain element for the surround panner and writes the wanted pan law into the
 * plug-in's stored state. The state arrives as base64 text, is cut at its padding into separately
 * decoded segments, and is treated as one run of bytes when the pan law is located from its end.
 * Only the segment that holds the value is changed, after which all segments are encoded again,
 * one per line. Whenever a check fails, the state's own lines are used, so building the chain does
 * not depend on the patch succeeding.
 */
#include "VantrelRPPWrite/RPPSurroundPannerFXChain.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace RPPSurroundPannerFXChain {
namespace {

// The stored state ends with the pan law (a little-endian double) and then
// this fixed 6-byte trailer.
constexpr std::array kTrailer{std::byte{0}, std::byte{0}, std::byte{0x10}, std::byte{0}, std::byte{0}, std::byte{0}};
constexpr std::size_t kSlotSize = 8;
constexpr std::size_t kSlotEndFromBack = kTrailer.size();

bool isStateWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Splits at any whitespace, not just line ends, and drops empty pieces, so indentation and blank
// lines leave no trace.
std::vector<std::string> textLines(std::string_view state) {
    std::vector<std::string> lines;
    std::string current;
    for (const char c : state) {
        if (isStateWhitespace(c)) {
            if (!current.empty()) lines.push_back(std::move(current));
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return lines;
}

// Base64 segments, each ending with its run of padding: REAPER stores the
// state's blocks as separately encoded pieces.
std::vector<std::string> segments(const std::string& stripped) {
    // "AAA=BB==CC" becomes "AAA=", "BB==" and "CC". A block encoded without padding has no visible
    // end and stays joined to the one after it.
    std::vector<std::string> result;
    std::string current;
    for (std::size_t i = 0; i < stripped.size(); ++i) {
        current += stripped[i];
        if (stripped[i] != '=') continue;
        while (i + 1 < stripped.size() && stripped[i + 1] == '=') current += stripped[++i];
        result.push_back(std::move(current));
        current.clear();
    }
    if (!current.empty()) result.push_back(std::move(current));
    return result;
}

}  // namespace

RPPElementRef buildSurroundPannerFXChain(std::string_view state, double panLawDB, const std::string& fxID) {
    auto chain = RPPElement::create("FXCHAIN");
    chain->addLine({"WNDRECT", 0, 0, 992, 626});
    chain->addLine({"SHOW", 0});
    chain->addLine({"LASTSEL", 0});
    chain->addLine({"DOCKED", 0});
    chain->addLine({"BYPASS", 0, 0, 0});
    auto plugin = RPPElement::create("VST", {"VST: ReaSurroundPan (Cockos)", "reasurround2.vst.dylib", "0", "",
                                             "1920168498<56535472737232726561737572726F75>", ""});
    for (auto& line : patchPannerStatePanLaw(state, panLawDB)) plugin->addLine({std::move(line)});
    chain->addChild(plugin);
    chain->addLine({"FLOATPOS", 0, 0, 0, 0});
    chain->addLine({"FXID", fxID});
    chain->addLine({"WAK", 0, 0});
    return chain;
}

std::string stripStateWhitespace(std::string_view text) {
    std::string stripped;
    stripped.reserve(text.size());
    for (const char c : text) {
        if (!isStateWhitespace(c)) stripped += c;
    }
    return stripped;
}

std::vector<std::string> patchPannerStatePanLaw(std::string_view state, double panLawDB) {
    // Kept ready as the answer for every case in which the state is left alone.
    auto lines = textLines(state);
    std::vector<std::vector<std::byte>> decoded;
    for (const auto& segment : segments(stripStateWhitespace(state))) {
        auto bytes = Base64::decode(segment);
        if (!bytes) return lines;
        decoded.push_back(std::move(*bytes));
    }
    std::size_t total = 0;
    for (const auto& bytes : decoded) total += bytes.size();
    // The slot and trailer need 8 + 6 = 14 bytes; a smaller total would make the subtraction for
    // slotStart wrap around.
    if (!std::isfinite(panLawDB) || total < kSlotSize + kSlotEndFromBack) return lines;

    // The trailer may itself span segments: compare it byte by byte from the back.
    std::array<std::byte, kTrailer.size()> tail{};
    std::size_t filled = 0;
    for (auto segment = decoded.rbegin(); segment != decoded.rend() && filled < tail.size(); ++segment) {
        for (auto byte = segment->rbegin(); byte != segment->rend() && filled < tail.size(); ++byte) {
            // Fills from the last position down. If the final segment has 2 bytes, they land at 5
            // and 4, and the segment before it supplies 3 to 0.
            tail[tail.size() - 1 - filled++] = *byte;
        }
    }
    if (tail != kTrailer) return lines;

    // With 100 bytes in total, the slot starts at 86 and the trailer at 94. If the segments hold
    // 80 and 20 bytes, the second one contains the slot, at its own offset 6.
    const std::size_t slotStart = total - kSlotEndFromBack - kSlotSize;
    std::size_t segmentStart = 0;
    for (auto& bytes : decoded) {
        const std::size_t segmentEnd = segmentStart + bytes.size();
        if (segmentStart <= slotStart && segmentEnd >= slotStart + kSlotSize) {
            const std::size_t slotInSegment = slotStart - segmentStart;
            const double stored = ByteCursor(std::span(bytes).subspan(slotInSegment, kSlotSize)).f64le("pan law");
            // An equal value keeps the original text and its line breaks. A stored value that is
            // not finite counts as different and is overwritten.
            if (std::isfinite(stored) && std::fabs(stored - panLawDB) < 1e-9) return lines;
            ByteSink patched(std::move(bytes), {});
            patched.overwrite(slotInSegment, ByteSink::Int::u64le, std::bit_cast<std::uint64_t>(panLawDB), "pan law");
            // The bytes were moved into the sink, so they must be put back before the loop below
            // encodes every segment.
            bytes = patched.take();
            std::vector<std::string> rewritten;
            for (const auto& segment : decoded) rewritten.push_back(Base64::encode(segment));
            return rewritten;
        }
        segmentStart = segmentEnd;
    }
    return lines;
}

}  // namespace RPPSurroundPannerFXChain
