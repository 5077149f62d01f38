/*
 * Turns session values into the numbers and words a REAPER project uses, with constant tables and
 * small conversions that keep no other state between calls. Time conversion runs in two stages:
 * the tempo points are sorted and turned into anchors, then a position is looked up on those
 * anchors with the default tempo stored beside them. An unknown fade shape or file extension
 * yields a default instead of an error.
 */
#include "VantrelRPPWrite/RPPWriterValueTables.h"

#include "VantrelCore/Tempo/CPRTempoMap.h"
#include "VantrelCore/Model/QRBTicks.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <vector>

namespace RPPWriterValueTables {

// A preset number alone does not name a rate: "59.94 fps", "59.94 fps drop" and "60 fps" share 9
// and differ in the flag, while "23.976 fps" and "47.952 fps" share 0 and differ in the frame
// count.
const std::map<std::string, RPPFrameRateEntry, std::less<>>& rppFrameRateTable() {
    // Function-local statics are initialised once, safely across threads.
    static const std::map<std::string, RPPFrameRateEntry, std::less<>> table{
        {"23.976 fps", {0, 24, 2}},     {"24 fps", {1, 24, 0}},     {"25 fps", {2, 25, 0}},
        {"29.97 fps", {4, 30, 2}},      {"29.97 fps drop", {3, 30, 1}}, {"30 fps", {5, 30, 0}},
        {"30 fps drop", {5, 30, 1}},    {"47.952 fps", {0, 48, 2}}, {"48 fps", {7, 48, 0}},
        {"50 fps", {8, 50, 0}},         {"59.94 fps", {9, 60, 2}},  {"59.94 fps drop", {9, 60, 1}},
        {"60 fps", {9, 60, 0}},
    };
    return table;
}

const std::map<std::string, std::int64_t, std::less<>>& rppFadeShapeTable() {
    static const std::map<std::string, std::int64_t, std::less<>> table{
        {"standard", 0}, {"equal_gain", 0}, {"equal_power", 5}, {"s_curve", 3}};
    return table;
}

std::int64_t rppFadeShapeCode(const std::optional<std::string>& shapeName) {
    const auto& table = rppFadeShapeTable();
    // Four names: compared in turn, length first, instead of a descent that compares texts.
    const std::string_view name = shapeName ? std::string_view(*shapeName) : std::string_view("standard");
    for (const auto& [known, code] : table) {
        if (known.size() == name.size() && known == name) return code;
    }
    // An unknown name gets the same code as "standard" and "equal_gain", so the result does not
    // tell them apart.
    return 0;
}

QRBTempoTimeline tempoTimelineOf(std::span<const QRBTempoPoint> tempoMap) {
    // hasPoints stays false here, which secondsAtQRBTick checks before it reads the anchors.
    if (tempoMap.empty()) return {};
    std::vector<QRBTempoPoint> sorted(tempoMap.begin(), tempoMap.end());
    // Stable, so points at the same tick keep their document order: the loop below looks back at
    // the point before, and a swapped pair could hand a ramp to the wrong segment.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QRBTempoPoint& a, const QRBTempoPoint& b) { return a.tick < b.tick; });

    // A document point's linear flag describes the segment that leaves it; an
    // anchor's ramp flag the segment that arrives at it.
    std::vector<CPRTickTempoPoint> points;
    points.reserve(sorted.size());
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // With points A (linear), B (not linear) and C, the ramps come out false, true, false. The
        // first point has no predecessor to look back at.
        points.push_back({.tick480 = static_cast<double>(sorted[i].tick) / kQRBTicksPerCPRTick,
                          .bpm = sorted[i].bpm,
                          .ramp = i > 0 && sorted[i - 1].linear});
    }
    const double defaultBPM = sorted.front().bpm;
    return {.hasPoints = true,
            .anchors = CPRTempoMap::buildTempoAnchorsFromTicks(points, defaultBPM),
            .defaultBPM = defaultBPM};
}

double secondsAtQRBTick(std::int64_t tick, std::span<const QRBTempoPoint> tempoMap) {
    return secondsAtQRBTick(tick, tempoTimelineOf(tempoMap));
}

double secondsAtQRBTick(std::int64_t tick, const QRBTempoTimeline& timeline) {
    if (!timeline.hasPoints) return 0.0;
    return CPRTempoMap::secondsAtTick(static_cast<double>(tick) / kQRBTicksPerCPRTick, timeline.anchors,
                                      timeline.defaultBPM);
}

double secondsFromSamples(std::int64_t samples, std::int64_t sampleRate) {
    // Both sides are cast before the division to keep the fraction: 24000 samples at 48000 give
    // 0.5, where whole numbers would give 0.
    return static_cast<double>(samples) / static_cast<double>(sampleRate);
}

double linearGainFromDecibels(double decibels) {
    // Not-a-number compares unequal to minus infinity, so it goes on to pow, which passes it
    // through.
    if (decibels == -std::numeric_limits<double>::infinity()) return 0.0;
    return std::pow(10.0, decibels / 20.0);
}

bool isSurroundPannerLayout(std::string_view layout) {
    return layout == "3.0" || layout == "5.0" || layout == "5.1" || layout == "7.1";
}

std::string rppSourceType(std::string_view path) {
    struct Type {
        std::string_view extension;  // lower case
        std::string_view type;
    };
    static constexpr Type kTypes[] = {
        {"mp3", "MP3"},    {"flac", "FLAC"},  {"ogg", "VORBIS"}, {"oga", "VORBIS"}, {"opus", "OPUS"},
        {"wv", "WAVPACK"}, {"m4a", "VIDEO"},  {"mp4", "VIDEO"},  {"m4v", "VIDEO"},  {"mov", "VIDEO"},
        {"aac", "VIDEO"},  {"avi", "VIDEO"},  {"mkv", "VIDEO"},  {"webm", "VIDEO"}, {"wmv", "VIDEO"},
        {"wma", "VIDEO"},  {"mpg", "VIDEO"},  {"mpeg", "VIDEO"}, {"mxf", "VIDEO"}};
    // The file name: after the last separator, found from the end.
    std::size_t start = path.size();
    while (start > 0 && path[start - 1] != '/' && path[start - 1] != '\\') --start;
    const auto name = path.substr(start);
    // Searched in the name alone, so a dot in a folder does not count: "a.mp3/take" has no
    // extension, while "take.1.FLAC" has "FLAC".
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "WAVE";
    const auto extension = name.substr(dot + 1);
    // No known extension is longer than four letters.
    std::array<char, 4> lowered{};
    // Must come before the loop, which writes one array byte per letter. The empty extension of
    // "take." passes and then matches no entry.
    if (extension.size() > lowered.size()) return "WAVE";
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = extension[i];
        lowered[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    for (const Type& known : kTypes) {
        if (known.extension.size() != extension.size()) continue;
        std::size_t same = 0;
        while (same < extension.size() && lowered[same] == known.extension[same]) ++same;
        if (same == extension.size()) return std::string(known.type);
    }
    return "WAVE";
}

}  // namespace RPPWriterValueTables
