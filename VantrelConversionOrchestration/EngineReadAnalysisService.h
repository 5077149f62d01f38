#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// The read-only answers: "inspect", "relinkPreview" and a "preflight" to a
// REAPER target. They write nothing: the interchange document of a source is
// audited in memory (ProductionQRBSourceOrchestrator::loadForInspection).
namespace EngineReadAnalysisService {

// A preflight target that the read analysis does not answer for. Message:
// "unsupported read-only target preflight: " followed by the lower-cased extension.
struct AnalysisError : VantrelError {
    explicit AnalysisError(std::string extension);
    std::string extension;
};

// Returns the summary of the source. Throws the load's errors and ConversionCancellationError.
EngineReadSummary summarize(const std::filesystem::path& source, const ConversionCancellationToken* token,
                            const ConversionServices& services);

// Returns one item per missing pool file with the candidates the matcher found in the folders.
std::vector<EngineRelinkItem> relinkCandidates(const std::filesystem::path& source,
                                               const std::vector<std::filesystem::path>& searchFolders,
                                               RelinkMatchKey key, bool matchFormat, bool matchDuration,
                                               const ConversionCancellationToken* token,
                                               const ConversionServices& services);

// Returns the summary and the findings for a REAPER target; throws AnalysisError
// for any other target extension before loading anything.
EngineReadPreflight preflight(const std::filesystem::path& source, const std::filesystem::path& target,
                              bool copyMedia, const TrackDataOptions& trackData,
                              const ConversionCancellationToken* token, const ConversionServices& services);

// Returns the counts and media availability of the session; `media` holds what
// is already known of its files (the load's), and each file not yet in it is
// asked about once.
EngineReadSummary makeSummary(const QRBSession& session, const std::string& sourceFormat);
EngineReadSummary makeSummary(const QRBSession& session, const std::string& sourceFormat, MediaAvailability& media);

// Returns the number of distinct pool-file paths and path-override targets that do not exist.
std::int64_t unavailableMediaCount(const QRBSession& session);
std::int64_t unavailableMediaCount(const QRBSession& session, MediaAvailability& media);

// Returns the findings of a REAPER preflight: the load's report, the pool-only,
// sampler and frame-rate notes, and the copy-media warning when media are unavailable.
std::vector<EngineReadDiagnostic> preflightDiagnostics(const QRBSession& session, const ConversionReport& report,
                                                       bool copyMedia, MediaAvailability& media);

// Returns the pool files with an identity whose file cannot be opened, in pool order.
std::vector<const QRBPoolFile*> missingPoolFiles(const QRBSession& session, MediaAvailability& media);

// Returns the last path component of the pool file's path, else its name.
std::string displayName(const QRBPoolFile& file);

// Returns the file ID carried inside a pool identity: 16 characters from offset 32
// after ":umid:", or the last ":"-separated piece after ":avid:"; else nothing.
std::optional<std::string> fileIDFromPoolIdentity(const std::optional<std::string>& identity);

// The warning every preflight adds when copying media cannot reach every file.
inline constexpr const char* kCopyMediaUnavailableMessage = "Copy Media cannot materialize unavailable source files.";

}  // namespace EngineReadAnalysisService
