// The tempo map and the conversions between ticks, seconds and samples.
#include "VantrelPTXRead/PTXTimeReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>
#include <cmath>

namespace bytes = detail::PTXBytes;

namespace PTXTimeReader {
using PTXTempoEntry = PTXReader::PTXTempoEntry;
using TempoMap = PTXReader::TempoMap;
}  // namespace PTXTimeReader

namespace {

// Held as a double so that the conversions below divide in floating point; an integer division
// would drop the fraction of a quarter note.
constexpr double kTicks = static_cast<double>(PTXReader::ticksPerQuarterNote);
// Distance from one stored entry to the next. readTempoEntries checks just the first 48 bytes of
// an entry, so a last entry cut short after its tempo field is still read.
constexpr std::int64_t kTempoEntryLength = 61;

// A converted position as a 64-bit integer; a value that is not finite or does
// not fit (only extreme tempos produce one) is refused instead of converted.
std::int64_t checkedInteger(double value, std::string_view what) {
    // 2^63 is exact as a double while the largest 64-bit integer is not, so the upper bound is
    // refused with >= and the lower one, itself a valid value, with <. The test has to come before
    // the cast, because casting a double that does not fit is undefined.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    if (!std::isfinite(value) || value >= kLimit || value < -kLimit)
        throw PTXPositionConversionError("Invalid PTX position: " + std::string(what) +
                                                " does not convert to a 64-bit position.");
    return static_cast<std::int64_t>(value);
}

// Rounds half away from zero, refusing what does not fit.
std::int64_t roundedInteger(double value, std::string_view what) {
    return checkedInteger(std::round(value), what);
}

// A tempo change's sample position is its exact time rounded to a whole sample,
// so the ticks recomputed from it can miss the change's own tick by up to one
// sample's worth of ticks (47 at 140 BPM and 48 kHz). A stored tick within that
// distance is the exact one and is kept; a stored tick further off is the
// inexact kind the recomputation exists for, and the recomputed tick stands.
double storedTickIfItAgrees(const PTXReader::PTXTempoEntry& entry, double recomputed, double bpmBefore, double rate) {
    // At 120 BPM and 48 kHz this is 120 / 60 * 960,000 / 48,000 = 40 ticks: a stored 1,920,000
    // beside a recomputed 1,920,030 is kept, while one 50 ticks away is replaced.
    const double ticksPerSample = std::max(0.000001, bpmBefore) / 60 * kTicks / rate;
    const auto stored = static_cast<double>(entry.tickPosition);
    return std::abs(stored - recomputed) <= ticksPerSample ? stored : recomputed;
}

bool sortedByTick(std::span<const PTXReader::PTXTempoEntry> entries) {
    return std::is_sorted(entries.begin(), entries.end(),
                          [](const auto& a, const auto& b) { return a.tickPosition < b.tickPosition; });
}

}  // namespace

// Reads the entries in file order, unsorted; tempoMap sorts them. A missing block or an
// implausible count gives an empty list, and a table that ends early gives the entries before the
// cut.
std::vector<PTXReader::PTXTempoEntry> PTXTimeReader::readTempoEntries(const PTXReader& reader) {
    std::vector<PTXTempoEntry> result;
    const auto block = reader.singleEntry(PTXContentType::tempoMap);
    if (!block || !bytes::spans(reader.sessionBytes(), block->payloadStart, 19)) return result;
    const auto count = bytes::u32(reader.sessionBytes(), block->payloadStart + 11, "tempo entry count");
    if (count < 1 || count > 9999) return result;
    for (std::uint32_t k = 0; k < count; ++k) {
        // Entries begin 19 bytes into the payload, so entry 2 starts at 19 + 61 * 2 = 141. The
        // product is taken in 64 bits.
        const std::int64_t p = block->payloadStart + 19 + kTempoEntryLength * k;
        if (!bytes::spans(reader.sessionBytes(), p, 48)) break;
        // The sample position has 40 bits: four low bytes, then one high byte. The high byte is
        // widened before the shift, since shifting a 32-bit value by 32 is undefined; a high byte
        // of 1 over a zero low part gives 4,294,967,296.
        const std::int64_t sample = static_cast<std::int64_t>(bytes::u32(reader.sessionBytes(), p + 22, "tempo sample")) +
                                    (static_cast<std::int64_t>(bytes::u8(reader.sessionBytes(), p + 26, "tempo sample")) << 32);
        const std::int64_t tick = reader.readBiasedPosition40(p + 30);
        const double bpm = bytes::f64(reader.sessionBytes(), p + 40, "tempo");
        // NaN fails both comparisons, so every entry that gets through has a finite, positive
        // tempo. A bad entry is dropped and the ones after it are still read.
        if (bpm > 0 && bpm < 1000) result.push_back(PTXTempoEntry{tick, sample, bpm});
    }
    return result;
}

