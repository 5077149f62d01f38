#include "VantrelSteinbergTarget/Seed/CPRSeedComposition.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

namespace {

std::string_view textAt(Bytes bytes, std::int64_t at, std::size_t n) {
    if (at < 0 || at + static_cast<std::int64_t>(n) > size(bytes)) return {};
    return {reinterpret_cast<const char*>(bytes.data() + at), n};
}

void putU16(std::vector<std::byte>& out, std::uint16_t v) {
    out.push_back(static_cast<std::byte>(v >> 8));
    out.push_back(static_cast<std::byte>(v & 0xFF));
}
void putU64(std::vector<std::byte>& out, std::uint64_t v) {
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::byte>((v >> shift) & 0xFF));
}
void attribute(std::vector<std::byte>& out, std::string_view name, std::uint16_t type, std::uint64_t value) {
    putU32(out, static_cast<std::uint32_t>(name.size() + 1));
    for (const char c : name) out.push_back(static_cast<std::byte>(c));
    out.push_back(std::byte{0});
    putU16(out, type);
    putU64(out, value);
}
std::uint64_t doubleBits(double value) {
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

}  // namespace

std::vector<std::byte> replaceSignatures(Bytes bytes, const std::vector<CPRSignatureInput>& input) {
    if (input.empty()) return {bytes.begin(), bytes.end()};
    auto signatures = input;
    std::stable_sort(signatures.begin(), signatures.end(), [](const auto& a, const auto& b) { return a.bar < b.bar; });
    const auto ticks = signatureTicks(signatures);
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto owner = parsed.indexedOwner("MSignatureTrackEvent");
    if (!owner) fail("seed lacks structural MSignatureTrackEvent owner");
    const auto p = owner->payloadStart;
    const auto shape = [&](std::int64_t at) { fail("signature track event of another shape", at); };
    const auto oldCount = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    if (oldCount < 1) shape(p);
    const auto recordsEnd = p + 4 + 16 * oldCount;
    // The variation block (68 bytes), then the attribute owner that holds the blocks.
    const auto head = recordsEnd + 68;
    if (textAt(bytes, head, 4) != "sklC" || textAt(bytes, head + 14, 12) != std::string_view("FAttributes\0", 12)) shape(head);
    const auto attributesEnd = head + 32 + static_cast<std::int64_t>(readUInt32BE(bytes, head + 28));
    const auto key = head + 32 + 4;
    if (textAt(bytes, key, 19) != std::string_view("\0\0\0\x0FSignatureEvent\0", 19)) shape(key);
    const auto blockCount = key + 19 + 4;  // after the value type and its subtype
    const auto firstBlock = blockCount + 4;
    if (textAt(bytes, firstBlock + 6, 20) != std::string_view("MTimeSignatureEvent\0", 20)) shape(firstBlock);
    const auto identity = firstBlock + 29;
    std::uint64_t firstIdentity = 0;
    for (int k = 0; k < 5; ++k) firstIdentity = (firstIdentity << 8) | static_cast<std::uint8_t>(bytes[static_cast<std::size_t>(identity + k)]);
    if (firstIdentity < 32768ull * signatures.size()) shape(identity);

    std::vector<std::byte> blocks;
    putU32(blocks, static_cast<std::uint32_t>(signatures.size()));
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        const auto& s = signatures[i];
        blocks.insert(blocks.end(), bytes.begin() + firstBlock, bytes.begin() + firstBlock + 29);  // header and 3 bytes
        const auto id = firstIdentity - 32768ull * i;
        for (int shift = 32; shift >= 0; shift -= 8) blocks.push_back(static_cast<std::byte>((id >> shift) & 0xFF));
        putU32(blocks, i == 0 ? 7 : 6);
        if (i == 0) attribute(blocks, "Flags", 1, 8);
        attribute(blocks, "Start", 4, doubleBits(static_cast<double>(s.bar - 1)));
        attribute(blocks, "Length", 4, doubleBits(1.0));
        attribute(blocks, "Bar", 1, static_cast<std::uint64_t>(s.bar - 1));
        attribute(blocks, "Numerator", 1, static_cast<std::uint64_t>(s.numerator));
        attribute(blocks, "Denominator", 1, static_cast<std::uint64_t>(s.denominator));
        attribute(blocks, "Position", 1, static_cast<std::uint64_t>(ticks[i]));
    }
    const auto result = CPRSplice::spliceWithFixups(bytes, blockCount, attributesEnd - blockCount, blocks,
                                                    CPRSplice::containerSizeFieldsAround(bytes, blockCount));

    std::vector<std::byte> records;
    putU32(records, static_cast<std::uint32_t>(signatures.size()));
    for (std::size_t i = 0; i < signatures.size(); ++i) {
        putU32(records, static_cast<std::uint32_t>(ticks[i]));
        putU16(records, static_cast<std::uint16_t>(signatures[i].numerator));
        putU16(records, static_cast<std::uint16_t>(signatures[i].denominator));
        putU32(records, 0);
        putU32(records, i == 0 ? 8 : 0);
    }
    return CPRSplice::spliceWithFixups(result, p, recordsEnd - p, records, CPRSplice::containerSizeFieldsAround(result, p));
}

std::vector<std::byte> setSingleTempo(Bytes bytes, double bpm) {
    const auto factor = secondsPerBeat(bpm);
    const auto parsed = CPRParsedArchive::parseCPRArchive(bytes);
    const auto owner = parsed.indexedOwner("MTempoTrackEvent");
    if (!owner) fail("seed lacks structural MTempoTrackEvent owner");
    const auto p = owner->payloadStart;
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, p));
    if (count != 1) fail("the base's tempo track holds " + std::to_string(count) + " tempo entries, not one", p);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &factor, sizeof bits);
    const auto fixed = static_cast<float>(bpm);
    std::uint32_t fixedBits = 0;
    std::memcpy(&fixedBits, &fixed, sizeof fixedBits);
    std::vector<std::byte> result(bytes.begin(), bytes.end());
    writeUInt32BE(result, p + 4, bits);
    writeUInt32BE(result, p + 4 + 22, fixedBits);
    return result;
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
