// The media the REAPER writer makes before items are written: split-mono
// families merged into one file each, and stereo pairs extracted from
// polyphonic files.
#include "VantrelRPPWrite/QRBToRPPAdapter.h"

#include "VantrelRPPWrite/QRBToRPPMediaExecutor.h"
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

using RPPWriterDetail::printLine;
namespace Preparation = QRBToRPPMediaPreparation;

namespace {

std::vector<Preparation::TrackSummary> summaries(std::span<const QRBToRPPRoutingProjection::TrackEntry> entries) {
    std::vector<Preparation::TrackSummary> result;
    for (const auto& entry : entries) {
        result.push_back({.name = entry.name, .kind = entry.description.kindText, .format = entry.description.formatText});
    }
    return result;
}

// A dot before the last separator belongs to a folder, so "v1.2/Kick" stays whole, while
// "v1.2/Kick.wav" becomes "v1.2/Kick".
std::string withoutLastExtension(const std::string& text) {
    const auto slash = text.find_last_of("/\\");
    const auto dot = text.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return text;
    return text.substr(0, dot);
}

std::string lastComponent(const std::string& text) {
    const auto slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// Runs the merges first and the extractions second, since files that went into a merge must be
// left out of the pairs. Results go into mergedMediaPaths, polyExtractionPaths and
// polyExtractionPairs as paths relative to the output folder, and the files written are collected
// in writtenMedia. Failed work adds no entry, so its sources stay unmapped. It has to run before
// applyPolyStereoMapping, which reads the extraction maps.
void QRBToRPPAdapter::mergeSplitMonoFamilies(const Preparation::ClipLookup& clipsOf,
                                             std::span<const QRBToRPPRoutingProjection::TrackEntry> entries) {
    const auto tracks = summaries(entries);
    // Families are planned before the folder check so that the warning there can give their
    // number.
    const auto families = Preparation::planSplitMonoMerges(clipsOf, tracks);
    if (!audioDirectory || !outputDirectory) {
        printLine("Merge: audioDir or outputDir is nil, skipping");
        // Split-mono files that would have been merged stay separate: the user is told.
        if (!families.empty()) {
            warn("Merge", std::to_string(families.size()) +
                              " split-mono file set(s) were not merged into multichannel files: the source's audio "
                              "folder or the target's folder is unknown; each channel stays its own file.");
        }
        return;
    }
    printLine("Merge: found " + std::to_string(families.size()) + " unique file pairs to merge");
    const auto folderName = audioFolderName();
    const auto mergeFolder = *outputDirectory / folderName;
    // The folder is made only when something goes into it: a render that fails
    // later leaves no empty folder behind.
    const auto createMergeFolder = [&] {
        try {
            fileServices.createDirectory(mergeFolder);
        } catch (const std::exception&) {
            // A merge into a folder that cannot be made fails and is reported by the executor.
        }
    };
    const auto plan = Preparation::resolveMergeTasks(
        families, mergeFolder, {.fileExists = fileServices.fileExists, .fileSize = fileServices.fileSize},
        session.audioAbsPaths, *audioDirectory);
    for (const auto& missing : plan.missingInputs) {
        printLine("Merge: MISSING " + missing.inputPath.filename().string() + " for " + missing.mergedName);
        warn("Merge", "'" + missing.mergedName + "' was not merged into one multichannel file: its channel file '" +
                          missing.inputPath.filename().string() + "' is missing.");
    }
    printLine("Merge: " + std::to_string(plan.tasks.size()) + " tasks with all files present (from " +
              std::to_string(families.size()) + " unique pairs)");
    if (!plan.tasks.empty()) createMergeFolder();
    // outputNames has one entry for each task at the same index, which the loop below relies on.
    const auto merged = QRBToRPPMediaExecutor::runMerges(plan.tasks, mergeProgress);
    writtenMedia.insert(writtenMedia.end(), merged.writtenFiles.begin(), merged.writtenFiles.end());
    for (std::size_t i = 0; i < plan.tasks.size(); ++i) {
        if (!merged.outputNames[i]) {
            warn("Merge", "'" + plan.tasks[i].fileName + "' could not be merged into one multichannel file; its "
                          "channels are referred to as separate files.");
            continue;
        }
        // The name comes from the result and not from the task, because the executor may have
        // written "name (2).wav" beside a different file.
        const auto relative = folderName + "/" + *merged.outputNames[i];
        for (const auto& name : plan.tasks[i].sourceNames) mergedMediaPaths[name] = relative;
    }
    printLine("Merge: completed " + std::to_string(merged.succeededCount) + "/" + std::to_string(plan.tasks.size()) +
              " pairs, mapping has " + std::to_string(mergedMediaPaths.size()) + " entries");

    // Stereo pairs of polyphonic files; files already merged are not candidates.
    std::set<std::string> excluded;
    for (const auto& [name, path] : mergedMediaPaths) excluded.insert(name);
    const auto candidates = Preparation::collectPolyStereoCandidates(clipsOf, tracks, excluded);
    // The full count must be known before the first name is built, or the first pair of a source
    // would be named without its channels.
    std::map<std::string, int> pairsPerSource;
    for (const auto& candidate : candidates) ++pairsPerSource[candidate.sourceName];

    std::vector<Preparation::PreparedPolyExtraction> prepared;
    for (const auto& candidate : candidates) {
        std::filesystem::path source = *audioDirectory / candidate.sourceName;
        // The session's absolute path wins only if its file exists, the same rule
        // resolveMergeTasks applies to merge inputs.
        if (const auto absolute = session.audioAbsPaths.find(candidate.sourceName);
            absolute != session.audioAbsPaths.end() && fileServices.fileExists(absolute->second)) {
            source = absolute->second;
        }
        const auto channels = fileServices.channelCount(source);
        // A file of one or two channels needs no extraction, and one whose channel count is not
        // available is left alone; neither gets a mapping.
        if (!channels || *channels < 3) continue;
        // One output per channel pair: two pairs of one source never share a file.
        auto stem = lastComponent(withoutLastExtension(candidate.sourceName));
        if (pairsPerSource[candidate.sourceName] > 1) {
            // For "Amb.wav" with pairs 1-2 and 3-4 the names become "Amb_ch1-2_stereo.wav" and
            // "Amb_ch3-4_stereo.wav"; a lone pair gives "Amb_stereo.wav".
            stem += "_ch" + std::to_string(candidate.leftChannel) + "-" + std::to_string(candidate.rightChannel);
        }
        const auto outputName = stem + "_stereo.wav";
        if (!Preparation::isSafeFileNameComponent(outputName)) continue;
        prepared.push_back({.candidate = candidate,
                            .task = {.sourceFilePath = source,
                                     .channels = {static_cast<int>(candidate.leftChannel),
                                                  static_cast<int>(candidate.rightChannel)},
                                     .outputName = outputName,
                                     .outputPath = mergeFolder / outputName}});
    }
    if (prepared.empty()) return;
    printLine("Extract poly: " + std::to_string(prepared.size()) + " files to convert to stereo");
    std::vector<Preparation::PolyExtractionTask> tasks;
    for (const auto& item : prepared) tasks.push_back(item.task);
    // The folder may not exist yet, because the merge step makes it only when it has tasks.
    createMergeFolder();
    const auto extracted = QRBToRPPMediaExecutor::runExtractions(tasks, mergeProgress);
    writtenMedia.insert(writtenMedia.end(), extracted.writtenFiles.begin(), extracted.writtenFiles.end());
    for (std::size_t i = 0; i < prepared.size(); ++i) {
        if (!extracted.outputNames[i]) {
            warn("Merge", "The stereo pair '" + prepared[i].task.outputName + "' could not be extracted from '" +
                              prepared[i].candidate.sourceName + "'; its clips refer to the multichannel file.");
            continue;
        }
        const auto& candidate = prepared[i].candidate;
        const auto relative = folderName + "/" + *extracted.outputNames[i];
        // This map keeps one path for each source, so with several pairs the last one extracted
        // stands. It serves as the fallback when a clip's exact pair is not found;
        // polyExtractionPairs holds the exact assignment.
        polyExtractionPaths[candidate.sourceName] = relative;
        polyExtractionPairs[{candidate.sourceName, candidate.leftChannel, candidate.rightChannel}] = relative;
    }
    printLine("Extract poly: completed " + std::to_string(extracted.succeededCount) + "/" +
              std::to_string(prepared.size()) + ", mapping has " + std::to_string(polyExtractionPaths.size()) +
              " entries");
}

// Points clips at their extracted stereo file in two passes: the first records which channel each
// lane uses for a start and source, the second rewrites the clips. The passes cannot be joined,
// because a clip's partner may come later in the list and rewriting sourceFile removes the name
// the lookup needs.
std::vector<QRBNestedClip> QRBToRPPAdapter::applyPolyStereoMapping(std::vector<QRBNestedClip> clips) const {
    if (polyExtractionPaths.empty()) return clips;
    // The pair a clip belongs to: its own channel and its partner's on the other
    // lane at the same start, so a source with several pairs maps each clip to its own file.
    std::map<std::pair<std::int64_t, std::string>, std::map<std::int64_t, std::int64_t>> channelsByStart;
    for (const auto& clip : clips) {
        if (!clip.sourceFile) continue;
        // A clip without a source channel takes its lane's: lane 1 gives 1 + 1 = 2, the same
        // default collectPolyStereoCandidates uses for a right channel, so the pair keys agree.
        channelsByStart[{clip.start, *clip.sourceFile}][clip.chanTargetLane.value_or(0)] =
            clip.chanSourceStart.value_or(clip.chanTargetLane.value_or(0)) + 1;
    }
    for (auto& clip : clips) {
        if (!clip.sourceFile) continue;
        const auto bySource = polyExtractionPaths.find(*clip.sourceFile);
        if (bySource == polyExtractionPaths.end()) continue;
        std::string path = bySource->second;
        const auto& lanes = channelsByStart[{clip.start, *clip.sourceFile}];
        // Without a partner on the other lane the pair is unknown, and the clip gets the source's
        // fallback path.
        if (lanes.contains(0) && lanes.contains(1)) {
            const auto pair = polyExtractionPairs.find({*clip.sourceFile, lanes.at(0), lanes.at(1)});
            if (pair != polyExtractionPairs.end()) path = pair->second;
        }
        clip.sourceFile = path;
        // The old value counted channels in the polyphonic file. In the two-channel result an
        // offset such as 2 would point past the end, so it is cleared.
        clip.chanSourceStart.reset();
    }
    return clips;
}
