/*
 * Gathers what a Pro Tools conversion would change, lose or refuse into one ordered list of
 * diagnostics, and turns the errors among them into a single failure. Small helpers each append
 * their findings to a shared output vector, so the order of the calls is the order of the report.
 * The MIDI part works in two passes: it first collects the offsets of each source over all clips,
 * then judges each source against them. The full collection adds the findings of the projection
 * and of the preflight run on the projected session. Nothing here changes the session.
 */
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"

#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBFidelityNotes.h"
#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelPTXTarget/PTXPreflight.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXTargetProjection/PTXTimelineLimit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>

namespace {

using Severity = DiagnosticSeverity;
constexpr std::string_view kTarget = "PTX";

// Ids are numbered by position from zero, so three texts under "ptx.tempo." become "ptx.tempo.0"
// to "ptx.tempo.2". The write step compares findings by id, so each caller needs a prefix of its
// own.
void numbered(std::vector<QRBTargetDiagnostic>& out, const std::vector<std::string>& texts, const std::string& id,
              Severity severity, const std::string& category) {
    for (std::size_t k = 0; k < texts.size(); ++k)
        out.push_back({.id = id + std::to_string(k), .severity = severity, .category = category, .message = texts[k]});
}

void sessionDuration(const QRBSession& session, std::vector<QRBTargetDiagnostic>& out) {
    // NaN is turned away along with a missing length, as it can be neither compared nor reported.
    // An infinite length passes and gets the warning.
    if (!session.lengthSeconds || std::isnan(*session.lengthSeconds))
        return;
    const double limit = PTXTimelineLimit::limitSeconds(session.sampleRate);
    if (!(*session.lengthSeconds > limit))
        return;
    std::string message;
    // 86,400 seconds are 24 hours. A lower limit comes from the sample rate and is printed in
    // hours: 45,000 seconds read as "12.50".
    if (limit >= 86'400.0) {
        message = "The source session is longer than Pro Tools' 24-hour session limit. The PTX session will be limited "
                  "to 24 hours; clips, fades, markers, and other timeline content beyond that boundary cannot be "
                  "included.";
    } else {
        char hours[32];
        std::snprintf(hours, sizeof hours, "%.2f", limit / 3600.0);
        message = "The source session is longer than a Pro Tools session at " + std::to_string(session.sampleRate) +
                  " Hz can hold (" + hours + " hours: positions are 32-bit sample counts). The PTX session will be "
                  "limited to that; clips, fades, markers, and other timeline content beyond that boundary cannot be "
                  "included.";
    }
    out.push_back({.id = "ptx.session-duration",
                   .severity = Severity::warning,
                   .category = "Session duration",
                   .message = std::move(message)});
}

void vcaTracks(const QRBSession& session, std::vector<QRBTargetDiagnostic>& out) {
    // Counts VCA tracks only, so the ids have no gaps and k is not the track's index in the
    // session.
    std::size_t k = 0;
    for (const QRBTrack& track : session.tracks)
        if (track.kind == QRBTrackKind::vca)
            out.push_back({.id = "ptx.vca-omitted." + std::to_string(k++),
                           .severity = Severity::warning,
                           .category = "Track type conversion",
                           .message = "VCA track '" + track.name +
                                      "' is not written because the current PTX writer has no verified VCA container. "
                                      "Other supported tracks will still be converted.",
                           .trackName = track.name});
}

void markerNumbers(const QRBSession& session, std::vector<QRBTargetDiagnostic>& out) {
    std::vector<const QRBMarker*> markers;
    // Lanes and the flat marker list are alternatives: once there is a lane, session.markers is
    // not read, even if the lanes are empty.
    if (!session.markerLanes.empty()) {
        for (const QRBMarkerLane& lane : session.markerLanes)
            for (const QRBMarker& marker : lane.markers)
                markers.push_back(&marker);
    } else {
        for (const QRBMarker& marker : session.markers)
            markers.push_back(&marker);
    }
    // Each repeat after the first use of a number counts as one collision, across lanes too: 1, 1,
    // 1, 2 gives 2. Markers without a number are passed over.
    std::set<std::int64_t> seen;
    std::int64_t collisions = 0;
    for (const QRBMarker* marker : markers)
        if (marker->number && !seen.insert(*marker->number).second)
            ++collisions;
    if (collisions >= 1)
        out.push_back({.id = "ptx.marker-numbering",
                       .severity = Severity::info,
                       .category = "Marker numbering",
                       .message = std::to_string(collisions) +
                                  " source marker number collision(s) will be renumbered because Pro Tools uses one "
                                  "session-wide Memory Location number space. Names, positions, ranges, lanes, "
                                  "comments, and colors are preserved."});
}

void crossfades(const QRBSession& session, std::vector<QRBTargetDiagnostic>& out) {
    const auto notes = QRBFidelityNotes::crossfadeFidelityNotes(session, kTarget);
    for (std::size_t k = 0; k < notes.size(); ++k) {
        // The kind of note is known only by its wording, so this phrase must match the text that
        // crossfadeFidelityNotes writes. If the two drift apart, a timing note is reported as a
        // fidelity warning.
        const bool timing = notes[k].find("fractional-sample overlap") != std::string::npos;
        out.push_back({.id = "ptx.crossfade." + std::to_string(k),
                       .severity = timing ? Severity::info : Severity::warning,
                       .category = timing ? "Crossfade timing" : "Crossfade fidelity",
                       .message = notes[k]});
    }
}

void trackNotes(const std::vector<QRBConversionNotes::QRBTrackNote>& notes, const std::string& id,
                const std::string& category, std::vector<QRBTargetDiagnostic>& out) {
    for (std::size_t k = 0; k < notes.size(); ++k)
        out.push_back({.id = id + std::to_string(k),
                       .severity = Severity::warning,
                       .category = category,
                       .message = notes[k].message,
                       .trackName = notes[k].track});
}

// --- MIDI source rebase ---------------------------------------------------------------------

std::optional<std::int64_t> parsedOffset(const std::string& text) {
    // from_chars takes a minus sign but no plus, so a leading plus is removed first. The whole
    // text must be a number that fits: "+480" gives 480 and "-480" gives -480, while "480x", an
    // empty text or a value beyond 64 bits gives nothing.
    std::string_view digits = text;
    if (!digits.empty() && digits.front() == '+')
        digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
        return std::nullopt;
    return value;
}

// Signed overflow is undefined in C++, so the sum cannot simply be formed and looked at; the
// compiler's builtin reports it, and the sum itself is dropped.
bool overflows(std::int64_t value, std::int64_t shift) {
    std::int64_t sum = 0;
    return __builtin_add_overflow(value, shift, &sum);
}

// What the clips say about each MIDI source, keyed by source ID. minimum is never above zero;
// offsets holds every offset that must survive the shift, including one from provenance, which
// placements does not count.
struct RebaseTables {
    std::map<std::string, std::int64_t> minimum;
    std::map<std::string, std::int64_t> placements;
    std::map<std::string, std::vector<std::int64_t>> offsets;
    std::set<std::string> looped;
};

// Judges one source by its lowest offset m. Zero or above needs no shift and gives no finding;
// otherwise the result is a refusal at the first obstacle, or a note of the shift.
std::optional<PTXMIDISourceRebaseFinding> checkSource(const std::string& id, std::int64_t m,
                                                      const std::map<std::string, const QRBMIDISource*>& sources,
                                                      const RebaseTables& tables) {
    if (m >= 0)
        return std::nullopt;
    const auto found = sources.find(id);
    // A clip may name an ID that no source carries. The ID then stands in for the name, and only
    // the clip offsets can be checked.
    const QRBMIDISource* source = found == sources.end() ? nullptr : found->second;
    const std::string name = source && source->name ? *source->name : id;
    // Must come before the negation below: the lowest 64-bit value has no positive counterpart, so
    // -m would overflow.
    if (m == std::numeric_limits<std::int64_t>::min())
        return PTXMIDISourceRebaseFinding{true, "MIDI source '" + name +
                                                    "' cannot be written to Pro Tools: its signed source offset is "
                                                    "outside the rebasing range."};
    // One looped placement is enough to refuse the source, even if the negative offset belongs to
    // another clip, because the shift applies to the source as a whole.
    if (tables.looped.contains(id))
        return PTXMIDISourceRebaseFinding{true, "MIDI source '" + name +
                                                    "' combines signed pre-roll with looping. Pro Tools requires finite "
                                                    "loop expansion before this source can be written safely."};
    // The shift that brings the lowest offset to zero: m = -480 gives d = 480, so an offset of
    // -480 becomes 0 and a note at tick 960 moves to 1,440. Every tick the shift would touch is
    // tested first, and the first that does not fit refuses the source.
    const std::int64_t d = -m;
    const auto refusal = [&](const std::string& problem) {
        return PTXMIDISourceRebaseFinding{true, "MIDI source '" + name + "' cannot be rebased for Pro Tools: " +
                                                    problem + " exceeds the supported integer range."};
    };
    if (const auto list = tables.offsets.find(id); list != tables.offsets.end())
        for (const std::int64_t v : list->second)
            if (overflows(v, d))
                return refusal("placement source offset");
    if (source) {
        if (source->lengthTick && overflows(*source->lengthTick, d))
            return refusal("source length");
        for (const QRBMIDINote& note : source->notes)
            if (overflows(note.tick, d))
                return refusal("note position");
        for (const QRBMIDIController& lane : source->controllers)
            for (const auto& point : lane.breakpoints)
                if (overflows(point.tick, d))
                    return refusal("controller position");
        for (const QRBMIDISysEx& event : source->sysex)
            if (overflows(event.tick, d))
                return refusal("SysEx position");
    }
    // The count is 0 when the negative offset comes from provenance alone and no clip plays the
    // source.
    const auto count = tables.placements.contains(id) ? tables.placements.at(id) : 0;
    return PTXMIDISourceRebaseFinding{
        false, "MIDI source '" + name + "' has signed pre-roll; the Pro Tools adapter will shift its complete shared "
                   "graph by " + std::to_string(d) + " QRB ticks across " + std::to_string(count) +
                   " placement(s), preserving audible timing and the common source payload before Pro Tools applies "
                   "its placement-independent copy-on-write region model."};
}

}  // namespace

