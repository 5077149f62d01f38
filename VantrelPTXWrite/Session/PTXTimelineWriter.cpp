/*
 * Builds the tempo and meter map blocks and writes each into the two places where the session
 * buffer holds it. sitePlan supplies the offsets for a template, writeTempoMap and writeMeterMap
 * build a block, and writeMap swaps it in for both. The first copy lies inside an enclosing mirror
 * block and the second directly behind that block, so a change of length also alters the mirror's
 * size and the registry. The plan is shared state: each write moves its offsets along with the
 * bytes, so the same plan has to accompany the buffer from one write to the next. Carriers and
 * mirror are checked before the first byte changes.
 */
#include "VantrelPTXWrite/Session/PTXTimelineWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Session/detail/PTXBufferBytes.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace bytes = detail::PTXBufferBytes;

namespace {

// Added to every stored tick so that positions before zero are stored as non-negative numbers:
// tick 0 becomes 1,000,000,000,000 and tick -960 becomes 999,999,999,040.
constexpr std::int64_t kTickBias = 1'000'000'000'000;

std::uint64_t biased(std::int64_t tick, const char* what) {
    // The upper bound is tested by subtracting the bias from the maximum, because adding it to the
    // tick first could overflow.
    if (tick < -kTickBias || tick > std::numeric_limits<std::int64_t>::max() - kTickBias)
        throw BuildFailure::message(std::string(what) + " at tick " + std::to_string(tick) +
                                    " lies outside the positions a session can store");
    return static_cast<std::uint64_t>(tick + kTickBias);
}

std::uint32_t clampedBar(std::int64_t bar) {
    // A bar number outside the signed 32-bit range is pulled to the nearest end instead of
    // failing. The casts keep the two's complement pattern, so bar -1 is stored as FFFFFFFF.
    const auto clamped = std::clamp<std::int64_t>(bar, std::numeric_limits<std::int32_t>::min(),
                                                  std::numeric_limits<std::int32_t>::max());
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(clamped));
}

// Unlike a bar number, a numerator or denominator that does not fit 32 unsigned bits stops the
// build, and the message names which of the two it was.
std::uint32_t meterValue(std::int64_t v, const char* what) {
    if (v < 0 || v > 0xFFFFFFFFLL)
        throw BuildFailure::message(std::string("Meter ") + what + " " + std::to_string(v) + " cannot be stored");
    return static_cast<std::uint32_t>(v);
}

// Returns a copy sorted by tick that is certain to have a point at tick 0; an empty map throws.
// The sort is stable, so points on the same tick keep the order in which the caller gave them.
std::vector<PTXTempoPointSpec> normalisedTempo(const std::vector<PTXTempoPointSpec>& map) {
    if (map.empty()) throw BuildFailure::emptyValue("tempoMap");
    auto points = map;
    const auto byTick = [](const auto& a, const auto& b) { return a.tick < b.tick; };
    std::stable_sort(points.begin(), points.end(), byTick);
    const auto hasZero = [&] { return std::any_of(points.begin(), points.end(), [](const auto& p) { return p.tick == 0; }); };
    if (!hasZero()) {
        // The added point takes the tempo in force at tick 0. The points are in ascending order,
        // so the last one below zero wins: with 120 at tick -960 and 90 at tick 960, the new point
        // gets 120. With no point below zero, the earliest point's tempo is used.
        double bpm = points.front().bpm;
        for (const auto& p : points)
            if (p.tick < 0) bpm = p.bpm;
        points.push_back({.tick = 0, .bpm = bpm, .linear = false});
        std::stable_sort(points.begin(), points.end(), byTick);
    }
    if (!hasZero()) throw BuildFailure::message("First tempo entry must be at tick=0");
    return points;
}

// Converts a tick to seconds through the tempo map, adds the shift in seconds and multiplies by
// the rate: 0.5 s at 48000 gives 24000. A rate of zero or less and a position before the start
// both give 0. The map has to be the normalised one, which is what tempoBlock passes.
std::uint64_t samplePosition(std::int64_t tick, const std::vector<PTXTempoPointSpec>& map, std::int64_t rate,
                             double shift) {
    if (rate <= 0) return 0;
    const double samples = std::round(static_cast<double>(rate) * (convertTicksToSeconds(tick, map) + shift));
    // Tested before the cast below, since converting a NaN, an infinity or a double too large for
    // the integer type is undefined.
    if (!std::isfinite(samples) || samples >= 9.2233720368547758e18)
        throw BuildFailure::message("The tempo point at tick " + std::to_string(tick) +
                                    " has no sample position that fits 64 bits");
    if (samples <= 0) return 0;
    // Keeps the low 40 bits, which is the width of the five-byte field that tempoBlock fills.
    return static_cast<std::uint64_t>(samples) & 0xFF'FFFF'FFFFULL;
}

