#include "VantrelSteinbergTarget/Target/SteinbergTargetService.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/PlatformFileSystem.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelMediaCore/MediaHeaderMemo.h"
#include "VantrelMediaProcessing/ProcessedMediaPlan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Media/CPRMediaPreparation.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>

namespace SteinbergTargetService {
namespace {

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

// Which media a Copy Media step copies: the audio or the video files.
enum class LinkedMedia { audio, video };

// Every media file of the kind the description links (audio: clips of tracks and
// versions, files no clip plays; video: clips of video tracks and their versions, video
// files of the pool), in the order linked; pointers into `spec`, so that the copy step
// can repoint them.
template <typename Spec>
auto linkedMediaPaths(Spec& spec, LinkedMedia kind) {
    using Path = std::conditional_t<std::is_const_v<Spec>, const std::string, std::string>;
    std::vector<Path*> paths;
    if (kind == LinkedMedia::video) {
        for (auto& track : spec.videoTracks) {
            for (auto& clip : track.clips)
                paths.push_back(&clip.path);
            for (auto& version : track.versions)
                for (auto& clip : version.clips)
                    paths.push_back(&clip.path);
        }
        for (auto& path : spec.poolOnlyVideoPaths)
            paths.push_back(&path);
        return paths;
    }
    for (auto& track : spec.audioTracks) {
        for (auto& clip : track.clips)
            paths.push_back(&clip.mediaPath);
        for (auto& version : track.versions)
            for (auto& clip : version.clips)
                paths.push_back(&clip.mediaPath);
    }
    for (auto& file : spec.poolOnlyAudio)
        paths.push_back(&file.filePath);
    return paths;
}

// The Copy Media plan of the description's media files that exist and lie outside the
// destination (the converted files are in it already), one destination per file.
ProcessedMediaPlan copyPlanOf(const CPRSessionSpec& spec, const std::filesystem::path& destination, LinkedMedia kind) {
    std::vector<ProcessedMediaPlan::Request> requests;
    std::set<std::string> planned;
    ProcessedMediaPlan probe{.destinationFolder = destination};
    for (const std::string* path : linkedMediaPaths(spec, kind)) {
        const std::string normalised = PortableFilePath::normalize(*path);
        if (!PortableFilePath::isAbsolute(*path) || probe.pathIsInsideFolder(*path) ||
            !std::filesystem::is_regular_file(std::filesystem::path(*path)) || !planned.insert(normalised).second)
            continue;
        requests.push_back({.identity = "path:" + normalised, .sourcePath = *path,
                            .destinationName = PortableFilePath::lastComponent(*path)});
    }
    return ProcessedMediaPlan::make(requests, destination);
}

// The planned destinations that already hold a file this conversion did not make: a
// copy would replace the user's file, so the conversion is refused before any media work.
std::vector<std::string> occupiedDestinations(const ProcessedMediaPlan& plan) {
    std::vector<std::string> occupied;
    for (const ProcessedMediaPlan::Entry& entry : plan.entries) {
        std::error_code error;
        if (std::filesystem::exists(entry.destination, error) &&
            !std::filesystem::equivalent(entry.destination, std::filesystem::path(entry.sourcePath), error))
            occupied.push_back(entry.destination.string());
    }
    return occupied;
}

// Copy Media: each linked file is copied into the destination once (through a partial
// file and an atomic replace) and the description links the copy. A file that is not
// on disk cannot be copied: the project keeps its recorded path, and a warning says so.
// Returns the copies made (the refusal before any media work made sure that none of
// their destinations held a file).
std::vector<std::filesystem::path> copyLinkedMedia(CPRSessionSpec& spec, const std::filesystem::path& destination,
                                                   LinkedMedia kind, std::vector<std::string>& warnings) {
    const ProcessedMediaPlan plan = copyPlanOf(spec, destination, kind);
    std::map<std::string, std::string> copies;  // normalised source -> copy
    std::vector<std::filesystem::path> made;
    for (const ProcessedMediaPlan::Entry& entry : plan.entries) {
        const MediaHeaderMemo::FileWrite copying;
        made.push_back(plan.materializeEntry(entry));
        copies[PortableFilePath::normalize(entry.sourcePath)] = made.back().string();
    }
    std::set<std::string> missing;
    ProcessedMediaPlan inside{.destinationFolder = destination};
    for (std::string* path : linkedMediaPaths(spec, kind)) {
        if (const auto copy = copies.find(PortableFilePath::normalize(*path)); copy != copies.end()) {
            if (const auto meta = spec.wavMetaByPath.find(copy->first); meta != spec.wavMetaByPath.end())
                spec.wavMetaByPath.emplace(PortableFilePath::normalize(copy->second), meta->second);
            *path = copy->second;
        } else if (!inside.pathIsInsideFolder(*path) && missing.insert(*path).second) {
            warnings.push_back("Copy Media: '" + PortableFilePath::lastComponent(*path) + "' was not copied into " +
                               destination.string() + ": it is not at '" + *path +
                               "'; the project refers to it there");
        }
    }
    return made;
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
    throw CPRError::unbuildable("Steinberg target must be .cpr or .npr");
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

std::optional<SteinbergCodedWarning> unconnectedBusesWarning(const CPROutputBuses::CPRUnconnectedBuses& buses,
                                                             const std::string& target) {
    if (buses.inputs.empty() && buses.outputs.empty()) return std::nullopt;
    const auto names = [](const std::vector<std::string>& list) {
        std::string text;
        for (const auto& name : list) text += (text.empty() ? "'" : ", '") + name + "'";
        return text;
    };
    std::string which;
    if (!buses.inputs.empty()) which = "input bus(es) " + names(buses.inputs);
    if (!buses.outputs.empty()) which += (which.empty() ? "" : "; ") + std::string("output bus(es) ") + names(buses.outputs);
    const std::string product = target == "npr" ? "Nuendo" : "Cubase";
    return SteinbergCodedWarning{
        .code = std::string(kUnconnectedBusesCode),
        .message = "The project's buses are connected to no device port (" + which + "): " + product +
                   " plays and records nothing through them until their ports are assigned in Studio > Audio "
                   "Connections when the project is open."};
}

SteinbergPlanningResult planSteinbergTarget(SteinbergPlanningRequest request) {
    // A plan writes no file: a media file found missing by one step is missing
    // for the others (the media plan, the projection).
    const MediaHeaderMemo::AnnouncedWrites writesAnnounced;
    QRBSession working = request.document ? *request.document : std::move(request.session);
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
    const TemplatePack pack = packOf(request);
    auto versionsLeftOut = CPRProjectBuilder::keepActiveVersionsWhereBricksHoldNone(pack, outcome.spec);
    result.warnings = std::move(outcome.warnings);
    result.warnings.insert(result.warnings.end(), versionsLeftOut.begin(), versionsLeftOut.end());
    result.mediaWarnings = std::move(outcome.mediaWarnings);
    result.infos = std::move(outcome.infos);

    // What a conversion would refuse, said before it is tried.
    const std::vector<std::string> missing = missingTemplates(pack, outcome.spec);
    if (!missing.empty())
        result.refusals.push_back(missingTemplatesMessage(missing));
    const std::vector<std::string> unwritable = unwritableContent(outcome.spec);
    if (!unwritable.empty())
        result.refusals.push_back(unwritableMessage(unwritable));
    for (auto& line : CPRProjectBuilder::mixerElementsNotWritten(pack, outcome.spec))
        result.warnings.push_back(std::move(line));
    return result;
}

namespace {

// Everything that refuses the conversion, every reason named at once so that the user
// learns all that stands in the way; empty when the conversion may go ahead.
std::string refusalOf(const TemplatePack& pack, const CPRSessionSpec& spec, const SteinbergMaterializationRequest& request) {
    std::string refusal;
    if (const auto missing = missingTemplates(pack, spec); !missing.empty())
        refusal = missingTemplatesMessage(missing);
    if (const auto unwritable = unwritableContent(spec); !unwritable.empty())
        refusal += (refusal.empty() ? "" : ". ") + unwritableMessage(unwritable);
    std::vector<std::string> occupied;
    for (const auto& [destination, kind] : {std::pair{request.audioCopyDestination, LinkedMedia::audio},
                                            std::pair{request.videoCopyDestination, LinkedMedia::video}}) {
        if (!destination) continue;
        for (auto& path : occupiedDestinations(copyPlanOf(spec, *destination, kind))) occupied.push_back(std::move(path));
    }
    if (!occupied.empty()) {
        std::string names;
        for (std::size_t i = 0; i < occupied.size(); ++i)
            names += (i > 0 ? ", '" : "'") + occupied[i] + "'";
        refusal += (refusal.empty() ? "" : ". ") + std::string("Copy Media would replace ") + names +
                   ", which this conversion did not make; nothing was written";
    }
    return refusal;
}

}  // namespace

namespace {

// The folders a write puts files in below the target's folder (the converted media,
// the copies): a level on the way to one that is a link leading out of the target's
// folder would put them elsewhere. A folder the caller placed outside it is its own.
void refuseFoldersLeadingOut(const SteinbergMaterializationRequest& request) {
    const std::filesystem::path targetFolder =
        request.outputURL.parent_path().empty() ? std::filesystem::path(".") : request.outputURL.parent_path();
    std::vector<std::filesystem::path> folders{QrbCprMediaPrep::convertedFilesFolder(request.mediaFolder)};
    for (const auto& destination : {request.audioCopyDestination, request.videoCopyDestination})
        if (destination) folders.push_back(*destination);
    for (const std::filesystem::path& folder : folders) {
        if (!PlatformFileSystem::liesInside(folder.lexically_normal(), targetFolder.lexically_normal()))
            continue;
        if (const auto link = PlatformFileSystem::linkLeadingOut(targetFolder, folder))
            throw CPRError::unbuildable("The media folder " + link->string() +
                                        " is a link that leads out of the target's folder " + targetFolder.string() +
                                        ": nothing is written outside it.");
    }
}

// Whether an audio file of the pool is on disk at its recorded absolute path: the media
// steps then link it anew, and change the session. Only a choice of what a write holds
// while they run: its bytes are the same either way. Asked of the job's memo, inside the
// stretch of announced writes: with a session's media folder gone, one look at the folder
// answers for every file in it (instead of one lookup a file, 100,000 at 100,000 items), and
// the steps after it find those answers kept.
bool poolAudioOnDisk(const QRBSession& session) {
    return std::any_of(session.poolFiles.begin(), session.poolFiles.end(), [](const QRBPoolFile& file) {
        return !file.isVideo() && PortableFilePath::isAbsolute(file.path) && MediaHeaderMemo::isRegularFile(file.path);
    });
}

}  // namespace

SteinbergMaterializationResult materializeSteinbergTarget(SteinbergMaterializationRequest request) {
    // Everything that refuses the conversion is checked before any media work, on the
    // projection a write makes (the offline note included, which no refusal reads).
    const std::string target = targetName(request.outputURL);
    const TemplatePack pack = packOf(request);
    // Every file written below is written inside a FileWrite (the media steps',
    // the copies, the project), so that a media file found missing by one step
    // is asked of the system again only after a write: with a session's media
    // missing, the check's projection, the media preparation, the projection of
    // what it made and the writer's media identities would each ask about every
    // missing file. What the steps before the build found missing goes before
    // the build, with the session they read.
    std::optional<MediaHeaderMemo::AnnouncedWrites> writesAnnounced(std::in_place);
    const QRBSession& source = request.document ? *request.document : request.session;
    // A caller that lets go of its document once it is read, of a session whose media
    // steps link files anew, has it copied after the check and let go of at once, the
    // check's projection gone before: the media steps' session is projected again, as it
    // would be, instead of the document, its copy and that projection being held together
    // through the media steps, whose own tables are as large at 100,000 files.
    const bool handsOver = request.documentRead || request.takeDocument;
    const bool lettingGo = request.document && handsOver && poolAudioOnDisk(*request.document);
    // Any other kept document is copied for the media steps first, and a caller that lets
    // go of it does so then: the check projects the copy, which is the document until the
    // media steps change it, so that the document, its copy and the check's projection are
    // never held together (at 100,000 items some 150, 150 and 60 MB); whether the media
    // steps changed the copy is told by whether they found a file, not by the document.
    const bool copied = request.document && !lettingGo;
    const bool letGoOf = copied && handsOver;
    QRBSession working;
    // A caller that hands its document over spares the copy: at 100,000 items the document
    // and its copy were held together, the high mark of the write.
    const auto adoptDocument = [&] {
        if (request.takeDocument) {
            working = request.takeDocument();  // `source` is not read from here on
        } else {
            working = QRBSession(source);
            request.documentRead();  // `source` is not read from here on
        }
        PlatformMemory::returnFreedHeapPages();
    };
    // The media steps run first where they find none of the session's files: they then
    // change nothing and write nothing, and the session they leave is final, so its
    // projection is the one written and the check's at once, made as the session is let
    // go of (at 100,000 items the document and its description were held together, the
    // high mark of the write). Where they find a file, nothing has been changed or
    // written yet, and they run again after the check, on the session kept for them.
    // A document let go of whose files are on disk is taken first where no copies are
    // asked for: the media steps then run first too, and where they make no file (they
    // link the files they find as they are) they write nothing and the session they leave
    // is final, so that its projection is the check's and the one written at once (at
    // 100,000 files the document and the check's projection were held together, as were
    // the media steps' session and their tables, each the high mark of the write). The
    // session's projection is what the refusals read, as a plan reads it. Where they are
    // to make a file, they stop before it with the session as it was, and run again after
    // the check. A copy's plan reads the files the check's projection links, which the
    // media steps may change: with copies asked for, the check projects the document.
    const bool takenFirst = lettingGo && !request.audioCopyDestination && !request.videoCopyDestination;
    std::optional<QrbCprMediaPrep::Outcome> media;
    if (!lettingGo) {
        if (letGoOf) adoptDocument();
        else if (copied) working = QRBSession(source);
        else working = std::move(request.session);
        media = QrbCprMediaPrep::prepareFindingNothing(working, mediaRequest(request, true));
    } else if (takenFirst) {
        adoptDocument();
        media = QrbCprMediaPrep::prepareMakingNothing(working, mediaRequest(request, true));
    }
    const bool spent = media.has_value();
    auto probe = spent ? QRBToSteinbergAdapter::projectSteinbergSession(std::move(working),
                                                                        projectionRequest(request, target, false))
                       : QRBToSteinbergAdapter::projectSteinbergSession(lettingGo && !takenFirst ? source : working,
                                                                        projectionRequest(request, target, false));
    // Versions the pack's bricks cannot hold go before anything reads the description, so
    // that the refusals, the copies and the counts see what is written.
    auto versionsLeftOut = CPRProjectBuilder::keepActiveVersionsWhereBricksHoldNone(pack, probe.spec);
    if (const std::string refusal = refusalOf(pack, probe.spec, request); !refusal.empty())
        throw CPRError::unbuildable(refusal);
    refuseFoldersLeadingOut(request);

    if (lettingGo && !takenFirst) {
        probe = {};
        adoptDocument();
    } else {
        // The check's projection let go of its tables (at 100,000 clips some 30 MB): their
        // pages go back before the media steps make theirs, beside the session and the
        // projection kept, instead of being held among them.
        PlatformMemory::returnFreedHeapPages();
    }
    SteinbergMaterializationResult result;
    result.convertedFilesFolder = QrbCprMediaPrep::convertedFilesFolder(request.mediaFolder);
    if (!media) media = QrbCprMediaPrep::prepareSteinbergMedia(working, mediaRequest(request, true));
    result.media = summaryOf(*media);

    // The projection reads the session and the files it links only: when the media steps
    // wrote no file and left the session as the caller gave it, projecting again would
    // give the probe's outcome once more.
    const bool unchanged = media->createdFiles.empty() &&
                           (!media->locatedMedia || (request.document && !letGoOf && working == *request.document));
    QRBToSteinbergAdapter::Outcome outcome;
    if (spent || (request.document && !lettingGo && unchanged)) {
        outcome = std::move(probe);
    } else {
        probe = {};
        // The media steps let go of their tables (at 100,000 files found on disk some
        // 100 MB): their pages go back before the projection makes its own.
        PlatformMemory::returnFreedHeapPages();
        // Nothing reads the session after its projection, which lets go of it as it goes.
        outcome = QRBToSteinbergAdapter::projectSteinbergSession(std::move(working),
                                                                 projectionRequest(request, target, false));
        versionsLeftOut = CPRProjectBuilder::keepActiveVersionsWhereBricksHoldNone(pack, outcome.spec);
    }
    // The projection is all the build reads: the session the media steps changed goes,
    // and its pages go back to the system before the build, whose large buffers would
    // not reuse them (at 100,000 MIDI items the session is about as large as the project).
    writesAnnounced.reset();
    working = QRBSession{};
    PlatformMemory::returnFreedHeapPages();
    writesAnnounced.emplace();
    // Copy Media: the audio into the media folder, and the video files (of video tracks
    // and of the pool) into the video folder when video is copied too. The sources stay
    // as they are; a copy is made through a partial file and an atomic replace.
    std::vector<std::filesystem::path> copies;
    if (request.audioCopyDestination)
        copies = copyLinkedMedia(outcome.spec, *request.audioCopyDestination, LinkedMedia::audio, outcome.mediaWarnings);
    if (request.videoCopyDestination) {
        for (auto& copy : copyLinkedMedia(outcome.spec, *request.videoCopyDestination, LinkedMedia::video, outcome.mediaWarnings))
            copies.push_back(std::move(copy));
    }
    // The build is handed the description and lets go of it once read, before its
    // structural check: what is told of it is taken first.
    const auto counts = QRBToSteinbergAdapter::countTracksAndClips(outcome.spec);
    CPRProjectBuilder::CPRBuildResult built;
    try {
        // A large project is written while the build checks it: the write is announced as
        // it starts, and stays so until it is over (finished, or abandoned by the build).
        std::optional<MediaHeaderMemo::FileWrite> writing;
        const CPRProjectBuilder::CPRWriteBesideCheck writeBeside{
            .fromBytes = request.writeBesideCheckFromBytes.value_or(CPRProjectBuilder::kWriteBesideCheckFromBytes),
            .starting = [&] { writing.emplace(); }};
        built = CPRProjectBuilder::buildSessionWithReport(pack, request.outputURL, std::move(outcome.spec),
                                                          std::nullopt, writeBeside);
        if (!writing) writing.emplace();
        if (built.write) {
            built.write->finish();
            built.write.reset();
        } else {
            PlatformFileIO::writeDurably(built.bytes, request.outputURL);
        }
        // The project's buffer grew on large pages and goes with the build: the read-back
        // that follows lays its records into the range it leaves.
        PlatformMemory::withdrawLargePageAdvice(built.bytes.data(), built.bytes.capacity());
    } catch (...) {
        // No project refers to the copies: they go again.
        for (const std::filesystem::path& copy : copies) {
            std::error_code ignored;
            std::filesystem::remove(copy, ignored);
        }
        throw;
    }
    const std::vector<std::byte>& bytes = built.bytes;

    result.counts = {.trackCount = counts.trackCount, .clipCount = counts.clipCount};
    result.warnings = std::move(outcome.warnings);
    result.warnings.insert(result.warnings.end(), versionsLeftOut.begin(), versionsLeftOut.end());
    result.warnings.insert(result.warnings.end(), media->notes.begin(), media->notes.end());
    result.warnings.insert(result.warnings.end(), outcome.mediaWarnings.begin(), outcome.mediaWarnings.end());
    // What the build itself reports reaches the answer beside the projection's findings.
    result.warnings.insert(result.warnings.end(), built.report.warnings.begin(), built.report.warnings.end());
    if (auto buses = unconnectedBusesWarning(built.unconnectedBuses, target)) result.codedWarnings.push_back(std::move(*buses));
    result.infos = std::move(outcome.infos);
    result.infos.insert(result.infos.end(), built.report.notes.begin(), built.report.notes.end());
    result.bytesWritten = static_cast<std::int64_t>(bytes.size());
    result.writtenMedia = media->createdFiles;
    result.writtenMedia.insert(result.writtenMedia.end(), copies.begin(), copies.end());
    return result;
}

}  // namespace SteinbergTargetService
