#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelMediaProcessing/ProcessedMediaPlan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include <algorithm>
#include <cctype>

namespace SteinbergTargetService {
namespace {

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

TemplatePack packOf(const SteinbergPlanningRequest& request) {
    return request.pack ? *request.pack : CPRProjectBuilder::selectPack();
}

SteinbergMediaPreparationSummary summaryOf(const QrbCprMediaPrep::Outcome& outcome) {
    return {.channelSplitCount = outcome.channelSplitCount,
            .mergedCount = outcome.mergedCount,
            .transcodedCount = outcome.transcodedCount,
            .preparedCount = outcome.preparedCount};
}

QrbCprMediaPrep::Request mediaRequest(const SteinbergPlanningRequest& request, bool write) {
    return {.mediaFolder = request.mediaFolder,
            .audioFolder = request.sourceAudioDirectory,
            .documentFolder = request.documentFolder,
            .writeFiles = write};
}

QRBToSteinbergAdapter::Request projectionRequest(const SteinbergPlanningRequest& request, const std::string& target,
                                                 bool planning) {
    return {.sourceAudioDirectory = request.sourceAudioDirectory, .target = target, .planning = planning};
}

std::string missingTemplatesMessage(const std::vector<std::string>& missing) {
    std::string text = "The Cubase/Nuendo template pack lacks what this session needs: ";
    for (std::size_t i = 0; i < missing.size(); ++i)
        text += (i > 0 ? "; " : "") + missing[i];
    text += ". Set " + std::string(CPRProjectBuilder::kPackVariable) +
            " to a pack harvested from a Cubase or Nuendo project (Vantrel.TemplatePack harvest --format cpr)";
    return text;
}

std::string unwritableMessage(const std::vector<std::string>& content) {
    std::string text = "The Cubase/Nuendo project builder cannot write these parts of the session yet: ";
    for (std::size_t i = 0; i < content.size(); ++i)
        text += (i > 0 ? ", " : "") + content[i];
    return text + "; nothing was written";
}

}  // namespace

std::string targetName(const std::filesystem::path& outputURL) {
    std::string extension = outputURL.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == ".cpr")
        return "cpr";
    if (extension == ".npr")
        return "npr";
    fail("Steinberg target must be .cpr or .npr");
}

std::vector<std::string> missingTemplates(const TemplatePack& pack, const CPRSessionSpec& spec) {
    // The builder's own list: tempo points that keep the tempo change nothing, pool-only
    // audio needs the clip blocks.
    const std::vector<std::string> needed = CPRProjectBuilder::neededTemplates(spec);
    std::vector<std::string> missing;
    for (const std::string& id : needed) {
        const TemplatePackEntry* entry = TemplatePacks::find(pack, id);
        if (!entry)
            missing.push_back("template '" + id + "' is not in the " + pack.name);
        else if (entry->unavailableReason)
            missing.push_back("template '" + id + "' of the " + pack.name + " is unavailable: " + *entry->unavailableReason);
    }
    if (const auto reason = CPRProjectBuilder::nonEmptyBaseReason(pack))
        missing.push_back(*reason);
    return missing;
}

std::vector<std::string> unwritableContent(const CPRSessionSpec& spec) {
    return CPRProjectBuilder::unwritableParts(spec);
}