// Turns a recorded offset into a block, and throws unless a block of the expected content type
// starts exactly there. A plan that no longer matches the buffer is therefore caught here and not
// written through.
PTXStructureIndex::Entry requireBlockAt(std::span<const std::byte> b, std::int64_t site, std::uint16_t contentType) {
    const auto entry = PTXStructureIndex::Entry::read(b, site);
    if (!entry || entry->blockType > 0xFF || entry->contentType != contentType)
        throw BuildFailure::blockNotFound(contentType);
    return *entry;
}

// What differs between the two maps: the type of the block to replace, the type of the block
// around its first copy, and the message for copies of unequal size.
struct MapKind {
    std::uint16_t contentType;
    std::uint16_t mirrorType;
    const char* disagree;
};

// Replaces both copies of one map. The member pointer selects the tempo or meter offsets in the
// plan, and mirrorIndex selects the matching entry of mirrorSites.
void writeMap(std::vector<std::byte>& session, std::vector<std::byte> block, const MapKind& kind,
              std::vector<std::int64_t> PTXTimelineWriter::SitePlan::*sites, std::size_t mirrorIndex,
              PTXTimelineWriter::SitePlan& plan, bool rateTail, std::int64_t sampleRate) {
    const std::span<const std::byte> b = session;
    if ((plan.*sites).size() != 2) throw BuildFailure::message("Timeline mirror count changed");
    const auto carriers = PTXTimelineWriter::locateCarriers(b, plan.*sites, kind.contentType, 9, 10'000);
    // One growth value serves both copies, so their old sizes must be equal.
    if (carriers[0].size != carriers[1].size) throw BuildFailure::message(kind.disagree);
    const auto oldSize = carriers[0].size;
    if (plan.mirrorSites.size() != 2) throw BuildFailure::message("Timeline mirror count changed");
    const auto mirror = plan.mirrorSites[mirrorIndex];
    const auto mirrorBlock = requireBlockAt(b, mirror, kind.mirrorType);  // a whole block
    const std::int64_t mirrorSize = mirrorBlock.size;
    const auto mirrorEnd = mirrorBlock.end;
    const auto& first = carriers[0].offset < carriers[1].offset ? carriers[0] : carriers[1];
    const auto& second = carriers[0].offset < carriers[1].offset ? carriers[1] : carriers[0];
    // The mirror must start before the first copy, contain all of it and end exactly where the
    // second begins. Only then is it right to add the growth to the mirror once.
    if (mirror >= first.offset || mirrorEnd < first.end || mirrorEnd != second.offset)
        throw BuildFailure::message("Timeline ownership changed");
    // Compares like with like: both numbers leave out a block's last seven bytes. Going from one
    // tempo point to three changes 95 into 217, a growth of 122; a shorter map gives a negative
    // growth.
    const std::int64_t growth = static_cast<std::int64_t>(block.size()) - oldSize;
    if (growth != 0 && mirrorSize + growth > 0xFFFFFFFFLL) throw BuildFailure::message("Timeline ownership changed");

    // The kept tail's last eight bytes hold the session rate as a double when the
    // template carries its own rate there; the new rate replaces it.
    std::vector<std::byte> rateBytes;
    if (rateTail && sampleRate > 0) {
        const auto tailDouble = [&](const PTXTimelineWriter::Carrier& carrier) {
            double v = 0;
            const auto bits = ByteCursor::at(b, carrier.end - 8).u64le("timeline field");
            std::memcpy(&v, &bits, sizeof v);
            return v;
        };
        const double held = tailDouble(first);
        // The eight bytes count as a rate only if both copies hold the same whole number from 8000
        // to 384000. Otherwise rateBytes stays empty and the tail is left as it was. These reads
        // must come before the loop below, because b refers to the buffer's storage before it is
        // edited.
        if (held == tailDouble(second) && held >= 8000 && held <= 384000 && held == std::floor(held))
            ByteSink::appendF64le(rateBytes, static_cast<double>(sampleRate));
    }
    // The later copy goes first, so that its change of length does not move the earlier one and
    // both recorded offsets stay valid.
    for (const auto* carrier : {&second, &first}) {
        const auto at = session.begin() + carrier->offset;
        // Removes size bytes, which is seven fewer than the whole block. Those last seven stay in
        // the buffer and close the new block, which is built without them.
        session.erase(at, at + carrier->size);
        session.insert(session.begin() + carrier->offset, block.begin(), block.end());
        // The rate fills the last eight bytes of the finished block: the final byte of the new
        // content and the seven kept ones.
        if (!rateBytes.empty())
            std::copy(rateBytes.begin(), rateBytes.end(),
                      session.begin() + carrier->offset + static_cast<std::int64_t>(block.size()) + 7 - 8);
    }
    if (growth != 0) {
        // The mirror starts before both copies, so its offset is still right after the edits. It
        // holds only the first copy and grows by one growth, not two.
        PTXBlocks::patchSize(session, mirror, static_cast<std::uint32_t>(mirrorSize + growth), "timeline field",
                             &BuildFailure::fromSink);
        // Both positions are those from before the edit; the second is not raised by the growth of
        // the first. The length is negative when the map became shorter.
        const PTXRegistry::Insertion insertions[] = {{.offset = first.offset + first.size - 1, .length = growth},
                                                     {.offset = second.offset + second.size - 1, .length = growth}};
        PTXRegistry::applyInsertions(session, insertions);
    }
    const std::tuple<std::int64_t, std::int64_t, std::int64_t> changes[] = {{first.offset, first.size, growth},
                                                                            {second.offset, second.size, growth}};
    plan = plan.shifted(changes);
}

}  // namespace

