/*
 * Turns the channel counts that inserts declare into two separate answers: how many channels the
 * track needs, and whether a mono track pans as stereo at its output. Both walk the inserts in
 * slot order through bySlot. A layout that cannot be carried does not stop either one: the result
 * still comes back, with the reason as a note.
 */
#include "VantrelRPPWrite/RPPInsertChannelCapacity.h"

#include <algorithm>

namespace {

// The pointers refer into the caller's span and hold only as long as it does. Inserts that share a
// slot keep their given order, since the sort is stable.
std::vector<const QRBInsert*> bySlot(std::span<const QRBInsert> inserts) {
    std::vector<const QRBInsert*> sorted;
    for (const auto& insert : inserts) sorted.push_back(&insert);
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto* a, const auto* b) { return a->slot < b->slot; });
    return sorted;
}

// An insert that leaves a count undeclared matches no pair, since an empty optional never equals a
// number.
bool declares(const QRBInsert& insert, std::int64_t in, std::int64_t out) {
    return insert.declaredInputChannels == in && insert.declaredOutputChannels == out;
}

bool carriesHostText(const QRBInsert& insert) { return !insert.hostLine.empty() && !insert.hostBody.empty(); }

// Both counts must be present, as they are read without a check. Slots count from 0 but are shown
// from 1.
std::string countsText(const QRBInsert& insert) {
    return "Insert slot " + std::to_string(insert.slot + 1) + " declares " +
           std::to_string(*insert.declaredInputChannels) + "\u2192" + std::to_string(*insert.declaredOutputChannels) +
           " ";
}

}  // namespace

namespace RPPInsertChannelCapacity {

TrackChannels trackChannelCount(std::int64_t startingCount, std::span<const QRBInsert> inserts) {
    TrackChannels result{.count = startingCount};
    for (const auto* insert : bySlot(inserts)) {
        if (!insert->declaredInputChannels || !insert->declaredOutputChannels) continue;
        const auto in = *insert->declaredInputChannels;
        const auto out = *insert->declaredOutputChannels;
        const auto outOfRange = [](std::int64_t n) { return n < 0 || n > 128; };
        if (outOfRange(in) || outOfRange(out)) {
            result.notes.push_back(countsText(*insert) +
                                   "channels, outside Reaper's supported track capacity. This configuration is not "
                                   "preserved.");
            continue;
        }
        // An odd need rises to the next even count, and 2 is the least: 1→3 needs 4, 0→0 needs 2.
        // The starting count is never lowered.
        auto needed = std::max<std::int64_t>(std::max(in, out), 2);
        needed += needed % 2;
        result.count = std::max(result.count, needed);
        // Without host text, 2→6 raises the count to 6 and adds this note; 1→2 and 6→6 add none.
        if (out >= 3 && out > in && !carriesHostText(*insert)) {
            result.notes.push_back(countsText(*insert) +
                                   "channels. Track capacity is retained, but the plugin's processing is not "
                                   "represented in Reaper; additional channels do not reproduce the upmix.");
        }
    }
    return result;
}

}  // namespace RPPInsertChannelCapacity

namespace RPPInsertPanProjection {

PanFormat outputPanFormat(const std::string& trackFormat, const std::string& outputFormat, bool hasSurroundPan,
                          std::span<const QRBInsert> inserts) {
    if (trackFormat != "mono" || outputFormat != "stereo" || hasSurroundPan) return {trackFormat, std::nullopt};
    const auto widening = [](const QRBInsert& insert) { return declares(insert, 1, 2); };
    if (std::none_of(inserts.begin(), inserts.end(), widening)) return {trackFormat, std::nullopt};
    bool widened = false;
    for (const auto* insert : bySlot(inserts)) {
        // The chain 1→1, 1→2, 2→2 ends as stereo. A 2→2 ahead of the widening, a second 1→2 or an
        // undeclared insert does not fit, so the track keeps its format and gets a note.
        const bool fits = widened ? (declares(*insert, 1, 1) || declares(*insert, 2, 2))
                                  : (declares(*insert, 1, 1) || widening(*insert));
        if (!fits) {
            return {trackFormat, "Insert slot " + std::to_string(insert->slot + 1) +
                                     " has an unresolved channel configuration in the mono-to-stereo chain. Output "
                                     "pan channels cannot be inferred."};
        }
        if (!widened && widening(*insert)) widened = true;
    }
    const bool unrepresented = std::any_of(inserts.begin(), inserts.end(), [&](const QRBInsert& insert) {
        return widening(insert) && (insert.hostLine.empty() || insert.hostBody.empty());
    });
    if (!unrepresented) return {"stereo", std::nullopt};
    return {"stereo",
            "Two output pan channels are retained, but the widening insert's plugin processing is not represented in "
            "Reaper. Stereo DSP reproduction is not preserved."};
}

}  // namespace RPPInsertPanProjection
