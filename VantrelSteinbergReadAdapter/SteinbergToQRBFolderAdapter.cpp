/*
 * Builds the folder part of a session from object ranges alone. The content tracks must have their
 * names first: project looks them up by object start, and folders then take names that are still
 * free in the shared set. It keeps the folders worth showing, sorts and names them, links children
 * through innermostFolder, and finally writes states keyed by folder name, which works because
 * those names are unique.
 */
#include "VantrelSteinbergReadAdapter/SteinbergToQRBFolderAdapter.h"

#include <algorithm>

namespace SteinbergToQRBFolderAdapter {

namespace {

bool isContentKind(const std::string& kind) {
    static const std::set<std::string> kContent = {"Audio", "MIDI", "Instrument", "Sampler", "Video", "Group", "FXChannel"};
    return kContent.contains(kind);
}

}  // namespace

std::string uniqueTrackName(const std::string& name, std::set<std::string>& usedTrackNames) {
    const std::string base = name.empty() ? "Track" : name;
    auto candidate = base;
    // Each try starts from the base, not from the last candidate: with "Bass" and "Bass (2)"
    // taken, the result is "Bass (3)".
    for (std::int64_t n = 2; usedTrackNames.contains(candidate); ++n) candidate = base + " (" + std::to_string(n) + ")";
    usedTrackNames.insert(candidate);
    return candidate;
}

std::optional<std::size_t> innermostFolder(std::int64_t position, std::optional<std::size_t> skip,
                                           const std::vector<Node>& nodes) {
    std::optional<std::size_t> kept;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (skip && *skip == i) continue;
        if (!(nodes[i].start < position && position < nodes[i].end)) continue;
        // Among nested ranges the latest start is the innermost: for position 30, 20 to 50 wins
        // over 10 to 100. On equal starts the first node stays.
        if (!kept || nodes[i].start > nodes[*kept].start) kept = i;
    }
    return kept;
}

Result project(const CPRProjectModel& model, const std::map<std::int64_t, std::string>& trackNameByObject,
               const std::vector<SteinbergToQRBColorAdapter::FolderSpan>& folderSpans,
               std::set<std::string>& usedTrackNames) {
    std::vector<std::pair<std::int64_t, std::string>> content;
    for (const auto& track : model.tracks) {
        if (!isContentKind(track.kind)) continue;
        // A content track without an entry in the map is left out, so it neither keeps a folder
        // alive nor appears as a child.
        if (const auto name = trackNameByObject.find(track.objectStart); name != trackNameByObject.end())
            content.emplace_back(track.objectStart, name->second);
    }

    std::vector<Node> nodes;
    for (const auto& track : model.tracks) {
        if (track.kind != "Folder") continue;
        Node node{.name = track.name, .start = track.objectStart, .end = track.objectEnd, .expanded = track.expdFlag,
                  .soloTagBit0 = track.soloTagBit0, .muted = track.soloTagBit2,
                  .colorIndex = track.colorIndex >= 0
                                    ? track.colorIndex
                                    : SteinbergToQRBColorAdapter::innermostSpanColor(folderSpans, track.objectStart)};
        // Content at any depth counts, so the outer folders of a filled folder are kept as well.
        const bool holdsContent = std::any_of(content.begin(), content.end(), [&](const auto& c) {
            return node.start < c.first && c.first < node.end;
        });
        if (node.colorIndex >= 0 || holdsContent) nodes.push_back(std::move(node));
    }
    // Sorting comes before naming, so of two folders with the same name the earlier one keeps it
    // plain. It also comes before the child lists, which refer to nodes by index.
    std::stable_sort(nodes.begin(), nodes.end(), [](const Node& a, const Node& b) { return a.start < b.start; });
    for (auto& node : nodes) node.name = uniqueTrackName(node.name, usedTrackNames);

    std::vector<std::vector<std::pair<std::int64_t, std::string>>> children(nodes.size());
    for (const auto& [position, name] : content)
        if (const auto parent = innermostFolder(position, std::nullopt, nodes)) children[*parent].emplace_back(position, name);
    // If the direct parent was dropped, the folder attaches to the next kept folder around it, or
    // to none.
    for (std::size_t k = 0; k < nodes.size(); ++k)
        if (const auto parent = innermostFolder(nodes[k].start, k, nodes))
            children[*parent].emplace_back(nodes[k].start, nodes[k].name);

    Result result;
    for (std::size_t k = 0; k < nodes.size(); ++k) {
        const auto& node = nodes[k];
        auto& list = children[k];
        // Content was added before folders, so this sort is what interleaves the two by object
        // position.
        std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<std::string> names;
        for (const auto& [position, name] : list)
            if (name != node.name && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
        result.childrenByFolder.emplace_back(node.name, std::move(names));
        // A folder without an expansion flag counts as expanded. The states below are stored only
        // when set, so a missing key means off or no colour.
        result.expandedByFolder[node.name] = node.expanded.value_or(true);
        if (node.soloTagBit0.value_or(false)) result.flaggedFolders[node.name] = true;
        if (node.muted.value_or(false)) result.muteByFolder[node.name] = {QRBReadMutePoint{.position = 0, .muted = true}};
        if (node.colorIndex >= 0) result.colorIndexByFolder[node.name] = node.colorIndex;
        result.entries.push_back({node.name,
                                  QRBReadTrackInfo{.type = "Folder", .format = "stereo", .isTickBased = false,
                                                   .timebaseMode = QRBTimebaseMode{QRBTimebaseMode::time}},
                                  node.start});
    }
    return result;
}

}  // namespace SteinbergToQRBFolderAdapter