namespace PTXTimelineWriter {

// Moves every offset by the growth of each change whose replaced range ends at or before it. With
// the change (100, 95, 122), an offset of 202 becomes 324, while the block at 100 stays put. Sums
// are applied only after all changes are compared, so the changes must be given in positions from
// before the edit.
SitePlan SitePlan::shifted(std::span<const std::tuple<std::int64_t, std::int64_t, std::int64_t>> changes) const {
    const auto move = [&](std::vector<std::int64_t> list) {
        for (auto& f : list) {
            std::int64_t by = 0;
            for (const auto& [offset, replaced, growth] : changes)
                if (offset + replaced <= f) by += growth;
            f += by;
        }
        return list;
    };
    return {.tempoSites = move(tempoSites), .meterSites = move(meterSites), .mirrorSites = move(mirrorSites)};
}

SitePlan sitePlan(const TemplatePack& pack, std::string_view templateId) {
    const auto* entry = TemplatePacks::find(pack, templateId);
    if (!entry) throw BuildFailure::message("Session template has no unique timeline site plan");
    const auto anchors = entry->sites.find("anchorSites");
    const auto owners = entry->sites.find("ownerSites");
    // The entry must list exactly four anchors and two owners, because their order alone gives
    // them meaning: two tempo copies, two meter copies, then the tempo mirror and the meter
    // mirror.
    if (anchors == entry->sites.end() || owners == entry->sites.end() || anchors->second.size() != 4 ||
        owners->second.size() != 2)
        throw BuildFailure::message("Session template has no unique timeline site plan");
    const auto& a = anchors->second;
    return {.tempoSites = {a[0], a[1]}, .meterSites = {a[2], a[3]}, .mirrorSites = owners->second};
}

// Returns the block without its last seven bytes, which writeMap keeps from the session. The fixed
// parts take 34 bytes and each point 61, so one point gives 95 bytes; the header's size and the
// count in writeTempoMap rely on these figures.
std::vector<std::byte> tempoBlock(const std::vector<PTXTempoPointSpec>& tempoMap, std::int64_t sampleRate,
                                  double barOffsetShift) {
    const auto points = normalisedTempo(tempoMap);
    const auto m = static_cast<std::int64_t>(points.size());
    // Keeps 61 * m well within the 32-bit length fields: 16,777,215 points take 1,023,410,115
    // bytes.
    if (m > 0xFFFFFF) throw BuildFailure::message("The tempo map holds too many points to store");
    const auto head = PTXBlocks::headerWord(PTXContentType::tempoMap, 34 + 61 * m, 3);
    std::vector<std::byte> out(head.begin(), head.end());
    bytes::appendText(out, "Tempo");
    ByteSink::appendU16le(out, 2);
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(61 * m + 4));
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(m));
    ByteSink::appendU32le(out, 0);
    for (std::size_t i = 0; i < points.size(); ++i) {
        const auto& p = points[i];
        // Set on the first point in sorted order, which is one before tick 0 if the map has such a
        // point.
        const std::uint8_t firstFlag = i == 0 ? 1 : 0;
        bytes::appendText(out, "Const");
        ByteSink::appendU16le(out, 1);
        ByteSink::appendU32le(out, 46);
        bytes::appendText(out, "TMS");
        ByteSink::appendU16le(out, 1);
        ByteSink::appendU32le(out, 20);
        ByteSink::appendU8(out, 0);
        ByteSink::appendU8(out, firstFlag);
        // The five position bytes and the three zeros after them fill eight bytes together.
        ByteSink::appendUIntLE(out, samplePosition(p.tick, points, sampleRate, barOffsetShift), 5);
        bytes::appendZeros(out, 3);
        ByteSink::appendU64le(out, biased(p.tick, "A tempo point"));
        ByteSink::appendU8(out, 0);
        ByteSink::appendU8(out, firstFlag);
        ByteSink::appendF64le(out, p.bpm);
        ByteSink::appendU32le(out, 960000);
        bytes::appendZeros(out, 9);
    }
    bytes::appendZeros(out, 6);
    return out;
}

