/*
 * Gathers the findings and figures of one conversion and turns them into text or, for MIDI pool
 * errors, into an exception. Findings enter through a single appending path and stay in the order
 * they were reported; the summary and the pool check both read that list without changing it.
 * Figures of a produced session are computed apart from the report and then copied over it in one
 * step, while the marker count and the sample rate are set elsewhere. The pool check blocks
 * nothing by itself: a caller has to invoke it before writing output.
 */
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <algorithm>
#include <cmath>
#include <set>

using RPPAdapterDetail::format;

// "rpp" is a recognised format and still gives nothing, just like unknown text, so a caller cannot
// tell the two apart by the result.
std::optional<RPPConvertTarget> rppConvertTargetFromText(std::string_view text) {
    const auto format = sessionFormatFromExtension(text);
    if (format == SessionFormat::rpp) return std::nullopt;
    return format;
}

namespace {

const char* severitySymbol(RPPPreflightReport::Entry::Severity severity) {
    switch (severity) {
        case RPPPreflightReport::Entry::Severity::info: return "\u2139";
        case RPPPreflightReport::Entry::Severity::warning: return "\u26A0";
        case RPPPreflightReport::Entry::Severity::error: return "\u2717";
    }
    // Reached only by a value outside the three enumerators. The switch has no default, which lets
    // a compiler warn when a severity is added without a symbol.
    return "";
}

// Hours are not reduced modulo 24: a finding at 25 hours reads 25:00:00.
std::string positionText(double position) {
    // Casting a value that a 64-bit integer cannot hold is undefined, so NaN, infinities and
    // anything from 9.2e18 up become dashes before the casts below.
    if (!std::isfinite(position) || std::fabs(position) >= 9.2e18) return "--:--:--";
    // The fraction of a second is dropped, not rounded: 90061.9 gives 25 hours and s = 90061, so
    // minutes are 1501 % 60 = 1, seconds 1, and the text is 25:01:01.
    const auto hours = static_cast<long long>(std::trunc(position / 3600.0));
    const auto s = static_cast<long long>(std::trunc(position));
    return format("%02lld:%02lld:%02lld", hours, (s / 60) % 60, s % 60);
}

}  // namespace

// An absent part takes its separator with it: an entry with only a track set reads "[Automation
// items] track 'MASTER': ...".
std::string RPPPreflightReport::Entry::description() const {
    std::string text = "[" + category + "]";
    if (track) text += " track '" + *track + "'";
    if (clip) text += " / clip '" + *clip + "'";
    if (position) text += " @ " + positionText(*position);
    text += ": " + message;
    return text;
}

// Every finding passes through here. Equal findings are not merged, so one reported twice is
// listed and counted twice.
void RPPPreflightReport::addEntry(Entry::Severity severity, std::string category, std::optional<std::string> track,
                                  std::optional<std::string> clip, std::optional<double> position,
                                  std::string message) {
    entries.push_back(Entry{.severity = severity,
                            .category = std::move(category),
                            .track = std::move(track),
                            .clip = std::move(clip),
                            .position = position,
                            .message = std::move(message)});
}

void RPPPreflightReport::addInfo(std::string category, std::optional<std::string> track,
                                 std::optional<std::string> clip, std::optional<double> position,
                                 std::string message) {
    addEntry(Entry::Severity::info, std::move(category), std::move(track), std::move(clip), position,
             std::move(message));
}

void RPPPreflightReport::addWarning(std::string category, std::optional<std::string> track,
                                    std::optional<std::string> clip, std::optional<double> position,
                                    std::string message) {
    addEntry(Entry::Severity::warning, std::move(category), std::move(track), std::move(clip), position,
             std::move(message));
}

void RPPPreflightReport::addError(std::string category, std::optional<std::string> track,
                                  std::optional<std::string> clip, std::optional<double> position,
                                  std::string message) {
    addEntry(Entry::Severity::error, std::move(category), std::move(track), std::move(clip), position,
             std::move(message));
}

std::string RPPPreflightReport::renderSummary() const {
    std::string text = "Preflight Report\n================\n";
    // A rate of 0 means none was set, and the line is left out rather than showing 0 Hz.
    if (sessionSampleRate > 0) {
        text += "  Session SR: " + std::to_string(sessionSampleRate) + " Hz (from " +
                (sampleRateOrigin == SROrigin::rpp ? "RPP" : "files") + ")\n";
    }
    text += "  Tracks: " + std::to_string(trackCount) + "\n";
    text += "  Clips:  " + std::to_string(clipCount) + "\n";
    text += "  Fades:  " + std::to_string(fadeCount) + "\n";
    text += "  Markers:" + std::to_string(markerCount) + "\n";
    text += "  Buses:  " + std::to_string(busCount) + "\n";
    text += "  Sends:  " + std::to_string(sendCount) + "\n";
    // A single info entry is enough to miss this ending, since the test is on the whole list and
    // not on severity.
    if (entries.empty()) return text + "\nNo warnings \u2014 clean conversion.\n";

    // Counts entries of all severities, infos included, despite the heading.
    text += "\nWarnings (" + std::to_string(entries.size()) + "):\n";
    // Categories are listed by first appearance, not alphabetically: entries of categories A, B, A
    // print A with 2 items, then B with 1 item.
    std::vector<std::string> categories;
    for (const auto& entry : entries) {
        if (std::find(categories.begin(), categories.end(), entry.category) == categories.end()) {
            categories.push_back(entry.category);
        }
    }
    for (const auto& category : categories) {
        const auto count = std::count_if(entries.begin(), entries.end(),
                                         [&](const Entry& e) { return e.category == category; });
        text += "\n  " + category + " \u2014 " + std::to_string(count) + " item" + (count == 1 ? "" : "s") + ":\n";
        for (const auto& entry : entries) {
            if (entry.category != category) continue;
            text += std::string("    ") + severitySymbol(entry.severity) + " " + entry.description() + "\n";
        }
    }
    return text;
}

