/*
 * Fills the project-wide fields of a CPRProjectModel by reading stored values at fixed offsets.
 * The version strings come straight from the raw file bytes; everything else needs a
 * CPRParsedFile, which locates the object that holds the values. The tempo and signature readers
 * share one lookup for their object's body, which opens with a four-byte count followed by records
 * of a fixed size. Input that is absent or too short makes a reader return early and leave its
 * model fields as they were. readDefaultTempo has to run before readTempoTrack, which starts from
 * model.tempoBPM as its fallback tempo.
 */
#include "VantrelSteinbergRead/CPRProjectSettings.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergRead/detail/CPRModelBytes.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <cmath>
#include <string>

namespace CPRProjectSettings {
namespace {

using namespace CPRModelBytes;

// Strips spaces and tabs only, at both ends; a text of nothing else becomes empty.
std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Removes every occurrence, searching again from the start after each erase: "Version 9.0" becomes
// "9.0". The 8 is the length of the word with its trailing space.
std::string withoutVersionWord(std::string text) {
    for (auto at = text.find("Version "); at != std::string::npos; at = text.find("Version "))
        text.erase(at, 8);
    return text;
}

// The body of a track-map object: the indexed owner of the class, else the first
// object of the class in the whole file.
std::optional<CPRByteRange> trackMapBody(const CPRParsedFile& parsed, const char* className) {
    if (const auto owner = parsed.indexedOwner(className)) return CPRByteRange{owner->payloadStart, owner->payloadEnd};
    const auto declaration = parsed.classesByName.find(className);
    if (declaration == parsed.classesByName.end()) return std::nullopt;
    // The fallback searches from byte 0 to the end of the data, so it also finds an object the
    // owner index does not list.
    const auto owners = CPRChunkChain::findOwnersOfClass(parsed.data, 0, size(parsed.data), declaration->second,
                                                         parsed.geometry);
    if (owners.empty() || owners.front().bodySize < 1) return std::nullopt;
    return CPRByteRange{owners.front().bodyStart, owners.front().bodyStart + owners.front().bodySize};
}

// The attribute's value from the one root of this name, provided the last class that root declares
// is className. A second root of the same name gives none, since nothing tells which of the two
// applies.
std::optional<std::int64_t> timeScalePerspective(const CPRParsedFile& parsed, std::string_view rootName,
                                                 std::string_view className) {
    const CPRSimpleRoot* found = nullptr;
    for (const auto& root : parsed.simpleRoots) {
        if (root.name != rootName) continue;
        if (found) return std::nullopt;  // not unique
        found = &root;
    }
    if (!found || found->declarations.empty() || found->declarations.back().className != className) return std::nullopt;
    const auto [s, e] = found->span;
    if (e - 4 < s) return std::nullopt;
    const auto at = FAttributes::findIntegerAttribute(parsed.data, s, e, "Time Scale Perspective");
    // A position of 0 or below counts as not found, and the eight value bytes must lie within the
    // data.
    if (at <= 0 || !has(parsed.data, at, 8)) return std::nullopt;
    // Stored big-endian and unsigned; a value with the top bit set turns negative in the cast and
    // is refused below.
    const auto value = static_cast<std::int64_t>(readUInt64BE(parsed.data, at));
    if (value < 0) return std::nullopt;
    return value;
}

}  // namespace

void readVersionStrings(std::span<const std::byte> bytes, CPRProjectModel& model) {
    CPRByteRange body;
    try {
        body = CPRChunkChain::readVersionRoot(bytes);
    } catch (const CPRError&) {
        return;  // no Version chunk: the creator stays unknown
    } catch (const ByteCursorError&) {
        return;
    }
    // The strings are gathered here first, so a bad second or third one returns with the model
    // untouched.
    std::vector<std::string> strings;
    auto p = body.first;
    while (strings.size() < 3) {
        if (p > body.second - 4) return;
        // Each string is a four-byte length, then that many bytes including the closing NUL. A
        // length of 7 holds six characters and moves p on by 11.
        const auto length = static_cast<std::int64_t>(*u32(bytes, p));
        if (length < 2 || length > 64 || length > body.second - p - 4) return;
        const auto text = CPRModelBytes::text(bytes, p + 4, length);
        if (text.back() != '\0') return;
        // Printable ASCII only. Bytes of 0x80 and above fail one of the two comparisons whether
        // char is signed or not.
        for (std::size_t i = 0; i + 1 < text.size(); ++i)
            if (text[i] < 0x20 || text[i] > 0x7E) return;
        strings.emplace_back(text.substr(0, text.size() - 1));
        p += 4 + length;
    }
    model.creator = strings[0];
    model.creatorVersion = trimmed(withoutVersionWord(strings[1]));
    model.creatorDate = trimmed(strings[2]);
}

void readArrangementSetup(const CPRParsedFile& parsed, CPRProjectModel& model) {
    const auto owner = parsed.indexedOwner("PArrangeSetup");
    if (!owner) return;
    const auto& bytes = parsed.data;
    const auto b = owner->payloadStart;
    // A file cut short inside the setup keeps every default: half a setup would mix this
    // project's rate with another's length.
    if (!has(bytes, b, 112)) return;
    // Offsets count from the start of the payload. The furthest field is the four bytes at 108,
    // which end at 112, so the single check above covers every dereference here; a field added
    // beyond that needs a larger check.
    model.startSeconds = *f64(bytes, b);
    model.lengthSeconds = *f64(bytes, b + 20);
    model.frameRateCode = *u32(bytes, b + 40);
    model.displayFormatCode = *u32(bytes, b + 44);
    model.sampleRate = *f32(bytes, b + 48);
    model.displayOffsetSeconds = *f64(bytes, b + 56);
    model.barDisplayOffset = static_cast<std::int32_t>(*u32(bytes, b + 84));
    model.bitDepth = *u32(bytes, b + 52);
    model.stereoPanLawCode = *u32(bytes, b + 76);
    model.plus12Scale = *u32(bytes, b + 108) == 1;
    // Needs the display format and frame rate codes assigned above, so it has to stay after them.
    model.mainTimeScale = mainTimeScaleFromDisplayFormat(model.displayFormatCode, model.frameRateCode);
    model.layoutTimeScale = readLayoutTimeScale(parsed);
}

// Formats 0, 1, 9 and 10 are settled without looking at the frame rate. Any other format counts
// only when it equals the frame rate code and is listed: 6 with 6 gives 2, while 6 with 5, or 8
// with 8, gives none.
std::optional<std::int64_t> mainTimeScaleFromDisplayFormat(std::int64_t d, std::int64_t f) {
    if (d == 0 || d == 1) return d;
    if (d == 10) return 4;
    if (d == 9) return 3;
    if (d != f) return std::nullopt;
    switch (f) {
        case 2: case 3: case 4: case 5: case 6: case 7: case 12: case 13: case 14: case 15: case 16: return 2;
        default: return std::nullopt;
    }
}

std::optional<std::int64_t> readLayoutTimeScale(const CPRParsedFile& parsed) {
    const auto windows = timeScalePerspective(parsed, "WindowLayouts", "UWindowLayout");
    const auto project = timeScalePerspective(parsed, "ProjectLayouts", "FAttributes");
    if (!windows || !project || *windows != *project) return std::nullopt;
    // The stored values skip 3, so 4 and 5 move down by one to keep the result within 0..4.
    switch (*windows) {
        case 0: return 0;
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 5: return 4;
        default: return std::nullopt;
    }
}

void readDefaultTempo(const CPRParsedFile& parsed, CPRProjectModel& model) {
    const auto body = trackMapBody(parsed, "MTempoTrackEvent");
    if (!body || body->second - body->first < 9) return;
    // The factor follows the four-byte event count. It is the number of seconds per beat: 0.5
    // gives 60 / 0.5 = 120 BPM. The negated comparison below also refuses a NaN.
    const auto factor = f32(parsed.data, body->first + 4);
    if (!factor || !(*factor > 0.0f)) return;
    const auto bpm = 60.0 / static_cast<double>(*factor);
    if (std::isfinite(bpm)) model.tempoBPM = bpm;
}

void readTempoTrack(const CPRParsedFile& parsed, CPRProjectModel& model) {
    const auto body = trackMapBody(parsed, "MTempoTrackEvent");
    if (!body) return;
    const auto& bytes = parsed.data;
    const auto [p, end] = *body;
    const auto count = u32(bytes, p);
    // A record takes 22 bytes, so two events need a body of 4 + 44 = 48; with 47, 43 / 22 gives 1
    // and the map is not read.
    if (!count || *count < 2 || (end - p - 4) / 22 < static_cast<std::int64_t>(*count)) return;
    std::vector<CPRTempoAnchor> anchors;
    // Stands in for the tempo of a first event that holds none.
    double previousBPM = model.tempoBPM;
    for (std::int64_t i = 0; i < *count; ++i) {
        const auto e = p + 4 + 22 * i;
        if (!has(bytes, e, 22)) return;
        const auto factor = static_cast<double>(*f32(bytes, e));
        double bpm = 60.0 / factor;
        // A factor of 0 (or a negative, or a NaN) holds no tempo; an infinite tempo would
        // break every time conversion after it.
        if (!std::isfinite(bpm) || !(bpm > 0.0)) {
            model.diagnostics.push_back(
                {e, "Tempo event " + std::to_string(i) + " at byte " + std::to_string(e) +
                        " holds no usable tempo (stored factor " + std::to_string(factor) + "); the previous tempo of " +
                        std::to_string(previousBPM) + " BPM is kept"});
            bpm = previousBPM;
        }
        // Updated before the position is checked, so an event left out of the map still hands its
        // tempo to a following event that has none.
        previousBPM = bpm;
        const auto seconds = *f64(bytes, e + 4);
        const auto tick = *f64(bytes, e + 12);
        if (!std::isfinite(seconds) || !std::isfinite(tick)) {
            model.diagnostics.push_back({e, "Tempo event " + std::to_string(i) + " at byte " + std::to_string(e) +
                                                " has no finite position; it is left out of the tempo map"});
            continue;
        }
        anchors.push_back({.seconds = seconds, .bpm = bpm, .tick = tick, .ramp = *u16(bytes, e + 20) == 1});
    }
    // Assigned only after the whole loop, so an early return never leaves half a map.
    model.tempoAnchors = std::move(anchors);
}

// Gives one bar per event; the last event's own signature is not used, as nothing follows it. With
// 4/4 at tick 0, 3/4 at 7680 and another event at 12000, the bars are 1, then 1 + 7680 / 1920 = 5,
// then 5 + 4320 / 1440 = 8.
std::vector<std::int64_t> signatureBars(const std::vector<CPRSignatureEvent>& events) {
    std::vector<std::int64_t> bars;
    if (events.empty()) return bars;
    bars.push_back(1);
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        const auto& event = events[i];
        // A denominator of 0 has no bar length: the next event stays on the same bar.
        const std::int64_t ticksPerBar = event.denominator == 0 ? 0 : event.numerator * 1920 / event.denominator;
        // A numerator of 0 ends up here too, which keeps the division below from dividing by zero.
        if (ticksPerBar == 0) {
            bars.push_back(bars.back());
            continue;
        }
        // A change that is not on a bar line goes to the nearest bar: 7000 ticks of 4/4 are 3.65
        // bars and count as 4.
        const double step = static_cast<double>(events[i + 1].tick - event.tick) / static_cast<double>(ticksPerBar);
        bars.push_back(bars.back() + static_cast<std::int64_t>(std::round(step)));
    }
    return bars;
}

