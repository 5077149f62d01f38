#pragma once

#include "VantrelCore/Model/DiagnosticSeverity.h"
#include "VantrelCore/Model/SessionFormat.h"
#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct QRBBus;
struct QRBPoolFile;
struct QRBTrack;

// The target a REAPER project is converted for: ptx, cpr or npr, never rpp.
using RPPConvertTarget = SessionFormat;

// The target of a file extension ("ptx", "cpr", "npr" in any letter case), else nothing ("rpp" included).
std::optional<RPPConvertTarget> rppConvertTargetFromText(std::string_view text);

// Figures computed from a produced session, copied into the report as a whole.
namespace RPPPreflightProjection {

struct Statistics {
    std::int64_t trackCount = 0;
    std::int64_t busCount = 0;
    std::int64_t clipCount = 0;
    std::int64_t fadeCount = 0;
    std::int64_t sendCount = 0;
    std::int64_t videoTrackCount = 0;
    std::int64_t videoClipCount = 0;
    std::int64_t videoFileCount = 0;
    std::int64_t audioFileCount = 0;
    std::optional<double> durationSeconds;
    friend bool operator==(const Statistics&, const Statistics&) = default;
};

// Counts tracks, buses, clips of the tracks' own clip lists, their fades, sends,
// video tracks with their clips and distinct files, non-video pool files, and the
// latest clip end in seconds (absent when it or the rate is 0 or less).
Statistics statistics(std::span<const QRBTrack> tracks, std::span<const QRBBus> buses,
                      std::span<const QRBPoolFile> poolFiles, std::int64_t sampleRate);

}  // namespace RPPPreflightProjection

// The record of one conversion job: findings in the order they were found and
// summary figures of the project and of the session produced. Entries are only
// ever appended.
struct RPPPreflightReport {
    struct Entry {
        using Severity = DiagnosticSeverity;
        Severity severity = Severity::info;
        std::string category;
        std::optional<std::string> track;
        std::optional<std::string> clip;
        std::optional<double> position;  // seconds on the timeline
        std::string message;

        // "[category] track 'T' / clip 'C' @ HH:MM:SS: message", parts present only when set.
        std::string description() const;
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Where the session sample rate came from: the project itself or its media files.
    enum class SROrigin { rpp, files };

    std::optional<RPPConvertTarget> target;
    std::int64_t trackCount = 0;
    std::int64_t clipCount = 0;
    std::int64_t fadeCount = 0;
    std::int64_t markerCount = 0;
    std::int64_t busCount = 0;
    std::int64_t sendCount = 0;
    std::int64_t videoTrackCount = 0;
    std::int64_t videoClipCount = 0;
    std::int64_t videoFileCount = 0;
    std::int64_t sessionSampleRate = 0;
    SROrigin sampleRateOrigin = SROrigin::rpp;
    std::string frameRateLabel;
    std::string reaperVersion;
    std::optional<double> panLawDB;
    std::optional<double> tempoBPM;
    std::string timeSignature;
    std::int64_t tempoPointCount = 0;
    std::optional<double> projectStartOffset;
    std::optional<std::string> startTimecode;
    std::optional<double> durationSeconds;
    std::int64_t audioFileCount = 0;
    std::vector<Entry> entries;

    void addEntry(Entry::Severity severity, std::string category, std::optional<std::string> track,
                  std::optional<std::string> clip, std::optional<double> position, std::string message);
    void addInfo(std::string category, std::optional<std::string> track, std::optional<std::string> clip,
                 std::optional<double> position, std::string message);
    void addWarning(std::string category, std::optional<std::string> track, std::optional<std::string> clip,
                    std::optional<double> position, std::string message);
    void addError(std::string category, std::optional<std::string> track, std::optional<std::string> clip,
                  std::optional<double> position, std::string message);

    // The multi-line summary: header, sample rate, six counts, then the entries grouped by category.
    std::string renderSummary() const;

    // Throws RPPMIDIPoolIdentityError when an error entry of category "MIDI pool
    // conflict" or "MIDI pool owner" exists.
    void throwIfMIDIPoolIdentityAmbiguous() const;

    // Copies the ten figures of the statistics; nothing else changes.
    void applyStatistics(const RPPPreflightProjection::Statistics& statistics);

    friend bool operator==(const RPPPreflightReport&, const RPPPreflightReport&) = default;
};

// The MIDI pools of a project cannot be identified unambiguously; no output may be written.
struct RPPMIDIPoolIdentityError : VantrelError {
    explicit RPPMIDIPoolIdentityError(std::vector<std::string> details);
    std::vector<std::string> details;  // descriptions of the blocking entries, in entry order
};
