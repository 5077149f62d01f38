#include "VantrelTemplatePackTool/CPREmptyBase.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Build/CPRProjectBuilder.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"
#include "VantrelSteinbergTarget/Validate/CPRStructuralValidator.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace CPREmptyBase {
namespace {

using Bytes = std::vector<std::byte>;

[[noreturn]] void fail(const std::string& message, std::int64_t offset) {
    throw CPRError(CPRError::Kind::malformed, "empty project: " + message, offset);
}

Bytes remove(const Bytes& bytes, std::int64_t position, std::int64_t length) {
    return CPRSplice::spliceWithFixups(bytes, position, length, {}, CPRSplice::containerSizeFieldsAround(bytes, position));
}

Bytes replace(const Bytes& bytes, std::int64_t position, std::int64_t length, std::span<const std::byte> with) {
    return CPRSplice::spliceWithFixups(bytes, position, length, with, CPRSplice::containerSizeFieldsAround(bytes, position));
}

// The child of the Arrangement list that holds the tempo and signature owners: the
// system outputs folder.
std::size_t systemFolderIndex(const CPRParsedFile& parsed) {
    const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
    if (!tempo) fail("the project has no tempo track", 0);
    for (std::size_t i = 0; i < parsed.arrangementChildren.size(); ++i) {
        const auto& child = parsed.arrangementChildren[i];
        if (child.childStart <= tempo->ownerStart && tempo->ownerStart < child.payloadEnd) return i;
    }
    fail("the tempo track lies in no track of the Arrangement list", tempo->ownerStart);
}

// The end of a list of `count` attribute lists starting at `at` (each a u32 count and its attributes).
std::int64_t attributeListsEnd(const Bytes& bytes, std::int64_t at, std::int64_t count) {
    for (std::int64_t i = 0; i < count; ++i) {
        const auto attributes = static_cast<std::int64_t>(readUInt32BE(bytes, at));
        at = FAttributes::readFAAttributes(bytes, at + 4, attributes).next;
    }
    return at;
}

bool hasRoot(const Bytes& bytes, std::string_view name) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    return std::any_of(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) { return r.name == name; });
}

// Both layouts keep the first `kept` track list entries and UIDs (the layouts list the
// display tracks in position order, and the kept tracks come first).
Bytes shrinkLayouts(Bytes bytes, std::int64_t kept) {
    for (const char* root : {"WindowLayouts", "ProjectLayouts"}) {
        // The form Cubase LE and Elements save has no project layouts.
        if (!hasRoot(bytes, root)) continue;
        const auto chunk = CPRTrackTree::topLevelChunkRange(bytes, root);
        const auto entryHead = CPRTrackTree::keyedArrayHead(bytes, chunk.first, chunk.second, "TrackListEntry");
        const std::int64_t entries = readUInt32BE(bytes, entryHead + 4);
        if (entries > kept) {
            const auto from = attributeListsEnd(bytes, entryHead + 8, kept);
            const auto to = attributeListsEnd(bytes, from, entries - kept);
            bytes = remove(bytes, from, to - from);
            writeUInt32BE(bytes, entryHead + 4, static_cast<std::uint32_t>(kept));
        }
        const auto range = CPRTrackTree::topLevelChunkRange(bytes, root);
        const auto uidHead = CPRTrackTree::keyedArrayHead(bytes, range.first, range.second, "UID");
        const std::int64_t uids = readUInt32BE(bytes, uidHead + 4);
        if (uids > kept) {
            bytes = remove(bytes, uidHead + 8 + 8 * kept, 8 * (uids - kept));
            writeUInt32BE(bytes, uidHead + 4, static_cast<std::uint32_t>(kept));
        }
    }
    return bytes;
}

// The index rows keep the rows naming a kept track (their values are rewritten once the
// tracks are gone).
Bytes shrinkIndexRows(Bytes bytes, std::int64_t keptEnd) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
    Bytes kept;
    std::int64_t count = 0;
    for (std::int64_t j = 0; j < rows.rowCount; ++j) {
        const auto row = rows.countField + 4 + 6 * j;
        const auto named = static_cast<std::int64_t>(readUInt32BE(bytes, row + 2)) + CPRArrangementSetup::rowValueOrigin(parsed);
        if (named >= keptEnd) continue;
        kept.insert(kept.end(), bytes.begin() + row, bytes.begin() + row + 6);
        ++count;
    }
    bytes = replace(bytes, rows.countField + 4, 6 * rows.rowCount, kept);
    writeUInt32BE(bytes, rows.countField, static_cast<std::uint32_t>(count));
    return bytes;
}