// Builds the map on the first call and keeps it in the reader's cache; later calls return a
// reference to that same object. If a recomputed tick does not fit, the exception leaves the cache
// unfilled and the next call starts again.
const PTXReader::TempoMap& PTXTimeReader::tempoMap(const PTXReader& reader) {
    if (reader.tempoMapCache()) return *reader.tempoMapCache();
    auto entries = PTXTimeReader::readTempoEntries(reader);
    // Stable, so entries on the same tick keep their file order. The lookups below take the last
    // entry at or before a position, which makes the later one win.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const auto& a, const auto& b) { return a.tickPosition < b.tickPosition; });
    // The fallback when any condition for re-anchoring fails: the stored ticks as they are, with
    // tick 0 at second 0.
    TempoMap map{entries, 0};

    // Re-anchoring: the file's sample positions are exact to the sample, its tick
    // positions are not always, so ticks are recomputed from the samples around
    // the entry at tick 0 (keeping a stored tick the samples confirm).
    const auto anchor = std::find_if(entries.begin(), entries.end(), [](const auto& e) { return e.tickPosition == 0; });
    const double rate = static_cast<double>(reader.sampleRate());
    // Every entry needs a sample position within the first 24 hours, below 4,147,200,000 at 48
    // kHz. The sort and the walks below dereference the optional positions without a test and rely
    // on this one.
    const bool inDay = std::all_of(entries.begin(), entries.end(), [&](const auto& e) {
        return e.samplePosition && *e.samplePosition >= 0 && *e.samplePosition < reader.sampleRate() * 86400;
    });
    if (reader.sampleRate() >= 1 && !entries.empty() && anchor != entries.end() && anchor->samplePosition && inDay) {
        auto bySample = entries;
        std::stable_sort(bySample.begin(), bySample.end(),
                         [](const auto& a, const auto& b) { return *a.samplePosition < *b.samplePosition; });
        // Two entries on the same sample have no time between them to compute a tick distance
        // from, so the file's ticks are then left alone.
        bool strictlyIncreasing = true;
        for (std::size_t k = 1; k < bySample.size(); ++k)
            if (*bySample[k].samplePosition <= *bySample[k - 1].samplePosition) strictlyIncreasing = false;
        if (strictlyIncreasing) {
            const std::int64_t anchorSample = *anchor->samplePosition;
            // The search needs no end check because bySample is a copy of the list that holds the
            // anchor.
            std::size_t a = 0;
            while (*bySample[a].samplePosition != anchorSample) ++a;
            std::vector<double> ticks(bySample.size(), 0.0);
            // Walks forward from the anchor, whose tick stays 0. The tempo between two entries is
            // that of the earlier one: with 120 BPM at sample 0 and the next entry at sample
            // 96,000 at 48 kHz, 2 seconds give 4 quarter notes, so tick 3,840,000. Each step
            // builds on the tick already settled for its neighbour.
            for (std::size_t k = a + 1; k < bySample.size(); ++k)
                ticks[k] = storedTickIfItAgrees(
                    bySample[k], ticks[k - 1] + static_cast<double>(*bySample[k].samplePosition - *bySample[k - 1].samplePosition) /
                                                    rate * bySample[k - 1].bpm / 60 * kTicks,
                    bySample[k - 1].bpm, rate);
            // Walks back from the entry before the anchor down to index 0, and does nothing when
            // the anchor comes first. Here the entry's own tempo fills the gap up to its
            // neighbour, and dividing by -60 makes the ticks negative.
            for (std::size_t k = a; k-- > 0;)
                ticks[k] = storedTickIfItAgrees(
                    bySample[k], ticks[k + 1] + static_cast<double>(*bySample[k + 1].samplePosition - *bySample[k].samplePosition) /
                                                    rate * bySample[k].bpm / -60 * kTicks,
                    bySample[k].bpm, rate);
            for (std::size_t k = 0; k < bySample.size(); ++k)
                bySample[k].tickPosition = roundedInteger(ticks[k], "a tempo entry's tick position");
            // The start offset is the time of tick 0: an anchor at sample 48,000 at 48 kHz gives
            // 1.0 second. Both conversions have to apply it, since secondsFromTicks measures from
            // tick 0.
            map = TempoMap{bySample, static_cast<double>(anchorSample) / rate};
        }
    }
    reader.tempoMapCache() = std::move(map);
    return *reader.tempoMapCache();
}

