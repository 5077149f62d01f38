/*
 * Works out which audio files of a session can be joined into one multichannel file and which
 * channel pairs can be split off as stereo. Clips are fetched by track name, sorted into channel
 * lanes and compared at equal start positions. Different files on the lanes of one start make a
 * split-mono family; the same file on lanes 0 and 1 makes a stereo candidate. resolveMergeTasks
 * then turns families into tasks, asking the probe which files exist.
 */
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"

#include <algorithm>
#include <array>

namespace QRBToRPPMediaPreparation {
namespace {

// Matching is case-sensitive, so only all-lower and all-upper spellings count: "Kick.L.Wav" has no
// known extension here, and the name stays whole.
constexpr std::array<std::string_view, 6> kAudioExtensions{".wav", ".WAV", ".aif", ".AIF", ".aiff", ".AIFF"};
constexpr std::array<std::string_view, 6> kChannelSuffixes{".LFE", ".Ls", ".Rs", ".L", ".R", ".C"};

std::string withoutChannelSuffix(std::string_view stem, std::string_view extension) {
    for (const auto suffix : kChannelSuffixes) {
        if (stem.ends_with(suffix)) {
            return std::string(stem.substr(0, stem.size() - suffix.size())) + std::string(extension);
        }
    }
    return std::string(stem) + std::string(extension);
}

// A clip that names no lane counts as lane 0.
std::int64_t laneOf(const QRBNestedClip& clip) { return clip.chanTargetLane.value_or(0); }

// The pointers refer into the span, so the map is valid only as long as the clips' storage is.
// Within a lane the clips keep their input order.
std::map<std::int64_t, std::vector<const QRBNestedClip*>> clipsByLane(std::span<const QRBNestedClip> clips) {
    std::map<std::int64_t, std::vector<const QRBNestedClip*>> lanes;
    for (const auto& clip : clips) lanes[laneOf(clip)].push_back(&clip);
    return lanes;
}

bool laneHasSourceFile(const std::map<std::int64_t, std::vector<const QRBNestedClip*>>& lanes, std::int64_t lane) {
    const auto found = lanes.find(lane);
    if (found == lanes.end()) return false;
    return std::any_of(found->second.begin(), found->second.end(),
                       [](const QRBNestedClip* clip) { return clip->sourceFile.has_value(); });
}

// The lookup holds a reference to the table, so it must not outlive it. An unknown track yields an
// empty span.
ClipLookup lookupIn(const ClipTable& table) {
    return [&table](const std::string& name) -> std::span<const QRBNestedClip> {
        const auto found = table.find(name);
        if (found == table.end()) return {};
        return found->second;
    };
}

// The last component of a path text written with either separator.
std::string_view lastComponent(std::string_view path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Sorting makes the key depend on the set of files and not on their lanes: {0: "b.wav", 1:
// "a.wav"} and {0: "a.wav", 1: "b.wav"} both give "a.wav|b.wav" and count as one family.
std::string familyKey(const SplitMonoFamily& family) {
    std::vector<std::string> names;
    for (const auto& [lane, name] : family) names.push_back(name);
    std::sort(names.begin(), names.end());
    std::string key;
    for (const auto& name : names) {
        if (!key.empty()) key += '|';
        key += name;
    }
    return key;
}

void addFamiliesOfTrack(std::span<const QRBNestedClip> clips, std::map<std::string, SplitMonoFamily>& families) {
    for (const auto& [start, group] : groupClipsByStart(clips)) {
        SplitMonoFamily family;
        // Only the first clip of a lane at this start is looked at; if it names no file, the lane
        // adds no member even when a later clip there does.
        for (const auto& [lane, laneClips] : clipsByLane(group)) {
            const auto& first = *laneClips.front();
            if (first.sourceFile && !first.sourceFile->empty()) family[lane] = *first.sourceFile;
        }
        if (family.size() < 2) continue;
        std::set<std::string> distinct;
        for (const auto& [lane, name] : family) distinct.insert(name);
        // One file on two lanes means several channels of that file, not a set of mono files, so
        // the whole group is dropped.
        if (distinct.size() != family.size()) continue;
        // std::move is only a cast, so the key is built from the intact family before the
        // assignment empties it. A later family with the same files replaces the earlier one,
        // lanes included.
        families[familyKey(family)] = std::move(family);
    }
}

}  // namespace

std::string splitMonoFamilyName(std::string_view fileName) {
    for (const auto extension : kAudioExtensions) {
        if (fileName.ends_with(extension)) {
            return withoutChannelSuffix(fileName.substr(0, fileName.size() - extension.size()), extension);
        }
    }
    return withoutChannelSuffix(fileName, "");
}

// Only an AIFF extension is swapped: "Kick.L.aif" becomes "Kick.aif" and then "Kick.wav", while
// "Kick.L.WAV" ends as "Kick.WAV".
std::string mergedFileName(std::string_view fileName) {
    auto name = splitMonoFamilyName(fileName);
    // Looking for the dot in the last component alone keeps a dotted folder, as in "v1.2/Kick",
    // from being read as an extension.
    const auto component = lastComponent(name);
    const auto dot = component.rfind('.');
    if (dot == std::string_view::npos) return name;
    std::string extension(component.substr(dot + 1));
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (extension == "aif" || extension == "aiff") {
        // component views name's own buffer, so its size is read before the resize and the view is
        // not used afterwards. For "a/Kick.aif" the new size is 10 - (8 - 4) = 6, leaving
        // "a/Kick".
        name.resize(name.size() - (component.size() - dot));
        name += ".wav";
    }
    return name;
}

std::vector<SplitMonoFamily> planSplitMonoMerges(const ClipTable& clips, std::span<const TrackSummary> tracks) {
    return planSplitMonoMerges(lookupIn(clips), tracks);
}

std::vector<SplitMonoFamily> planSplitMonoMerges(const ClipLookup& clipsOf, std::span<const TrackSummary> tracks) {
    static const std::set<std::string, std::less<>> kFormats{"3.0", "5.0", "5.1", "7.1", "stereo"};
    std::map<std::string, SplitMonoFamily> families;
    for (const auto& track : tracks) {
        if (track.kind != "Audio") continue;
        if (!kFormats.contains(track.format.value_or("mono"))) continue;
        const auto trackClips = clipsOf(track.name);
        const auto lanes = clipsByLane(trackClips);
        if (!laneHasSourceFile(lanes, 0) || !laneHasSourceFile(lanes, 1)) continue;
        addFamiliesOfTrack(trackClips, families);
    }
    std::vector<SplitMonoFamily> result;
    for (auto& [key, family] : families) result.push_back(std::move(family));
    return result;
}

MergePlan resolveMergeTasks(std::span<const SplitMonoFamily> families, const std::filesystem::path& outputFolder,
                            const FileProbe& probe, const std::map<std::string, std::string>& sourcePaths,
                            const std::filesystem::path& sourceAudioFolder) {
    MergePlan plan;
    for (const auto& family : families) {
        const auto members = sortedFamilyMembers(family);
        if (members.empty()) continue;
        // The merged file is named after the source's file name alone: a name
        // that is a path ("../x.L.wav") must not lead outside the target folder.
        const auto fileName = std::string(lastComponent(mergedFileName(members.front().second)));
        // A rejected name drops the family without an entry in missingInputs.
        if (!isSafeFileNameComponent(fileName)) continue;
        MergeTask task{.fileName = fileName, .outputPath = outputFolder / fileName};
        for (const auto& [lane, name] : members) {
            std::filesystem::path input = sourceAudioFolder / name;
            // A mapped path is taken only if its file exists; otherwise the path under the source
            // audio folder stands.
            if (const auto mapped = sourcePaths.find(name); mapped != sourcePaths.end() && probe.fileExists(mapped->second)) {
                input = mapped->second;
            }
            task.inputs.emplace_back(lane, input);
            task.sourceNames.push_back(name);
        }
        bool complete = true;
        // The loop goes on after a missing file so that each absent member is listed, not just the
        // first.
        for (const auto& [lane, input] : task.inputs) {
            if (!probe.fileExists(input)) {
                plan.missingInputs.push_back({.inputPath = input, .mergedName = fileName});
                complete = false;
            }
        }
        if (!complete) continue;
        for (const auto& [lane, input] : task.inputs) task.totalBytes += probe.fileSize(input);
        plan.tasks.push_back(std::move(task));
    }
    return plan;
}

std::vector<PolyStereoCandidate> collectPolyStereoCandidates(const ClipTable& clips,
                                                             std::span<const TrackSummary> tracks,
                                                             const std::set<std::string>& excludedNames) {
    return collectPolyStereoCandidates(lookupIn(clips), tracks, excludedNames);
}

std::vector<PolyStereoCandidate> collectPolyStereoCandidates(const ClipLookup& clipsOf,
                                                             std::span<const TrackSummary> tracks,
                                                             const std::set<std::string>& excludedNames) {
    // The set drops pairs that recur at other starts or on other tracks and sorts the result by
    // source name, then left, then right channel.
    std::set<PolyStereoCandidate> candidates;
    for (const auto& track : tracks) {
        if (track.kind != "Audio" || track.format.value_or("mono") != "stereo") continue;
        const auto lanes = clipsByLane(clipsOf(track.name));
        const auto left = lanes.find(0);
        const auto right = lanes.find(1);
        if (left == lanes.end() || right == lanes.end()) continue;
        std::map<std::int64_t, std::vector<const QRBNestedClip*>> rightByStart;
        for (const auto* clip : right->second) rightByStart[clip->start].push_back(clip);
        for (const auto* clip : left->second) {
            const auto name = clip->sourceFile.value_or("");
            if (name.empty() || excludedNames.contains(name)) continue;
            const auto partners = rightByStart.find(clip->start);
            if (partners == rightByStart.end()) continue;
            for (const auto* partner : partners->second) {
                if (partner->sourceFile != name) continue;
                // chanSourceStart is 0-based and the candidate 1-based: starts 2 and 3 give
                // channels 3 and 4. With no starts given, the pair is 1 and 2.
                candidates.insert({.sourceName = name,
                                   .leftChannel = clip->chanSourceStart.value_or(0) + 1,
                                   .rightChannel = partner->chanSourceStart ? *partner->chanSourceStart + 1 : 2});
                break;
            }
        }
    }
    return {candidates.begin(), candidates.end()};
}

std::vector<std::pair<std::int64_t, std::string>> sortedFamilyMembers(const SplitMonoFamily& family) {
    return {family.begin(), family.end()};
}

std::map<std::int64_t, std::vector<QRBNestedClip>> groupClipsByStart(std::span<const QRBNestedClip> clips) {
    std::map<std::int64_t, std::vector<QRBNestedClip>> groups;
    for (const auto& clip : clips) groups[clip.start].push_back(clip);
    return groups;
}

bool isSafeFileNameComponent(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // The length 4 is needed because the literal holds a NUL: without it the view would end there,
    // and a NUL in the name would go unnoticed.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace QRBToRPPMediaPreparation
