/*
 * Turns a plug-in's saved state into an insert slot by overwriting the state record of a default
 * slot and then rewriting the value lists of its parameters. A state passes through stateRecord to
 * slot, which patches a copy of the default slot and hands it to patchLanes. That function walks
 * the parameter records, reads the identifier of each and takes its values from the automation or,
 * through recordValue, from the state record. A state or default slot that does not fit gives an
 * empty result.
 */
#include "VantrelPTXWrite/Plugins/PTXInsertSynth.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <string_view>

namespace PTXInsertSynth {
namespace {

// Together they give the identifiers 0 to 311. The floats end at byte 12 + 24 * 13 * 4 = 1260 of
// the record.
constexpr std::int64_t kBands = 24;
constexpr std::int64_t kFields = 13;

std::optional<std::size_t> find(std::span<const std::byte> haystack, std::string_view needle) {
    if (needle.size() > haystack.size()) return std::nullopt;
    for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
        if (std::equal(needle.begin(), needle.end(), haystack.begin() + static_cast<std::ptrdiff_t>(i),
                       [](char c, std::byte b) { return static_cast<std::byte>(c) == b; }))
            return i;
    return std::nullopt;
}

// Clamps before the cast, because converting a double outside the 32-bit range is undefined.
// Not-a-number would pass through the clamp, so the callers deal with it first.
std::int32_t roundedToInt32(double v) {
    return static_cast<std::int32_t>(std::clamp(std::round(v), -2147483648.0, 2147483647.0));
}

// One value list to exchange. The offsets count in the slot as it was before any change, and
// ownerSizeField is the size field of the parameter record around the list, which has to follow
// the list's growth.
struct LanePatch {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::int64_t ownerSizeField = 0;
    Bytes bytes;
};

}  // namespace

std::optional<Bytes> stateRecord(std::span<const std::byte> state) {
    const auto at = find(state, "FFBS");
    // The first match decides: when too few bytes follow it, a later match is not tried.
    if (!at || state.size() - *at < kStateLength) return std::nullopt;
    return Bytes(state.begin() + static_cast<std::ptrdiff_t>(*at), state.begin() + static_cast<std::ptrdiff_t>(*at + kStateLength));
}

std::optional<Bytes> slotFromState(const TemplatePack& pack, std::span<const std::byte> state, const Automation& automation) {
    const auto record = stateRecord(state);
    if (!record) return std::nullopt;
    return slot(pack, *record, automation);
}

std::optional<Bytes> slot(const TemplatePack& pack, std::span<const std::byte> record, const Automation& automation) {
    const auto* donor = TemplatePacks::findAvailable(pack, "ptx.insert.proq3.slot");
    // The default slot needs at least 113 + 1456 = 1569 bytes, so that the marker check and the
    // copy below stay inside it.
    if (!donor || record.size() != kStateLength || donor->bytes.size() < kStateOffset + kStateLength) return std::nullopt;
    // The record goes where the default slot holds its own; a pack whose slot
    // holds something else there would be overwritten at the wrong place.
    const auto& bytes = donor->bytes;
    const auto whole = PTXStructureIndex::Entry::header(bytes, 0);
    if (!whole || whole->end != static_cast<std::int64_t>(bytes.size()) ||
        find(std::span(bytes).subspan(kStateOffset, 4), "FFBS") != std::size_t{0})
        return std::nullopt;
    // The record is as long as the one it covers, so no size field changes here. Growth comes from
    // the value lists, and patchLanes accounts for it.
    Bytes out = bytes;
    std::copy(record.begin(), record.end(), out.begin() + kStateOffset);
    return patchLanes(out, automation, record);
}

// Spreads 0...1 over -1073741824...1073741823. For example, 0.5 gives 1073741823.5 - 1073741824 =
// -0.5, which rounds to -1. Values below 0 count as 0, and 1 or more, infinity included, returns
// the top value at once.
std::int32_t normalized(double u) {
    if (std::isnan(u)) u = 0;
    if (u >= 1) return 1073741823;
    return roundedToInt32(std::max(u, 0.0) * 2147483647.0 - 1073741824.0);
}

std::optional<std::int32_t> recordValue(std::string_view identifier, std::span<const std::byte> record) {
    // std::from_chars accepts no leading plus sign, so one is removed first.
    if (!identifier.empty() && identifier.front() == '+') identifier.remove_prefix(1);
    std::int64_t p = 0;
    const auto [end, error] = std::from_chars(identifier.data(), identifier.data() + identifier.size(), p);
    // The whole text must be consumed: "12a" is refused although 12 could be read from it.
    if (identifier.empty() || error != std::errc{} || end != identifier.data() + identifier.size()) return std::nullopt;
    if (p < 0 || p >= kBands * kFields || p % kFields == 12) return std::nullopt;
    // A band takes 13 * 4 = 52 bytes. Identifier 15 is band 1, field 2, and so lies at 12 + 52 + 8
    // = 72.
    const auto at = 12 + 52 * (p / kFields) + 4 * (p % kFields);
    if (static_cast<std::int64_t>(record.size()) < at + 4) return std::nullopt;
    const double v = std::bit_cast<float>(ByteCursor::at(record, static_cast<std::uint64_t>(at)).u32le("band value"));
    if (!std::isfinite(v)) return std::nullopt;
    switch (p % kFields) {
        // The record holds a base-2 exponent here. Its power is held to 10...30000 and put on a
        // logarithmic scale: 1000 gives w = 100 and ln 100 / ln 3000, about 0.575. The test
        // against 30000 also catches a power that overflowed to infinity.
        case 2: {
            const double x = std::exp2(v);
            const double w = x >= 30000 ? 3000 : std::max(x, 10.0) / 10;
            return normalized(std::log(w) / 8.006367567650246);  // ln 3000
        }
        // Maps -30...30 to 0...1, so 0 becomes 0.5 and is stored as -1. normalized clamps whatever
        // lies beyond.
        case 3:
        case 4:
            return normalized((v + 30) / 60);
        case 6:
        case 7:
            return normalized(v);
        // The remaining fields are stored as rounded numbers without the 0...1 scaling: 2.0
        // becomes 2.
        default:
            return roundedToInt32(v);
    }
}

std::optional<std::string> parameterIdentifier(std::span<const std::byte> slot, std::int64_t start, std::int64_t end) {
    // Clipping to the slot's size keeps the reads below in bounds even when the caller's end lies
    // past it.
    end = std::min(end, static_cast<std::int64_t>(slot.size()));
    auto p = start;
    if (p < 0 || p + 4 > end) return std::nullopt;
    const auto nameLength = std::int64_t{ByteCursor::at(slot, static_cast<std::uint64_t>(p)).u32le("insert synth field")};
    if (nameLength > 255) return std::nullopt;
    // With a name of 4 bytes starting at 100, the identifier's length is read at 100 + 4 + 4 + 4 +
    // 8 = 120 and its text begins at 124.
    p += 4 + nameLength + 4 + 8;  // name, index, kind
    if (p + 4 > end) return std::nullopt;
    const auto length = std::int64_t{ByteCursor::at(slot, static_cast<std::uint64_t>(p)).u32le("insert synth field")};
    if (length > 255 || p + 4 + length > end) return std::nullopt;
    std::string out;
    for (std::int64_t i = 0; i < length; ++i) {
        const auto c = ByteCursor::at(slot, static_cast<std::uint64_t>(p + 4 + i)).u8("insert synth field");
        if (c > 127) return std::nullopt;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Works in two phases: the first reads the unchanged slot and collects the lists that differ, the
// second applies them to a copy and then corrects the size fields around them.
Bytes patchLanes(std::span<const std::byte> slot, const Automation& automation, std::span<const std::byte> record) {
    const auto count = static_cast<std::int64_t>(slot.size());
    const auto list = PTXInsertGeneric::findChild(PTXContentType::insertParameterList, PTXStructureIndex::headerLength, count, slot);
    if (!list) return Bytes(slot.begin(), slot.end());
    std::vector<LanePatch> patches;
    const auto listEnd = list->end;
    for (auto c = list->payloadStart; c < listEnd - PTXStructureIndex::headerLength;) {
        const auto parameter = PTXStructureIndex::Entry::read(slot, c);
        if (!parameter || parameter->contentType != PTXContentType::insertParameter) {
            // No parameter record starts here, so the search moves on by one byte; after a record
            // it jumps to that record's end.
            ++c;
            continue;
        }
        const auto recordEnd = parameter->end;
        const auto lane = PTXInsertGeneric::findChild(PTXContentType::parameterLane, parameter->payloadStart, recordEnd, slot);
        if (!lane) {
            c = recordEnd;
            continue;
        }
        const auto laneEnd = lane->end;
        // The name and identifier fields follow directly after the value list, so its end is where
        // reading starts.
        const auto identifier = parameterIdentifier(slot, laneEnd, recordEnd);
        Bytes newList;
        const auto points = identifier ? automation.find(*identifier) : automation.end();
        // A single automation point does not count as automation; the parameter then takes the
        // record's value.
        if (points != automation.end() && points->second.size() >= 2) {
            std::vector<std::pair<std::int64_t, std::uint32_t>> written;
            for (const auto& point : points->second)
                written.emplace_back(point.position, static_cast<std::uint32_t>(normalized(point.value)));
            newList = PTXInsertGeneric::valueListBlock(std::move(written));
        } else if (const auto value = identifier ? recordValue(*identifier, record) : std::nullopt) {
            newList = PTXInsertGeneric::valueListBlock({{0, static_cast<std::uint32_t>(*value)}});
        } else {
            newList = PTXInsertGeneric::defaultValueList();
        }
        if (!std::equal(newList.begin(), newList.end(), slot.begin() + lane->offset, slot.begin() + laneEnd) ||
            static_cast<std::int64_t>(newList.size()) != laneEnd - lane->offset)
            patches.push_back({lane->offset, laneEnd - lane->offset, c + PTXBlocks::kSizeField, std::move(newList)});
        c = recordEnd;
    }
    Bytes out(slot.begin(), slot.end());
    if (patches.empty()) return out;

    std::int64_t total = 0;
    for (const auto& p : patches) total += static_cast<std::int64_t>(p.bytes.size()) - p.length;
    // The slot and the parameter list enclose every patched list and grow by the total, while a
    // parameter record grows by its own list's difference.
    std::vector<std::pair<std::int64_t, std::int64_t>> sizes{{PTXBlocks::kSizeField, total},
                                                             {list->offset + PTXBlocks::kSizeField, total}};
    for (const auto& p : patches) sizes.emplace_back(p.ownerSizeField, static_cast<std::int64_t>(p.bytes.size()) - p.length);
    std::stable_sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    // Replacing from the back to the front keeps the offsets of the patches still to come valid.
    std::stable_sort(patches.begin(), patches.end(), [](const LanePatch& a, const LanePatch& b) { return a.start > b.start; });
    for (const auto& p : patches) {
        out.erase(out.begin() + p.start, out.begin() + p.start + p.length);
        out.insert(out.begin() + p.start, p.bytes.begin(), p.bytes.end());
    }
    // The fields' offsets are still those of the old slot, so each is moved by the growth of the
    // lists before it. If a list at 300 grew by 10, a size field once at 400 is now at 410. A
    // record's own list starts behind its size field and does not move it.
    for (const auto& [field, growth] : sizes) {
        std::int64_t shift = 0;
        for (const auto& p : patches)
            if (p.start < field) shift += static_cast<std::int64_t>(p.bytes.size()) - p.length;
        const auto at = field + shift;
        const auto size = std::int64_t{ByteCursor::at(out, static_cast<std::uint64_t>(at)).u32le("insert synth field")};
        ByteSink::patchU32le(out, at, static_cast<std::uint32_t>(size + growth), "insert synth field", &BuildFailure::fromSink);
    }
    return out;
}

}  // namespace PTXInsertSynth
