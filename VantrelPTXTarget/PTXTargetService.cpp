#include "VantrelPTXTarget/PTXTargetService.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Rules/QRBAlternativesProjection.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXTarget/PTXDonorTemplates.h"
#include "VantrelPTXTarget/PTXMediaNameProjection.h"
#include "VantrelPTXTarget/PTXPreflight.h"
#include "VantrelPTXTarget/PTXStandaloneMedia.h"
#include "VantrelPTXTarget/PTXTargetDiagnostics.h"
#include "VantrelPTXTargetProjection/PTXRoutingFolderProjection.h"
#include "VantrelPTXTargetProjection/PTXSessionProjection.h"
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Session/PTXSessionSpecDump.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"

#include <algorithm>
#include <cstdlib>
#include <set>

namespace {

using Finding = RPPAudioPipeline::Finding;
using RPPAudioPipeline::StandaloneMedia;

void addEntry(PTXConversionReport& report, DiagnosticSeverity severity, std::string category,
              std::optional<std::string> track, std::string message) {
    report.push_back(Finding{
        .severity = severity, .category = std::move(category), .trackName = std::move(track), .message = std::move(message)});
}

bool pluginInsertsEnabled() {
    const char* flag = std::getenv("LX_ENABLE_PLUGIN_INSERTS");
    return flag != nullptr && std::string_view(flag) == "1";
}

// Media placed by this job are removed again when the session cannot be written.
class CreatedMediaGuard {
public:
    explicit CreatedMediaGuard(const StandaloneMedia& media) : media(media) {}
    ~CreatedMediaGuard() {
        if (!kept)
            RPPAudioPipeline::removeCreatedMedia(media);
    }
    CreatedMediaGuard(const CreatedMediaGuard&) = delete;
    CreatedMediaGuard& operator=(const CreatedMediaGuard&) = delete;
    void keep() { kept = true; }

private:
    const StandaloneMedia& media;
    bool kept = false;
};

void say(const PTXTargetMaterializationRequest& request, const std::string& line) {
    if (request.progress) request.progress(line);
}

// What of the folders the pack can hold: routing folders of a format, basic folders.
PTXRoutingFolderProjection::Carriers folderCarriers(const TemplatePack& pack) {
    const auto holds = [&pack](const std::string& id) {
        return std::any_of(pack.templates.begin(), pack.templates.end(),
                           [&](const TemplatePackEntry& e) { return e.id == id && !e.unavailableReason; });
    };
    return {.routingFolder = [holds](const std::string& format) { return holds(PTXTemplateCatalog::routingFolderId(format)); },
            .basicFolders = holds("ptx.track.folder.container") && holds("ptx.view.folder")};
}

// The folders the pack cannot hold, written as that Pro Tools version holds them (the
// process's pack when none is given; one that does not load changes nothing, its
// error is the template check's).
std::vector<QRBTargetDiagnostic> projectFolders(PTXSessionSpec& spec, const TemplatePack* pack) {
    try {
        return PTXRoutingFolderProjection::project(spec, folderCarriers(pack ? *pack : PTXTemplatePack::shared()));
    } catch (const TemplatePackError&) {
        return {};
    }
}

}  // namespace

void appendTargetDiagnostic(const QRBTargetDiagnostic& diagnostic, PTXConversionReport& report) {
    report.push_back(Finding{.severity = diagnostic.severity,
                             .category = diagnostic.category,
                             .trackName = diagnostic.trackName,
                             .clipName = diagnostic.clipName,
                             .message = diagnostic.message});
}

