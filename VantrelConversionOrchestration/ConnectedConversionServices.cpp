#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/FolderRelinkMatcher.h"

#include "VantrelConversionOrchestration/ProToolsSourceReader.h"
#include "VantrelConversionOrchestration/REAPERSourceReader.h"
#include "VantrelConversionOrchestration/SteinbergSourceReader.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"
#include "VantrelPTXTarget/PTXPreflight.h"
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"
#include "VantrelPTXTarget/PTXSessionBuilderAssembler.h"
#include "VantrelPTXTarget/PTXTargetService.h"
#include "VantrelQRBBoundary/ProductionQRBBoundary.h"
#include "VantrelRPPWrite/RPPMaterializer.h"
#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"

#include <stdexcept>

// The services of the subsystems this build contains: the one place where
// readers and writers are registered, one line per format. A subsystem that
// lands registers its reader or writer here; until then the registry leaves it
// out and a job that needs it fails with SubsystemUnavailableError.
namespace {

// The figures of a hop's receipt as the conversion receipt records them.
ConversionReceiptPublisher::HopFigures figuresOf(const QRBFileHop::Receipt& receipt) {
    return ConversionReceiptPublisher::HopFigures{
        .qrbVersion = receipt.qrbVersion,
        .carrierName = receipt.carrierName,
        .persistedBytes = receipt.persistedBytes,
        .persistedSHA256 = receipt.persistedSHA256,
        .byteExactCanonicalRoundTrip = receipt.byteExactCanonicalRoundTrip,
        .semanticallyEquivalent = receipt.semanticComparison.isEquivalent()};
}

class ConnectedQRBBoundary : public QRBBoundaryHandle {
public:
    ConnectedQRBBoundary(QRBSession&& session, const std::optional<std::string>& audioDir,
                         const std::filesystem::path& target, const ConversionCancellationToken* token)
        : boundary(std::move(session), audioDir, target, token) {}

    const QRBSession& session() const override { return boundary.session(); }
    const std::optional<std::string>& audioDir() const override { return boundary.audioDir(); }
    ConversionReceiptPublisher::HopFigures hopFigures() const override { return figuresOf(boundary.receipt()); }
    void discard() override { boundary.discard(); }
    void releaseSession() override { boundary.releaseSession(); }
    QRBSession takeSession() override { return boundary.takeSession(); }

private:
    ProductionQRBBoundary boundary;
};

// The document of a read-only analysis, audited in memory: there is no file to discard.
class ConnectedQRBAudit : public QRBBoundaryHandle {
public:
    ConnectedQRBAudit(QRBSession&& session, const ConversionCancellationToken* token)
        : audited(QRBFileHop::audit(std::move(session), std::nullopt, token)) {}