// Adds up the time of each constant-tempo stretch between tick 0 and `ticks`. With 120 BPM at tick
// 0 and 60 BPM at tick 1,920,000, tick 2,880,000 is 1 second for the first two quarter notes plus
// 1 second for the third, so 2 seconds.
double PTXTimeReader::secondsFromTicks(double ticks, std::span<const PTXTempoEntry> entries) {
    if (entries.empty()) return 0;
    const bool sorted = sortedByTick(entries);
    // The tempo in force at `at` and the next tempo change after it.
    const auto segment = [&](double at) {
        // The first entry's tempo also holds before its own tick.
        double bpm = entries.front().bpm;
        std::optional<double> next;
        if (sorted) {
            // Finds the first entry strictly after `at`, so an entry exactly on `at` is already in
            // force. Being strictly later, `next` also makes each pass of the loop below advance.
            const auto after = std::upper_bound(entries.begin(), entries.end(), at, [](double t, const auto& e) {
                return t < static_cast<double>(e.tickPosition);
            });
            if (after != entries.begin()) bpm = std::prev(after)->bpm;
            if (after != entries.end()) next = static_cast<double>(after->tickPosition);
        } else {
            // Without tick order a binary search is not valid. Here the order of the list decides:
            // the last entry at or before `at` gives the tempo, and the first one after it ends
            // the stretch.
            for (const auto& e : entries)
                if (static_cast<double>(e.tickPosition) <= at) bpm = e.bpm;
            for (const auto& e : entries)
                if (static_cast<double>(e.tickPosition) > at) {
                    next = static_cast<double>(e.tickPosition);
                    break;
                }
        }
        return std::pair{bpm, next};
    };
    // The stretch is walked upwards for negative positions too, and the sign is put back at the
    // end: -960,000 ticks at 120 BPM sums to 0.5 and returns -0.5.
    const double lo = std::min(ticks, 0.0);
    const double hi = std::max(ticks, 0.0);
    double current = lo;
    double sum = 0;
    while (current < hi) {
        const auto [bpm, next] = segment(current);
        const double end = next ? std::min(*next, hi) : hi;
        sum += (end - current) / kTicks * 60 / std::max(0.000001, bpm);
        current = end;
    }
    return ticks >= 0 ? sum : -sum;
}

// A tempo passed in bypasses the map. The result is cut toward zero, whereas ticksFromSamples
// rounds.
std::int64_t PTXTimeReader::samplesFromTicks(const PTXReader& reader, std::int64_t ticks, std::optional<double> tempo) {
    const double rate = static_cast<double>(reader.sampleRate());
    if (!tempo) {
        const auto& map = PTXTimeReader::tempoMap(reader);
        // A single entry with a start offset still goes through the map, because the
        // constant-tempo formula below has no place for the offset.
        if (map.entries.size() >= 2 || map.startOffsetSeconds != 0)
            return checkedInteger((map.startOffsetSeconds + PTXTimeReader::secondsFromTicks(static_cast<double>(ticks), map.entries)) * rate,
                                  "tick position " + std::to_string(ticks));
        tempo = reader.sessionTempo();
    }
    // Also true for NaN. Without a usable tempo the number passes through unchanged.
    if (!(*tempo > 0)) return ticks;
    // At 120 BPM and 48 kHz, 960,000 ticks give 48,000 * 960,000 * 60 / (120 * 960,000) = 24,000
    // samples.
    return checkedInteger(rate * static_cast<double>(ticks) * 60 / (*tempo * kTicks),
                          "tick position " + std::to_string(ticks));
}