// Does not look for errors itself: without an error finding the failure would carry an empty
// message, so callers test containsErrorDiagnostic first.
BuildFailure ptxPreflightFailure(const std::vector<QRBTargetDiagnostic>& findings) {
    return BuildFailure::of(BuildFailure::Code::preflight, ptxPreflightErrorDescription(findings));
}

std::string ptxPreflightErrorDescription(const std::vector<QRBTargetDiagnostic>& findings) {
    std::string lines;
    // Warnings and notes are skipped, so the text lists only what blocks the conversion, in the
    // order of the findings.
    for (const QRBTargetDiagnostic& finding : findings)
        if (finding.severity == Severity::error)
            lines += (lines.empty() ? "" : "\n") + ("[" + finding.category + "] " + finding.message);
    if (lines.empty())
        return {};
    return "PTX conversion cannot start until these preflight issues are resolved:\n" + lines;
}

std::vector<PTXMIDISourceRebaseFinding> collectPTXMIDISourceRebaseFindings(const QRBSession& session) {
    RebaseTables tables;
    const auto place = [&](const QRBMIDIClip& clip) {
        // Starting from 0 keeps positive offsets out of the minimum: 960, -240 and -480 give -480,
        // while 960 alone gives 0 and hence no finding.
        auto [entry, inserted] = tables.minimum.emplace(clip.sourceID, 0);
        entry->second = std::min(entry->second, clip.sourceOffsetTick);
        ++tables.placements[clip.sourceID];
        tables.offsets[clip.sourceID].push_back(clip.sourceOffsetTick);
        if (clip.loop)
            tables.looped.insert(clip.sourceID);
    };
    // Playlist clips count like main clips, since they share the same sources and a shift of a
    // source moves them all.
    for (const QRBTrack& track : session.tracks) {
        for (const QRBMIDIClip& clip : track.midiClips)
            place(clip);
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            for (const QRBMIDIClip& clip : playlist.clips)
                place(clip);
    }
    // An offset recorded in a source's provenance takes part in the minimum and in the overflow
    // checks, even when no clip uses the source. A text that does not parse is ignored.
    for (const QRBMIDISource& source : session.midiSources) {
        const auto provenance = source.provenance.find("ptx.sourceOffsetTick");
        if (provenance == source.provenance.end())
            continue;
        if (const auto p = parsedOffset(provenance->second)) {
            auto [entry, inserted] = tables.minimum.emplace(source.id, 0);
            entry->second = std::min(entry->second, *p);
            tables.offsets[source.id].push_back(*p);
        }
    }
    // emplace keeps the first of several sources with the same ID. The pointers refer into the
    // session, which must stay unchanged while they are used.
    std::map<std::string, const QRBMIDISource*> sources;
    for (const QRBMIDISource& source : session.midiSources)
        sources.emplace(source.id, &source);
    std::vector<PTXMIDISourceRebaseFinding> findings;
    for (const auto& [id, minimum] : tables.minimum)
        if (auto finding = checkSource(id, minimum, sources, tables))
            findings.push_back(std::move(*finding));
    // The map yields the findings by source ID; sorting by message gives the order from which the
    // diagnostics take their numbers.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const auto& a, const auto& b) { return a.message < b.message; });
    return findings;
}

