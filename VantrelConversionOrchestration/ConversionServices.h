#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/QRBMediaKind.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelEngineRuntime/EngineReadRecords.h"

#include <any>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ConversionCancellationToken;

// The readers, writers and services of other subsystems that a job drives, each
// behind a function object. The engine program fills the registry with what its
// build contains (connectedConversionServices); a job that needs a service that
// is not there fails with SubsystemUnavailableError instead of pretending.

// The findings of a source import or a target preparation, in the order added.
using ConversionReport = std::vector<ConversionReportEntry>;

// Receives progress texts of the Pro Tools and Steinberg readers.
using ProgressCallback = std::function<void(std::string_view)>;

// A service the job needs is not part of this engine build.
struct SubsystemUnavailableError : VantrelError {
    explicit SubsystemUnavailableError(std::string_view service);
};

// The hidden interchange file of one job, written beside the target and audited.
// Releasing the last holder deletes a file that was not discarded.
class QRBBoundaryHandle {
public:
    virtual ~QRBBoundaryHandle() = default;
    // The session as read back from the interchange file.
    virtual const QRBSession& session() const = 0;
    // The document's "audioDir", when it has one.
    virtual const std::optional<std::string>& audioDir() const = 0;
    // The audit figures of the hop, as the receipt records them.
    virtual ConversionReceiptPublisher::HopFigures hopFigures() const = 0;
    // Deletes the interchange file once; a failure throws and leaves it for a later try.
    virtual void discard() = 0;
};

// The target kind a REAPER import prepares its session for.
enum class RPPImportTarget { proTools, cubase, nuendo };

// One missing media file handed to the relink matcher.
struct RelinkMissingMedia {
    std::int64_t identifier = 0;
    std::string fileName{};
    std::optional<std::string> fileID{};
    std::string extension{};  // "." and the lower-cased extension, or empty
    QRBMediaKind kind = QRBMediaKind::audio;
    std::optional<std::int64_t> sampleLength{};
    friend bool operator==(const RelinkMissingMedia&, const RelinkMissingMedia&) = default;
};

// One file the relink matcher accepted for a missing file.
struct RelinkCandidate {
    std::filesystem::path file{};
    bool fileIDMatch = false;
    bool nameMatch = false;
    bool extensionMatch = false;
    std::optional<bool> sampleLengthMatch{};  // unknown when the missing file has no length
};

// What the Pro Tools target preparation is given.
struct PTXPreparationRequest {
    const QRBSession* document = nullptr;
    ConversionReport loadReport{};
    TrackDataOptions trackData{};
    std::map<std::string, std::string> pathOverrides{};
    bool sourceIsNotREAPER = false;
    // The job's token: a writer tests it between its steps and, when it is
    // set, throws ConversionCancellationError and leaves no output behind.
    const ConversionCancellationToken* cancellation = nullptr;
};

// The prepared Pro Tools target and the findings of the Pro Tools preflight.
struct PTXPreparation {
    std::any preparedState{};
    ConversionReport report{};
};

// What the Pro Tools target writer is given.
struct PTXMaterializationRequest {
    std::any preparedState{};
    std::filesystem::path target{};
    bool copyMedia = false;
    bool copyVideo = false;
    std::string audioFolderName{};
    std::string videoFolderName{};
    ConversionReport preparationReport{};
    // The job's token: a writer tests it between its steps and, when it is
    // set, throws ConversionCancellationError and leaves no output behind.
    const ConversionCancellationToken* cancellation = nullptr;
};

// The outcome of writing a Pro Tools target: its report, which begins with the
// entries of the preparation's report, or the media destinations that collide
// with source media (nothing written then).
struct PTXMaterialization {
    ConversionReport report{};
    std::vector<std::string> collidingMediaDestinations{};
};