// Each point takes 52 bytes, 36 in the first run of records and 16 in the second, beside 25 fixed
// ones, so two points give 129. As in tempoBlock, the last seven bytes are not included. The
// points are sorted, but no point at tick 0 is added.
std::vector<std::byte> meterBlock(const std::vector<PTXMeterPointSpec>& meterMap) {
    if (meterMap.empty()) throw BuildFailure::emptyValue("meterMap");
    auto points = meterMap;
    std::stable_sort(points.begin(), points.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    const auto m = static_cast<std::int64_t>(points.size());
    if (m > 0xFFFFFF) throw BuildFailure::message("The meter map holds too many points to store");
    const auto head = PTXBlocks::headerWord(PTXContentType::meterMap, 25 + 52 * m, 1);
    std::vector<std::byte> out(head.begin(), head.end());
    bytes::appendText(out, "Meter");
    ByteSink::appendU16le(out, 2);
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(52 * m + 12));
    ByteSink::appendU32le(out, static_cast<std::uint64_t>(m));
    for (const auto& p : points) {
        ByteSink::appendU64le(out, biased(p.tick, "A meter point"));
        ByteSink::appendU32le(out, clampedBar(p.bar));
        ByteSink::appendU32le(out, meterValue(p.num, "numerator"));
        ByteSink::appendU32le(out, meterValue(p.denom, "denominator"));
        ByteSink::appendU16le(out, 1);
        ByteSink::appendU32le(out, 3);
        ByteSink::appendU16le(out, 0);
        ByteSink::appendU32le(out, 2);
        ByteSink::appendU32le(out, 3);
    }
    // The second run repeats the bar numbers in the same sorted order, so entry n of both runs
    // belongs to the same point.
    for (const auto& p : points) {
        ByteSink::appendU32le(out, clampedBar(p.bar));
        ByteSink::appendU32le(out, 1);
        bytes::appendZeros(out, 8);
    }
    ByteSink::appendU8(out, 0);
    return out;
}

// Results come in the order of the sites, not by offset, so writeMap works out which copy lies
// first. The minimum size is allowed and the maximum is not.
std::vector<Carrier> locateCarriers(std::span<const std::byte> b, std::span<const std::int64_t> sites,
                                    std::uint16_t contentType, std::int64_t minimum, std::int64_t maximum) {
    std::vector<Carrier> carriers;
    for (const auto site : sites) {
        const auto block = requireBlockAt(b, site, contentType);  // a whole block
        if (block.size < minimum || block.size >= maximum) throw BuildFailure::message("Timeline carrier shape changed");
        carriers.push_back({site, block.size, block.end});
    }
    return carriers;
}

std::size_t writeTempoMap(std::vector<std::byte>& session, const std::vector<PTXTempoPointSpec>& tempoMap,
                          std::int64_t sampleRate, double barOffsetShift, SitePlan& plan) {
    auto block = tempoBlock(tempoMap, sampleRate, barOffsetShift);
    // Worked out from the length before the block is moved away. It includes a point that was
    // added at tick 0, so it can exceed the size of the caller's map by one.
    const auto count = (block.size() - 34) / 61;
    writeMap(session, std::move(block),
             {PTXContentType::tempoMap, PTXContentType::tempoMirror, "Tempo mirror sizes disagree"},
             &SitePlan::tempoSites, 0, plan, true, sampleRate);
    return count;
}

std::size_t writeMeterMap(std::vector<std::byte>& session, const std::vector<PTXMeterPointSpec>& meterMap, SitePlan& plan) {
    auto block = meterBlock(meterMap);
    const auto count = (block.size() - 25) / 52;
    // Passes false for the rate, so the last seven bytes of both meter blocks stay exactly as the
    // session held them.
    writeMap(session, std::move(block),
             {PTXContentType::meterMap, PTXContentType::meterMirror, "Meter mirror sizes disagree"},
             &SitePlan::meterSites, 1, plan, false, 0);
    return count;
}

}  // namespace PTXTimelineWriter
