/*
 * Answers three questions about a source document without writing a target: its summary, the
 * relink candidates for its missing media, and what an RPP target would lose. Each entry point
 * loads through inspectionLoad, then reads the session out of the load's boundary and asks the
 * load's own MediaAvailability about files, so the load result has to stay alive while the answer
 * is built. Two different tests run side by side: unavailable counts distinct paths that do not
 * exist, while missing lists pool files with an ID that cannot be read. The Pro Tools and
 * Steinberg preflights do their own loads but share makeSummary and unavailableMediaCount from
 * here.
 */
#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBAlternativesProjection.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <bit>
#include <functional>
#include <span>
#include <string_view>

namespace EngineReadAnalysisService {
namespace {

using ProductionQRBSourceOrchestrator::lowercasedExtension;

// Both numbers count grapheme clusters after the ":umid:" tag, not bytes: the ID is taken from
// positions 32 to 47, so an identity needs at least 48 clusters there to give one.
constexpr std::size_t kUMIDFileIDOffset = 32;
constexpr std::size_t kUMIDFileIDLength = 16;

void checkCancellation(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

// Loads without writing anything (the document is audited in memory).
ProductionQRBSourceOrchestrator::ProductionQRBSourceResult inspectionLoad(const std::filesystem::path& source,
                                                                         const TrackDataOptions& trackData,
                                                                         const ConversionCancellationToken* token,
                                                                         const ConversionServices& services) {
    auto result = ProductionQRBSourceOrchestrator::loadForInspection(
        {.sourceURL = source, .trackData = trackData, .cancellationToken = token}, services);
    // A cancellation that arrives while the load finishes is caught here, before the callers start
    // asking about media or searching folders.
    checkCancellation(token);
    return result;
}

std::string kindText(const QRBPoolFile& file) {
    return file.isVideo() ? "video" : "audio";
}

void appendNotes(std::vector<EngineReadDiagnostic>& diagnostics, const std::vector<std::string>& notes,
                 EngineDiagnosticSeverity severity, const char* category) {
    for (const std::string& note : notes)
        diagnostics.push_back(EngineReadDiagnostic{.severity = severity, .category = category, .message = note});
}

// Puts back the dot that lowercasedExtension leaves off, so "Kick.WAV" gives ".wav". A name
// without an extension gives an empty string rather than a lone dot.
std::string relinkExtension(const std::string& displayName) {
    const std::string extension = lowercasedExtension(std::filesystem::path(displayName));
    return extension.empty() ? std::string() : "." + extension;
}

// The paths told apart: an open-addressed table of the paths added, made for
// at most the number given, as a session's pool names tens of thousands of
// paths, which as the nodes of a hash set would each be an allocation.
class DistinctPaths {
public:
    // The slot count is a power of two, which the mask in add relies on, and is more than twice
    // the number of paths expected. For 5 paths, 2 * 5 + 2 = 12 is rounded up to 16 slots; for
    // none there are still 2.
    explicit DistinctPaths(std::size_t most) : slots(std::bit_ceil(2 * most + 2), nullptr) {}

    // True when the path was not added before. The path must outlive the table.
    bool add(const std::string& path) {
        const std::size_t mask = slots.size() - 1;
        // Linear probing with wrap-around and no end condition: the loop stops only at a free slot
        // or an equal path. That holds as long as no more distinct paths are added than the
        // constructor was told, since a free slot then remains.
        for (std::size_t at = std::hash<std::string_view>{}(path) & mask;; at = (at + 1) & mask) {
            const std::string*& slot = slots[at];
            if (slot == nullptr) {
                // Keeps the address and not a copy, which is why callers pass strings that live in
                // the session and never a temporary.
                slot = &path;
                return true;
            }
            // Compares the text, not the address, so two pool files that name the same path count
            // as one; a different path in the slot just moves the probe on.
            if (*slot == path)
                return false;
        }
    }

private:
    std::vector<const std::string*> slots;  // nullptr: free
};

// The state of each pool file's path, in pool order, each asked about once: a
// summary both counts the unavailable paths and lists the missing files (as
// unavailableMediaCount and missingPoolFiles would, asking the same paths in
// the same order), and a session's pool holds tens of thousands of them. An
// empty path is not asked about.
std::vector<MediaAvailability::State> poolFileStates(const QRBSession& session, MediaAvailability& media) {
    std::vector<MediaAvailability::State> states;
    // One state is pushed for each pool file, empty paths included, because unavailableCount and
    // missingFiles use the pool index to find a file's state.
    states.reserve(session.poolFiles.size());
    for (const QRBPoolFile& file : session.poolFiles)
        states.push_back(file.path.empty() ? MediaAvailability::State{} : media.of(file.path));
    return states;
}

// Counts distinct paths that do not exist, over the pool and the path overrides together. With
// "a.wav" twice and "b.wav" once in the pool, and an override to "b.wav", all absent, the result
// is 2. The states must come from poolFileStates for this same session, and the table's size
// covers the case where every path is absent and different.
std::int64_t unavailableCount(const QRBSession& session, std::span<const MediaAvailability::State> states,
                              MediaAvailability& media) {
    // Only the unavailable paths are told apart.
    DistinctPaths unavailable(session.poolFiles.size() + session.pathOverrides.size());
    std::int64_t count = 0;
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i) {
        const std::string& path = session.poolFiles[i].path;
        // The order of the tests matters: add records the path as a side effect, so it comes last
        // and sees only paths already known to be absent.
        if (!path.empty() && !states[i].exists && unavailable.add(path))
            ++count;
    }
    // Overrides have no entry in the states, so their paths are asked about here.
    for (const auto& [key, path] : session.pathOverrides) {
        if (!media.exists(path) && unavailable.add(path))
            ++count;
    }
    return count;
}

// Lists files, not paths: two pool files with IDs that share one unreadable path give two entries,
// where unavailableCount may count that path once. Files without an ID are left out, so callers
// may dereference the ID of each result. The pointers lead into the session's pool and are valid
// only while it is unchanged.
std::vector<const QRBPoolFile*> missingFiles(const QRBSession& session, std::span<const MediaAvailability::State> states) {
    std::vector<const QRBPoolFile*> missing;
    for (std::size_t i = 0; i < session.poolFiles.size(); ++i) {
        const QRBPoolFile& file = session.poolFiles[i];
        if (file.id && !file.id->empty() && !states[i].readable)
            missing.push_back(&file);
    }
    return missing;
}

std::vector<EngineRelinkCandidate> candidateRecords(const std::vector<RelinkCandidate>& candidates) {
    std::vector<EngineRelinkCandidate> records;
    for (const RelinkCandidate& candidate : candidates) {
        records.push_back(EngineRelinkCandidate{.path = candidate.filePath.string(),
                                                .matchedByID = candidate.fileIDMatches,
                                                .matchedByName = candidate.nameMatches,
                                                .formatMatches = candidate.extensionMatches});
    }
    return records;
}

}  // namespace

// The base class is initialized before the member, so the message is built from the extension
// before it is moved away. Swapping in a move for the message would leave the member empty.
AnalysisError::AnalysisError(std::string extension)
    : VantrelError("unsupported read-only target preflight: " + extension), extension(std::move(extension)) {}

EngineReadSummary summarize(const std::filesystem::path& source, const ConversionCancellationToken* token,
                            const ConversionServices& services) {
    auto load = inspectionLoad(source, TrackDataOptions{}, token, services);
    EngineReadSummary summary = makeSummary(load.boundary->session(), lowercasedExtension(source), load.media);
    return summary;
}

// Searches the folders for every missing pool file and returns one item for each, in pool order.
// The matcher is fetched before the load, so no load is begun if requireService throws.
std::vector<EngineRelinkItem> relinkCandidates(const std::filesystem::path& source,
                                               const std::vector<std::filesystem::path>& searchFolders,
                                               RelinkMatchKey key, bool matchFormat, bool matchDuration,
                                               const ConversionCancellationToken* token,
                                               const ConversionServices& services) {
    const RelinkMatcher& matcher = requireService(services.relinkMatcher, "relink matcher");
    auto load = inspectionLoad(source, TrackDataOptions{}, token, services);
    // These point into the session held by the load, which therefore has to outlive both loops
    // below.
    const std::vector<const QRBPoolFile*> missing = missingPoolFiles(load.boundary->session(), load.media);

    std::vector<RelinkMissingMedia> items;
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const QRBPoolFile& file = *missing[i];
        const std::string name = displayName(file);
        // The identifier is the file's index in the missing list, not in the pool. It is the key
        // by which the second loop finds the candidates again, so the list must not be reordered
        // or filtered in between.
        items.push_back(RelinkMissingMedia{.identifier = static_cast<std::int64_t>(i),
                                           .fileName = name,
                                           .fileID = fileIDFromPoolIdentity(file.id),
                                           .fileExtension = relinkExtension(name),
                                           .kind = file.isVideo() ? RelinkMissingMedia::Kind::video
                                                                  : RelinkMissingMedia::Kind::audio,
                                           .lengthSamples = file.durationSamples});
    }
    const auto candidates = matcher.match(RelinkSearchRequest{.missing = std::move(items),
                                                              .searchFolders = searchFolders,
                                                              .key = key,
                                                              .extensionMustMatch = matchFormat,
                                                              .sampleLengthMustMatch = matchDuration,
                                                              .cancellation = token});

