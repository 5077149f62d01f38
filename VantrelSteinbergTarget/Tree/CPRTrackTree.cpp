#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include "VantrelSteinbergRead/Container/CPRArrangementElements.h"
#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRObjectIndex.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <set>

namespace CPRTrackTree {
namespace {

std::int64_t size(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

constexpr std::array<const char*, 9> kIndexedChildClasses = {
    "MFolderTrack",         "MMarkerTrackEvent",     "MDeviceTrackEvent",
    "MAudioTrackEvent",     "MMidiTrackEvent",       "MMidiPartTrackEvent",
    "MInstrumentTrackEvent", "MSamplerTrackEvent",   "MVideoTrackEvent"};

// One track list: a name wire, 14 bytes (u32 1, 1.0 and two zero bytes), the u32
// child count and the children up to the list's end. The Arrangement's list has an
// empty name (its wire is four zero bytes).
struct TrackListSpan {
    std::int64_t countOffset = 0;
    std::int64_t firstChild = 0;
    std::int64_t end = 0;
    std::optional<std::int64_t> folder;  // the header of the folder track it belongs to; none: the Arrangement's
};

std::string listName(const TrackListSpan& list) {
    return list.folder ? "the track list of the folder track at byte " + std::to_string(*list.folder)
                       : std::string("the Arrangement's track list");
}

// The class a child's header names: the concrete class it declares inline, or the one
// its class reference word points at; none for a compact child (a plain reference to
// an earlier child, which has no class word of its own).
std::optional<std::string> classOf(const CPRArrangementChildSpan& child, const CPRParsedFile& parsed) {
    if (!child.declarations.empty()) return child.declarations.back().className;
    if (child.payloadStart == child.payloadEnd || !child.referenceTarget) return std::nullopt;
    const auto declared = parsed.classesByOffset.find(*child.referenceTarget);
    if (declared == parsed.classesByOffset.end()) return std::nullopt;
    return declared->second.className;
}

// The child at `position` of a list spanning [lowest, end), read by the reader's
// header walk. Its failure names where the child was looked for (`where()`) too.
template <class Where>
CPRArrangementChildSpan readChildAt(const CPRParsedFile& parsed, std::int64_t position, std::int64_t lowest, std::int64_t end,
                                    Where&& where) {
    try {
        return CPRArrangementElements::readChild(parsed.data, parsed.geometry, position, lowest, end);
    } catch (const CPRError& error) {
        std::string_view text = error.what();
        if (text.starts_with("CPR/NPR: ")) text.remove_prefix(9);
        throw CPRError::malformedAt(where() + ": " + std::string(text), error.offset.value_or(position));
    }
}

// The list of a folder track: the "MTrackList" object 26 bytes into the folder's
// content, after the track's own fields. What follows the list inside the folder (its
// states and track object) holds no track.
TrackListSpan folderTrackList(const CPRParsedFile& parsed, const CPRArrangementChildSpan& folder) {
    const auto refuse = [&](const std::string& what, std::int64_t offset) -> TrackListSpan {
        throw CPRError::malformed("folder track at byte " + std::to_string(folder.childStart) + ": " + what, offset);
    };
    const auto listAt = folder.payloadStart + 26;
    if (listAt >= folder.payloadEnd) return refuse("no track list after the track's fields", folder.payloadStart);
    const auto list = readChildAt(parsed, listAt, listAt, folder.payloadEnd,
                                  [&] { return "folder track at byte " + std::to_string(folder.childStart) + ", its track list"; });
    if (classOf(list, parsed) != "MTrackList") return refuse("the object after the track's fields is no track list", listAt);
    const auto size = list.payloadEnd - list.payloadStart;
    const auto wire = size < 4 ? size : static_cast<std::int64_t>(readUInt32BE(parsed.data, list.payloadStart));
    if (wire > size - 22) return refuse("the track list's name leaves no room for its count", list.payloadStart);
    const auto countOffset = list.payloadStart + 4 + wire + 14;
    return {.countOffset = countOffset, .firstChild = countOffset + 4, .end = list.payloadEnd, .folder = folder.childStart};
}

// Reads the children of one list by their headers, each stepped over by its size, and
// appends the indexed ones to `out` and the lists of folder tracks to `pending`. The
// count must name every child and the last child must end the list.
void walkTrackList(const CPRParsedFile& parsed, const TrackListSpan& list, std::vector<CPRArrangeChild>& out,
                   std::vector<TrackListSpan>& pending) {
    const auto count = static_cast<std::int64_t>(readUInt32BE(parsed.data, list.countOffset));
    if (count > (list.end - list.firstChild) / parsed.geometry.referenceWidth)  // a compact child is one reference
        throw CPRError::malformed(listName(list) + ": its count " + std::to_string(count) + " exceeds its " +
                                      std::to_string(list.end - list.firstChild) + " bytes of children",
                                  list.countOffset);
    auto position = list.firstChild;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto child = readChildAt(parsed, position, list.firstChild, list.end, [&] {
            return listName(list) + ", child " + std::to_string(i + 1) + " of " + std::to_string(count);
        });
        const auto className = classOf(child, parsed);
        if (className && std::find(kIndexedChildClasses.begin(), kIndexedChildClasses.end(), *className) != kIndexedChildClasses.end())
            out.push_back({child.payloadStart, *className});
        if (className == "MFolderTrack") pending.push_back(folderTrackList(parsed, child));
        position = child.payloadEnd;
    }
    if (position != list.end)
        throw CPRError::malformed(listName(list) + ": its " + std::to_string(count) + " children end " +
                                      std::to_string(list.end - position) + " bytes before the list does",
                                  position);
}

}  // namespace

CPRPreparedAudioTrack prepareAudioTrack(const CPRAudioTrackSpec& track, const CPROutputTables& outputs,
                                        CPRPoolState& pool) {
    CPRPreparedAudioTrack prepared{.track = track};
    const auto named = "track '" + track.name + "'";
    if (!track.versions.empty()) {
        if (!track.clips.empty()) throw CPRError::unbuildable(named + ": use EITHER clips OR versions");
        const auto active = std::count_if(track.versions.begin(), track.versions.end(),
                                          [](const CPRVersionSpec& v) { return v.isActive; });
        if (active != 1)
            throw CPRError::unbuildable(named + ": exactly one version must be active (got " + std::to_string(active) +
                                        ")");
        std::vector<std::vector<std::string>> keys;
        for (const auto& version : track.versions) {
            auto& group = keys.emplace_back();
            for (const auto& clip : version.clips) group.push_back(CPRBuildState::mediaKey(clip.poolKey, clip.mediaPath));
        }
        CPRBuildState::reservePoolEntryIDs(pool, keys);
        prepared.track.clips = std::find_if(track.versions.begin(), track.versions.end(),
                                            [](const CPRVersionSpec& v) { return v.isActive; })->clips;
    }
    if (track.mainOutputDisconnected) return prepared;  // the name is not looked up
    if (!track.outputName) {
        prepared.defaultRoute = true;
        return prepared;
    }
    const auto identifier = outputs.identifiers.find(*track.outputName);
    if (identifier == outputs.identifiers.end())
        throw CPRError::unbuildable(named + ": output '" + *track.outputName + "' is not a known bus or group");
    prepared.outputIdentifier = identifier->second;
    if (const auto route = outputs.routes.find(*track.outputName); route != outputs.routes.end())
        prepared.routeText = route->second;
    return prepared;
}

void collectFolderMembership(const CPRFolderPlan& folder, bool topLevel, CPRFolderMembership& membership) {
    ++membership.folderCount;
    if (topLevel) ++membership.topLevelFolderCount;
    for (const auto& child : folder.children) {
        switch (child.kind) {
            case CPRFolderChild::Kind::audioTrack: membership.audioTracks.insert(child.index); break;
            case CPRFolderChild::Kind::midiTrack: membership.midiTracks.insert(child.index); break;
            case CPRFolderChild::Kind::folder:
                for (const auto& nested : child.folder) collectFolderMembership(nested, false, membership);
                break;
        }
    }
}

double folderSortPosition(const CPRFolderPlan& folder, double current, std::int64_t midiOffset) {
    for (const auto& child : folder.children) {
        switch (child.kind) {
            case CPRFolderChild::Kind::audioTrack: current = std::min(current, static_cast<double>(child.index)); break;
            case CPRFolderChild::Kind::midiTrack:
                current = std::min(current, static_cast<double>(midiOffset) + static_cast<double>(child.index));
                break;
            case CPRFolderChild::Kind::folder:
                for (const auto& nested : child.folder) current = folderSortPosition(nested, current, midiOffset);
                break;
        }
    }
    return current;
}

void patchFolderSizes(std::vector<std::byte>& tail, std::int64_t headStart, std::int64_t headLength,
                      std::int64_t childrenLength, std::int64_t folderTailLength) {
    const auto write = [&](std::int64_t at, std::int64_t value, const char* field) {
        if (at < 0 || at > static_cast<std::int64_t>(tail.size()) - 4)
            throw CPRError::unbuildable(std::string("folder track ") + field + " at byte " + std::to_string(at) +
                                        " lies outside the tail");
        if (value < 0 || value > 0xFFFF'FFFFLL)
            throw CPRError::unbuildable(std::string("folder track ") + field + " " + std::to_string(value) +
                                        " leaves its 32 bits");
        writeUInt32BE(tail, at, static_cast<std::uint32_t>(value));
    };
    write(headStart + 4, headLength - 8 + childrenLength + folderTailLength, "record size");
    write(headStart + 38, headLength - 42 + childrenLength, "list size");
}

CPRTrackListEnd trackListEnd(const CPRParsedFile& parsed, std::optional<std::int64_t> folderStart) {
    if (!folderStart) {
        const auto& list = parsed.arrangement.listOwner;
        return {list.payloadEnd, list.ownerSizeOffset, list.countOffset, list.childCount};
    }
    const std::span<const std::byte> bytes(parsed.data);
    const auto at = *folderStart;
    const auto& list = parsed.arrangement.listOwner;
    const auto refuse = [&](const std::string& what, std::int64_t offset) {
        throw CPRError(CPRError::Kind::malformed,
                       "folder track at byte " + std::to_string(at) + ": " + what + " (byte " + std::to_string(offset) + ")",
                       offset);
    };
    if (at < list.payloadStart || at + 46 > list.payloadEnd) refuse("no folder head inside the track list", at);
    const auto folderClass = parsed.classesByName.find("MFolderTrack");
    if (folderClass == parsed.classesByName.end() || std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(at)]) < 0x80 ||
        CPRObjectIndex::referenceTarget(bytes, at, parsed.geometry.archiveBase) != folderClass->second.declarationOffset)
        refuse("the head does not name the folder track class", at);
    const auto recordEnd = at + 8 + static_cast<std::int64_t>(readUInt32BE(bytes, at + 4));
    const auto listSize = static_cast<std::int64_t>(readUInt32BE(bytes, at + 38));
    const auto wire = static_cast<std::int64_t>(readUInt32BE(bytes, at + 42));
    const auto countOffset = at + 46 + wire + 14;
    const auto listEnd = at + 42 + listSize;
    if (recordEnd > list.payloadEnd) refuse("the record runs past the track list", at + 4);
    if (countOffset + 4 > listEnd || listEnd > recordEnd) refuse("the list size does not fit the record", at + 38);
    return {listEnd, at + 38, countOffset, static_cast<std::int64_t>(readUInt32BE(bytes, countOffset))};
}

