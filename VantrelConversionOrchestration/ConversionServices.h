#pragma once

#include "VantrelCore/Model/ConversionOptions.h"
#include "VantrelCore/Model/SessionFormat.h"
#include "VantrelCore/Model/QRBMediaKind.h"
#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"
#include "VantrelEngineRuntime/EngineReadRecords.h"
#include "VantrelRelink/RelinkCandidateMatcher.h"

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
class MediaAvailability;
struct RPPProject;

// The readers, writers and services of other subsystems that a job drives, each
// behind a typed interface. The engine program fills the registry with what its
// build contains (connectedConversionServices, the one place where readers and
// writers are registered); a job that needs a service that is not there fails
// with SubsystemUnavailableError instead of pretending.

// The findings of a source import or a target preparation, in the order added.
using ConversionReport = std::vector<ConversionReportEntry>;

// Receives progress texts of the Pro Tools and Steinberg readers.
using ProgressCallback = std::function<void(std::string_view)>;

// A service the job needs is not part of this engine build. Message: "This
// engine build cannot do that yet: the " + service + " is not available."
struct SubsystemUnavailableError : VantrelError {
    explicit SubsystemUnavailableError(std::string_view service);
};

// --- Source readers --------------------------------------------------------------

// What a source reader is given.
struct SourceReadRequest {
    std::filesystem::path file{};
    // The job's target when it is Pro Tools, Cubase or Nuendo; the REAPER import
    // prepares its session for it.
    std::optional<SessionFormat> importTarget{};
    // The track-data switches for a reader that applies them while it reads (the
    // REAPER import); the loader filters the sessions of the other readers.
    TrackDataOptions trackData{};
    // A REAPER project the host already parsed; the REAPER reader then reads no file.
    std::shared_ptr<const RPPProject> preloadedREAPERProject{};
    const ConversionCancellationToken* cancellationToken = nullptr;
    ProgressCallback progress{};
    // The request's look at its media files, for a reader that looks at them
    // (the REAPER import) to share with the request's later steps; may be none.
    MediaAvailability* media = nullptr;
    // The file is the target this job has just written and renamed into place itself (its
    // read-back), not a user's: a reader may then map it instead of copying it, which is
    // safe only for a file no other program is cutting short meanwhile.
    bool isJobsOwnWrittenTarget = false;
};

// A session read from a source file, with the import's findings in the order found.
struct SourceReadResult {
    QRBSession session{};
    ConversionReport report{};
};

// Reads the project files of one format into sessions.
class SourceReader {
public:
    virtual ~SourceReader() = default;
    // Returns the session of the request's file. Throws the reader's errors, and
    // ConversionCancellationError when the token is cancelled between steps.
    virtual SourceReadResult read(const SourceReadRequest& request) const = 0;
};

// --- The interchange hand-over ------------------------------------------------------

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
    // Lets go of the session until `session()` is asked for it again, which then reads it
    // back from the interchange file: for a job whose writer builds a project as large as
    // the session. A boundary without a file keeps its session.
    virtual void releaseSession() {}
    // Hands the session over to a step that changes it, and lets go of it as
    // releaseSession() does. A boundary without a file keeps its session and hands over
    // a copy.
    virtual QRBSession takeSession() { return session(); }
};

// Writes a session beside a target as the audited interchange file.
class QRBHandOff {
public:
    virtual ~QRBHandOff() = default;
    // Returns the boundary of the written and audited file. The session is the
    // hand-over's: it is let go of once written, so that the document read back
    // is never held beside it. Throws the hop's errors, and
    // ConversionCancellationError; a cancel seen during it leaves no file.
    virtual std::shared_ptr<QRBBoundaryHandle> handOff(QRBSession session,
                                                       const std::optional<std::string>& audioDir,
                                                       const std::filesystem::path& target,
                                                       const ConversionCancellationToken* token) const = 0;
    // The same audit without a file, for the read-only analyses, which write
    // nothing: the session is encoded, decoded and proved in memory (let go of
    // once encoded, as above). The boundary has no file: its discard does
    // nothing. Throws the audit's errors, and ConversionCancellationError.
    virtual std::shared_ptr<QRBBoundaryHandle> audit(QRBSession session,
                                                     const ConversionCancellationToken* token) const = 0;
};

// --- Relinking -----------------------------------------------------------------------

// The missing media and the candidates are the relink matcher's own records
// (RelinkMissingMedia, RelinkCandidate, from VantrelRelink).

// What the relink matcher searches for, and how strictly.
struct RelinkSearchRequest {
    std::vector<RelinkMissingMedia> missing{};
    std::vector<std::filesystem::path> searchFolders{};
    RelinkMatchKey key = RelinkMatchKey::name;
    bool extensionMustMatch = false;
    bool sampleLengthMustMatch = false;
    // The job's token: the search stops with ConversionCancellationError once it is set.
    const ConversionCancellationToken* cancellation = nullptr;
};

// Finds moved media files in folders.
class RelinkMatcher {
public:
    virtual ~RelinkMatcher() = default;
    // Returns, per identifier of a missing file, the accepted files, best first.
    virtual std::map<std::int64_t, std::vector<RelinkCandidate>> match(const RelinkSearchRequest& request) const = 0;
};

// --- Target writers --------------------------------------------------------------------
// A clip muted in the document is written muted; a writer whose format cannot
// hold it reports each dropped clip among its warnings (or its report), never
// drops it silently.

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