    std::vector<EngineRelinkItem> result;
    // Walks the missing files and not the matcher's answer, so a file for which nothing was found
    // still gets an item, with an empty candidate list.
    for (std::size_t i = 0; i < missing.size(); ++i) {
        const QRBPoolFile& file = *missing[i];
        const auto found = candidates.find(static_cast<std::int64_t>(i));
        // The ID can be dereferenced without a test because missingPoolFiles admits only files
        // whose ID is present and not empty.
        result.push_back(EngineRelinkItem{
            .identity = *file.id,
            .name = displayName(file),
            .kind = kindText(file),
            .candidates = found == candidates.end() ? std::vector<EngineRelinkCandidate>{} : candidateRecords(found->second)});
    }
    return result;
}

// Handles RPP targets alone. The extension is tested in lower case before the load, so "Song.RPP"
// passes, while a target ending in "ptx" throws AnalysisError without the source being opened.
EngineReadPreflight preflight(const std::filesystem::path& source, const std::filesystem::path& target,
                              bool copyMedia, const TrackDataOptions& trackData,
                              const ConversionCancellationToken* token, const ConversionServices& services) {
    const std::string targetFormat = lowercasedExtension(target);
    if (targetFormat != "rpp")
        throw AnalysisError(targetFormat);
    auto load = inspectionLoad(source, trackData, token, services);
    const QRBSession& session = load.boundary->session();
    // The summary and the diagnostics are given the same MediaAvailability, the one the load
    // returned.
    EngineReadPreflight answer{.summary = makeSummary(session, lowercasedExtension(source), load.media),
                               .diagnostics = preflightDiagnostics(session, load.report, copyMedia, load.media)};
    return answer;
}