std::pair<std::int64_t, std::int64_t> topLevelChunkRange(std::span<const std::byte> project, std::string_view name) {
    // The chunk list alone, as the parse lists it: parsing the whole project for it cost a
    // pass over every object at each call.
    for (const auto& root : CPRContainer::listRootChunks(project, CPRContainer::detectCPRGeometry(project)))
        if (root.name == name) return {root.offset, root.extentEnd};
    throw CPRError::unbuildable("no " + std::string(name) + " chunk");
}

std::int64_t keyedArrayHead(std::span<const std::byte> bytes, std::int64_t from, std::int64_t to, std::string_view key) {
    std::vector<std::byte> wire;
    const auto length = bytesUInt32BE(static_cast<std::uint32_t>(key.size() + 1));
    wire.insert(wire.end(), length.begin(), length.end());
    for (const char c : key) wire.push_back(static_cast<std::byte>(c));
    wire.push_back(std::byte{0});
    const auto end = std::min(to, size(bytes));
    for (auto m = findBytes(bytes, wire, from, end); m >= 0; m = findBytes(bytes, wire, m + 1, end)) {
        const auto e = m + static_cast<std::int64_t>(wire.size());
        if (e + 4 > size(bytes)) continue;
        const auto type = readUInt16BE(bytes, e + 2);
        if (type == 2 || type == 5) return e;
    }
    throw CPRError::unbuildable("keyed array " + std::string(key) + " not found");
}