namespace PTXTargetPreparationService {

PTXTargetPreparationResult prepare(PTXTargetPreparationRequest request) {
    // The preparation writes no file: a media file one step found missing is
    // missing for the others (the projection, the preflight, the template check).
    const MediaHeaderMemo::AnnouncedWrites writesAnnounced;
    // Known from the document alone: refused before the projection, which at
    // this size takes seconds and a gigabyte, and before a lent document is
    // copied (at 100,000 files some 120 MB). The write refuses the finding.
    const QRBSession& document = request.document ? *request.document : request.session;
    if (auto refusal = audioFileCountRefusal(document.poolFiles)) {
        PTXTargetPreparationResult refused{.report = std::move(request.report)};
        appendTargetDiagnostic(*refusal, refused.report);
        refused.findings.push_back(std::move(*refusal));
        return refused;
    }
    PTXTargetPreparationResult result{.report = std::move(request.report)};
    if (request.document)
        result.session = *request.document;
    else
        result.session = std::move(request.session);
    QRBSession& session = result.session;
    for (const QRBTargetDiagnostic& note : QRBAlternativesProjection::projectAlternatives(session, request.trackData))
        appendTargetDiagnostic(note, result.report);
    PTXMediaNameProjection::apply(session, request.pathOverrides);

    std::vector<QRBTargetDiagnostic> findings = collectPTXDocumentDiagnostics(session);
    PTXSessionProjection projection = projectPTXSession(
        session, pluginInsertsEnabled(),
        request.templates ? PTXDonorTemplates::midiTrackTargets(*request.templates) : PTXDonorTemplates::midiTrackTargets());
    result.spec = std::move(projection.spec);
    result.poolFiles = std::move(projection.poolFiles);
    findings.insert(findings.end(), projection.findings.begin(), projection.findings.end());
    for (QRBTargetDiagnostic& folder : projectFolders(result.spec, request.templates))
        findings.push_back(std::move(folder));

    if (request.sourceDialect == PTXSourceDialect::standard) {
        for (const std::string& note : QRBTargetCapabilityNotes::missingMediaLengthNotes(session))
            addEntry(result.report, DiagnosticSeverity::error, "Media duration", std::nullopt, note);
    } else {
        std::map<std::string, std::filesystem::path> locations;
        for (const auto& [name, path] : request.pathOverrides)
            locations.emplace(name, path);
        RPPAudioPipeline::rebindPoolPathsByFileName(result.poolFiles, locations);
    }
    const auto preflight = runPTXPreflight(result.spec, result.poolFiles);
    findings.insert(findings.end(), preflight.begin(), preflight.end());
    if (auto templates = request.templates ? PTXDonorTemplates::check(result.spec, result.poolFiles, *request.templates)
                                           : PTXDonorTemplates::check(result.spec, result.poolFiles))
        findings.push_back(std::move(*templates));
    for (const QRBTargetDiagnostic& finding : findings)
        appendTargetDiagnostic(finding, result.report);

    for (const std::string& note : QRBConversionNotes::clipTakeDropNotes(session, "Pro Tools"))
        addEntry(result.report, DiagnosticSeverity::warning, "Multi-take clips", std::nullopt, note);
    const auto lanes = QRBConversionNotes::laneActivityNotes(session, "Pro Tools");
    for (const auto& note : lanes.severalPlaying)
        addEntry(result.report, DiagnosticSeverity::warning, "Playing lanes", note.track, note.message);
    for (const auto& note : lanes.silent)
        addEntry(result.report, DiagnosticSeverity::error, "Playing lanes", note.track, note.message);
    result.findings = std::move(findings);
    return result;
}

}  // namespace PTXTargetPreparationService