SteinbergPlanningResult planSteinbergTarget(const SteinbergPlanningRequest& request) {
    QRBSession working = request.session;
    SteinbergPlanningResult result;
    result.convertedFilesFolder = QrbCprMediaPrep::convertedFilesFolder(request.mediaFolder);
    const QrbCprMediaPrep::Outcome media = QrbCprMediaPrep::prepareSteinbergMedia(working, mediaRequest(request, false));
    result.media = summaryOf(media);
    const auto everyPoolFile = [](const QRBPoolFile&) { return true; };
    if (request.audioCopyDestination) {
        const auto plan = ProcessedMediaPlan::planSessionMedia(working, false, *request.audioCopyDestination, false,
                                                               everyPoolFile);
        result.copyPlans.push_back({.kind = SteinbergCopyPlanKind::audio,
                                    .destinationFolder = plan.destinationFolder,
                                    .fileCount = static_cast<std::int64_t>(plan.entries.size())});
    }
    if (request.videoCopyDestination) {
        const auto plan = ProcessedMediaPlan::planSessionMedia(working, true, *request.videoCopyDestination, true,
                                                               everyPoolFile);
        result.copyPlans.push_back({.kind = SteinbergCopyPlanKind::video,
                                    .destinationFolder = plan.destinationFolder,
                                    .fileCount = static_cast<std::int64_t>(plan.entries.size())});
    }
    const std::string target = targetName(request.outputURL);
    auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(working, projectionRequest(request, target, true));
    result.warnings = std::move(outcome.warnings);
    result.mediaWarnings = std::move(outcome.mediaWarnings);
    result.infos = std::move(outcome.infos);

    // What a conversion would refuse, said before it is tried.
    const std::vector<std::string> missing = missingTemplates(packOf(request), outcome.spec);
    if (!missing.empty())
        result.warnings.push_back(missingTemplatesMessage(missing));
    const std::vector<std::string> unwritable = unwritableContent(outcome.spec);
    if (!unwritable.empty())
        result.warnings.push_back(unwritableMessage(unwritable));
    return result;
}

SteinbergMaterializationResult materializeSteinbergTarget(const SteinbergMaterializationRequest& request) {
    // Everything that refuses the conversion is checked before any media work.
    const std::string target = targetName(request.outputURL);
    const TemplatePack pack = packOf(request);
    {
        // Every reason is named at once, so the user learns all that stands in the way.
        std::string refusal;
        const auto probe =
            QRBToSteinbergAdapter::projectSteinbergSession(request.session, projectionRequest(request, target, true));
        if (const auto missing = missingTemplates(pack, probe.spec); !missing.empty())
            refusal = missingTemplatesMessage(missing);
        if (const auto unwritable = unwritableContent(probe.spec); !unwritable.empty())
            refusal += (refusal.empty() ? "" : ". ") + unwritableMessage(unwritable);
        if (!refusal.empty())
            fail(refusal);
    }

    QRBSession working = request.session;
    SteinbergMaterializationResult result;
    result.convertedFilesFolder = QrbCprMediaPrep::convertedFilesFolder(request.mediaFolder);
    const QrbCprMediaPrep::Outcome media = QrbCprMediaPrep::prepareSteinbergMedia(working, mediaRequest(request, true));
    result.media = summaryOf(media);

    auto outcome = QRBToSteinbergAdapter::projectSteinbergSession(working, projectionRequest(request, target, false));
    const CPRSessionSpec& spec = outcome.spec;
    auto built = CPRProjectBuilder::buildSessionWithReport(pack, request.outputURL, spec);
    const std::vector<std::byte>& bytes = built.bytes;
    PlatformFileIO::writeDurably(bytes, request.outputURL);

    const auto counts = QRBToSteinbergAdapter::countTracksAndClips(spec);
    result.counts = {.trackCount = counts.trackCount, .clipCount = counts.clipCount};
    result.warnings = std::move(outcome.warnings);
    result.warnings.insert(result.warnings.end(), media.notes.begin(), media.notes.end());
    result.warnings.insert(result.warnings.end(), outcome.mediaWarnings.begin(), outcome.mediaWarnings.end());
    // What the build itself reports reaches the answer beside the projection's findings.
    result.warnings.insert(result.warnings.end(), built.report.warnings.begin(), built.report.warnings.end());
    result.infos = std::move(outcome.infos);
    result.infos.insert(result.infos.end(), built.report.notes.begin(), built.report.notes.end());
    result.bytesWritten = static_cast<std::int64_t>(bytes.size());
    return result;
}

}  // namespace SteinbergTargetService
