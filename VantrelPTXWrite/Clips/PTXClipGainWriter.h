#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

// The session's clip-gain table (0x2637): one row per clip with clip gain, each
// a record of breakpoints (source sample positions, gains in dB as f32) and the
// gain of the last breakpoint after it. A region row names its clip gain by the
// row's 0-based position.
namespace PTXClipGainWriter {

struct Breakpoint {
    std::int64_t position = 0;  // samples into the clip's source
    double gain = 0;            // dB
    friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
};

// One clip's encoded gain: the record and the end gain (f32, little-endian).
struct EncodedGain {
    std::vector<std::byte> record;
    std::vector<std::byte> endGain;
    friend bool operator==(const EncodedGain&, const EncodedGain&) = default;
};

// Returns the encoded constant gain (one breakpoint at 0).
EncodedGain staticRecord(double gain);

// Returns the breakpoints ordered by position (equal positions keep their order).
std::vector<Breakpoint> sortedBreakpoints(std::span<const Breakpoint> breakpoints);

// Returns the encoded envelope. The first breakpoint's gain holds from the clip's
// start: when it lies after position 0 a breakpoint of the same gain is put at 0
// (never a ramp from 0 dB the source did not have). No breakpoints is 0 dB.
// Throws BuildFailure for a position outside 0 ... 2^32 - 1 and for more than
// 65,536 breakpoints.
EncodedGain envelopeRecord(std::span<const Breakpoint> breakpoints);

// Returns the whole table block holding the rows in order.
std::vector<std::byte> makeTableBlock(std::span<const EncodedGain> gains);

// Replaces the session's table by one holding exactly these rows and moves the
// registry's addresses behind it; returns the row count. An empty list changes
// nothing. Throws BuildFailure (expand) when the session has no single well-formed table.
std::size_t write(std::vector<std::byte>& session, std::span<const EncodedGain> gains);

// Where the session's table lies and where its rows start.
struct Layout {
    std::int64_t offset = 0;
    std::int64_t size = 0;  // stored size
    std::int64_t end = 0;   // offset + 7 + size
    std::vector<std::int64_t> rowOffsets;
    friend bool operator==(const Layout&, const Layout&) = default;
};

// Returns the layout of the one top-level table. Throws BuildFailure (expand)
// ("Required block 0x2637 not found" or the named site of the first bad row).
Layout parseLayout(std::span<const std::byte> session);

}  // namespace PTXClipGainWriter
