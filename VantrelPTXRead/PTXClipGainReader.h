#pragma once

#include "VantrelPTXRead/PTXReader.h"

// The clip-gain table (0x2637) and the binding of audio regions to its rows.

namespace PTXClipGainReader {

// Clip-gain table (0x2637) and the binding of regions (by region block
// offset) to its rows. The table records a fault when malformed.
std::vector<ClipGainEntry> readClipGainTable(PTXReader& reader);
std::map<std::int64_t, std::int64_t> readClipGainIndexByRegion(PTXReader& reader);
// The clip-gain row a region block names (its record's direct form, else its
// trailer: the last four bytes, or with `rowThenTwoZeros` the four before the
// last two); nothing for none, or when the two disagree (a diagnostic).
std::optional<std::uint32_t> regionClipGainRow(const PTXReader& reader,
                                               const PTXReader::BlockHeader& region,
                                               bool rowThenTwoZeros = false);
std::optional<PTXReader::RegionClipGains> readRegionClipGains(const PTXReader& reader);

}  // namespace PTXClipGainReader
