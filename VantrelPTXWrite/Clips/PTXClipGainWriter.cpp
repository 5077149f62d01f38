/*
 * Encodes clip-gain envelopes as table rows and swaps the session's clip-gain table for a new one.
 * Breakpoints become a record plus a separate end gain, makeTableBlock lines those pairs up as
 * rows behind a count, and write puts the block where parseLayout found the old one. parseLayout
 * checks the same row shape that encode produces, so the two must change together. No state is
 * kept between calls.
 */
#include "VantrelPTXWrite/Clips/PTXClipGainWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"

#include <algorithm>
#include <bit>
#include <string>

namespace {

// The record stores the count less one in 16 bits, and 65,536 gives 65,535, the largest value that
// fits.
constexpr std::int64_t kMaxBreakpoints = 65'536;
constexpr std::int64_t kMaxRows = 999'999;
constexpr std::uint8_t kRowMarker[4] = {0x01, 0x46, 0x01, 0x00};

ByteSink newSink() { return ByteSink(ByteSink::Options{.thrower = PTXExpandFailure::fromSink}); }

std::vector<std::byte> f32Bytes(double gain) {
    // The shifts make the result independent of the host's byte order: 1.0 is 0x3F800000 and
    // becomes 00 00 80 3F.
    const auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(gain));
    return {std::byte(bits & 0xFF), std::byte((bits >> 8) & 0xFF), std::byte((bits >> 16) & 0xFF), std::byte(bits >> 24)};
}

// Needs at least one breakpoint, in order and with positions that fit 32 bits, as the casts would
// wrap. The record takes 22 + 8 * (n - 1) = 8n + 14 bytes, which is also its length field. For (0,
// -6 dB) and (48000, 0 dB) the length is 30, the record holds 0, -6, 48000, and 0 dB becomes the
// end gain.
PTXClipGainWriter::EncodedGain encode(std::span<const PTXClipGainWriter::Breakpoint> points) {
    const auto n = static_cast<std::int64_t>(points.size());
    auto record = newSink();
    record.u32le(static_cast<std::uint32_t>(8 * n + 14), "clip-gain record length");
    record.u16le(0, "clip-gain record byte 4");
    record.u32le(static_cast<std::uint32_t>(n), "breakpoint count");
    record.u16le(4, "clip-gain record kind");
    record.u16le(static_cast<std::uint16_t>(n - 1), "breakpoint count less one");
    record.u32le(0, "clip-gain record byte 14");
    record.u32le(static_cast<std::uint32_t>(points[0].position), "breakpoint 0 position");
    // Each gain is followed by the next breakpoint's position, which leaves the last gain over for
    // endGain.
    for (std::int64_t k = 0; k + 1 < n; ++k) {
        record.bytes(f32Bytes(points[static_cast<std::size_t>(k)].gain), "breakpoint gain");
        record.u32le(static_cast<std::uint32_t>(points[static_cast<std::size_t>(k + 1)].position), "breakpoint position");
    }
    return {record.take(), f32Bytes(points.back().gain)};
}

}  // namespace

PTXClipGainWriter::EncodedGain PTXClipGainWriter::staticRecord(double gain) {
    const Breakpoint only{.position = 0, .gain = gain};
    return encode(std::span(&only, 1));
}

std::vector<PTXClipGainWriter::Breakpoint> PTXClipGainWriter::sortedBreakpoints(std::span<const Breakpoint> breakpoints) {
    std::vector<Breakpoint> sorted(breakpoints.begin(), breakpoints.end());
    // Two breakpoints at one position form a jump, which an unstable sort could reverse.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    return sorted;
}

