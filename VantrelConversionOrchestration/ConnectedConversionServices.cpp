#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/FolderRelinkMatcher.h"

#include "VantrelConversionOrchestration/ProToolsSourceReader.h"
#include "VantrelConversionOrchestration/REAPERSourceReader.h"
#include "VantrelConversionOrchestration/SteinbergSourceReader.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"
#include "VantrelQRBBoundary/ProductionQRBBoundary.h"
#include "VantrelRPPWrite/RPPMaterializer.h"

// The services of the subsystems this build contains: the one place where
// readers and writers are registered, one line per format. A subsystem that
// lands registers its reader or writer here; until then the registry leaves it
// out and a job that needs it fails with SubsystemUnavailableError.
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

class ConnectedQRBHandOff : public QRBHandOff {
public:
    std::shared_ptr<QRBBoundaryHandle> handOff(const QRBSession& session, const std::optional<std::string>& audioDir,
                                               const std::filesystem::path& target,
                                               const ConversionCancellationToken* token) const override {
        return std::make_shared<ConnectedQRBBoundary>(session, audioDir, target, token);
    }
};

// The REAPER target: the writer renders the project, places and merges its
// media and writes it durably; its notes become the job's target warnings.
class REAPERProjectWriter : public REAPERTargetWriter {
public:
    std::vector<std::string> materialize(const RPPMaterializeRequest& request) const override {
        const auto result = materializeRPP(RPPMaterializerRequest{.session = request.document,
                                                                  .outputURL = request.target,
                                                                  .options = request.options,
                                                                  .audioDir = request.audioDir,
                                                                  .outputDir = request.targetFolder,
                                                                  .cancellation = request.cancellation});
        return result.notes;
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
    services.qrbHandOff = std::make_shared<ConnectedQRBHandOff>();
    services.relinkMatcher = std::make_shared<FolderRelinkMatcher>();
    return services;
}
