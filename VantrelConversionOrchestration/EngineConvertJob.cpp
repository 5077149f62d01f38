#include "VantrelConversionOrchestration/EngineConvertJob.h"

#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/UUIDText.h"
#include "VantrelEngineRuntime/ConversionReceiptPublisher.h"

namespace EngineProtocolDispatcher {
namespace {

using ProductionQRBSourceOrchestrator::lowercasedExtension;
using VantrelEngineProtocol::Envelope;
using VantrelEngineProtocol::Object;

void checkCancellation(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

// What the target writer reports, in the order the events list it.
struct WriterFindings {
    std::vector<std::string> warnings{};
    std::vector<std::string> infos{};
    ConversionReport preflightEntries{};
};

struct WriterInput {
    const QRBSession& document;
    const ProductionQRBSourceOrchestrator::ProductionQRBSourceResult& load;
    const std::filesystem::path& target;
    const Options& options;
    const std::string& sourceFormat;
    const std::string& targetFormat;
    const std::string& audioName;
    const std::string& videoName;
    const ConversionCancellationToken* token;
};

std::optional<std::filesystem::path> audioDirOf(const QRBBoundaryHandle& boundary) {
    if (!boundary.audioDir())
        return std::nullopt;
    return std::filesystem::path(*boundary.audioDir());
}

WriterFindings writeREAPER(const WriterInput& input, const ConversionServices& services) {
    const REAPERTargetWriter& writer = requireService(services.reaperWriter, "REAPER project writer");
    return WriterFindings{.warnings = writer.materialize(RPPMaterializeRequest{
                              .document = &input.document,
                              .target = input.target,
                              .options = rppConversionOptions(input.options, input.audioName, input.videoName),
                              .audioDir = audioDirOf(*input.load.boundary),
                              .targetFolder = input.target.parent_path(),
                              .cancellation = input.token})};
}

WriterFindings writeProTools(const WriterInput& input, const ConversionServices& services) {
    const ProToolsTargetWriter& writer = requireService(services.proToolsWriter, "Pro Tools target preparation");
    PTXPreparation preparation = writer.prepare(PTXPreparationRequest{.document = &input.document,
                                                               .loadReport = input.load.report,
                                                               .trackData = input.options.trackData,
                                                               .pathOverrides = input.document.pathOverrides,
                                                               .sourceIsNotREAPER = input.sourceFormat != "rpp",
                                                               .cancellation = input.token});
    const PTXPreparedTarget& prepared = requireService(preparation.prepared, "Pro Tools session writer");
    const PTXMaterialization outcome =
        prepared.materialize(PTXMaterializationRequest{.target = input.target,
                                                       .copyMedia = input.options.copyMedia,
                                                       .copyVideo = input.options.copyMedia && input.options.copyVideo,
                                                       .audioFolderName = input.audioName,
                                                       .videoFolderName = input.videoName,
                                                       .preparationReport = std::move(preparation.report),
                                                       .cancellation = input.token});
    if (!outcome.collidingMediaDestinations.empty())
        throw DispatchError::mediaDestinationConflict(outcome.collidingMediaDestinations);
    // The Pro Tools report begins with the load's entries, which are already
    // reported as "source-preflight".
    WriterFindings findings;
    const std::size_t alreadyReported = input.load.report.size();
    if (outcome.report.size() > alreadyReported)
        findings.preflightEntries.assign(outcome.report.begin() + static_cast<std::ptrdiff_t>(alreadyReported),
                                         outcome.report.end());
    return findings;
}

WriterFindings writeSteinberg(const WriterInput& input, const ConversionServices& services) {
    const SteinbergTargetWriter& writer = requireService(services.steinbergWriter, "Cubase and Nuendo project writer");
    const std::filesystem::path targetFolder = input.target.parent_path();
    SteinbergTargetRequest request{.document = &input.document,
                                   .target = input.target,
                                   .audioDir = audioDirOf(*input.load.boundary),
                                   .mediaFolder = targetFolder / input.audioName,
                                   .cancellation = input.token};
    if (input.options.copyMedia) {
        request.audioCopyDestination = targetFolder / input.audioName;
        if (input.options.copyVideo)
            request.videoCopyDestination = targetFolder / input.videoName;
    }
    const SteinbergMaterialization result = writer.materialize(request);
    return WriterFindings{.warnings = result.warnings, .infos = result.infos};
}

WriterFindings writeTarget(const WriterInput& input, const ConversionServices& services) {
    if (input.targetFormat == "rpp")
        return writeREAPER(input, services);
    if (input.targetFormat == "ptx")
        return writeProTools(input, services);
    return writeSteinberg(input, services);
}

Events findingEvents(const std::string& requestID, const ConversionReport& loadReport, const WriterFindings& findings) {
    Events events;
    for (const ConversionReportEntry& entry : loadReport)
        events.push_back(reportEntryEvent(requestID, entry, "source-preflight"));
    for (const std::string& warning : findings.warnings)
        events.push_back(warningEvent(requestID, "target-warning", warning));
    for (const std::string& info : findings.infos) {
        events.push_back(Envelope{.requestID = requestID,
                                  .type = "diagnostic",
                                  .payload = {{"severity", "info"},
                                              {"code", "target-info"},
                                              {"details", Object{{"message", info}}}}});
    }
    for (const ConversionReportEntry& entry : findings.preflightEntries)
        events.push_back(reportEntryEvent(requestID, entry, "target-preflight"));
    return events;
}

std::optional<Events> pathAndFormatFault(const std::string& requestID, const std::filesystem::path& source,
                                         const std::filesystem::path& target, const std::string& sourceFormat,
                                         const std::string& targetFormat) {
    if (source == target)
        return failureEvents(requestID, "invalid-target-path", "The source and target paths must be different.");
    if (sourceFormat == targetFormat)
        return failureEvents(requestID, "invalid-target-format", "The source and target formats must be different.");
    if (targetFormat != "ptx" && targetFormat != "rpp" && targetFormat != "cpr" && targetFormat != "npr")
        return failureEvents(requestID, "unsupported-target-format",
                             "This engine stage cannot write the requested project format.");
    return std::nullopt;
}

}  // namespace

ReceiptPublisher defaultReceiptPublisher() {
    return [](const ConversionReceiptPublisher::Request& request) {
        const UUIDText::Bytes receiptID = *UUIDText::parse(UUIDText::generate());
        return ConversionReceiptPublisher::publish(request, std::nullopt, receiptID, std::chrono::system_clock::now());
    };
}

Events convert(const std::string& requestID, const Object& payload, const ConversionCancellationToken* token,
               const ConversionServices& services, const ReceiptPublisher& publishReceipt) {
    const std::filesystem::path source = requiredPath(payload, "sourcePath");
    const std::filesystem::path target = requiredPath(payload, "targetPath");
    const Options options = decodeOptions(payload);
    const std::string sourceFormat = lowercasedExtension(source);
    const std::string targetFormat = lowercasedExtension(target);
    if (auto fault = pathAndFormatFault(requestID, source, target, sourceFormat, targetFormat))
        return *fault;
    const auto [audioName, videoName] = mediaFolderNames(targetFormat, options);
    checkCancellation(token);

    // From here the interchange file lies beside the target; a step that throws
    // lets go of the boundary, whose release deletes the file.
    const auto load = ProductionQRBSourceOrchestrator::loadProductionSource(
        {.sourceURL = source,
         .targetURL = target,
         .trackData = options.trackData,
         .mediaPathOverrides = options.mediaPathOverrides,
         .linkedSources = {source},
         .cancellationToken = token},
        services);
    checkCancellation(token);

    const QRBSession& document = load.boundary->session();
    const WriterFindings findings = writeTarget(
        WriterInput{document, load, target, options, sourceFormat, targetFormat, audioName, videoName, token}, services);

    Events events = findingEvents(requestID, load.report, findings);
    const auto diagnosticCount = static_cast<std::int64_t>(events.size());
    const auto trackCount = static_cast<std::int64_t>(document.tracks.size());
    const std::int64_t clips = clipCount(document);

    // The target is written: what follows is clean-up and record keeping, and
    // neither may turn a written conversion into a failed one.
    try {
        load.boundary->discard();
    } catch (const std::exception& error) {
        events.push_back(warningEvent(requestID, "qrb-hop-file-not-deleted",
                                      "The interchange file could not be deleted after the target was written: " +
                                          std::string(error.what())));
    }

    std::optional<std::string> receiptPath;
    try {
        receiptPath = publishReceipt(ConversionReceiptPublisher::Request{
                                         .sourceFormat = sourceFormat,
                                         .targetFormat = targetFormat,
                                         .copyMedia = options.copyMedia,
                                         .copyVideo = options.copyMedia && options.copyVideo,
                                         .trackCount = trackCount,
                                         .clipCount = clips,
                                         .diagnosticCount = diagnosticCount,
                                         .outputFile = target,
                                         .hopReceipt = load.boundary->hopFigures()})
                          .string();
    } catch (const std::exception&) {
        events.push_back(warningEvent(requestID, "receipt-publication-failed",
                                      "The conversion completed, but its diagnostic receipt could not be saved."));
    }

    events.push_back(successResult(requestID, target.string(), receiptPath,
                                   Object{{"sourceFormat", sourceFormat},
                                          {"targetFormat", targetFormat},
                                          {"trackCount", trackCount},
                                          {"clipCount", clips},
                                          {"diagnosticCount", diagnosticCount}}));
    return events;
}

std::int64_t clipCount(const QRBSession& session) {
    std::size_t count = 0;
    for (const QRBTrack& track : session.tracks) {
        count += track.clips.size() + track.midiClips.size();
        for (const QRBPlaylist& playlist : track.playlists)
            count += playlist.clips.size();
        for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
            count += playlist.clips.size();
    }
    return static_cast<std::int64_t>(count);
}

ConversionOptions rppConversionOptions(const Options& options, const std::string& audioFolderName,
                                       const std::string& videoFolderName) {
    return ConversionOptions{.volumeMode = ConversionOptions::UnchangedVolume{},
                             .copyMedia = options.copyMedia,
                             .copyVideo = options.copyMedia && options.copyVideo,
                             .includeMutedClips = true,
                             .routingMode = RoutingMode::convert,
                             .trackData = options.trackData,
                             .audioFolderName = audioFolderName,
                             .videoFolderName = videoFolderName};
}

}  // namespace EngineProtocolDispatcher