std::vector<QRBTargetDiagnostic> collectPTXDocumentDiagnostics(const QRBSession& session) {
    // The calls below fix the order of the report; a new kind of note needs its own id prefix and
    // a deliberate place among them.
    std::vector<QRBTargetDiagnostic> out;
    sessionDuration(session, out);
    vcaTracks(session, out);
    markerNumbers(session, out);
    crossfades(session, out);
    numbered(out, QRBTargetCapabilityNotes::tempoRampNotes(session, kTarget), "ptx.tempo.", Severity::warning,
             "Tempo ramps");
    numbered(out, QRBTargetCapabilityNotes::unknownFrameRateNotes(session, kTarget), "ptx.frame-rate.",
             Severity::warning, "Frame rate");
    const auto rebase = collectPTXMIDISourceRebaseFindings(session);
    // A refusal becomes an error and so stops the conversion, while a shift that fits is only
    // information.
    for (std::size_t k = 0; k < rebase.size(); ++k)
        out.push_back({.id = "ptx.midi-source-rebase." + std::to_string(k),
                       .severity = rebase[k].isRefusal ? Severity::error : Severity::info,
                       .category = "MIDI source rebase",
                       .message = rebase[k].message});
    trackNotes(QRBTargetCapabilityNotes::timebaseNotes(session, kTarget), "ptx.timebase.", "Timebase fidelity", out);
    // Written out rather than passed to trackNotes, because each pan law note brings its own
    // category.
    const auto panLaw = QRBFidelityNotes::panLawFidelityNotes(session, kTarget);
    for (std::size_t k = 0; k < panLaw.size(); ++k)
        out.push_back({.id = "ptx.pan-law." + std::to_string(k),
                       .severity = Severity::warning,
                       .category = panLaw[k].category,
                       .message = panLaw[k].message,
                       .trackName = panLaw[k].track});
    numbered(out, QRBTargetCapabilityNotes::samplerTrackNotes(session, kTarget), "ptx.sampler.", Severity::info,
             "Track type conversion");
    numbered(out, QRBTargetCapabilityNotes::offlineMediaNotes(session, kTarget), "ptx.media-availability.",
             Severity::warning, "Media availability");
    numbered(out, QRBConversionNotes::poolOnlyMIDISourceNotes(session, kTarget), "ptx.midi-pool-only.",
             Severity::warning, "MIDI pool-only");
    numbered(out, QRBMediaNameAmbiguity::ambiguousPTXMediaNames(session), "ptx.media-identity.", Severity::error,
             "Media identity");
    return out;
}

std::vector<QRBTargetDiagnostic> collectPTXTargetDiagnostics(const QRBSession& session) {
    // Document notes are taken from the session itself, before the projection; the preflight then
    // looks at the projected description and pool files, not at the session.
    std::vector<QRBTargetDiagnostic> out = collectPTXDocumentDiagnostics(session);
    const char* flag = std::getenv("LX_ENABLE_PLUGIN_INSERTS");
    // Only the exact value "1" turns plug-in inserts on; "true", "0" or an unset variable leaves
    // them off. The null test has to come first, as a string_view cannot be built from a null
    // pointer.
    PTXSessionProjection projection = projectPTXSession(session, flag != nullptr && std::string_view(flag) == "1");
    out.insert(out.end(), projection.findings.begin(), projection.findings.end());
    const auto preflight = runPTXPreflight(projection.spec, projection.poolFiles);
    out.insert(out.end(), preflight.begin(), preflight.end());
    return out;
}

void requirePTXPreflightClean(const QRBSession& session) {
    // Runs the complete collection, projection included, on each call. Warnings and information
    // alone let the session pass.
    auto findings = collectPTXTargetDiagnostics(session);
    if (containsErrorDiagnostic(findings)) throw ptxPreflightFailure(std::move(findings));
}
