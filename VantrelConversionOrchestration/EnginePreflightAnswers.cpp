#include "VantrelConversionOrchestration/EnginePreflightAnswers.h"

#include "VantrelConversionOrchestration/EngineReadAnalysisService.h"
#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"
#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"

#include <functional>
#include <optional>

namespace EngineProtocolDispatcher {
namespace {

using ProductionQRBSourceOrchestrator::lowercasedExtension;

// Loads the source for a preflight of the target; writes nothing, not even the target's folder.
ProductionQRBSourceOrchestrator::ProductionQRBSourceResult loadForTarget(
    const std::filesystem::path& source, const std::filesystem::path& target, const Options& options,
    const ConversionCancellationToken* token, const ConversionServices& services,
    std::function<void(const QRBSession&)> documentRead = {}) {
    return ProductionQRBSourceOrchestrator::loadForInspection({.sourceURL = source,
                                                               .targetURL = target,
                                                               .trackData = options.trackData,
                                                               .cancellationToken = token,
                                                               .documentRead = std::move(documentRead)},
                                                              services);
}

void appendCopyMediaWarning(std::vector<EngineReadDiagnostic>& diagnostics, const Options& options,
                            const QRBSession& session, MediaAvailability& media) {
    if (options.copyMedia && EngineReadAnalysisService::unavailableMediaCount(session, media) >= 1)
        diagnostics.push_back(EngineReadDiagnostic{.severity = EngineDiagnosticSeverity::warning,
                                                   .category = "Media availability",
                                                   .message = EngineReadAnalysisService::kCopyMediaUnavailableMessage});
}

void appendNotes(std::vector<EngineReadDiagnostic>& diagnostics, const std::vector<std::string>& notes,
                 EngineDiagnosticSeverity severity, const char* category) {
    for (const std::string& note : notes)
        diagnostics.push_back(EngineReadDiagnostic{.severity = severity, .category = category, .message = note});
}

}  // namespace

Events preflight(const std::string& requestID, const VantrelEngineProtocol::Object& payload,
                 const ConversionCancellationToken* token, const ConversionServices& services) {
    const Options options = decodeOptions(payload);
    const std::filesystem::path source = requiredPath(payload, "sourcePath");
    const std::filesystem::path target = requiredPath(payload, "targetPath");
    const std::string targetFormat = lowercasedExtension(target);

    // The target's plan looks at the headers of the media files in several steps
    // (the Pro Tools preflight keeps them itself, for as long as it needs them).
    std::optional<MediaHeaderMemo::JobScope> mediaHeads;
    if (targetFormat != "ptx")
        mediaHeads.emplace();
    EngineReadPreflight answer;
    if (targetFormat == "ptx")
        answer = preflightProTools(source, target, options, token, services);
    else if (targetFormat == "cpr" || targetFormat == "npr")
        answer = preflightSteinberg(source, target, options, token, services);
    else
        answer = EngineReadAnalysisService::preflight(source, target, options.copyMedia, options.trackData, token,
                                                      services);
    // A folder name the options give but the engine will not use is said before the conversion too.
    for (const std::string& warning : rejectedFolderNameWarnings(targetFormat, options))
        answer.diagnostics.push_back(EngineReadDiagnostic{
            .severity = EngineDiagnosticSeverity::warning, .category = "Media availability", .message = warning});

    return preflightAnswer(requestID, std::move(answer));
}

EngineReadPreflight preflightProTools(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const Options& options, const ConversionCancellationToken* token,
                                      const ConversionServices& services) {
    const ProToolsTargetWriter& writer = requireService(services.proToolsWriter, "Pro Tools target preparation");
    // The heads the load reads serve the preparation's steps. A document that its
    // files alone refuse is refused by the preparation before any of them: its heads
    // (with the media present, one for each of its files, at 100,000 files some
    // 30 MB) go as soon as it is read, before the audit, the high mark of the preflight.
    std::optional<MediaHeaderMemo::JobScope> mediaHeads(std::in_place);
    auto load = loadForTarget(source, target, options, token, services, [&](const QRBSession& read) {
        try {
            writer.checkDocument(read);
        } catch (const VantrelError&) {
            mediaHeads.reset();  // the preparation refuses it again, by the same finding
        }
    });
    if (token)
        token->throwIfCancelled();

    const QRBSession& session = load.boundary->session();
    const PTXPreparation preparation = writer.prepare(PTXPreparationRequest{.document = &session,
                                                                     .loadReport = load.report,
                                                                     .trackData = options.trackData,
                                                                     .pathOverrides = session.pathOverrides,
                                                                     .sourceIsNotREAPER = lowercasedExtension(source) != "rpp",
                                                                     .cancellation = token});
    std::vector<EngineReadDiagnostic> diagnostics;
    for (const ConversionReportEntry& entry : preparation.report)
        diagnostics.push_back(EngineReadDiagnostic::fromReportEntry(entry));
    appendCopyMediaWarning(diagnostics, options, session, load.media);
    return EngineReadPreflight{.summary = EngineReadAnalysisService::makeSummary(session, lowercasedExtension(source), load.media),
                               .diagnostics = std::move(diagnostics)};
}

EngineReadPreflight preflightSteinberg(const std::filesystem::path& source, const std::filesystem::path& target,
                                       const Options& options, const ConversionCancellationToken* token,
                                       const ConversionServices& services) {
    const SteinbergTargetWriter& planner = requireService(services.steinbergWriter, "Cubase and Nuendo target planner");
    auto load = loadForTarget(source, target, options, token, services);
    if (token)
        token->throwIfCancelled();

    const QRBSession& session = load.boundary->session();
    const std::filesystem::path targetFolder = target.parent_path();
    const auto [audioName, videoName] = mediaFolderNames(lowercasedExtension(target), options);
    const std::filesystem::path audioFolder = targetFolder / audioName;
    SteinbergTargetRequest request{
        .document = &session, .target = target, .mediaFolder = audioFolder, .cancellation = token,
        .documentFolder = source.parent_path()};
    if (load.boundary->audioDir())
        request.audioDir = std::filesystem::path(*load.boundary->audioDir());
    if (options.copyMedia) {
        request.audioCopyDestination = audioFolder;
        if (options.copyVideo)
            request.videoCopyDestination = targetFolder / videoName;
    }
    const SteinbergPlan notes = planner.plan(request);

    std::vector<EngineReadDiagnostic> diagnostics;
    for (const ConversionReportEntry& entry : load.report)
        diagnostics.push_back(EngineReadDiagnostic::fromReportEntry(entry));
    // What the conversion would refuse is an error of the preflight, as the Pro Tools
    // target's missing templates are: the rest is carried out and reported again.
    appendNotes(diagnostics, notes.refusals, EngineDiagnosticSeverity::error, "Target compatibility");
    appendNotes(diagnostics, notes.compatibilityWarnings, EngineDiagnosticSeverity::warning, "Target compatibility");
    appendNotes(diagnostics, notes.mediaWarnings, EngineDiagnosticSeverity::warning, "Media availability");
    appendNotes(diagnostics, notes.automaticConversionNotes, EngineDiagnosticSeverity::info, "Automatic conversion");
    appendCopyMediaWarning(diagnostics, options, session, load.media);
    return EngineReadPreflight{.summary = EngineReadAnalysisService::makeSummary(session, lowercasedExtension(source), load.media),
                               .diagnostics = std::move(diagnostics)};
}

}  // namespace EngineProtocolDispatcher