EngineReadSummary makeSummary(const QRBSession& session, const std::string& sourceFormat) {
    MediaAvailability media;
    return makeSummary(session, sourceFormat, media);
}

// Fills the counts from the session, then the media fields from one pass over the pool, whose
// states serve both the unavailable count and the missing list.
EngineReadSummary makeSummary(const QRBSession& session, const std::string& sourceFormat, MediaAvailability& media) {
    EngineReadSummary summary{.sourceFormat = sourceFormat,
                              .sourceApp = session.sourceApp,
                              .sourceContainer = session.sourceContainer,
                              .sampleRate = session.sampleRate,
                              .bitDepth = session.bitDepth};
    if (session.frameRate)
        summary.frameRate = session.frameRate->displayLabel();
    summary.trackCount = static_cast<std::int64_t>(session.tracks.size());
    for (const QRBTrack& track : session.tracks) {
        if (track.kind == QRBTrackKind::audio)
            ++summary.audioTrackCount;
        // Instrument and Sampler tracks count as MIDI tracks. Two audio tracks, one Instrument and
        // one Sampler give 4 tracks, 2 audio and 2 MIDI; a track of a further kind would raise the
        // track count alone, so the two parts need not add up to it.
        if (track.kind == QRBTrackKind::MIDI || track.kind == QRBTrackKind::Instrument ||
            track.kind == QRBTrackKind::Sampler)
            ++summary.midiTrackCount;
        // Only the clips directly on the track are added; the playlists are not visited, so these
        // totals can be lower than what clipCount reports for a conversion.
        summary.audioClipCount += static_cast<std::int64_t>(track.clips.size());
        summary.midiClipCount += static_cast<std::int64_t>(track.midiClips.size());
        summary.volumePointCount += track.volume ? static_cast<std::int64_t>(track.volume->size()) : 0;
    }
    summary.fadeCount = static_cast<std::int64_t>(QRBSessionLookups::countFades(session));
    summary.videoClipCount = static_cast<std::int64_t>(session.videoClips.size());
    summary.poolFileCount = static_cast<std::int64_t>(session.poolFiles.size());
    summary.markerCount = static_cast<std::int64_t>(session.markers.size());
    summary.tempoPointCount = static_cast<std::int64_t>(session.tempoMap.size());
    summary.meterPointCount = static_cast<std::int64_t>(session.meterMap.size());
    const std::vector<MediaAvailability::State> states = poolFileStates(session, media);
    summary.unavailableMediaCount = unavailableCount(session, states, media);
    const std::vector<const QRBPoolFile*> missing = missingFiles(session, states);
    summary.missingMedia.reserve(missing.size());
    for (const QRBPoolFile* file : missing)
        summary.missingMedia.push_back(EngineRelinkItem{.identity = *file->id, .name = displayName(*file), .kind = kindText(*file)});
    summary.versionsTakesConflict = QRBAlternativesProjection::hasVersionsTakesConflict(session);
    return summary;
}

std::int64_t unavailableMediaCount(const QRBSession& session) {
    MediaAvailability media;
    return unavailableMediaCount(session, media);
}

