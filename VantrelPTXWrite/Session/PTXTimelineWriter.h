#pragma once

#include "VantrelPTXWrite/Spec/PTXTimelineSpecs.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

// Replaces the empty session's tempo map (0x2028) and meter map (0x2029). Each
// map is held twice: inside its mirror block (0x2718, 0x2719) and right after
// it; both copies are rewritten, the mirror grows with its first copy, and the
// registry's addresses move with the growth. Ticks are stored biased by 10^12.
namespace PTXTimelineWriter {

struct SitePlan {
    std::vector<std::int64_t> tempoSites;   // inside the tempo mirror, then after it
    std::vector<std::int64_t> meterSites;
    std::vector<std::int64_t> mirrorSites;  // tempo mirror, meter mirror
    friend bool operator==(const SitePlan&, const SitePlan&) = default;

    // Returns the plan with every offset moved by the growths of the (offset,
    // replaced length, growth) triples that end at or before it.
    SitePlan shifted(std::span<const std::tuple<std::int64_t, std::int64_t, std::int64_t>> changes) const;
};

// Returns the site plan of the template: its "anchorSites" (two tempo, two meter
// carriers) and "ownerSites" (the two mirrors). Throws BuildFailure "Session
// template has no unique timeline site plan" when the pack lacks the template or
// the lists have other lengths.
SitePlan sitePlan(const TemplatePack& pack, std::string_view templateId);

// The tempo map block as written, without the seven bytes carried over from the
// block it replaces. Throws BuildFailure for an empty map or one without a point
// at tick 0 after normalisation.
std::vector<std::byte> tempoBlock(const std::vector<PTXTempoPointSpec>& tempoMap, std::int64_t sampleRate,
                                  double barOffsetShift);
// The meter map block as written, without the carried-over bytes.
std::vector<std::byte> meterBlock(const std::vector<PTXMeterPointSpec>& meterMap);

// Writes the tempo map into both carriers; returns the number of entries. The
// carried-over tail of the block holds the session rate as a double; it is
// rewritten with `sampleRate` so that the map's sample positions and its rate
// agree. Throws BuildFailure; the buffer is unchanged when a check fails.
std::size_t writeTempoMap(std::vector<std::byte>& session, const std::vector<PTXTempoPointSpec>& tempoMap,
                          std::int64_t sampleRate, double barOffsetShift, SitePlan& plan);
// Writes the meter map into both carriers; returns the number of meters.
std::size_t writeMeterMap(std::vector<std::byte>& session, const std::vector<PTXMeterPointSpec>& meterMap, SitePlan& plan);

// One carrier found at a site: its offset, size value and end.
struct Carrier {
    std::int64_t offset = 0;
    std::int64_t size = 0;
    std::int64_t end = 0;  // one past its last byte
};
// Returns the carriers at the sites; throws BuildFailure when one is not a block
// of the content type with a size in [minimum, maximum).
std::vector<Carrier> locateCarriers(std::span<const std::byte> session, std::span<const std::int64_t> sites,
                                    std::uint16_t contentType, std::int64_t minimum, std::int64_t maximum);

}  // namespace PTXTimelineWriter