std::int64_t declarationLength(const Bytes& bytes, std::int64_t at) {
    return 8 + static_cast<std::int64_t>(readUInt32BE(bytes, at + 4)) + 2;
}

// The declarations written together with the one at `target`: the base-class
// declarations (FF FF FF FE) directly before it, then it.
std::pair<std::int64_t, std::int64_t> declarationRun(const Bytes& bytes, const std::map<std::int64_t, bool>& baseAt,
                                                     std::int64_t target, std::int64_t lowest) {
    auto start = target;
    for (bool extended = true; extended;) {
        extended = false;
        for (const auto& [at, isBase] : baseAt) {
            if (at >= start) break;
            if (isBase && at >= lowest && at + declarationLength(bytes, at) == start) {
                start = at;
                extended = true;
                break;
            }
        }
    }
    return {start, target + declarationLength(bytes, target)};
}

// Declares again, at the first object after the removed range [a, b) that refers to
// it, every class the range declares; later references follow the new declaration.
Bytes redeclareClassesOfRange(Bytes bytes, std::int64_t a, std::int64_t b, std::size_t& redeclared) {
    for (;;) {
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto origin = parsed.geometry.archiveBase;
        std::map<std::int64_t, bool> baseAt;
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(bytes))
            baseAt[declaration.position] = readUInt32BE(bytes, declaration.position) == 0xFFFFFFFEu;
        std::set<std::int64_t> positions;
        for (const auto& entry : baseAt) positions.insert(entry.first);
        const auto references = CPRSplice::collectBackReferences(bytes, positions, origin);
        const auto first = std::find_if(references.begin(), references.end(), [&](const CPRSplice::BackReference& r) {
            return r.word >= b && r.target >= a && r.target < b;
        });
        if (first == references.end()) return bytes;
        const auto [runStart, runEnd] = declarationRun(bytes, baseAt, first->target, a);
        const Bytes run(bytes.begin() + runStart, bytes.begin() + runEnd);
        const auto word = first->word;
        bytes = replace(bytes, word, 4, run);
        // The run's declarations now stand at the word; references after it that named
        // them in the range are re-pointed.
        const auto moved = [&, &runStart = runStart](std::int64_t old) { return word + (old - runStart); };
        const auto again = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        std::set<std::int64_t> all;
        for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(bytes)) all.insert(declaration.position);
        for (const auto& reference : CPRSplice::collectBackReferences(bytes, all, again.geometry.archiveBase)) {
            if (reference.word < word || reference.target < runStart || reference.target >= runEnd) continue;
            writeUInt32BE(bytes, reference.word, 0x80000000u | static_cast<std::uint32_t>(moved(reference.target) - origin));
        }
        ++redeclared;
    }
}

// A word after the range with the top bit set that names a declaration inside it, but
// heads no object: such a reference cannot be followed, so the strip stops.
void refuseDataReferencesInto(const Bytes& bytes, std::int64_t a, std::int64_t b, std::int64_t origin) {
    std::set<std::int64_t> removed;
    for (const auto& declaration : CPRProjectBytes::scanClassDeclarations(bytes))
        if (declaration.position >= a && declaration.position < b) removed.insert(declaration.position);
    const auto n = static_cast<std::int64_t>(bytes.size());
    for (std::int64_t i = b; i + 4 <= n; ++i) {
        const auto word = readUInt32BE(bytes, i);
        if ((word & 0x80000000u) == 0 || word == 0xFFFFFFFFu || word == 0xFFFFFFFEu) continue;
        if (removed.contains(static_cast<std::int64_t>(word & 0x7FFFFFFFu) + origin))
            fail("a word names a class declared by a removed track", i);
    }
}