// Gathers the pool states anew on each call; makeSummary avoids this by passing on the states it
// already has.
std::int64_t unavailableMediaCount(const QRBSession& session, MediaAvailability& media) {
    return unavailableCount(session, poolFileStates(session, media), media);
}

// Keeps a fixed order: the load's findings first, then the notes for the RPP target, then the copy
// warning.
std::vector<EngineReadDiagnostic> preflightDiagnostics(const QRBSession& session, const ConversionReport& report,
                                                       bool copyMedia, MediaAvailability& media) {
    std::vector<EngineReadDiagnostic> diagnostics;
    for (const ConversionReportEntry& entry : report)
        diagnostics.push_back(EngineReadDiagnostic::fromReportEntry(entry));
    appendNotes(diagnostics, QRBConversionNotes::poolOnlyMIDISourceNotes(session, "RPP"),
                EngineDiagnosticSeverity::warning, "MIDI pool-only");
    appendNotes(diagnostics, QRBConversionNotes::poolOnlyAudioSourceNotes(session, "RPP"),
                EngineDiagnosticSeverity::warning, "Audio pool-only");
    appendNotes(diagnostics, QRBConversionNotes::poolOnlyVideoSourceNotes(session, "RPP"),
                EngineDiagnosticSeverity::warning, "Video pool-only");
    appendNotes(diagnostics, QRBTargetCapabilityNotes::samplerTrackNotes(session, "RPP"), EngineDiagnosticSeverity::info,
                "Track type conversion");
    appendNotes(diagnostics, QRBTargetCapabilityNotes::unknownFrameRateNotes(session, "RPP"),
                EngineDiagnosticSeverity::warning, "Frame rate");
    // Without copyMedia the count is not made at all. With it, a single warning is given however
    // many files are unavailable.
    if (copyMedia && unavailableMediaCount(session, media) > 0)
        diagnostics.push_back(EngineReadDiagnostic{.severity = EngineDiagnosticSeverity::warning,
                                                   .category = "Media availability",
                                                   .message = kCopyMediaUnavailableMessage});
    return diagnostics;
}

// Applies the same rule as missingFiles but asks about the files directly, and only about those
// with an ID. A change to the rule has to be made in both, or the summary and the relink items
// would list different files.
std::vector<const QRBPoolFile*> missingPoolFiles(const QRBSession& session, MediaAvailability& media) {
    std::vector<const QRBPoolFile*> missing;
    for (const QRBPoolFile& file : session.poolFiles) {
        if (file.id && !file.id->empty() && !media.isReadable(file.path))
            missing.push_back(&file);
    }
    return missing;
}

// Prefers the last part of the path over the stored name, which is used only when the path yields
// none. The final fallback may itself be empty.
std::string displayName(const QRBPoolFile& file) {
    std::string last = PortableFilePath::lastComponent(file.path);
    if (!last.empty())
        return last;
    if (file.name)
        return *file.name;
    return std::filesystem::path(file.path).filename().string();
}

// Gets the ID the matcher compares from a pool identity, or nothing when the identity has neither
// tag. The ":umid:" tag is tried first and settles the result: one with too few characters gives
// nothing, even if ":avid:" follows.
std::optional<std::string> fileIDFromPoolIdentity(const std::optional<std::string>& identity) {
    if (!identity)
        return std::nullopt;
    if (const std::size_t umid = identity->find(":umid:"); umid != std::string::npos) {
        // The 6 skips the tag itself. Splitting into grapheme clusters keeps a character of
        // several bytes whole; the pieces are views into the identity, which stays alive
        // throughout.
        const std::vector<std::string_view> characters =
            UnicodeText::graphemeClusters(std::string_view(*identity).substr(umid + 6));
        if (characters.size() < kUMIDFileIDOffset + kUMIDFileIDLength)
            return std::nullopt;
        std::string fileID;
        for (std::size_t i = kUMIDFileIDOffset; i < kUMIDFileIDOffset + kUMIDFileIDLength; ++i)
            fileID += characters[i];
        return fileID;
    }
    if (const std::size_t avid = identity->find(":avid:"); avid != std::string::npos) {
        std::string_view rest = std::string_view(*identity).substr(avid + 6);
        // Trailing colons go first, so that the last field is never empty: "12:34::" becomes
        // "12:34" and yields "34". A rest made only of colons ends up empty and gives no ID.
        while (!rest.empty() && rest.back() == ':')
            rest.remove_suffix(1);
        if (rest.empty())
            return std::nullopt;
        const std::size_t separator = rest.rfind(':');
        // Without a colon left, the whole rest is the ID.
        return std::string(separator == std::string_view::npos ? rest : rest.substr(separator + 1));
    }
    return std::nullopt;
}


}  // namespace EngineReadAnalysisService
