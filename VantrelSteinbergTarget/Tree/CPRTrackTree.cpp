#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include "VantrelSteinbergRead/Container/CPRChunkChain.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace CPRTrackTree {
namespace {

[[noreturn]] void fail(const std::string& message) { throw CPRError(CPRError::Kind::malformed, message); }

std::int64_t size(std::span<const std::byte> bytes) { return static_cast<std::int64_t>(bytes.size()); }

bool isDeclarationMarker(std::span<const std::byte> bytes, std::int64_t at) {
    const auto word = readUInt32BE(bytes, at);
    return word == 0xFFFF'FFFFu || word == 0xFFFF'FFFEu;
}

constexpr std::array<const char*, 9> kIndexedChildClasses = {
    "MFolderTrack",         "MMarkerTrackEvent",     "MDeviceTrackEvent",
    "MAudioTrackEvent",     "MMidiTrackEvent",       "MMidiPartTrackEvent",
    "MInstrumentTrackEvent", "MSamplerTrackEvent",   "MVideoTrackEvent"};

void collectFolderOwnerPositions(std::int64_t from, std::int64_t to, const CPRParsedFile& parsed,
                                 const CPRClassDecl& folderClass, std::vector<std::int64_t>& out) {
    auto owners = CPRChunkChain::findOwnersOfClass(parsed.data, from, to, folderClass, parsed.geometry);
    std::sort(owners.begin(), owners.end(),
              [](const CPROwnerOfClass& a, const CPROwnerOfClass& b) { return a.bodyStart < b.bodyStart; });
    for (const auto& owner : owners) {
        out.push_back(owner.bodyStart);
        collectFolderOwnerPositions(owner.bodyStart, owner.bodyStart + owner.bodySize, parsed, folderClass, out);
    }
}

}  // namespace