// Takes the time relative to tick 0 and walks the tempo stretches outward from there, forward or
// backward by its sign, until the stretch that holds the target. The rate is raised to at least 1
// so that the division is defined.
std::int64_t PTXTimeReader::ticksFromSamples(const PTXReader& reader, std::int64_t samples) {
    const auto& map = PTXTimeReader::tempoMap(reader);
    const double rate = static_cast<double>(std::max<std::int64_t>(reader.sampleRate(), 1));
    const double seconds = static_cast<double>(samples) / rate - map.startOffsetSeconds;
    const std::string what = "sample position " + std::to_string(samples);
    const auto& entries = map.entries;
    // Past this shortcut the list is never empty: it has two or more entries, or an offset that
    // only a re-anchored map carries. The entries.front() below depends on that.
    if (entries.size() <= 1 && map.startOffsetSeconds == 0) {
        const double bpm = entries.empty() ? reader.sessionTempo() : entries.front().bpm;
        if (!(bpm > 0)) return samples;
        return roundedInteger(seconds * bpm / 60 * kTicks, what);
    }
    double tick = 0;
    double elapsed = 0;
    // Going forward, an entry on the current tick is in force; going backward it is not yet,
    // because the stretch lies before it. `strictly` selects the second case.
    const auto tempoBefore = [&](double at, bool strictly) {
        double bpm = entries.front().bpm;
        for (const auto& e : entries)
            if (strictly ? static_cast<double>(e.tickPosition) < at : static_cast<double>(e.tickPosition) <= at) bpm = e.bpm;
        return std::max(0.000001, bpm);
    };
    if (seconds >= 0) {
        // At the top of each pass `elapsed` is the time at `tick`. With 120 BPM, then 60 BPM from
        // tick 1,920,000, the target 2 seconds passes the boundary at 1 second and spends the
        // other second at 60 BPM, ending on tick 2,880,000.
        for (;;) {
            const double bpm = tempoBefore(tick, false);
            const auto boundary = std::find_if(entries.begin(), entries.end(),
                                               [&](const auto& e) { return static_cast<double>(e.tickPosition) > tick; });
            if (boundary == entries.end()) return roundedInteger(tick + (seconds - elapsed) * bpm / 60 * kTicks, what);
            const double segmentEnd = elapsed + (static_cast<double>(boundary->tickPosition) - tick) / kTicks * 60 / bpm;
            if (!(segmentEnd < seconds)) return roundedInteger(tick + (seconds - elapsed) * bpm / 60 * kTicks, what);
            tick = static_cast<double>(boundary->tickPosition);
            elapsed = segmentEnd;
        }
    }
    // The mirror of the forward walk: `elapsed` and the tick distances are negative, and the
    // nearest boundary is the last listed entry below `tick`. Before the first entry no boundary
    // is left, so its tempo carries on without end.
    for (;;) {
        const double bpm = tempoBefore(tick, true);
        const PTXTempoEntry* boundary = nullptr;
        for (const auto& e : entries)
            if (static_cast<double>(e.tickPosition) < tick) boundary = &e;
        if (!boundary) return roundedInteger(tick + (seconds - elapsed) * bpm / 60 * kTicks, what);
        const double segmentEnd = elapsed + (static_cast<double>(boundary->tickPosition) - tick) / kTicks * 60 / bpm;
        if (!(seconds < segmentEnd)) return roundedInteger(tick + (seconds - elapsed) * bpm / 60 * kTicks, what);
        tick = static_cast<double>(boundary->tickPosition);
        elapsed = segmentEnd;
    }
}