namespace PTXTargetService {

PTXMaterializationResult materialize(PTXTargetMaterializationRequest request) {
    PTXMaterializationResult result{.outcome = PTXWritten{}, .report = request.report};
    // Every file written below is written inside a FileWrite (the media pipeline's
    // copies, conversions, merges and folders, the session), so that a media file
    // found missing by one step is asked of the system again only after a write:
    // with a session's media missing, the preflight, the media pipeline's passes,
    // the loop expansion and the session builder's pool and clip writers would
    // each ask about every missing file.
    const MediaHeaderMemo::AnnouncedWrites writesAnnounced;
    // The description moves through the write (at 100,000 clips some 80 MB each copy).
    PTXSessionSpec spec = std::move(request.spec);
    std::vector<QRBPoolFile> poolFiles = std::move(request.poolFiles);
    // The preparation's copy of the document is let go of by now: its pages go
    // back to the system before the build, which allocates in other sizes and
    // would otherwise hold them beside its own.
    PlatformMemory::returnFreedHeapPages();

    // Before anything is touched: the templates, the preparation's errors and the
    // preflight of the session description about to be written.
    // The templates are judged against the pack this write uses.
    std::vector<QRBTargetDiagnostic> findings = request.findings;
    std::erase_if(findings, [](const QRBTargetDiagnostic& finding) { return finding.id == "ptx.donor-templates"; });
    // The pack of this write may hold fewer folders than the one the preparation saw.
    for (QRBTargetDiagnostic& folder : projectFolders(spec, request.templates)) {
        appendTargetDiagnostic(folder, result.report);
        findings.push_back(std::move(folder));
    }
    std::set<std::string> reported;
    for (const QRBTargetDiagnostic& finding : findings)
        reported.insert(finding.id);
    auto templates = request.templates ? PTXDonorTemplates::check(spec, poolFiles, *request.templates)
                                       : PTXDonorTemplates::check(spec, poolFiles);
    if (templates)
        findings.insert(findings.begin(), std::move(*templates));
    for (QRBTargetDiagnostic& issue : runPTXPreflight(spec, poolFiles))
        if (!reported.contains(issue.id)) {
            appendTargetDiagnostic(issue, result.report);
            findings.push_back(std::move(issue));
        }
    if (containsErrorDiagnostic(findings)) throw ptxPreflightFailure(std::move(findings));
    if (request.assembler == nullptr)
        throw BuildFailure::of(BuildFailure::Code::target,
                               "The Pro Tools session builder is not part of this engine build: the session was "
                               "prepared and checked, but nothing was written.");

    const std::filesystem::path folder = request.outputURL.parent_path();
    if (request.copyMedia) {
        auto names = RPPAudioPipeline::findPoolFilesInFolder(poolFiles, folder, request.audioFolderName);
        if (!names.empty()) {
            result.outcome = PTXMediaAlreadyInFolder{std::move(names)};
            return result;
        }
    }
    say(request, "Materialising audio...");
    const StandaloneMedia media = RPPAudioPipeline::prepareStandaloneMedia(
        spec, poolFiles,
        {.outputFolder = folder,
         .copyMedia = request.copyMedia,
         .copyVideo = request.copyVideo,
         .audioFolderName = request.audioFolderName,
         .videoFolderName = request.videoFolderName});
    CreatedMediaGuard guard(media);
    result.report.insert(result.report.end(), media.findings.begin(), media.findings.end());
    RPPAudioPipeline::expandLoopedClips(spec, poolFiles, result.report);
    // The pool files are final: from here on the writer reads its own records of them.
    spec.poolFiles = PTXWriterRecords::poolFiles(poolFiles);

    // The dump is for whoever asked for it, beside the progress lines.
    if (request.dumpLabel) say(request, PTXSessionSpecDump::dump(spec, *request.dumpLabel));
    say(request, "Generating PTX binary...");
    PTXAssembledSession assembled;
    std::string summary;
    {
        const BuildConsole::VerboseScope console(request.progress);
        std::set<std::filesystem::path> created;
        for (const std::filesystem::path& file : media.createdFiles)
            created.insert(std::filesystem::absolute(file).lexically_normal());
        summary = std::to_string(spec.tracks.size()) + " tracks, " + std::to_string(spec.poolFiles.size()) +
                  " files, " + std::to_string(spec.sampleRate) + " Hz";
        assembled = request.assembler->build(std::move(spec), folder, request.outputURL, created);
    }
    for (const std::string& note : assembled.notes)
        addEntry(result.report, DiagnosticSeverity::warning, "Session build", std::nullopt, note);
    say(request, "  PTX data: " + std::to_string(assembled.bytes.size()) + " bytes");
    // Readers take the key from the file's own header, so the body is scrambled
    // with the byte that stands there; a builder that hands back another key would
    // leave a file no reader can open.
    if (assembled.bytes.size() <= PTXCrypto::keyOffset ||
        std::to_integer<std::uint8_t>(assembled.bytes[PTXCrypto::keyOffset]) != assembled.key)
        throw BuildFailure::of(
            BuildFailure::Code::target,
            "The Pro Tools session builder returned the scrambling key " + std::to_string(assembled.key) +
                ", which is not the key byte its session header holds" +
                (assembled.bytes.size() <= PTXCrypto::keyOffset
                     ? std::string(" (the session is only ") + std::to_string(assembled.bytes.size()) + " bytes long)"
                     : " (" + std::to_string(std::to_integer<int>(assembled.bytes[PTXCrypto::keyOffset])) + ")") +
                ": nothing was written.");
    // Scrambled where it lies, so that the session is not held twice (at 100,000
    // clips some 100 MB each); the plain bytes are not needed after this.
    PTXCrypto::applyInPlace(assembled.bytes, assembled.key);
    {
        const MediaHeaderMemo::FileWrite writing;
        PlatformFileIO::writeDurably(assembled.bytes, request.outputURL);
    }
    guard.keep();
    const auto writtenBytes = assembled.bytes.size();
    // The session is on disk: its buffer and the heap's pages of the build (the
    // description, every intermediate copy of the session) go back to the system
    // before the job reads the session back, which builds as much again and would
    // be served by those pages only in part.
    std::vector<std::byte>().swap(assembled.bytes);
    PlatformMemory::returnFreedHeapPages();
    result.writtenMedia = media.createdFiles;
    say(request, "OK: " + request.outputURL.filename().string() + " (" + std::to_string(writtenBytes) + " bytes)");
    result.outcome = PTXWritten{.byteCount = static_cast<std::int64_t>(writtenBytes),
                                .summary = std::move(summary)};
    return result;
}

}  // namespace PTXTargetService