CPRIndexRowArray locateIndexRowArray(const CPRParsedFile& parsed) {
    const auto setup = parsed.indexedOwner("PArrangeSetup");
    if (!setup) throw CPRError::unbuildable("no PArrangeSetup");
    const auto arrangement = std::find_if(parsed.roots.begin(), parsed.roots.end(), [](const CPRRootChunk& root) {
        std::string lower = root.name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower.find("arrangement") != std::string::npos;
    });
    if (arrangement == parsed.roots.end()) throw CPRError::unbuildable("no Arrangement chunk");
    // The search itself is the one the splice uses to move the rows.
    const auto rows = CPRSplice::locateIndexRows(parsed);
    if (!rows) throw CPRError::unbuildable("idxval array not located structurally");
    return {.arrangementStart = arrangement->offset, .rowCount = rows->count, .countField = rows->countField};
}

namespace {

// Cubase LE and Elements (11 and 12) give the output device track of the system outputs
// folder (the folder holding the tempo track) no index row, where Cubase 13 gives it one: a device
// track of that folder that no row names is no indexed child. The rows keep naming what they
// named through every edit, so the choice holds while a project is written.
// `folders`: the project's folder ranges (folderRanges), found here when none are given.
void dropUnindexedOutputDevices(const CPRParsedFile& parsed, std::vector<CPRArrangeChild>& found,
                                std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>>& folders) {
    // (Called on the children in their fixed order; erasing keeps it.)
    const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
    const auto rows = CPRSplice::locateIndexRows(parsed);
    if (!tempo || !rows) return;
    if (!folders) folders = folderRanges(parsed);
    std::optional<std::pair<std::int64_t, std::int64_t>> system;
    for (const auto& range : *folders)
        if (range.first < tempo->ownerStart && tempo->ownerStart < range.second) {
            system = range;
            break;
        }
    if (!system) return;
    std::set<std::int64_t> named;
    for (std::int64_t j = 0; j < rows->count; ++j)
        named.insert(static_cast<std::int64_t>(readUInt32BE(parsed.data, rows->countField + 4 + 6 * j + 2)) +
                     parsed.geometry.archiveBase + 4);
    std::erase_if(found, [&](const CPRArrangeChild& child) {
        return child.className == "MDeviceTrackEvent" && system->first < child.position && child.position < system->second &&
               !named.contains(child.position);
    });
}

}  // namespace