    const QRBSession& session() const override { return audited.session; }
    const std::optional<std::string>& audioDir() const override { return audited.audioDir; }
    ConversionReceiptPublisher::HopFigures hopFigures() const override { return figuresOf(audited.receipt); }
    void discard() override {}

private:
    QRBFileHop::Result audited;
};

class ConnectedQRBHandOff : public QRBHandOff {
public:
    std::shared_ptr<QRBBoundaryHandle> audit(QRBSession session, const ConversionCancellationToken* token) const override {
        return std::make_shared<ConnectedQRBAudit>(std::move(session), token);
    }
    std::shared_ptr<QRBBoundaryHandle> handOff(QRBSession session, const std::optional<std::string>& audioDir,
                                               const std::filesystem::path& target,
                                               const ConversionCancellationToken* token) const override {
        return std::make_shared<ConnectedQRBBoundary>(std::move(session), audioDir, target, token);
    }
};

// The REAPER target: the writer renders the project, places and merges its
// media and writes it durably; its notes become the job's target warnings.
class REAPERProjectWriter : public REAPERTargetWriter {
public:
    RPPMaterialization materialize(const RPPMaterializeRequest& request) const override {
        auto result = materializeRPP(RPPMaterializerRequest{.session = request.document,
                                                            .outputURL = request.target,
                                                            .options = request.options,
                                                            .audioDir = request.audioDir,
                                                            .outputDir = request.targetFolder,
                                                            .cancellation = request.cancellation});
        return RPPMaterialization{.warnings = std::move(result.notes), .writtenMedia = std::move(result.writtenMedia)};
    }
};

// The Pro Tools target: the preparation projects and checks the session and
// reports everything the target changes, drops or refuses (a preflight ends
// there); the prepared target refuses to write while a finding is an error or
// a donor template is missing, before any media are touched; the session
// builder refuses what its writers cannot write yet, and the media placed for
// such a write are removed again.
ConversionReportEntry entryOf(const RPPAudioPipeline::Finding& finding) {
    return ConversionReportEntry{.severity = finding.severity,
                                 .category = finding.category,
                                 .trackName = finding.trackName,
                                 .clipName = finding.clipName,
                                 .message = finding.message};
}

RPPAudioPipeline::Finding findingOf(const ConversionReportEntry& entry) {
    return RPPAudioPipeline::Finding{.severity = entry.severity,
                                     .category = entry.category,
                                     .trackName = entry.trackName,
                                     .clipName = entry.clipName,
                                     .message = entry.message};
}

ConversionReport reportOf(const PTXConversionReport& findings) {
    ConversionReport report;
    for (const RPPAudioPipeline::Finding& finding : findings)
        report.push_back(entryOf(finding));
    return report;
}

void throwIfCancelled(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

class ProToolsPreparedSession : public PTXPreparedTarget {
public:
    ProToolsPreparedSession(PTXSessionSpec spec, std::vector<QRBPoolFile> poolFiles,
                            std::vector<QRBTargetDiagnostic> findings)
        : spec(std::move(spec)), poolFiles(std::move(poolFiles)), findings(std::move(findings)) {}

    PTXMaterialization materialize(const PTXMaterializationRequest& request) override {
        throwIfCancelled(request.cancellation);
        if (written)
            throw std::logic_error("This prepared Pro Tools session was written already; prepare it again to write it again.");
        written = true;
        PTXTargetMaterializationRequest write{.spec = std::move(spec),
                                          .poolFiles = std::move(poolFiles),
                                          .outputURL = request.target,
                                          .copyMedia = request.copyMedia,
                                          .copyVideo = request.copyVideo,
                                          .audioFolderName = request.audioFolderName,
                                          .videoFolderName = request.videoFolderName,
                                          .findings = findings,
                                          .assembler = &assembler};
        for (const ConversionReportEntry& entry : request.preparationReport)
            write.report.push_back(findingOf(entry));
        const PTXMaterializationResult result = PTXTargetService::materialize(std::move(write));
        PTXMaterialization outcome{.report = reportOf(result.report), .writtenMedia = result.writtenMedia};
        if (const auto* inFolder = std::get_if<PTXMediaAlreadyInFolder>(&result.outcome))
            outcome.collidingMediaDestinations = inFolder->names;
        return outcome;
    }

private:
    PTXSessionSpec spec;
    std::vector<QRBPoolFile> poolFiles;
    std::vector<QRBTargetDiagnostic> findings;
    PTXSessionBuilderAssembler assembler;
    bool written = false;
};

class ProToolsSessionWriter : public ProToolsTargetWriter {
public:
    PTXPreparation prepare(const PTXPreparationRequest& request) const override {
        throwIfCancelled(request.cancellation);
        // A document handed over is not copied: at 100,000 takes the document and its
        // copy were held together through the preparation, and the document through the
        // write and the read-back after it. One only lent (a preflight's) is copied by
        // the preparation, and not at all when its files alone refuse it.
        PTXTargetPreparationRequest preparation{
            .trackData = request.trackData,
            .pathOverrides = request.pathOverrides,
            .sourceDialect = request.sourceIsNotREAPER ? PTXSourceDialect::standard : PTXSourceDialect::rpp};
        if (request.takeDocument)
            preparation.session = request.takeDocument();
        else
            preparation.document = request.document;
        for (const ConversionReportEntry& entry : request.loadReport)
            preparation.report.push_back(findingOf(entry));
        PTXTargetPreparationResult result = PTXTargetPreparationService::prepare(std::move(preparation));
        throwIfCancelled(request.cancellation);
        return PTXPreparation{
            .prepared = std::make_shared<ProToolsPreparedSession>(std::move(result.spec), std::move(result.poolFiles),
                                                                std::move(result.findings)),
            .report = reportOf(result.report)};
    }
    void checkDocument(const QRBSession& document) const override {
        if (auto refusal = audioFileCountRefusal(document.poolFiles)) throw ptxPreflightFailure({std::move(*refusal)});
    }
};

// The Cubase and Nuendo target: a plan prepares the media and projects the
// document in memory only; a write refuses, before any media work, a pack that
// lacks a template the session needs and what the project builder cannot write
// yet, then prepares the media, builds the project and writes it durably.
SteinbergPlanningRequest steinbergRequestOf(const SteinbergTargetRequest& request) {
    throwIfCancelled(request.cancellation);
    return SteinbergPlanningRequest{.outputURL = request.target,
                                    .sourceAudioDirectory = request.audioDir,
                                    .mediaFolder = request.mediaFolder,
                                    .audioCopyDestination = request.audioCopyDestination,
                                    .videoCopyDestination = request.videoCopyDestination,
                                    .documentFolder = request.documentFolder ? request.documentFolder : request.audioDir,
                                    .document = request.document,
                                    .documentRead = request.documentRead,
                                    .takeDocument = request.takeDocument};
}

class SteinbergProjectWriter : public SteinbergTargetWriter {
public:
    SteinbergPlan plan(const SteinbergTargetRequest& request) const override {
        SteinbergPlanningResult result = SteinbergTargetService::planSteinbergTarget(steinbergRequestOf(request));
        return SteinbergPlan{.compatibilityWarnings = std::move(result.warnings),
                             .refusals = std::move(result.refusals),
                             .mediaWarnings = std::move(result.mediaWarnings),
                             .automaticConversionNotes = std::move(result.infos)};
    }
    SteinbergMaterialization materialize(const SteinbergTargetRequest& request) const override {
        SteinbergMaterializationResult result =
            SteinbergTargetService::materializeSteinbergTarget(steinbergRequestOf(request));
        std::vector<CodedWarning> coded;
        for (auto& warning : result.codedWarnings)
            coded.push_back({.code = std::move(warning.code), .message = std::move(warning.message)});
        return SteinbergMaterialization{.warnings = std::move(result.warnings),
                                        .codedWarnings = std::move(coded),
                                        .infos = std::move(result.infos),
                                        .writtenMedia = std::move(result.writtenMedia)};
    }
};

}  // namespace

ConversionServices connectedConversionServices() {
    const RPPImportSettings reaperImport{.skipSurroundPanners = EngineEnvironment::skipSurroundPanners()};

    ConversionServices services;
    services.sourceReaders[SessionFormat::rpp] = std::make_shared<REAPERSourceReader>(reaperImport);
    const auto steinberg = std::make_shared<SteinbergSourceReader>();  // one reader for .cpr and .npr
    services.sourceReaders[SessionFormat::cpr] = steinberg;
    services.sourceReaders[SessionFormat::npr] = steinberg;
    services.sourceReaders[SessionFormat::ptx] = std::make_shared<ProToolsSourceReader>();
    services.reaperWriter = std::make_shared<REAPERProjectWriter>();
    services.proToolsWriter = std::make_shared<ProToolsSessionWriter>();
    services.steinbergWriter = std::make_shared<SteinbergProjectWriter>();  // .cpr and .npr
    services.qrbHandOff = std::make_shared<ConnectedQRBHandOff>();
    services.relinkMatcher = std::make_shared<FolderRelinkMatcher>();
    return services;
}