// The first root folder of the pool, in file order, that holds entries: where its
// entries start and end, and its child count. None when every folder is empty.
struct PoolEntries {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t countField = 0;
    std::size_t count = 0;
};
std::optional<PoolEntries> firstFolderWithEntries(const CPRParsedFile& parsed) {
    if (!parsed.pool) return std::nullopt;
    for (const auto& folder : parsed.pool->folders) {
        if (folder.childRanges.empty()) continue;
        // The entries follow the child count directly.
        return PoolEntries{.start = folder.childCountOffset + 4,
                           .end = folder.childrenEnd,
                           .countField = folder.childCountOffset,
                           .count = folder.childRanges.size()};
    }
    return std::nullopt;
}

// Takes every entry out of the pool's root folders (audio files, video files, the trash,
// clip packages): a base carries no media of the project it came from. The classes the
// entries declare are declared again where a later object first uses them, and the
// folders' child counts become zero. Runs before the tracks go, so that no entry is
// left naming an object of a removed track.
}  // namespace

std::vector<std::byte> stripPoolEntries(std::vector<std::byte> bytes, CPRStripSummary& done) {
    for (;;) {
        const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto entries = firstFolderWithEntries(parsed);
        if (!entries) return bytes;
        bytes = redeclareClassesOfRange(std::move(bytes), entries->start, entries->end, done.classesDeclaredAgain);
        refuseDataReferencesInto(bytes, entries->start, entries->end, parsed.geometry.archiveBase);
        // The count field lies before the entries and keeps its place.
        bytes = remove(bytes, entries->start, entries->end - entries->start);
        writeUInt32BE(bytes, entries->countField, 0);
        done.poolEntriesRemoved += entries->count;
        done.bytesRemoved += static_cast<std::size_t>(entries->end - entries->start);
    }
}


std::vector<std::byte> stripTrackEvents(std::span<const std::byte> project, std::int64_t trackStart, std::int64_t trackEnd,
                                        CPRStripSummary* summary) {
    Bytes bytes(project.begin(), project.end());
    auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    if (trackStart < 0 || trackEnd > static_cast<std::int64_t>(bytes.size()) || trackEnd <= trackStart)
        fail("the track lies outside the project", trackStart);
    CPRStripSummary done;
    // The tracks before it declared classes it names by reference; they are declared again
    // in it (or where a later object first uses them), so that the track cut out names no
    // class that only a track the base does not keep declares.
    if (parsed.arrangementChildren.size() > 1 && trackStart > parsed.arrangementChildren[1].childStart) {
        bytes = redeclareClassesOfRange(std::move(bytes), parsed.arrangementChildren[1].childStart, trackStart,
                                        done.classesDeclaredAgain);
        parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto moved = std::find_if(parsed.arrangementChildren.begin(), parsed.arrangementChildren.end(),
                                        [&](const auto& child) { return child.childStart == trackStart; });
        if (moved == parsed.arrangementChildren.end()) fail("the track moved while its classes were declared again", trackStart);
        trackEnd = moved->payloadEnd;
    }
    const std::span<const std::byte> track(bytes.data() + trackStart, static_cast<std::size_t>(trackEnd - trackStart));
    const auto wire = CPRProjectBytes::locateTrackNameWire(track);
    const auto terminator = trackStart + wire.position + 4 + static_cast<std::int64_t>(wire.name.size());
    const auto countField = terminator + 16;
    if (countField + 4 > trackEnd) fail("the track ends before its event list", terminator);
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, countField));
    const auto eventsStart = countField + 4;
    // The events follow the count one after another: each ends where the next one's header starts.
    std::map<std::int64_t, std::int64_t> endByHeader;
    for (const auto& object : CPRSplice::listObjects(parsed))
        if (object.header >= eventsStart && object.header < trackEnd) endByHeader.emplace(object.header, object.end);
    auto eventsEnd = eventsStart;
    for (std::int64_t i = 0; i < count; ++i) {
        const auto event = endByHeader.find(eventsEnd);
        if (event == endByHeader.end() || event->second > trackEnd)
            fail("event " + std::to_string(i + 1) + " of " + std::to_string(count) + " does not start where the one before ends",
                 eventsEnd);
        eventsEnd = event->second;
    }
    if (count > 0) {
        // What the events declare and a later object uses (the rest of the track, or a
        // later track) is declared again there, as the base's strip does for whole tracks.
        bytes = redeclareClassesOfRange(std::move(bytes), eventsStart, eventsEnd, done.classesDeclaredAgain);
        refuseDataReferencesInto(bytes, eventsStart, eventsEnd, parsed.geometry.archiveBase);
        bytes = remove(bytes, eventsStart, eventsEnd - eventsStart);
        writeUInt32BE(bytes, countField, 0);
        done.eventsRemoved = static_cast<std::size_t>(count);
        done.bytesRemoved = static_cast<std::size_t>(eventsEnd - eventsStart);
    }
    if (summary) *summary = done;
    return bytes;
}