// Matches the category texts exactly, so the code that reports these errors must keep the same
// spelling or the block no longer triggers. Warnings and infos of the same categories do not
// block.
void RPPPreflightReport::throwIfMIDIPoolIdentityAmbiguous() const {
    std::vector<std::string> details;
    for (const auto& entry : entries) {
        if (entry.severity != Entry::Severity::error) continue;
        if (entry.category == "MIDI pool conflict" || entry.category == "MIDI pool owner") {
            details.push_back(entry.description());
        }
    }
    // Thrown only after the whole list was walked, so the message names all blocking entries at
    // once.
    if (!details.empty()) throw RPPMIDIPoolIdentityError(std::move(details));
}

// Overwrites rather than adds, so applying the same figures twice changes nothing, and an absent
// duration clears an earlier one.
void RPPPreflightReport::applyStatistics(const RPPPreflightProjection::Statistics& statistics) {
    trackCount = statistics.trackCount;
    busCount = statistics.busCount;
    clipCount = statistics.clipCount;
    fadeCount = statistics.fadeCount;
    sendCount = statistics.sendCount;
    videoTrackCount = statistics.videoTrackCount;
    videoClipCount = statistics.videoClipCount;
    videoFileCount = statistics.videoFileCount;
    audioFileCount = statistics.audioFileCount;
    durationSeconds = statistics.durationSeconds;
}

namespace {

// The details are separated by line breaks, with none after the last.
std::string joinedDetails(const std::vector<std::string>& details) {
    std::string text = "RPP MIDI pool identity is ambiguous; no output was written.\n";
    for (std::size_t i = 0; i < details.size(); ++i) {
        if (i > 0) text += "\n";
        text += details[i];
    }
    return text;
}

}  // namespace

// The base class is initialised before the member, so the message is built from the parameter
// while it still holds the texts; only then is it moved into the member of the same name.
RPPMIDIPoolIdentityError::RPPMIDIPoolIdentityError(std::vector<std::string> details)
    : VantrelError(joinedDetails(details)), details(std::move(details)) {}

namespace RPPPreflightProjection {

Statistics statistics(std::span<const QRBTrack> tracks, std::span<const QRBBus> buses,
                      std::span<const QRBPoolFile> poolFiles, std::int64_t sampleRate) {
    Statistics result;
    result.trackCount = static_cast<std::int64_t>(tracks.size());
    result.busCount = static_cast<std::int64_t>(buses.size());
    std::set<std::string> videoFiles;
    // Starting at 0 means that clips ending at or before 0 leave it unchanged, and the duration
    // then stays absent.
    std::int64_t latestEnd = 0;
    for (const auto& track : tracks) {
        result.clipCount += static_cast<std::int64_t>(track.clips.size());
        result.sendCount += static_cast<std::int64_t>(track.sends.size());
        for (const auto& clip : track.clips) {
            result.fadeCount += static_cast<std::int64_t>(clip.fades.size());
            latestEnd = std::max(latestEnd, clip.end);
        }
        if (track.kindRawValue() == "video") {
            ++result.videoTrackCount;
            result.videoClipCount += static_cast<std::int64_t>(track.clips.size());
            for (const auto& clip : track.clips) videoFiles.insert(clip.sourceFile.value_or(""));
        }
    }
    result.videoFileCount = static_cast<std::int64_t>(videoFiles.size());
    // Audio files are counted from the pool, video files from the clips of video tracks, so the
    // two figures have different sources and need not add up to the pool's size.
    result.audioFileCount = std::count_if(poolFiles.begin(), poolFiles.end(),
                                          [](const QRBPoolFile& file) { return !file.isVideo(); });
    // Clip ends are in samples: a latest end of 480000 at 48000 Hz gives 10.0 seconds. The test on
    // the rate also keeps the division from dividing by zero.
    if (latestEnd > 0 && sampleRate > 0) {
        result.durationSeconds = static_cast<double>(latestEnd) / static_cast<double>(sampleRate);
    }
    return result;
}

}  // namespace RPPPreflightProjection
