/*
 * Turns the project-level values of a parsed Steinberg model into session settings, timeline
 * lists, a track order and the state of finished tracks. The functions share no stored state: each
 * reads its arguments and returns a new value, and the sample rate and tempo come in from the
 * caller. A value that cannot be resolved leaves an optional unset or falls back to a default. A
 * marker or tempo point outside the integer range becomes a text in the timeline's skipped list,
 * so one bad position does not stop the rest.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBSessionAdapter.h"

#include "VantrelSteinbergReadAdapter/detail/SteinbergImportNumbers.h"
#include "VantrelSteinbergRead/CPRModelTables.h"
#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>

namespace SteinbergToQRBSessionAdapter {

using SteinbergImportNumbers::requireRounded;

// makePlan hands these labels to QRBFrameRate::parseDisplayLabel, so they are parsed as well as
// shown: a changed wording can turn a known rate into an unknown one. A code without a case gives
// no value.
std::optional<std::string> frameRateLabel(std::int64_t code) {
    switch (code) {
        case 2: return "24 fps";
        case 3: return "25 fps";
        case 4: return "29.97 fps";
        case 5: return "30 fps";
        case 6: return "29.97 fps drop";
        case 7: return "30 fps drop";
        case 12: return "23.976 fps";
        case 13: return "24.975 fps";
        case 14: return "50 fps";
        case 15: return "59.94 fps";
        case 16: return "60 fps";
        default: return std::nullopt;
    }
}

std::string frameRateDescription(std::int64_t code) {
    return frameRateLabel(code).value_or("Unknown frame rate (code " + std::to_string(code) + ")");
}

Plan makePlan(const CPRProjectModel& model, const std::string& sourceExtension) {
    // 24/1 stands in for frame counts until a label parses. The session itself does not get this
    // fallback; it records the unknown code instead.
    Plan plan{.frameRate = QRBFrameRate{24, 1, false}};
    auto& s = plan.session;
    if (!model.creator.empty()) s.sourceApp = model.creatorVersion.empty() ? model.creator : model.creator + " " + model.creatorVersion;
    s.sourceContainer = model.container;
    std::string extension = sourceExtension;
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    s.sourceFormat = extension == "npr" ? "npr" : "cpr";
    // A rate of zero or less, or one that cannot be rounded to an integer, becomes 48000.
    s.sampleRate = model.sampleRate > 0 ? SteinbergImportNumbers::rounded(model.sampleRate).value_or(48000) : 48000;
    s.bitDepth = model.bitDepth;
    const auto label = frameRateLabel(model.frameRateCode);
    const auto rate = label ? QRBFrameRate::parseDisplayLabel(*label) : std::nullopt;
    if (rate) {
        s.frameRate = rate;
        plan.frameRate = *rate;
    } else {
        s.unknownFrameRateCode = model.frameRateCode;
    }
    // An unknown law code leaves the session's pan law unset. The decibel value is used only when
    // the law is not an equal-power one.
    if (const auto law = CPRModelTables::panLawFromCode(model.stereoPanLawCode))
        s.panLaw = law->equalPower ? QRBSessionPanLaw::equalPower() : QRBSessionPanLaw::depthOf(law->decibels);
    const auto pull = CPRModelTables::frameRatePullFactor(model.frameRateCode);
    if (model.lengthSeconds > 0) s.lengthSeconds = model.lengthSeconds / pull;
    s.mainTimeScale = model.mainTimeScale;
    s.transportTimeScale = model.mainTimeScale;
    // The pull factor divides the stored start but not the display offset. fmod keeps the sign of
    // its first argument, so a negative result needs a day added: with a factor of 1, a start of
    // 3600 and an offset of 7200 give -3600, which becomes 82800.
    auto start = std::fmod(model.startSeconds / pull - model.displayOffsetSeconds, 86400.0);
    if (start < 0) start += 86400.0;
    // A start of zero, or one that is not finite, stays unset.
    if (start != 0.0 && std::isfinite(start)) s.startTcSeconds = start;
    if (model.barDisplayOffset != 0) s.barDisplayOffset = model.barDisplayOffset;
    return plan;
}

namespace {

// A missing, negative or too large index gives no colour instead of reading past the palette.
// Components are clamped before they are narrowed, so 300 becomes 255 and does not wrap to 44.
std::optional<QRBColor> paletteColor(const std::vector<CPRPaletteColor>& palette, std::optional<std::int64_t> index) {
    if (!index || *index < 0 || *index >= static_cast<std::int64_t>(palette.size())) return std::nullopt;
    const auto& c = palette[static_cast<std::size_t>(*index)];
    auto byte = [](std::int64_t v) { return static_cast<std::uint8_t>(std::clamp<std::int64_t>(v, 0, 255)); };
    return QRBColor{byte(c.red), byte(c.green), byte(c.blue)};
}

// Positions are seconds in a linear lane and project ticks in any other, where the tempo anchors
// turn them into seconds first. At 48000 Hz a linear position of 2.5 becomes sample 120000. Each
// rounding may throw, so a marker is converted whole or not at all.
QRBMarker marker(const CPRMarkerModel& m, bool linear, std::int64_t number, double rate, double tempo,
                 const CPRProjectModel& model, const std::vector<CPRPaletteColor>& palette) {
    const auto samplesOf = [&](double value, const char* what) {
        const double seconds = linear ? value : CPRTempoMap::secondsAtTick(value, model.tempoAnchors, tempo);
        return requireRounded(seconds * rate, std::string("marker \"") + m.name + "\" " + what);
    };
    QRBMarker out{.name = m.name, .comments = m.comment, .position = samplesOf(m.position, "position"),
                  .color = paletteColor(palette, m.colourIndex), .number = number};
    // Only markers of non-linear lanes carry tick positions, scaled straight from the stored ticks
    // and not worked back from samples.
    if (!linear) out.tickPosition = requireRounded(m.position * kQRBTicksPerCPRTick, "marker \"" + m.name + "\" tick position");
    if (m.end) {
        out.kind = "range";
        out.end = samplesOf(*m.end, "end");
        if (!linear) out.endTickPosition = requireRounded(*m.end * kQRBTicksPerCPRTick, "marker \"" + m.name + "\" end tick");
    }
    return out;
}

// The tempo as the user entered it. Projects store a tempo as a 32-bit factor
// of 60 / bpm, a few units off in its last digits (108 is stored as 60 /
// 108.00011...); the tempo field holds three decimals, so the value rounded
// to them is the one entered.
double enteredTempo(double bpm) {
    if (!std::isfinite(bpm)) return bpm;
    const double entered = std::round(bpm * 1000.0) / 1000.0;
    // The tolerance is relative: 120.0004 is 0.0004 from 120, within 0.0012, and becomes 120,
    // while 20.0004 exceeds its 0.0002 and stays as it is. Rounding moves a value by at most
    // 0.0005, so the limit matters only below about 50 bpm.
    return std::fabs(entered - bpm) <= bpm * 1e-5 ? entered : bpm;
}

}  // namespace

Timeline makeTimeline(const CPRProjectModel& model, double rate, double tempo, const std::vector<CPRPaletteColor>& palette) {
    Timeline timeline;
    for (const auto& lane : model.markerLanes) {
        QRBMarkerLane out{.name = lane.name, .linear = lane.isLinear};
        std::int64_t number = 0;
        for (const auto& m : lane.markers) {
            // Counted before the conversion, so a skipped marker leaves a gap: if the second of
            // three fails, the others keep 1 and 3. Numbering restarts in each lane.
            ++number;
            try {
                auto converted = marker(m, lane.isLinear, number, rate, tempo, model, palette);
                // The marker goes into its lane and into the flat list; the copy has to come
                // before the move.
                out.markers.push_back(converted);
                timeline.markers.push_back(std::move(converted));
            } catch (const SteinbergImportNumbers::RangeError& error) {
                timeline.skipped.push_back(std::string("Marker skipped: ") + error.what());
            }
        }
        timeline.markerLanes.push_back(std::move(out));
    }
    const auto& anchors = model.tempoAnchors;
    for (std::size_t i = 0; i < anchors.size(); ++i) {
        const auto tick = SteinbergImportNumbers::rounded(anchors[i].tick * kQRBTicksPerCPRTick);
        if (!tick) {
            timeline.skipped.push_back("Tempo point " + std::to_string(i + 1) + " skipped: its position is outside the document's integer range");
            continue;
        }
        // A point takes its ramp flag from the anchor after it, so the last point never ramps. The
        // flag is read from the anchors, not the finished map, and so still counts when the next
        // point is skipped.
        timeline.tempoMap.push_back({*tick, enteredTempo(anchors[i].bpm), i + 1 < anchors.size() && anchors[i + 1].ramp});
    }
    // Every project plays at a tempo its tempo event states, 120 bpm as well: the map says
    // so, as the map of any REAPER project does, rather than leave 120 to a default.
    if (anchors.empty()) timeline.tempoMap.push_back({0, enteredTempo(tempo), false});
    // Counting starts at bar 1 in 4/4, and each signature is placed by the length of the bars
    // before it. A change at bar 5 lies 4 * 4 * 3840000 / 4 = 15360000 ticks in; if it is 3/4, one
    // at bar 7 adds 2 * 3 * 3840000 / 4 = 5760000. The signatures must come in ascending bar
    // order, or the ticks run backwards.
    std::int64_t tick = 0, previousBar = 1, previousNumerator = 4, previousDenominator = 4;
    for (const auto& signature : model.signatures) {
        // A denominator of 0 cannot measure a bar: the bar keeps the previous length.
        if (previousDenominator > 0) tick += (signature.bar - previousBar) * previousNumerator * 3840000 / previousDenominator;
        timeline.meterMap.push_back({tick, signature.bar, signature.numerator, signature.denominator});
        previousBar = signature.bar;
        previousNumerator = signature.numerator;
        previousDenominator = signature.denominator;
    }
    return timeline;
}

QRBReadTrackInfo trackTypeInfo(const std::string& kind, const std::string& format, const CPRTrackModel& track) {
    // Only the exact text "musical" makes a track tick-based; any other timebase counts as time.
    const bool musical = track.timebase == "musical";
    return {.type = kind, .format = format.empty() ? std::string("stereo") : format, .isTickBased = musical,
            .timebaseMode = QRBTimebaseMode{musical ? QRBTimebaseMode::beatsPositionOnly : QRBTimebaseMode::time}};
}

std::vector<TrackEntry> orderTrackEntries(const std::vector<TrackEntry>& entries, const std::vector<CPRTrackModel>& tracks,
                                          const std::map<std::int64_t, std::string>& keyByPosition) {
    std::map<std::string, const TrackEntry*> byKey;
    // try_emplace keeps the first entry of a repeated key, as the closing loop does.
    for (const auto& entry : entries) byKey.try_emplace(entry.first, &entry);
    std::vector<const CPRTrackModel*> sorted;
    for (const auto& track : tracks) sorted.push_back(&track);
    std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->objectStart < b->objectStart; });
    std::vector<TrackEntry> ordered;
    std::set<std::string> output;
    for (const auto* track : sorted) {
        const auto key = keyByPosition.find(track->objectStart);
        // Skips a track without a key, one whose key has no entry, and one whose key is already
        // placed. With entries A, B, C and tracks for B and then A, the result is B, A, C.
        if (key == keyByPosition.end() || !byKey.contains(key->second) || output.contains(key->second)) continue;
        ordered.push_back(*byKey.at(key->second));
        output.insert(key->second);
    }
    for (const auto& entry : entries)
        if (output.insert(entry.first).second) ordered.push_back(entry);
    return ordered;
}

// The maps are dereferenced without a null check, so the caller must set them. A name found in
// firstNames wins over the same name in secondNames, and a track in neither keeps its solo,
// visibility, activity and notes.
std::vector<QRBTrack> applyTrackState(std::vector<QRBTrack> tracks, const TrackStateInput& input) {
    for (auto& track : tracks) {
        const CPRTrackModel* source = nullptr;
        if (const auto found = input.firstNames->find(track.name); found != input.firstNames->end()) source = &found->second;
        else if (const auto second = input.secondNames->find(track.name); second != input.secondNames->end()) source = &second->second;
        if (source) {
            // By the document name, so a renamed second channel of a name keeps its kind.
            if (source->kind == "Group" || source->kind == "FXChannel") track.typeRaw = source->kind;
            track.solo = source->solo;
            track.soloSafe = source->soloDefeat;
            track.hidden = source->hidden;
            // The "noit" state entry marks a track the user switched off.
            track.active = !source->flagTion;
            track.notes = source->notes;
            if (const auto colour = input.colors->color(*source)) track.color = colour;
        }
        // The colour index by name is a fallback: it applies only when the track had no colour of
        // its own and its source gave none.
        if (!track.color)
            if (const auto index = input.colorIndexByName->find(track.name); index != input.colorIndexByName->end())
                track.color = input.colors->paletteColor(index->second);
        if (const auto channel = input.midiChannelByName->find(track.name); channel != input.midiChannelByName->end())
            track.midiChannel = channel->second;
    }
    return tracks;
}

}  // namespace SteinbergToQRBSessionAdapter