// What a REAPER write reports.
struct RPPMaterialization {
    std::vector<std::string> warnings{};  // for the user
    // The media files written beside the project (copied, merged, extracted), in
    // the order written: the receipt lists each with its digest.
    std::vector<std::filesystem::path> writtenMedia{};
};

// Writes REAPER projects.
class REAPERTargetWriter {
public:
    virtual ~REAPERTargetWriter() = default;
    // Writes the project and its media.
    virtual RPPMaterialization materialize(const RPPMaterializeRequest& request) const = 0;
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
    // Hands `document` over to the preparation, which would otherwise copy it: the job
    // lets go of it then, and `document` is not read after the call.
    std::function<QRBSession()> takeDocument{};
};

// What the Pro Tools session writer is given besides the prepared session.
struct PTXMaterializationRequest {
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
    // The media files written beside the session (copied, converted, merged,
    // resampled, video placed), in the order written.
    std::vector<std::filesystem::path> writtenMedia{};
};

// A Pro Tools session projected and checked, ready to be written; it holds
// whatever the writer needs from the preparation, and hands it to the one write
// (a session of 100,000 clips holds a description of some 80 MB).
class PTXPreparedTarget {
public:
    virtual ~PTXPreparedTarget() = default;
    // Writes the session and its media, once. Throws the writer's errors.
    virtual PTXMaterialization materialize(const PTXMaterializationRequest& request) = 0;
};

// The prepared Pro Tools target and the findings of the Pro Tools preflight.
struct PTXPreparation {
    std::shared_ptr<PTXPreparedTarget> prepared{};
    ConversionReport report{};
};

// Prepares Pro Tools targets; the prepared target writes the session.
class ProToolsTargetWriter {
public:
    virtual ~ProToolsTargetWriter() = default;
    // Projects the document onto a session and runs the Pro Tools preflight;
    // writes nothing. Throws the projection's errors.
    virtual PTXPreparation prepare(const PTXPreparationRequest& request) const = 0;
    // Returns normally unless the target refuses the document by what it holds
    // alone (more audio files than a session holds); then throws the refusal
    // that a write would throw, before any work is done on the document.
    virtual void checkDocument(const QRBSession& document) const = 0;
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
    // The source session's folder: a relative media path of the document is
    // taken from it (then from the audio folder), never from the engine's
    // working directory.
    std::optional<std::filesystem::path> documentFolder{};
    // Called once the writer has read `document` for the last time, before its build (and
    // its media steps, where they link files anew): the job lets go of the document then,
    // for them not to hold it.
    std::function<void()> documentRead{};
    // Hands `document` over to the writer, which would otherwise copy it for its media
    // steps and call documentRead: the job lets go of it as documentRead does, and
    // `document` is not read after the call.
    std::function<QRBSession()> takeDocument{};
};

// The notes of a Cubase or Nuendo plan, without writing anything.
struct SteinbergPlan {
    std::vector<std::string> compatibilityWarnings{};
    std::vector<std::string> refusals{};  // what a conversion would refuse, before any media work
    std::vector<std::string> mediaWarnings{};
    std::vector<std::string> automaticConversionNotes{};
};

// A warning a writer gives a code of its own ("unconnected-buses"), for the answer.
struct CodedWarning {
    std::string code{};
    std::string message{};
    friend bool operator==(const CodedWarning&, const CodedWarning&) = default;
};

// What a Cubase or Nuendo write reports.
struct SteinbergMaterialization {
    std::vector<std::string> warnings{};
    std::vector<CodedWarning> codedWarnings{};  // after `warnings`, each under its own code
    std::vector<std::string> infos{};
    // The media files written beside the project (merged, split, converted,
    // resampled, copied), in the order written.
    std::vector<std::filesystem::path> writtenMedia{};
};

// Plans and writes Cubase and Nuendo projects (the target's extension tells which).
class SteinbergTargetWriter {
public:
    virtual ~SteinbergTargetWriter() = default;
    // Returns what a write would change or need; writes nothing.
    virtual SteinbergPlan plan(const SteinbergTargetRequest& request) const = 0;
    // Writes the project and its media.
    virtual SteinbergMaterialization materialize(const SteinbergTargetRequest& request) const = 0;
};

// --- The registry ------------------------------------------------------------------------

struct ConversionServices {
    // One reader per source format; Cubase and Nuendo share one.
    std::map<SessionFormat, std::shared_ptr<const SourceReader>> sourceReaders{};
    std::shared_ptr<const QRBHandOff> qrbHandOff{};
    std::shared_ptr<const RelinkMatcher> relinkMatcher{};
    std::shared_ptr<const REAPERTargetWriter> reaperWriter{};
    std::shared_ptr<const ProToolsTargetWriter> proToolsWriter{};
    std::shared_ptr<const SteinbergTargetWriter> steinbergWriter{};  // Cubase and Nuendo

    // Returns the reader of the format, or throws SubsystemUnavailableError naming it
    // ("REAPER project reader", "Pro Tools session reader", "Cubase and Nuendo project reader").
    const SourceReader& sourceReader(SessionFormat format) const;
};

// Returns the service, or throws SubsystemUnavailableError naming it.
template <typename Service>
const Service& requireService(const std::shared_ptr<const Service>& service, std::string_view name) {
    if (!service)
        throw SubsystemUnavailableError(name);
    return *service;
}

// Returns the registry of the services this engine build contains; the
// engine's environment settings (EngineEnvironment) are read here, once.
ConversionServices connectedConversionServices();