std::vector<CPRArrangeChild> listIndexedArrangeChildren(const CPRParsedFile& parsed) {
    // The lists are walked, never searched: the data inside a track (the clips and
    // crossfade chains of an audio track, a plug-in's saved state) can hold a class's
    // reference word followed by a size that fits.
    const auto& arrangement = parsed.arrangement.listOwner;
    std::vector<TrackListSpan> pending{
        {.countOffset = arrangement.countOffset, .firstChild = arrangement.firstChildOffset, .end = arrangement.payloadEnd}};
    std::vector<CPRArrangeChild> found;
    while (!pending.empty()) {
        const auto list = pending.back();
        pending.pop_back();
        walkTrackList(parsed, list, found, pending);
    }
    // Grouped by class in the fixed class order, by position within a class.
    std::vector<CPRArrangeChild> children;
    for (const char* className : kIndexedChildClasses) {
        const auto first = children.size();
        for (const auto& child : found)
            if (child.className == className) children.push_back(child);
        std::sort(children.begin() + static_cast<std::ptrdiff_t>(first), children.end(),
                  [](const CPRArrangeChild& a, const CPRArrangeChild& b) { return a.position < b.position; });
    }
    return children;
}

std::vector<CPRArrangeChild> listRowedArrangeChildren(const CPRParsedFile& parsed) {
    auto children = listIndexedArrangeChildren(parsed);
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> folders;
    dropUnindexedOutputDevices(parsed, children, folders);
    return children;
}

std::vector<std::pair<std::int64_t, std::int64_t>> folderRanges(const CPRParsedFile& parsed) {
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
    for (const auto& owner : parsed.ownersOfClass("MFolderTrack", 0, size(parsed.data)))
        ranges.emplace_back(owner.bodyStart, owner.bodyStart + owner.bodySize);
    return ranges;
}

std::vector<CPRArrangeChild> listRowedArrangeChildren(const CPRParsedFile& parsed,
                                                      std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>>& folders) {
    auto children = listIndexedArrangeChildren(parsed);
    dropUnindexedOutputDevices(parsed, children, folders);
    return children;
}

}  // namespace CPRTrackTree