// What the Cubase and Nuendo target service is given, for a plan or a write.
struct SteinbergTargetRequest {
    const QRBSession* document = nullptr;
    std::filesystem::path target{};
    std::optional<std::filesystem::path> audioDir{};
    std::filesystem::path mediaFolder{};
    std::optional<std::filesystem::path> audioCopyDestination{};
    std::optional<std::filesystem::path> videoCopyDestination{};
    // The job's token: a writer tests it between its steps and, when it is
    // set, throws ConversionCancellationError and leaves no output behind.
    const ConversionCancellationToken* cancellation = nullptr;
};

// The notes of a Cubase or Nuendo plan, without writing anything.
struct SteinbergPlan {
    std::vector<std::string> compatibilityWarnings{};
    std::vector<std::string> mediaWarnings{};
    std::vector<std::string> automaticConversionNotes{};
};

// What a Cubase or Nuendo write reports.
struct SteinbergMaterialization {
    std::vector<std::string> warnings{};
    std::vector<std::string> infos{};
};

// What the REAPER writer is given.
struct RPPMaterializeRequest {
    const QRBSession* document = nullptr;
    std::filesystem::path target{};
    ConversionOptions options{};
    std::optional<std::filesystem::path> audioDir{};
    std::filesystem::path targetFolder{};
    // The job's token: a writer tests it between its steps and, when it is
    // set, throws ConversionCancellationError and leaves no output behind.
    const ConversionCancellationToken* cancellation = nullptr;
};

struct ConversionServices {
    // REAPER reading: the parsed project travels opaquely between the two steps.
    std::function<std::any(const std::filesystem::path& file, const ConversionCancellationToken*)> loadRPPProject{};
    // A project that only the caller's std::any holds may be converted in place.
    std::function<QRBSession(const std::any& project, const std::string& projectFolder, const TrackDataOptions&,
                             std::optional<RPPImportTarget>, ConversionReport&, const ConversionCancellationToken*)>
        convertRPPToQRB{};
    // Throws when the report shows an ambiguous MIDI pool identity.
    std::function<void(const ConversionReport&)> checkRPPMIDIPoolIdentity{};

    // Pro Tools and Steinberg reading.
    std::function<QRBSession(const std::filesystem::path&, const ConversionCancellationToken*, const ProgressCallback&)>
        readProTools{};
    std::function<QRBSession(const std::filesystem::path&, const ConversionCancellationToken*, const ProgressCallback&)>
        readSteinberg{};

    // The QRB hand-over beside the target; a cancel seen during it leaves no file.
    std::function<std::shared_ptr<QRBBoundaryHandle>(const QRBSession&, const std::optional<std::string>& audioDir,
                                                     const std::filesystem::path& target,
                                                     const ConversionCancellationToken*)>
        handOffQRB{};

    // The relink matcher: per identifier, the accepted files, best first.
    std::function<std::map<std::int64_t, std::vector<RelinkCandidate>>(
        const std::vector<RelinkMissingMedia>&, const std::vector<std::filesystem::path>& searchFolders,
        RelinkMatchKey key, bool extensionMustMatch, bool sampleLengthMustMatch)>
        matchRelinkCandidates{};

    // Target writers. A clip muted in the document is written muted; a writer
    // whose format cannot hold it reports each dropped clip among its warnings
    // (or its report), never drops it silently.
    std::function<std::vector<std::string>(const RPPMaterializeRequest&)> materializeRPP{};
    std::function<PTXPreparation(const PTXPreparationRequest&)> preparePTX{};
    std::function<PTXMaterialization(const PTXMaterializationRequest&)> materializePTX{};
    std::function<SteinbergPlan(const SteinbergTargetRequest&)> planSteinberg{};
    std::function<SteinbergMaterialization(const SteinbergTargetRequest&)> materializeSteinberg{};
};

// Returns the function, or throws SubsystemUnavailableError naming the service.
template <typename Function>
const Function& requireService(const Function& function, std::string_view service) {
    if (!function)
        throw SubsystemUnavailableError(service);
    return function;
}

// Returns the registry of the services this engine build contains.
ConversionServices connectedConversionServices();
