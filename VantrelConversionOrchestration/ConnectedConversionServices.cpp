#include "VantrelConversionOrchestration/ConversionServices.h"

#include "VantrelQRBBoundary/ProductionQRBBoundary.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"
#include "VantrelRPPWrite/RPPMaterializer.h"

#include <utility>

// The services of the subsystems this build contains. A subsystem that lands
// connects its entry points here; until then the registry leaves them empty
// and a job that needs them fails with SubsystemUnavailableError.
namespace {

class ConnectedQRBBoundary : public QRBBoundaryHandle {
public:
    ConnectedQRBBoundary(const QRBSession& session, const std::optional<std::string>& audioDir,
                         const std::filesystem::path& target, const ConversionCancellationToken* token)
        : boundary(session, audioDir, target, token) {}

    const QRBSession& session() const override { return boundary.session(); }
    const std::optional<std::string>& audioDir() const override { return boundary.audioDir(); }
    ConversionReceiptPublisher::HopFigures hopFigures() const override {
        const QRBFileHop::Receipt& receipt = boundary.receipt();
        return ConversionReceiptPublisher::HopFigures{
            .qrbVersion = receipt.qrbVersion,
            .carrierName = receipt.carrierName,
            .persistedBytes = receipt.persistedBytes,
            .persistedSHA256 = receipt.persistedSHA256,
            .byteExactCanonicalRoundTrip = receipt.byteExactCanonicalRoundTrip,
            .semanticallyEquivalent = receipt.semanticComparison.isEquivalent()};
    }
    void discard() override { boundary.discard(); }

private:
    ProductionQRBBoundary boundary;
};

EngineDiagnosticSeverity severityOf(RPPPreflightReport::Entry::Severity severity) {
    switch (severity) {
    case RPPPreflightReport::Entry::Severity::info: return EngineDiagnosticSeverity::info;
    case RPPPreflightReport::Entry::Severity::warning: return EngineDiagnosticSeverity::warning;
    case RPPPreflightReport::Entry::Severity::error: return EngineDiagnosticSeverity::error;
    }
    return EngineDiagnosticSeverity::info;
}

RPPPreflightReport::Entry::Severity reportSeverityOf(EngineDiagnosticSeverity severity) {
    switch (severity) {
    case EngineDiagnosticSeverity::info: return RPPPreflightReport::Entry::Severity::info;
    case EngineDiagnosticSeverity::warning: return RPPPreflightReport::Entry::Severity::warning;
    case EngineDiagnosticSeverity::error: return RPPPreflightReport::Entry::Severity::error;
    }
    return RPPPreflightReport::Entry::Severity::info;
}

std::optional<RPPConvertTarget> convertTargetOf(std::optional<RPPImportTarget> target) {
    if (!target)
        return std::nullopt;
    switch (*target) {
    case RPPImportTarget::proTools: return RPPConvertTarget::ptx;
    case RPPImportTarget::cubase: return RPPConvertTarget::cpr;
    case RPPImportTarget::nuendo: return RPPConvertTarget::npr;
    }
    return std::nullopt;
}

using SharedProject = std::shared_ptr<RPPProject>;

// A project that no one else holds (the one just read, not one the host
// preloaded) is converted in place: copying a large project takes longer than
// a cancel may wait.
QRBSession convertProject(const SharedProject& project, const std::string& projectFolder,
                          const TrackDataOptions& options, std::optional<RPPConvertTarget> target,
                          RPPPreflightReport& findings, const ConversionCancellationToken* token) {
    if (project.use_count() == 1)
        return convertRPPToQRB(std::move(*project), projectFolder, options, target, findings, token);
    return convertRPPToQRB(std::as_const(*project), projectFolder, options, target, findings, token);
}

void connectREAPERReading(ConversionServices& services) {
    services.loadRPPProject = [](const std::filesystem::path& file, const ConversionCancellationToken* token) {
        return std::any(SharedProject(std::make_shared<RPPProject>(loadRPPProject(file, token))));
    };
    services.convertRPPToQRB = [](const std::any& project, const std::string& projectFolder,
                                  const TrackDataOptions& options, std::optional<RPPImportTarget> target,
                                  ConversionReport& report, const ConversionCancellationToken* token) {
        RPPPreflightReport findings;
        QRBSession session = convertProject(std::any_cast<const SharedProject&>(project), projectFolder, options,
                                            convertTargetOf(target), findings, token);
        for (const RPPPreflightReport::Entry& entry : findings.entries) {
            report.push_back(ConversionReportEntry{.severity = severityOf(entry.severity),
                                                   .category = entry.category,
                                                   .trackName = entry.track,
                                                   .clipName = entry.clip,
                                                   .positionSeconds = entry.position,
                                                   .message = entry.message});
        }
        return session;
    };
    services.checkRPPMIDIPoolIdentity = [](const ConversionReport& report) {
        RPPPreflightReport findings;
        for (const ConversionReportEntry& entry : report)
            findings.addEntry(reportSeverityOf(entry.severity), entry.category, entry.trackName, entry.clipName,
                              entry.positionSeconds, entry.message);
        findings.throwIfMIDIPoolIdentityAmbiguous();
    };
}

// The REAPER target: the writer renders the project, places and merges its
// media and writes it durably; its notes become the job's target warnings.
void connectREAPERWriting(ConversionServices& services) {
    services.materializeRPP = [](const RPPMaterializeRequest& request) {
        const auto result = materializeRPP(RPPMaterializerRequest{.session = request.document,
                                                                  .outputURL = request.target,
                                                                  .options = request.options,
                                                                  .audioDir = request.audioDir,
                                                                  .outputDir = request.targetFolder,
                                                                  .cancellation = request.cancellation});
        return result.notes;
    };
}

}  // namespace

ConversionServices connectedConversionServices() {
    ConversionServices services;
    connectREAPERReading(services);
    connectREAPERWriting(services);
    services.handOffQRB = [](const QRBSession& session, const std::optional<std::string>& audioDir,
                             const std::filesystem::path& target,
                             const ConversionCancellationToken* token) -> std::shared_ptr<QRBBoundaryHandle> {
        return std::make_shared<ConnectedQRBBoundary>(session, audioDir, target, token);
    };
    return services;
}