CPRPreparedAudioTrack prepareAudioTrack(const CPRAudioTrackSpec& track, const CPROutputTables& outputs,
                                        CPRPoolState& pool) {
    CPRPreparedAudioTrack prepared{.track = track};
    const auto named = "track '" + track.name + "'";
    if (!track.versions.empty()) {
        if (!track.clips.empty()) fail(named + ": use EITHER clips OR versions");
        const auto active = std::count_if(track.versions.begin(), track.versions.end(),
                                          [](const CPRVersionSpec& v) { return v.isActive; });
        if (active != 1)
            fail(named + ": exactly one version must be active (got " + std::to_string(active) + ")");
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
        fail(named + ": output '" + *track.outputName + "' is not a known bus or group");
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
            fail(std::string("folder track ") + field + " at byte " + std::to_string(at) + " lies outside the tail");
        if (value < 0 || value > 0xFFFF'FFFFLL)
            fail(std::string("folder track ") + field + " " + std::to_string(value) + " leaves its 32 bits");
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
    const auto word = readUInt32BE(bytes, at);
    if (folderClass == parsed.classesByName.end() || (word & 0x8000'0000u) == 0 ||
        static_cast<std::int64_t>(word & 0x7FFF'FFFFu) + parsed.geometry.archiveBase != folderClass->second.declarationOffset)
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
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    for (const auto& root : parsed.roots)
        if (root.name == name) return {root.offset, root.extentEnd};
    fail("no " + std::string(name) + " chunk");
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
    fail("keyed array " + std::string(key) + " not found");
}

CPRIndexRowArray locateIndexRowArray(const CPRParsedFile& parsed) {
    const auto setup = parsed.indexedOwner("PArrangeSetup");
    if (!setup) fail("no PArrangeSetup");
    const auto arrangement = std::find_if(parsed.roots.begin(), parsed.roots.end(), [](const CPRRootChunk& root) {
        std::string lower = root.name;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        return lower.find("arrangement") != std::string::npos;
    });
    if (arrangement == parsed.roots.end()) fail("no Arrangement chunk");
    // The search itself is the one the splice uses to move the rows.
    const auto rows = CPRSplice::locateIndexRows(parsed);
    if (!rows) fail("idxval array not located structurally");
    return {.arrangementStart = arrangement->offset, .rowCount = rows->count, .countField = rows->countField};
}

std::vector<CPRArrangeChild> listIndexedArrangeChildren(const CPRParsedFile& parsed) {
    const auto list = CPRParsedArchive::arrangementListOwner(parsed.data);
    std::vector<CPRArrangeChild> children;
    for (const char* className : kIndexedChildClasses) {
        const auto declaration = parsed.classesByName.find(className);
        if (declaration == parsed.classesByName.end()) continue;
        std::vector<std::int64_t> positions;
        if (std::string_view(className) == "MFolderTrack") {
            collectFolderOwnerPositions(list.payloadStart, list.payloadEnd, parsed, declaration->second, positions);
            std::sort(positions.begin(), positions.end());
        } else {
            for (const auto& owner : CPRChunkChain::findOwnersOfClass(parsed.data, list.payloadStart, list.payloadEnd,
                                                                     declaration->second, parsed.geometry))
                positions.push_back(owner.bodyStart);
            std::sort(positions.begin(), positions.end());
        }
        for (const auto position : positions) children.push_back({position, className});
    }
    // The owners are found by the reference word of their class, which the data inside an
    // audio track (its clips and crossfade chains) can hold by chance in a large project.
    // An audio track holds no other track: what is found inside one is not a child.
    std::vector<std::pair<std::int64_t, std::int64_t>> audioTracks;
    if (const auto audio = parsed.classesByName.find("MAudioTrackEvent"); audio != parsed.classesByName.end())
        for (const auto& owner : CPRChunkChain::findOwnersOfClass(parsed.data, list.payloadStart, list.payloadEnd,
                                                                 audio->second, parsed.geometry))
            audioTracks.emplace_back(owner.bodyStart, owner.bodyStart + owner.bodySize);
    std::sort(audioTracks.begin(), audioTracks.end());
    std::vector<std::int64_t> furthestEnd;  // of the audio tracks up to each one, in order of start
    for (const auto& [start, end] : audioTracks) furthestEnd.push_back(std::max(end, furthestEnd.empty() ? end : furthestEnd.back()));
    std::erase_if(children, [&](const CPRArrangeChild& child) {
        const auto before = std::lower_bound(audioTracks.begin(), audioTracks.end(), std::pair{child.position, std::int64_t{0}});
        if (before == audioTracks.begin()) return false;
        return furthestEnd[static_cast<std::size_t>(before - audioTracks.begin() - 1)] > child.position;
    });
    return children;
}

std::optional<CPRObjectExtent> readProjectObjectHeader(std::int64_t at, std::int64_t endBound, std::int64_t readBound,
                                                       std::span<const std::byte> bytes) {
    readBound = std::min(readBound, size(bytes));
    if (at < 0 || at + 8 > readBound) return std::nullopt;
    const auto first = std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(at)]);
    if (isDeclarationMarker(bytes, at)) {
        const auto d = static_cast<std::int64_t>(readUInt32BE(bytes, at + 4));
        if (d < 3 || d > 79 || at + 8 + d + 6 > readBound) return std::nullopt;
        for (std::int64_t i = 0; i < d - 1; ++i) {
            const auto c = std::to_integer<std::uint8_t>(bytes[static_cast<std::size_t>(at + 8 + i)]);
            if (c < 0x20 || c > 0x7E) return std::nullopt;
        }
        const auto field = at + 8 + d + 2;
        const auto s = static_cast<std::int64_t>(readUInt32BE(bytes, field));
        if (s < 1 || field + 4 + s > endBound) return std::nullopt;
        return CPRObjectExtent{field, field + 4, field + 4 + s};
    }
    // A failed declaration, or anything else that is no reference word, is no header.
    if (first == 0xFF || first == 0xFE || first < 0x80) return std::nullopt;
    const auto word = readUInt32BE(bytes, at);
    const auto target = static_cast<std::int64_t>(word & 0x7FFF'FFFFu) + CPRProjectBytes::kReferenceOrigin;
    if (target >= readBound - 4 || !isDeclarationMarker(bytes, target)) return std::nullopt;
    const auto s = static_cast<std::int64_t>(readUInt32BE(bytes, at + 4));
    if (s < 1 || at + 8 + s > endBound) return std::nullopt;
    return CPRObjectExtent{at + 4, at + 8, at + 8 + s};
}

}  // namespace CPRTrackTree
