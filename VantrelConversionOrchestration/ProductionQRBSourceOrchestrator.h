#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelMediaCore/MediaAvailability.h"
#include "VantrelCore/Platform/PlatformFileIO.h"

#include <cerrno>
#include <filesystem>
#include <functional>
#include <new>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// Turns a source project (.rpp, .ptx, .cpr, .npr) into a QRB session and hands
// it over as the audited interchange file beside the target.
namespace ProductionQRBSourceOrchestrator {

// The input of a conversion load.
struct ProductionQRBSourceRequest {
    std::filesystem::path sourceURL{};
    std::filesystem::path targetURL{};  // the interchange file lies in its folder; its extension picks the REAPER import's target
    TrackDataOptions trackData{};
    std::optional<TrackDataOptions> importTrackData{};  // for the REAPER import; trackData when absent
    std::map<std::string, std::filesystem::path> pathOverrides{};
    std::map<std::string, std::filesystem::path> mediaPathOverrides{};  // pool-file identity to replacement
    std::vector<std::filesystem::path> linkedSources{};  // must all be readable before anything is read
    std::optional<std::string> audioDir{};
    std::shared_ptr<const RPPProject> preloadedProject{};  // a REAPER project already parsed
    const ConversionCancellationToken* cancellationToken = nullptr;
    // Run on the session as read, before its media are looked at and before the
    // hand-over: a target that refuses the document by what it holds throws
    // here, before that work (ProToolsTargetWriter::checkDocument).
    std::function<void(const QRBSession&)> checkDocument{};
};

// The input of the read-only load, which writes nothing.
struct ProductionQRBInspectionRequest {
    std::filesystem::path sourceURL{};
    // The target the analysis is for: its extension picks the REAPER import's
    // target (none, or empty: a REAPER target). Nothing is written there.
    std::filesystem::path targetURL{};
    TrackDataOptions trackData{};
    const ConversionCancellationToken* cancellationToken = nullptr;
    // Called with the document once it is read, before its audit (the high mark
    // of the load): what the job keeps for its later steps and finds it will not
    // need can go there.
    std::function<void(const QRBSession&)> documentRead{};
};

// The handed-over session, the findings of the REAPER import (empty for other
// sources), and what the load found of the session's media files, so that the
// answers drawn from the session ask the system about each file only once.
struct ProductionQRBSourceResult {
    std::shared_ptr<QRBBoundaryHandle> boundary{};
    ConversionReport report{};
    MediaAvailability media{};
};

// A source whose extension no reader takes. Message: "Unsupported production
// source format: ." followed by the lower-cased extension; for a file name
// without an extension, "Unsupported production source format: the file name
// has no extension; the engine reads .rpp, .ptx, .cpr and .npr files."
struct SourceError : VantrelError {
    explicit SourceError(std::string extension);
    std::string extension;
};

// A source whose first bytes are not those of the format its extension names.
// Message: "<file> is not a <format>: <what its first bytes show>." Files
// larger than kContentCheckBytes are checked before they are read whole, so
// that a large file of another kind is refused without reading all of it.
struct SourceContentError : VantrelError {
    using VantrelError::VantrelError;
};
inline constexpr std::uintmax_t kContentCheckBytes = std::uintmax_t{1} << 20;

// Returns normally when the file may be a session of the format (or is small
// enough to leave to its reader); throws SourceContentError when its first
// bytes show it is not. A file that cannot be opened is left to the reader.
void checkSourceContent(const std::filesystem::path& source, SessionFormat format);

// The engine ran out of memory while loading a source. Message: "Not enough
// memory to load <file> (<size> MB): the engine ran out while <step>."
struct OutOfMemoryError : VantrelError {
    OutOfMemoryError(const std::filesystem::path& source, std::string_view step);
};

// Returns what `run` returns; a bare "std::bad_alloc" tells the user nothing, so
// running out of memory becomes OutOfMemoryError naming the step and the file,
// whether it ran out in the file's bytes or in what was made of them.
template <typename Step>
auto withinMemory(const std::filesystem::path& source, std::string_view step, Step&& run) -> decltype(run()) {
    try {
        return run();
    } catch (const std::bad_alloc&) {
        throw OutOfMemoryError(source, step);
    } catch (const PlatformFileIO::Failure& failure) {
        if (failure.kind == PlatformFileIO::Failure::Kind::readFailed && failure.code == ENOMEM)
            throw OutOfMemoryError(source, step);
        throw;
    }
}

// Loads for a conversion: readability check, reading, media path overrides,
// folder search for missing media, origin times, then the hand-over. Throws the
// errors of every step, OutOfMemoryError naming the step that ran out of memory,
// and ConversionCancellationError between steps.
ProductionQRBSourceResult loadProductionSource(const ProductionQRBSourceRequest& request,
                                               const ConversionServices& services,
                                               const ProgressCallback& progress = {});

// Loads for a read-only analysis: reading, origin times, then the audit of the
// interchange document in memory (QRBHandOff::audit); writes no file.
ProductionQRBSourceResult loadForInspection(const ProductionQRBInspectionRequest& request,
                                            const ConversionServices& services,
                                            const ProgressCallback& progress = {});

// Returns the lower-cased extension of the path's file name, without the dot ("" without one).
std::string lowercasedExtension(const std::filesystem::path& path);

// Gives each pool file without an origin time, not video and readable, the bext
// time reference of its audio file divided by its sample rate; probe failures are
// skipped. Throws ConversionCancellationError, tested before each file.
void fillPoolFileOrigins(QRBSession& session, const ConversionCancellationToken* cancellation = nullptr);
void fillPoolFileOrigins(QRBSession& session, MediaAvailability& media,
                         const ConversionCancellationToken* cancellation = nullptr);

// Checks the host's replacement files: each identity must name a pool file, each
// file must be readable and of the pool file's media kind. Throws one
// QRBMediaIdentityError ("source relink overrides") listing every fault.
void validateMediaPathOverrides(const std::map<std::string, std::filesystem::path>& overrides,
                                const QRBSession& session);

// Returns the lower-cased file names of the override keys, in map order.
std::vector<std::string> pathOverrideFileNames(const std::map<std::string, std::filesystem::path>& pathOverrides);

// Records a media path override for each missing pool file whose file name
// (case-insensitive) matches exactly one readable file in the folder tree of the
// source project. Hidden files and folders are skipped; a folder that cannot be
// read only loses its candidates. Throws only ConversionCancellationError,
// tested while the tree is walked.
void searchSourceFolder(QRBSession& session, const std::filesystem::path& sourceURL,
                        const std::set<std::string>& excludedNames,
                        const ConversionCancellationToken* cancellation = nullptr);
// The same, asking the request's media answers whether a pool file is missing.
void searchSourceFolder(QRBSession& session, const std::filesystem::path& sourceURL,
                        const std::set<std::string>& excludedNames, MediaAvailability& media,
                        const ConversionCancellationToken* cancellation = nullptr);

}  // namespace ProductionQRBSourceOrchestrator