std::vector<std::byte> stripToEmptyProject(std::span<const std::byte> project, CPRStripSummary* summary) {
    Bytes bytes(project.begin(), project.end());
    CPRParsedArchive::requireWritableRIFF(bytes, "empty project");
    auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    // Cubase LE and Elements 11 and later save six roots: no project layouts, which the
    // writer does without. Cubase 7 saved fewer (no computer identity either), with a pool
    // and index rows of an older form that the strip does not take apart.
    const auto holds = [&](std::string_view name) {
        return std::any_of(parsed.roots.begin(), parsed.roots.end(), [&](const CPRRootChunk& r) { return r.name == name; });
    };
    if (!holds("ProjectLayouts") && !holds("ComputerGuid"))
        fail("a project of " + std::to_string(parsed.roots.size()) +
                 " ROOT entries without ProjectLayouts and ComputerGuid (as Cubase 7 saves): its pool and index rows are "
                 "of an older form than the strip takes apart",
             0);
    if (systemFolderIndex(parsed) != 0)
        fail("the system outputs folder is not the first track", parsed.arrangementChildren.front().childStart);
    CPRStripSummary done;
    bytes = stripPoolEntries(std::move(bytes), done);
    parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto& children = parsed.arrangementChildren;
    done.tracksRemoved = children.size() - 1;
    if (children.size() > 1) {
        const auto keptEnd = children[1].childStart;
        const auto listEnd = parsed.arrangement.listOwner.payloadEnd;
        const auto countOffset = parsed.arrangement.listOwner.countOffset;
        // The layouts and the index rows lie after the list: shrinking them leaves its positions.
        // The layouts keep the kept tracks they list, by the rule the project lists them by.
        std::int64_t keptShown = 0;
        const auto layout = CPRTrackTree::topLevelChunkRange(bytes, "WindowLayouts");
        const auto listed = static_cast<std::int64_t>(
            readUInt32BE(bytes, CPRTrackTree::keyedArrayHead(bytes, layout.first, layout.second, "UID") + 4));
        for (const auto& shown :
             CPRArrangementSetup::layoutTracks(parsed, CPRTrackTree::listRowedArrangeChildren(parsed), listed))
            if (shown.position < keptEnd) ++keptShown;
        bytes = shrinkLayouts(std::move(bytes), keptShown);
        bytes = shrinkIndexRows(std::move(bytes), keptEnd);
        bytes = redeclareClassesOfRange(std::move(bytes), keptEnd, listEnd, done.classesDeclaredAgain);
        refuseDataReferencesInto(bytes, keptEnd, listEnd, parsed.geometry.archiveBase);
        done.bytesRemoved += static_cast<std::size_t>(listEnd - keptEnd);
        bytes = remove(bytes, keptEnd, listEnd - keptEnd);
        writeUInt32BE(bytes, countOffset, 1);
        CPRArrangementSetup::checkArrangementRows(bytes);
        CPRArrangementSetup::checkLayoutTracks(bytes);
    }
    bytes = CPRDonorTraces::removeDonorTraces(std::move(bytes), done.traces);
    CPRStructuralValidator::requireValidProject(bytes);
    if (const auto left = CPRProjectBuilder::baseContent(bytes); !left.empty()) {
        const auto after = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
        const auto file = after.firstOwnerOfClass("AudioFile", 0, static_cast<std::int64_t>(bytes.size()));
        fail(std::to_string(left.trackCount) + " track(s) and " + std::to_string(left.audioFileCount) +
                 " audio file(s) remain in what the strip keeps",
             file ? file->bodyStart : 0);
    }
    if (summary) *summary = done;
    return bytes;
}

}  // namespace CPREmptyBase
