#pragma once

#include "VantrelCore/Model/QRBNestedClip.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

// Plans the media work of a REAPER target: split-mono families (one mono file
// per channel) become one interleaved file each, and channel pairs that a
// stereo track plays out of one polyphonic file become stereo files. Pure
// functions over values; the file system is reached only through the
// functions passed in.
namespace QRBToRPPMediaPreparation {

// What planning reads of a track: its name (the key of its clips), its kind
// text ("Audio" qualifies) and its channel format (none counts as "mono").
struct TrackSummary {
    std::string name;
    std::optional<std::string> kind;
    std::optional<std::string> format;
};

// Track name to the track's clips.
using ClipTable = std::map<std::string, std::vector<QRBNestedClip>, std::less<>>;
// A track name's clips, made on request; what it returns may change at its next call.
using ClipLookup = std::function<std::span<const QRBNestedClip>(const std::string& trackName)>;

// Channel lane to file name; at least two lanes, pairwise distinct names.
using SplitMonoFamily = std::map<std::int64_t, std::string>;

struct MergeTask {
    std::vector<std::pair<std::int64_t, std::filesystem::path>> inputs;  // ascending lane
    std::string fileName;                                                // the merged file's name
    std::filesystem::path outputPath;
    std::vector<std::string> sourceNames;  // the members' file names, ascending lane
    std::int64_t totalBytes = 0;
};

struct MergePlan {
    struct MissingInput {
        std::filesystem::path inputPath;
        std::string mergedName;
    };
    std::vector<MergeTask> tasks;
    std::vector<MissingInput> missingInputs;
};

struct PolyStereoCandidate {
    std::string sourceName;  // as the clips' sourceFile names it
    std::int64_t leftChannel = 1;   // 1-based
    std::int64_t rightChannel = 2;  // 1-based
    friend auto operator<=>(const PolyStereoCandidate&, const PolyStereoCandidate&) = default;
};

struct PolyExtractionTask {
    std::filesystem::path sourceFilePath;
    std::vector<int> channels;  // 1-based, left then right
    std::string outputName;
    std::filesystem::path outputPath;
};

struct PreparedPolyExtraction {
    PolyStereoCandidate candidate;
    PolyExtractionTask task;
};

// Returns the name without a channel suffix (".LFE", ".Ls", ".Rs", ".L", ".R",
// ".C", tried in this order, before an audio extension when there is one).
std::string splitMonoFamilyName(std::string_view fileName);

// Returns the merged file's name: the family name, with an AIFF extension made ".wav".
std::string mergedFileName(std::string_view fileName);

// Returns the split-mono families of the stereo and surround audio tracks.
std::vector<SplitMonoFamily> planSplitMonoMerges(const ClipTable& clips, std::span<const TrackSummary> tracks);
std::vector<SplitMonoFamily> planSplitMonoMerges(const ClipLookup& clipsOf, std::span<const TrackSummary> tracks);

// Existence test and size function of the writer's file services.
struct FileProbe {
    std::function<bool(const std::filesystem::path&)> fileExists;
    std::function<std::int64_t(const std::filesystem::path&)> fileSize;
};

// Resolves each family's files (the source-path map first, else the source
// audio folder) and makes a task of every family whose files all exist.
MergePlan resolveMergeTasks(std::span<const SplitMonoFamily> families, const std::filesystem::path& outputFolder,
                            const FileProbe& probe, const std::map<std::string, std::string>& sourcePaths,
                            const std::filesystem::path& sourceAudioFolder);

// Returns the channel pairs that stereo audio tracks play out of one file,
// leaving out the excluded file names.
std::vector<PolyStereoCandidate> collectPolyStereoCandidates(const ClipTable& clips,
                                                             std::span<const TrackSummary> tracks,
                                                             const std::set<std::string>& excludedNames);
std::vector<PolyStereoCandidate> collectPolyStereoCandidates(const ClipLookup& clipsOf,
                                                             std::span<const TrackSummary> tracks,
                                                             const std::set<std::string>& excludedNames);

// Returns the family's (lane, file name) pairs in ascending lane order.
std::vector<std::pair<std::int64_t, std::string>> sortedFamilyMembers(const SplitMonoFamily& family);

// Returns the clips grouped by start, keeping their order inside a group.
std::map<std::int64_t, std::vector<QRBNestedClip>> groupClipsByStart(std::span<const QRBNestedClip> clips);

// True when the name is a single, safe file-name component: not empty, not "."
// or "..", no path separator (either slash), no NUL and no drive colon. Media
// names from a session must pass before they become a file in a target folder.
bool isSafeFileNameComponent(std::string_view name);

}  // namespace QRBToRPPMediaPreparation
