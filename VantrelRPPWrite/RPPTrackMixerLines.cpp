/*
 * Adapts a finished TRACK element to a surround panner that does the panning, and supplies the
 * numbers this needs. The channel tables and panLawGain give values of the kind a MixerAdjustment
 * carries, and emitTrackMixerLines applies such an adjustment to the track in place. It works in
 * one pass, from pan envelopes and pan-mode lines to the volume line and then the channel counts,
 * and returns notes on the envelopes it took out. No state is kept between calls.
 */
#include "VantrelRPPWrite/RPPTrackMixerLines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <span>
#include <utility>

namespace RPPTrackMixerLines {
namespace {

using FormatCount = std::pair<std::string_view, std::int64_t>;

// Matches the whole name exactly and falls back for anything else, so spelling and case must agree
// with the table.
std::int64_t lookUp(std::span<const FormatCount> table, std::string_view format, std::int64_t fallback) {
    const auto found = std::find_if(table.begin(), table.end(), [&](const FormatCount& e) { return e.first == format; });
    return found == table.end() ? fallback : found->second;
}

// Decides both which envelopes get a note and which are erased, so the two cannot drift apart. An
// empty reference gives false, which lets the caller dereference whatever passes.
bool isPanEnvelope(const RPPNode& node) {
    const auto* element = std::get_if<RPPElementRef>(&node);
    if (!element || !*element) return false;
    const auto& name = (*element)->name;
    return name == "PANENV2" || name == "DUALPANENVL2" || name == "DUALPANENV2";
}

// The whole text has to be an integer: "8" and "+8" are read as 8, while "8.0" and an empty text
// give nothing.
std::optional<std::int64_t> readInteger(const RPPValue& value) {
    const std::string text = value.description();
    std::string_view digits = text;
    // std::from_chars takes no leading plus, so it is cut off here. "+-8" keeps its plus and is
    // therefore refused.
    if (digits.size() >= 2 && digits.front() == '+' && digits[1] != '-') digits.remove_prefix(1);
    std::int64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc{} || end != digits.data() + digits.size() || digits.empty()) return std::nullopt;
    return number;
}

std::string trackName(const RPPElement& track) {
    // The first value of a line is its own keyword, so the name is the second.
    if (const auto* line = track.findLine("NAME"); line && line->values.size() >= 2) {
        if (const auto* text = std::get_if<std::string>(&line->values[1].value)) return *text;
        return line->values[1].description();
    }
    return "(unnamed)";
}

std::string removalNote(const RPPElement& track, const RPPElement& envelope) {
    // Counts only PT lines directly inside the envelope; its settings lines are not points.
    const auto points = std::count_if(envelope.children.begin(), envelope.children.end(), [](const RPPNode& node) {
        const auto* line = std::get_if<RPPLine>(&node);
        return line && !line->values.empty() && line->values.front().description() == "PT";
    });
    return "Track '" + trackName(track) + "': the pan envelope " + envelope.name + " with " + std::to_string(points) +
           " point(s) was left out; the surround panner pans this track.";
}

}  // namespace

std::int64_t rppChannelCountForFormat(std::string_view format) {
    static constexpr std::array<FormatCount, 15> kTable{{
        {"mono", 1},   {"stereo", 2}, {"3.0", 4},    {"4.0", 4},    {"5.0", 6},    {"5.1", 6},    {"7.0", 8}, {"7.1", 8},
        {"5.1.2", 10}, {"7.1.2", 10}, {"5.1.4", 12}, {"7.1.4", 12}, {"7.1.6", 14}, {"9.1.4", 14}, {"9.1.6", 16},
    }};
    return lookUp(kTable, format, 2);
}

// For "7.1" and "7.1.2" the counts equal the speakers in the panner's own states, 8 and 10.
std::int64_t surroundPannerChannelCount(std::string_view format) {
    static constexpr std::array<FormatCount, 6> kTable{{
        {"3.0", 4}, {"4.0", 4}, {"5.0", 6}, {"5.1", 6}, {"7.1", 8}, {"7.1.2", 10},
    }};
    return lookUp(kTable, format, 2);
}

double panLawGain(const std::optional<QRBTrackPanLaw>& panLaw) {
    if (!panLaw) return 1.0;
    if (panLaw->isInherit()) return -1.0;  // REAPER's "use the project pan law"
    // A law that does not inherit must carry a depth, as it is read directly here. A depth of -3
    // dB gives 0.708.
    const double depth = *panLaw->depthDB;
    return std::isfinite(depth) ? std::pow(10.0, depth / 20.0) : 1.0;
}

std::vector<std::string> emitTrackMixerLines(RPPElement& track, const MixerAdjustment& adjustment) {
    std::vector<std::string> notes;
    for (const auto& child : track.children) {
        if (isPanEnvelope(child)) notes.push_back(removalNote(track, *std::get<RPPElementRef>(child)));
    }
    // Runs after the loop above because the notes need the names and points of the envelopes that
    // go here.
    std::erase_if(track.children, isPanEnvelope);
    if (!adjustment.keepPanModeLines) {
        track.removeLines("PANMODE");
        track.removeLines("PANLAWFLAGS");
    }

    if (auto* volpan = track.findLine("VOLPAN")) {
        // Only the volume survives, or 1 when the line has none: with a gain of 0.708, "VOLPAN 0.5
        // -0.3 -1 -1 1" becomes 0.5, 0, 0.708, -1, 1.
        RPPValue volume = volpan->values.size() >= 2 ? volpan->values[1] : RPPValue(1.0);
        volpan->values = {"VOLPAN", std::move(volume), 0.0, adjustment.panLawGain, -1.0, 1.0};
    }
    if (!adjustment.adjustChannelCounts) return notes;

    if (auto* nchan = track.findLine("NCHAN"); nchan && nchan->values.size() >= 2) {
        // The channel count is only ever raised.
        const auto current = readInteger(nchan->values[1]);
        // With 6 channels needed, 2 becomes 6 and 8 stays; a count that is not a plain integer is
        // left as it is.
        if (current && *current < adjustment.channelCount) nchan->values = {"NCHAN", adjustment.channelCount};
    }
    // An existing line takes the new count even when that is lower; a missing one is added only
    // from 3 channels up.
    if (auto* mainSend = track.findLine("MAINSEND_NCH")) {
        mainSend->values = {"MAINSEND_NCH", adjustment.channelCount};
    } else if (adjustment.channelCount >= 3) {
        track.addLine({"MAINSEND_NCH", adjustment.channelCount});
    }
    return notes;
}

}  // namespace RPPTrackMixerLines
