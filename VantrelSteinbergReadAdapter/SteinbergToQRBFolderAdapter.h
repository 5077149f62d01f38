#pragma once

#include "VantrelSteinbergReadAdapter/SteinbergToQRBColorAdapter.h"

#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Folder tracks, and the one rule that gives every Steinberg track a name no other
// track of the session has. Folder nesting is read from the object ranges: a folder's
// object encloses the objects of the tracks it holds.
namespace SteinbergToQRBFolderAdapter {

struct Node {
    std::string name;
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::optional<bool> expanded;
    std::optional<bool> soloTagBit0;
    std::optional<bool> muted;
    std::int64_t colorIndex = -1;
};

struct Entry {
    std::string name;
    QRBReadTrackInfo trackInfo;
    std::int64_t objectStart = 0;
};

struct Result {
    std::vector<Entry> entries;
    std::vector<std::pair<std::string, std::vector<std::string>>> childrenByFolder;
    std::map<std::string, bool> expandedByFolder;
    std::map<std::string, bool> flaggedFolders;
    std::map<std::string, std::vector<QRBReadMutePoint>> muteByFolder;
    std::map<std::string, std::int64_t> colorIndexByFolder;
};

// `name` (or "Track" when empty), else the first free "<name> (n)" for n = 2, 3 ...;
// the result is added to `usedTrackNames`.
std::string uniqueTrackName(const std::string& name, std::set<std::string>& usedTrackNames);

// The index of the node most closely enclosing `position`, ignoring `skip`; none when none does.
std::optional<std::size_t> innermostFolder(std::int64_t position, std::optional<std::size_t> skip,
                                           const std::vector<Node>& nodes);

// The folders that hold named content or show a colour, with their children, states and
// colours. Never fails.
Result project(const CPRProjectModel& model, const std::map<std::int64_t, std::string>& trackNameByObject,
               const std::vector<SteinbergToQRBColorAdapter::FolderSpan>& folderSpans,
               std::set<std::string>& usedTrackNames);

}  // namespace SteinbergToQRBFolderAdapter
