#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string_view>

namespace CPRSeedComposition {
namespace {

[[noreturn]] void fail(const std::string& message, std::int64_t offset = 0) {
    throw CPRError(CPRError::Kind::malformed, message, offset);
}

std::int64_t size(Bytes bytes) { return static_cast<std::int64_t>(bytes.size()); }

void putU32(std::vector<std::byte>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>((v >> shift) & 0xFF));
}

std::vector<std::byte> creatorWire(const std::string& text) {
    if (text.empty() || text.size() > 63 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7E; }))
        fail("creator metadata must be printable ASCII");
    std::vector<std::byte> wire;
    putU32(wire, static_cast<std::uint32_t>(text.size() + 1));
    for (const char c : text) wire.push_back(static_cast<std::byte>(c));
    wire.push_back(std::byte{0});
    return wire;
}

}  // namespace

std::vector<std::byte> stampCreator(Bytes bytes, const CPRCreatorIdentity& identity) {
    static constexpr std::string_view kClass = "PAppVersion";
    std::vector<std::byte> pattern{std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}, std::byte{0xFF}};
    putU32(pattern, static_cast<std::uint32_t>(kClass.size() + 1));
    for (const char c : kClass) pattern.push_back(static_cast<std::byte>(c));
    pattern.push_back(std::byte{0});
    const auto declaration = findBytes(bytes, pattern, 0, size(bytes));
    if (declaration < 0) fail("seed lacks " + std::string(kClass) + " declaration");
    const auto sizeField = declaration + static_cast<std::int64_t>(pattern.size()) + 2;
    if (sizeField + 4 > size(bytes)) fail(std::string(kClass) + " declaration size overrun", sizeField);
    const auto contentStart = sizeField + 4;
    const auto contentEnd = contentStart + static_cast<std::int64_t>(readUInt32BE(bytes, sizeField));
    if (contentEnd > size(bytes)) fail(std::string(kClass) + " declaration content overrun", sizeField);
    auto p = contentStart;
    for (int k = 0; k < 3; ++k) {
        if (p + 4 > contentEnd) fail("PAppVersion string header overrun", p);
        const auto length = static_cast<std::int64_t>(readUInt32BE(bytes, p));
        if (length < 2 || length > 64 || p + 4 + length > contentEnd || bytes[static_cast<std::size_t>(p + 3 + length)] != std::byte{0})
            fail("PAppVersion string framing invalid", p);
        p += 4 + length;
    }
    std::vector<std::byte> wires;
    for (const auto* text : {&identity.application, &identity.version, &identity.date}) {
        const auto wire = creatorWire(*text);
        wires.insert(wires.end(), wire.begin(), wire.end());
    }
    if (static_cast<std::int64_t>(wires.size()) != p - contentStart)
        fail("PAppVersion target identity requires a matching genuine base", contentStart);
    std::vector<std::byte> result(bytes.begin(), bytes.end());
    std::copy(wires.begin(), wires.end(), result.begin() + contentStart);
    return result;
}

std::vector<std::byte> appendEventColors(Bytes bytes, const std::vector<CPREventColor>& colors) {
    if (colors.empty()) return {bytes.begin(), bytes.end()};
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    if (!parsed.palette) fail("seed lacks Event Colors owner");
    const auto countField = parsed.palette->activeCountOffset;
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, countField));
    // Entries: u32 L, the name wire's L bytes, u32 colour.
    auto end = countField + 4;
    for (std::int64_t k = 0; k < count; ++k) {
        if (end + 4 > size(bytes)) fail("Event Colors entry overrun", end);
        end += 4 + static_cast<std::int64_t>(readUInt32BE(bytes, end)) + 4;
        if (end > parsed.palette->payloadEnd) fail("Event Colors entry overrun", end);
    }
    std::vector<std::byte> replacement;
    putU32(replacement, static_cast<std::uint32_t>(count + static_cast<std::int64_t>(colors.size())));
    replacement.insert(replacement.end(), bytes.begin() + countField + 4, bytes.begin() + end);
    for (std::size_t i = 0; i < colors.size(); ++i) {
        const auto name = "Color " + std::to_string(count + static_cast<std::int64_t>(i) + 1);
        putU32(replacement, static_cast<std::uint32_t>(name.size() + 4));
        for (const char c : name) replacement.push_back(static_cast<std::byte>(c));
        for (const auto b : {0x00, 0xEF, 0xBB, 0xBF}) replacement.push_back(static_cast<std::byte>(b));
        const auto& color = colors[i];
        putU32(replacement, 0xFF000000u | static_cast<std::uint32_t>((color.red & 0xFF) << 16) |
                                static_cast<std::uint32_t>((color.green & 0xFF) << 8) | static_cast<std::uint32_t>(color.blue & 0xFF));
    }
    return CPRSplice::spliceWithFixups(bytes, countField, end - countField, replacement,
                                       CPRSplice::containerSizeFieldsAround(bytes, countField));
}

std::vector<std::int64_t> signatureTicks(std::vector<CPRSignatureInput> signatures) {
    std::stable_sort(signatures.begin(), signatures.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
    std::vector<std::int64_t> ticks;
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& s = signatures[i];
        const auto named = "signature " + std::to_string(s.numerator) + "/" + std::to_string(s.denominator) + " at bar " +
                           std::to_string(s.bar);
        if (s.numerator < 1 || s.denominator < 1) fail(named + ": numerator and denominator must be at least 1");
        if (s.bar < 1) fail(named + ": bars count from 1");
        if (i == 0) {
            ticks.push_back(0);
            continue;
        }
        const auto& previous = signatures[i - 1];
        if (s.bar == previous.bar) fail(named + ": two signatures at one bar");
        const auto barTicks = previous.numerator * 1920 / previous.denominator;
        ticks.push_back(ticks.back() + (s.bar - previous.bar) * barTicks);
    }
    return ticks;
}

float secondsPerBeat(double bpm) {
    if (!std::isfinite(bpm) || bpm <= 0) fail("tempo " + std::to_string(bpm) + " bpm: a tempo must be a finite number above 0");
    return static_cast<float>(60.0 / bpm);
}

std::vector<std::int64_t> readIdentityManifest(Bytes bytes, const std::vector<std::int64_t>& positions) {
    if (positions.empty() || !std::is_sorted(positions.begin(), positions.end()) ||
        std::adjacent_find(positions.begin(), positions.end()) != positions.end())
        fail("identity manifest is empty or ambiguous");
    static constexpr std::string_view kKey("\0\0\0\x0ARuntimeID\0\0\1", 16);
    std::vector<std::int64_t> values;
    std::set<std::int64_t> seen;
    for (const auto p : positions) {
        if (p < 16 || p + 8 > size(bytes) ||
            !std::equal(kKey.begin(), kKey.end(), reinterpret_cast<const char*>(bytes.data() + p - 16)))
            fail("identity manifest field framing mismatch", p);
        const auto value = static_cast<std::int64_t>(readUInt64BE(bytes, p));
        if (!seen.insert(value).second) fail("identity manifest contains duplicate values", p);
        values.push_back(value);
    }
    return values;
}

std::int64_t maxIdentityManifestValue(Bytes bytes, const std::vector<std::int64_t>& positions) {
    if (positions.empty()) fail("identity manifest has no values");
    const auto values = readIdentityManifest(bytes, positions);
    return *std::max_element(values.begin(), values.end());
}

}  // namespace CPRSeedComposition
