/*
 * Makes take and lane clips tell apart by adding the media they play to their names. One map of
 * pool names is built for the session, then the clips of tracks, playlists and audio alternatives
 * go through the same steps: pick out take and lane clips, find a label, and rename the clip in
 * place unless its name already carries that label.
 */
#include "VantrelCore/Rules/QRBTakeClipLabels.h"

#include "VantrelCore/Platform/PortableFilePath.h"

#include <string_view>

namespace QRBTakeClipLabels {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The path without the extension of its last component; the folder part stays.
std::string withoutExtension(std::string_view path) {
    while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
    // Keeping the folder means a clip "Take" with source file "Audio/Gtr_03.wav" and no pool name
    // is labelled "Take (Audio/Gtr_03)".
    return PortableFilePath::directoryPrefix(path) + PortableFilePath::fileStem(path);
}

std::optional<std::string> sourceLabel(const QRBNestedClip& clip, const std::map<std::string, std::string>& poolNames) {
    if (clip.sourcePoolID) {
        // An id absent from the map, as for a pool file without a name, falls through to the
        // clip's own file path.
        if (const auto found = poolNames.find(*clip.sourcePoolID); found != poolNames.end()) return found->second;
    }
    if (clip.sourceFile && !clip.sourceFile->empty()) return withoutExtension(*clip.sourceFile);
    return std::nullopt;
}

void relabel(QRBNestedClip& clip, const std::map<std::string, std::string>& poolNames) {
    if (auto name = nameWithSourceLabel(clip, poolNames)) clip.name = std::move(name);
}

void visit(QRBNestedClip& clip, const std::map<std::string, std::string>& poolNames) {
    if (clip.alternatives) {
        // Takes are relabelled directly, not visited, so takes nested inside a take keep their
        // names.
        for (auto& take : clip.alternatives->takes) relabel(take.clip, poolNames);
        relabel(clip, poolNames);
    } else if (clip.sourceLane) {
        relabel(clip, poolNames);
    }
}

}  // namespace

std::map<std::string, std::string> poolNameMap(const QRBSession& session) {
    std::map<std::string, std::string> names;
    for (const auto& file : session.poolFiles) {
        if (file.id && file.name && !file.name->empty()) names[*file.id] = *file.name;
    }
    return names;
}

std::optional<std::string> nameWithSourceLabel(const QRBNestedClip& clip,
                                               const std::map<std::string, std::string>& poolNames) {
    if (!clip.name || clip.name->empty()) return std::nullopt;
    const auto label = sourceLabel(clip, poolNames);
    if (!label || label->empty() || *label == *clip.name) return std::nullopt;
    // This test is what lets a second run change nothing: "Take (Gtr_03)" already ends in
    // "(Gtr_03)".
    if (clip.name->ends_with("(" + *label + ")")) return std::nullopt;
    return *clip.name + " (" + *label + ")";
}

void labelTakeClipsWithSources(QRBSession& session) {
    // The match is exact, so an upper-case format name leaves the session untouched.
    if (session.sourceFormat != "cpr" && session.sourceFormat != "npr") return;
    const auto poolNames = poolNameMap(session);
    for (auto& track : session.tracks) {
        for (auto& clip : track.clips) visit(clip, poolNames);
        for (auto& playlist : track.playlists) {
            for (auto& clip : playlist.clips) visit(clip, poolNames);
        }
        if (track.alternatives) {
            for (auto& payload : track.alternatives->audio) {
                for (auto& clip : payload.clips) visit(clip, poolNames);
            }
        }
    }
}

}  // namespace QRBTakeClipLabels