std::vector<CPRSignatureModel> zipSignatureBars(const std::vector<CPRSignatureEvent>& events,
                                                const std::vector<std::int64_t>& bars) {
    std::vector<CPRSignatureModel> result;
    for (std::size_t i = 0; i < events.size() && i < bars.size(); ++i)
        result.push_back({.bar = bars[i], .numerator = events[i].numerator, .denominator = events[i].denominator});
    return result;
}

void readSignatureTrack(const CPRParsedFile& parsed, CPRProjectModel& model) {
    const auto body = trackMapBody(parsed, "MSignatureTrackEvent");
    if (!body) return;
    const auto& bytes = parsed.data;
    const auto [p, end] = *body;
    const auto count = u32(bytes, p);
    if (!count || *count == 0 || end - p < 4 || (end - p - 4) / 16 < static_cast<std::int64_t>(*count)) return;
    std::vector<CPRSignatureEvent> events;
    for (std::int64_t i = 0; i < *count; ++i) {
        const auto e = p + 4 + 16 * i;
        if (!has(bytes, e, 16)) return;
        // The tick and the two halves of the signature fill the first eight bytes of the 16-byte
        // record; the rest is passed over.
        events.push_back({.tick = *u32(bytes, e), .numerator = *u16(bytes, e + 4), .denominator = *u16(bytes, e + 6)});
    }
    // Applies whatever tick the lone event has, and leaves model.signatures as it was.
    if (events.size() == 1 && events[0].numerator == 4 && events[0].denominator == 4) return;
    model.signatures = zipSignatureBars(events, signatureBars(events));
}

}  // namespace CPRProjectSettings
