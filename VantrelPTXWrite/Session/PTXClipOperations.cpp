#include "VantrelPTXWrite/Session/PTXClipOperations.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelPTXWrite/Blocks/PTXExpandError.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string lastComponent(const std::string& path) {
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file name without its extension when the extension is a media one.
std::string withoutMediaExtension(const std::string& fileName) {
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return fileName;
    std::string extension = fileName.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return QRBMediaClassifier::mediaExtensions().contains(extension) ? fileName.substr(0, dot) : fileName;
}

std::string twoDigits(std::int64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%02lld", static_cast<long long>(n));
    return text;
}

struct Group {
    std::string sourceFile;
    std::optional<std::string> poolID;
    std::int64_t sourceChannel = 0;
    std::vector<PTXClipOperations::ClipOperation> operations;
};

void playlistOperations(const std::string& playlistName, const std::vector<PTXClipSpec>& clips, const std::string& format,
                        const char* missingIndexText, const std::map<std::string, std::int64_t>& channelCounts,
                        const std::map<std::string, std::int64_t>& poolIndexByID,
                        const std::map<std::string, std::int64_t>& poolDurations,
                        std::vector<PTXClipOperations::ClipGroupOperation>& out) {
    const auto channels = channelCountForFormat(format);
    const auto suffixes = PTXSessionBuilder::channelSuffixes(channels);
    std::map<std::string, std::int64_t> occurrences;
    for (const auto& clip : clips)
        if (clip.name) ++occurrences[*clip.name];
    for (std::int64_t c = 0; c < channels; ++c) {
        std::vector<Group> groups;
        std::map<std::string, std::size_t> groupIndex;
        std::map<std::string, std::int64_t> running;
        for (const auto& clip : clips) {
            const bool repeated = clip.name && occurrences[*clip.name] >= 2;
            const auto source = PTXSessionBuilder::sourceChannelIndex(clip, c);
            if (!source) {
                if (repeated) ++running[*clip.name];
                continue;
            }
            const auto fileName = lastComponent(clip.sourceFile);
            const auto base = PTXClipOperations::derivativeBaseName(clip, repeated, running);
            PTXClipOperations::ClipOperation op{
                .name = base + suffixes[static_cast<std::size_t>(std::min<std::int64_t>(c, static_cast<std::int64_t>(suffixes.size()) - 1))],
                .sourceIn = clip.sourceIn,
                .syncOffset = clip.syncOffset,
                .duration = clip.end - clip.start,
                .timelinePos = clip.start + clip.syncOffset.value_or(0),
                .color = clip.color,
                .muted = clip.muted,
                .tickPos = clip.tickPosition};
            const auto duration = poolDurations.find(PTXSessionBuilder::baseName(fileName));
            op.poolDuration = duration != poolDurations.end() ? duration->second : op.duration;
            const bool plain = (!clip.name || *clip.name == PTXSessionBuilder::baseName(fileName)) && !clip.clipGain &&
                               !clip.syncOffset && clip.chanSourceCount < 1;
            if (!plain) {
                op.forceWrapper = true;
                op.clipGain = clip.clipGain;
            }
            const auto key = (clip.sourcePoolID ? *clip.sourcePoolID : "name:" + clip.sourceFile) + "|" + std::to_string(*source);
            if (const auto it = groupIndex.find(key); it != groupIndex.end()) {
                groups[it->second].operations.push_back(std::move(op));
            } else {
                groupIndex.emplace(key, groups.size());
                groups.push_back({clip.sourceFile, clip.sourcePoolID, *source, {std::move(op)}});
            }
        }
        for (auto& group : groups) {
            const auto fileName = lastComponent(group.sourceFile);
            auto original = withoutMediaExtension(fileName);
            auto count = channelCounts.find(original);
            if (count == channelCounts.end() || count->second == 1) count = channelCounts.find(fileName);
            if (count != channelCounts.end() && count->second >= 2) {
                const auto& named = PTXSessionBuilder::sourceChannelSuffixes(count->second);
                if (!named.empty())
                    original += named[static_cast<std::size_t>(
                        std::min<std::int64_t>(std::max<std::int64_t>(group.sourceChannel, 0), static_cast<std::int64_t>(named.size()) - 1))];
            }
            PTXClipOperations::ClipGroupOperation op{.originalClipName = original,
                                                     .trackName = playlistName,
                                                     .channelIndex = c,
                                                     .derivatives = std::move(group.operations),
                                                     .sourceChannelIndex = group.sourceChannel};
            if (group.poolID) {
                const auto index = poolIndexByID.find(*group.poolID);
                if (index == poolIndexByID.end()) throw PTXExpandError::invalidTemplate(missingIndexText);
                op.sourceFileIndex = index->second;
            }
            out.push_back(std::move(op));
        }
    }
}

void raiseDurations(const std::vector<PTXClipSpec>& clips, std::map<std::string, std::int64_t>& durations) {
    for (const auto& clip : clips)
        PTXSessionBuilder::recordLargestPerBaseName(durations, lastComponent(clip.sourceFile), clip.sourceIn + (clip.end - clip.start));
}

}  // namespace

namespace PTXClipOperations {

std::string derivativeBaseName(const PTXClipSpec& clip, bool repeated, std::map<std::string, std::int64_t>& running) {
    if (repeated) return *clip.name + "-" + twoDigits(++running[*clip.name]);
    if (clip.name) return *clip.name;
    return withoutMediaExtension(lastComponent(clip.sourceFile)) + "-01";
}

std::vector<ClipGroupOperation> collect(const PTXSessionSpec& spec, const std::map<std::string, std::int64_t>& channelCounts,
                                        const std::map<std::string, std::int64_t>& poolIndexByID,
                                        std::map<std::string, std::int64_t>& poolDurations) {
    for (const auto& track : spec.tracks) {
        raiseDurations(track.clips, poolDurations);
        for (const auto& playlist : track.playlists) raiseDurations(playlist.clips, poolDurations);
    }
    std::vector<ClipGroupOperation> out;
    for (const auto& track : spec.tracks) {
        if (track.type != "audio") continue;
        if (!track.clips.empty())
            playlistOperations(track.activePlaylistName.value_or(track.name), track.clips, track.format,
                               "audio clip source pool identity", channelCounts, poolIndexByID, poolDurations, out);
        for (const auto& playlist : track.playlists)
            if (!playlist.clips.empty())
                playlistOperations(playlist.name, playlist.clips, track.format, "playlist clip source pool identity",
                                   channelCounts, poolIndexByID, poolDurations, out);
    }
    return out;
}

}  // namespace PTXClipOperations