PTXClipGainWriter::EncodedGain PTXClipGainWriter::envelopeRecord(std::span<const Breakpoint> breakpoints) {
    if (breakpoints.empty()) return staticRecord(0.0);
    auto points = sortedBreakpoints(breakpoints);
    for (const auto& point : points)
        if (point.position < 0 || point.position > 0xFFFF'FFFFll)
            throw BuildFailure::message("Clip-gain breakpoint lies outside PTX's unsigned 32-bit source window");
    // The first level holds from the clip's start, as everywhere else in the system.
    if (points.front().position != 0) points.insert(points.begin(), Breakpoint{.position = 0, .gain = points.front().gain});
    // A lone breakpoint at 500 has gained a twin at 0 by now and is encoded as two points, not as
    // a static record.
    if (points.size() == 1) return staticRecord(points.front().gain);
    // Counted after the insertion, so 65,536 breakpoints that start behind 0 are refused as
    // 65,537.
    if (static_cast<std::int64_t>(points.size()) > kMaxBreakpoints)
        throw BuildFailure::message("Clip-gain envelope of " + std::to_string(points.size()) +
                                    " breakpoints exceeds PTX's limit of 65536");
    return encode(points);
}

std::vector<std::byte> PTXClipGainWriter::makeTableBlock(std::span<const EncodedGain> gains) {
    auto sink = newSink();
    const auto table = PTXBlocks::openBlock(sink, PTXContentType::clipGainTable, 1);
    sink.u32le(static_cast<std::uint32_t>(gains.size()), "clip-gain row count");
    for (const auto& gain : gains) {
        sink.bytes(std::as_bytes(std::span(kRowMarker)), "clip-gain row marker");
        sink.bytes(gain.record, "clip-gain record");
        sink.bytes(gain.endGain, "clip-gain end gain");
    }
    PTXBlocks::closeBlock(sink, table);
    return sink.take();
}

PTXClipGainWriter::Layout PTXClipGainWriter::parseLayout(std::span<const std::byte> session) {
    const auto fail = [](const std::string& site) { return PTXExpandFailure::invalidTemplate(site); };
    std::optional<PTXStructureIndex> index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& fault) {
        throw fail(std::string("clip-gain root structure: ") + fault.what());
    }
    std::vector<PTXStructureIndex::Entry> tables;
    for (const auto& entry : index->entries)
        if (entry.contentType == PTXContentType::clipGainTable) tables.push_back(entry);
    if (tables.empty()) throw PTXExpandFailure::requiredBlock(PTXContentType::clipGainTable);
    if (tables.size() > 1) throw fail("clip-gain owner count " + std::to_string(tables.size()));
    const auto& t = tables.front();
    Layout layout{.offset = t.offset, .size = t.size, .end = t.end};
    const auto E = t.end;
    if (E > static_cast<std::int64_t>(session.size()) || t.offset + 13 > E || t.blockType != 1) throw fail("clip-gain owner");
    const auto N = static_cast<std::int64_t>(ByteCursor::at(session, t.payloadStart).u32le("clip gain field"));
    if (N > kMaxRows) throw fail("clip-gain record count");
    std::int64_t p = t.offset + 13;
    // A row spans 8 + L bytes: 4 of marker, L of record and 4 of end gain. A static row has L = 22
    // and takes 30 bytes, so the row after it starts at offset + 43.
    for (std::int64_t i = 0; i < N; ++i) {
        if (p + 22 > E || !std::equal(kRowMarker, kRowMarker + 4, session.begin() + p,
                                      [](std::uint8_t a, std::byte b) { return std::byte{a} == b; }))
            throw fail("clip-gain record marker");
        const auto L = static_cast<std::int64_t>(ByteCursor::at(session, p + 4).u32le("clip gain field"));
        const auto c = static_cast<std::int64_t>(ByteCursor::at(session, p + 10).u32le("clip gain field"));
        if (c < 1 || c > kMaxRows ||
            static_cast<std::uint64_t>(ByteCursor::at(session, p + 8).u16le("clip gain field")) != 0 ||
            static_cast<std::uint64_t>(ByteCursor::at(session, p + 14).u16le("clip gain field")) != 4 || p + 8 + L > E)
            throw fail("clip-gain record header");
        if (c == 1 && L != 22) throw fail("clip-gain static record");
        if (c > 1 && (c > kMaxBreakpoints || L != 8 * c + 14 ||
                      static_cast<std::int64_t>(ByteCursor::at(session, p + 16).u16le("clip gain field")) != c - 1))
            throw fail("clip-gain dynamic record");
        layout.rowOffsets.push_back(p);
        p += 8 + L;
    }
    // The rows must fill the block exactly, because write replaces everything up to E and would
    // drop bytes left behind the last row.
    if (p != E) throw fail("clip-gain owner trailer");
    return layout;
}

std::size_t PTXClipGainWriter::write(std::vector<std::byte>& session, std::span<const EncodedGain> gains) {
    // Returns before parseLayout, so a session without a table is accepted when there is nothing
    // to write.
    if (gains.empty()) return 0;
    // Parsing and building come before the first edit, so a throw from either leaves the session
    // unchanged.
    const auto layout = parseLayout(session);
    const auto block = makeTableBlock(gains);
    const auto oldLength = layout.end - layout.offset;
    PTXBlocks::replaceBytes(session, layout.offset, layout.end, block);
    const auto delta = static_cast<std::int64_t>(block.size()) - oldLength;
    // The registry's addresses still describe the old layout, hence the old end as the threshold.
    // Going from one static row to two grows the block from 43 to 73 bytes, a delta of 30.
    if (delta != 0) PTXRegistry::shiftAddresses(session, layout.end, delta, false);
    return gains.size();
}
