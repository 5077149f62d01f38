#include "VantrelConversionOrchestration/tests/FakeConversionServices.h"

namespace FakeConversionServices {

namespace {

void writeTarget(const std::filesystem::path& target) {
    PlatformFileIO::writeDurably(std::string_view("target"), target);
}

}  // namespace

ConversionServices make(const std::shared_ptr<Recorder>& recorder) {
    ConversionServices services;
    services.loadRPPProject = [recorder](const std::filesystem::path& file, const ConversionCancellationToken*) {
        recorder->calls.push_back("loadRPP");
        return std::any(file.string());
    };
    services.convertRPPToQRB = [recorder](const std::any&, const std::string&, const TrackDataOptions& options,
                                          std::optional<RPPImportTarget> target, ConversionReport& report,
                                          const ConversionCancellationToken*) {
        recorder->calls.push_back("convertRPP");
        recorder->importTarget = target;
        recorder->importTrackData = options;
        report.insert(report.end(), recorder->importReport.begin(), recorder->importReport.end());
        return recorder->session;
    };
    services.checkRPPMIDIPoolIdentity = [](const ConversionReport&) {};
    services.readProTools = [recorder](const std::filesystem::path&, const ConversionCancellationToken*,
                                       const ProgressCallback&) {
        recorder->calls.push_back("readProTools");
        return recorder->session;
    };
    services.readSteinberg = [recorder](const std::filesystem::path&, const ConversionCancellationToken*,
                                        const ProgressCallback&) {
        recorder->calls.push_back("readSteinberg");
        return recorder->session;
    };
    services.handOffQRB = [recorder](const QRBSession& session, const std::optional<std::string>& audioDir,
                                     const std::filesystem::path& target, const ConversionCancellationToken*) {
        recorder->calls.push_back("handOff");
        auto boundary = std::make_shared<FakeBoundary>(session, audioDir, target, recorder->failDiscard);
        recorder->lastBoundary = boundary;
        recorder->lastHopFile = boundary->file;
        return std::shared_ptr<QRBBoundaryHandle>(boundary);
    };
    services.matchRelinkCandidates = [recorder](const std::vector<RelinkMissingMedia>& missing,
                                                const std::vector<std::filesystem::path>& folders, RelinkMatchKey,
                                                bool, bool) {
        recorder->calls.push_back("match");
        std::map<std::int64_t, std::vector<RelinkCandidate>> found;
        for (const RelinkMissingMedia& item : missing) {
            if (!folders.empty())
                found[item.identifier].push_back(RelinkCandidate{.file = folders.front() / item.fileName,
                                                                 .nameMatch = true,
                                                                 .extensionMatch = true});
        }
        return found;
    };
    services.materializeRPP = [recorder](const RPPMaterializeRequest& request) {
        recorder->calls.push_back("materializeRPP");
        recorder->rppRequest = request;
        writeTarget(request.target);
        return std::vector<std::string>{"Tempo ramp flattened."};
    };
    services.preparePTX = [recorder](const PTXPreparationRequest& request) {
        recorder->calls.push_back("preparePTX");
        if (recorder->failPreparation)
            throw VantrelError("PTX preparation refused the session.");
        PTXPreparation preparation{.preparedState = std::any(1), .report = request.loadReport};
        preparation.report.insert(preparation.report.end(), recorder->targetReport.begin(),
                                  recorder->targetReport.end());
        return preparation;
    };
    services.materializePTX = [recorder](const PTXMaterializationRequest& request) {
        recorder->calls.push_back("materializePTX");
        if (!recorder->collidingMedia.empty())
            return PTXMaterialization{.collidingMediaDestinations = recorder->collidingMedia};
        writeTarget(request.target);
        return PTXMaterialization{.report = request.preparationReport};
    };
    services.planSteinberg = [recorder](const SteinbergTargetRequest& request) {
        recorder->calls.push_back("planSteinberg");
        recorder->steinbergRequest = request;
        return SteinbergPlan{.compatibilityWarnings = {"No surround panner."},
                             .mediaWarnings = {},
                             .automaticConversionNotes = {"Resampled to 48 kHz."}};
    };
    services.materializeSteinberg = [recorder](const SteinbergTargetRequest& request) {
        recorder->calls.push_back("materializeSteinberg");
        recorder->steinbergRequest = request;
        writeTarget(request.target);
        return SteinbergMaterialization{.warnings = {"w"}, .infos = {"i"}};
    };
    return services;
}

}  // namespace FakeConversionServices
