/*
 * Keeps two lists in step with the arrange children of a project: the index rows in front of
 * PArrangeSetup and the track lists of the window and project layouts. A row holds a 2-byte index
 * and a 4-byte position, and a layout names each track it shows by its row's index. The record
 * functions only plan edits, appendTrackRows carries them out with provisional values, and the
 * check functions then write the real indexes, positions and UIDs in place. That last step needs
 * the counts to match the tracks already, and the rows have to be right before the layouts.
 * layoutUIDMismatch makes the same comparison without writing.
 */
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"

#include "VantrelSteinbergRead/Container/CPRContainer.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <array>
#include <map>

namespace CPRArrangementSetup {
namespace {

// The order matters: the first is taken to be in every project, while the second may be missing
// and is looked up before use.
constexpr std::array<const char*, 2> kLayoutRoots = {"WindowLayouts", "ProjectLayouts"};

// Every project has window layouts; the form Cubase LE and Elements save has no project
// layouts, and the layouts a project lacks list no tracks to keep up.
bool holdsLayout(const std::vector<CPRRootChunk>& roots, std::string_view root) {
    return root == kLayoutRoots[0] ||
           std::any_of(roots.begin(), roots.end(), [&](const CPRRootChunk& r) { return r.name == root; });
}

bool holdsLayout(std::span<const std::byte> project, std::string_view root) {
    // The name is compared first, so that the geometry and the root chunks are read only for the
    // layout that may be missing.
    return root == kLayoutRoots[0] ||
           holdsLayout(CPRContainer::listRootChunks(project, CPRContainer::detectCPRGeometry(project)), root);
}

std::uint32_t u32At(std::span<const std::byte> bytes, std::int64_t at, const std::string& what) {
    // The subtraction is signed, so bytes shorter than 4 give a negative limit and every position
    // is refused. With 100 bytes the last position allowed is 96.
    if (at < 0 || at > static_cast<std::int64_t>(bytes.size()) - 4)
        throw CPRError(CPRError::Kind::malformed, what + " at byte " + std::to_string(at) + " lies outside the project");
    return readUInt32BE(bytes, at);
}

void append(std::vector<std::byte>& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// The size fields that an insertion into a layout chunk has to grow: the one at byte 4 of the
// project and, when an "ARCH" tag is found near the chunk's start, the word right behind that tag.
std::vector<std::int64_t> layoutSizeFields(std::span<const std::byte> seed, std::int64_t chunkStart) {
    const std::array<std::byte, 4> arch{std::byte{'A'}, std::byte{'R'}, std::byte{'C'}, std::byte{'H'}};
    const auto q = findBytes(seed, arch, chunkStart, chunkStart + 68);
    if (q < 0) return {4};
    return {4, q + 4};
}

// The system outputs folder alone (the folder holding the tempo track) of the folders.
std::vector<std::pair<std::int64_t, std::int64_t>> systemFolderRange(const CPRParsedFile& parsed,
                                                                     std::vector<std::pair<std::int64_t, std::int64_t>> ranges) {
    const auto tempo = parsed.indexedOwner("MTempoTrackEvent");
    // The tempo track has to lie strictly inside a range for it to stay. Without a tempo track no
    // range stays, and displayTracks then drops no device track.
    std::erase_if(ranges, [&](const auto& range) {
        return !tempo || !(range.first < tempo->ownerStart && tempo->ownerStart < range.second);
    });
    return ranges;
}

}  // namespace

// Row positions are stored relative to this point and not to the start of the file. With an
// archive base of 100, a child at 350 is stored as 246, and reading adds the 104 back.
std::int64_t rowValueOrigin(const CPRParsedFile& parsed) { return parsed.geometry.archiveBase + 4; }

// Returns a description of the first difference found, or none when every layout present agrees
// with the rows. Nothing is written.
std::optional<std::string> layoutUIDMismatch(const CPRParsedFile& parsed) {
    const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
    std::map<std::int64_t, std::int64_t> indexAt;  // child content start -> its row's index
    for (std::int64_t j = 0; j < rows.rowCount; ++j) {
        // The rows start behind the 4-byte count and take 6 bytes each, so row 2 stands at
        // countField + 16.
        const auto row = rows.countField + 4 + 6 * j;
        indexAt[static_cast<std::int64_t>(readUInt32BE(parsed.data, row + 2)) + rowValueOrigin(parsed)] =
            readUInt16BE(parsed.data, row);
    }
    const auto children = CPRTrackTree::listRowedArrangeChildren(parsed);
    for (const char* root : kLayoutRoots) {
        const auto chunk = std::find_if(parsed.roots.begin(), parsed.roots.end(),
                                        [&](const CPRRootChunk& r) { return r.name == root; });
        if (chunk == parsed.roots.end()) continue;  // older projects have no project layouts
        const auto entryHead = CPRTrackTree::keyedArrayHead(parsed.data, chunk->offset, chunk->extentEnd, "TrackListEntry");
        const auto entries = u32At(parsed.data, entryHead + 4, std::string(root) + " TrackListEntry count");
        // The stored count helps to choose the display rule, so the comparison below fails only
        // when no rule that applies gives that many tracks.
        const auto shown = layoutTracks(parsed, children, entries);
        if (entries != shown.size())
            return "layout " + std::string(root) + " TrackListEntry count " + std::to_string(entries) +
                   " != display tracks " + std::to_string(shown.size());
        const auto head = CPRTrackTree::keyedArrayHead(parsed.data, chunk->offset, chunk->extentEnd, "UID");
        const auto count = u32At(parsed.data, head + 4, std::string(root) + " UID count");
        // The UIDs are a second list beside the entries and have to be as long, since UID i
        // belongs to entry i.
        if (count != shown.size())
            return "layout " + std::string(root) + " UID count " + std::to_string(count) + " != display tracks " +
                   std::to_string(shown.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto index = indexAt.find(shown[i].position);
            const auto at = head + 8 + 8 * static_cast<std::int64_t>(i);
            const auto uid = static_cast<std::int64_t>(readUInt64BE(parsed.data, at));
            // A shown track without a row counts as a mismatch too, as there is no index its UID
            // could name.
            if (index == indexAt.end() || uid != index->second)
                return "layout " + std::string(root) + " UID " + std::to_string(uid) + " at byte " + std::to_string(at) +
                       " does not name the " + shown[i].className + " at byte " + std::to_string(shown[i].position);
        }
    }
    return std::nullopt;
}

// Plans `added` new rows behind the existing ones without changing the seed. The rows have no
// marker of their own, so they are found backwards from PArrangeSetup, by a count that fits the
// distance and by their indexes.
CPRArrangementRowsPlan recordArrangementRows(std::span<const std::byte> seed, const CPRParsedFile& parsed,
                                             std::int64_t added) {
    const auto chunk = std::find_if(parsed.roots.begin(), parsed.roots.end(),
                                    [](const CPRRootChunk& root) { return root.name == "Arrangement1"; });
    if (chunk == parsed.roots.end()) throw CPRError(CPRError::Kind::malformed, "no Arrangement1 chunk");
    const auto setup = parsed.indexedOwner("PArrangeSetup");
    if (!setup) throw CPRError(CPRError::Kind::malformed, "no PArrangeSetup");
    // The rows end here, 4 bytes in front of the owner's start.
    const auto e = setup->ownerStart - 4;
    for (std::int64_t k = 1; k <= CPRSplice::kMaxIndexRows; ++k) {
        // Where the count would lie if there were k rows. With e = 1000 and k = 3 this is 978, and
        // the indexes at 982, 988 and 994 have to be 1, 2 and 3.
        const auto p = e - 6 * k - 4;
        // p falls as k grows, so once it leaves the chunk no larger k can fit either.
        if (p < chunk->offset) break;
        if (readUInt32BE(seed, p) != static_cast<std::uint32_t>(k)) continue;
        bool exact = true;
        // A word that happens to equal k is not enough: every index has to continue the sequence 1
        // to k.
        for (std::int64_t j = 0; exact && j < k; ++j) exact = readUInt16BE(seed, p + 4 + 6 * j) == j + 1;
        if (!exact) continue;
        if (k + added > CPRSplice::kMaxIndexRows)
            throw CPRError(CPRError::Kind::malformed, "a project holds at most " + std::to_string(CPRSplice::kMaxIndexRows) + " arrange index rows; " +
                 std::to_string(k + added) + " needed");
        // A pure insertion at the end of the rows. The count lies in front of it, so its position
        // holds before and after the splice.
        CPRArrangementRowsPlan plan{.edit = {.position = e, .length = 0}, .count = {p, static_cast<std::uint32_t>(k + added)}};
        for (std::int64_t j = 0; j < added; ++j) {
            append(plan.edit.replacement, bytesUInt16BE(static_cast<std::uint16_t>(k + 1 + j)));
            // The position stays 0 until checkArrangementRows writes the real one.
            append(plan.edit.replacement, bytesUInt32BE(0));
        }
        plan.edit.extraSizeFields = {4};
        // A negative offset means that there is no such field to grow.
        if (const auto owner = CPRParsedArchive::arrangementOwnerOffset(seed); owner >= 0)
            plan.edit.extraSizeFields.push_back(owner);
        return plan;
    }
    throw CPRError(CPRError::Kind::malformed, "idxval array not located structurally");
}

std::int64_t layoutUIDCount(std::span<const std::byte> seed, std::string_view root) {
    const auto [start, end] = CPRTrackTree::topLevelChunkRange(seed, root);
    const auto head = CPRTrackTree::keyedArrayHead(seed, start, end, "UID");
    return u32At(seed, head + 4, std::string(root) + " UID count");
}

// Plans the same number of new track entries and UIDs for one layout. All positions refer to the
// seed as it is, so whoever applies the two edits has to allow for one moving the other.
CPRLayoutTracksPlan recordLayoutTracks(std::span<const std::byte> seed, std::string_view root, std::int64_t added,
                                       std::int64_t firstUID, std::span<const std::byte> trackListEntry) {
    const auto [start, end] = CPRTrackTree::topLevelChunkRange(seed, root);
    const auto uidHead = CPRTrackTree::keyedArrayHead(seed, start, end, "UID");
    const std::int64_t uids = u32At(seed, uidHead + 4, std::string(root) + " UID count");
    const auto entryHead = CPRTrackTree::keyedArrayHead(seed, start, end, "TrackListEntry");
    const std::int64_t entries = u32At(seed, entryHead + 4, std::string(root) + " TrackListEntry count");
    const auto sizeFields = layoutSizeFields(seed, start);

    // Finds the end of the list by multiplication, which needs every existing entry to be as long
    // as trackListEntry. With the head at 500 and three entries of 40 bytes the new ones go to
    // 628.
    CPREdit entryEdit{.position = entryHead + 8 + entries * static_cast<std::int64_t>(trackListEntry.size()),
                      .extraSizeFields = sizeFields};
    for (std::int64_t i = 0; i < added; ++i) append(entryEdit.replacement, trackListEntry);
    // UIDs have a fixed size of 8 bytes: with the head at 300 and three UIDs the new ones go to
    // 332.
    CPREdit uidEdit{.position = uidHead + 8 + 8 * uids, .extraSizeFields = sizeFields};
    for (std::int64_t i = 0; i < added; ++i)
        append(uidEdit.replacement, bytesUInt64BE(static_cast<std::uint64_t>(firstUID + i)));
    return {.edits = {entryEdit, uidEdit},
            .counts = {{entryHead + 4, static_cast<std::uint32_t>(entries + added)},
                       {uidHead + 4, static_cast<std::uint32_t>(uids + added)}}};
}

// The index of each child in row order. A sampler track raises the running number by 2 and any
// other child by 1, and the index is the number after the raise: audio, sampler, audio gives 1, 3,
// 4.
std::vector<std::int64_t> cumulativeIndexes(const std::vector<CPRArrangeChild>& children) {
    std::vector<std::int64_t> indexes;
    std::int64_t running = 0;
    for (const auto& child : children) {
        running += child.className == "MSamplerTrackEvent" ? 2 : 1;
        indexes.push_back(running);
    }
    return indexes;
}

namespace {

// layoutTracks with the project's folder ranges given (CPRTrackTree::folderRanges).
std::vector<CPRArrangeChild> layoutTracksAmong(const CPRParsedFile& parsed, const std::vector<CPRArrangeChild>& children,
                                               std::int64_t listed,
                                               const std::vector<std::pair<std::int64_t, std::int64_t>>& folders) {
    const auto lists = [&](const std::vector<CPRArrangeChild>& shown) {
        return static_cast<std::int64_t>(shown.size()) == listed;
    };
    // Tries the rules from the strictest to the loosest and keeps the first whose number of tracks
    // equals `listed`.
    auto shown = displayTracks(children, folders);
    // The other rules are those of the form Cubase LE and Elements save (no project layouts).
    if (lists(shown) || holdsLayout(parsed.roots, kLayoutRoots[1])) return shown;
    if (auto withChannels = displayTracks(children, systemFolderRange(parsed, folders)); lists(withChannels))
        return withChannels;
    // With no folders given nothing is dropped, so this is every child, sorted by position.
    if (auto withRows = displayTracks(children, {}); lists(withRows)) return withRows;
    // No rule fits. The result of the first one is returned, and the caller finds the difference
    // in its own count check.
    return shown;
}

}  // namespace

std::vector<CPRArrangeChild> layoutTracks(const CPRParsedFile& parsed, const std::vector<CPRArrangeChild>& children,
                                          std::int64_t listed) {
    // The folders are found once for both rules that take them: each search walks the
    // whole project.
    return layoutTracksAmong(parsed, children, listed, CPRTrackTree::folderRanges(parsed));
}

// Takes the children by value, because the caller's list has to stay in row order for
// cumulativeIndexes.
std::vector<CPRArrangeChild> displayTracks(std::vector<CPRArrangeChild> children,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& folders) {
    // Only device tracks strictly inside a folder are left out. One outside every folder stays,
    // and so do tracks of other classes inside one.
    std::erase_if(children, [&](const CPRArrangeChild& child) {
        return child.className == "MDeviceTrackEvent" &&
               std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                   return f.first < child.position && child.position < f.second;
               });
    });
    // Layouts list tracks by their place in the file, which may differ from the row order. That is
    // why callers look up a track's index by its position and not by its place in this list.
    std::stable_sort(children.begin(), children.end(),
                     [](const CPRArrangeChild& a, const CPRArrangeChild& b) { return a.position < b.position; });
    return children;
}

namespace {

// `rows`: the project's (locateIndexRowArray); `children`: its rowed arrange children
// (listRowedArrangeChildren), listed after the rows were found.
void checkArrangementRowsOf(std::vector<std::byte>& project, const CPRParsedFile& parsed, const CPRIndexRowArray& rows,
                            const std::vector<CPRArrangeChild>& children) {
    // Compared before the first write, so a project that does not fit is left as it was.
    if (static_cast<std::int64_t>(children.size()) != rows.rowCount)
        throw CPRError(CPRError::Kind::malformed, "idxval rows (" + std::to_string(rows.rowCount) + ") inconsistent with indexed arrange children (" +
             std::to_string(children.size()) + ")");
    const auto indexes = cumulativeIndexes(children);
    for (std::size_t i = 0; i < children.size(); ++i) {
        const auto row = rows.countField + 4 + 6 * static_cast<std::int64_t>(i);
        // The index and the position together fill the 6 bytes of the row, so nothing behind it
        // moves.
        const auto index = bytesUInt16BE(static_cast<std::uint16_t>(indexes[i]));
        std::copy(index.begin(), index.end(), project.begin() + row);
        writeUInt32BE(project, row + 2, static_cast<std::uint32_t>(children[i].position - rowValueOrigin(parsed)));
    }
}

// `firstFolders`: the project's folder ranges for the first layout (none: found for it).
void checkLayoutTracksOf(std::vector<std::byte>& project, const CPRParsedFile& parsed,
                         const std::vector<CPRArrangeChild>& children,
                         const std::vector<std::pair<std::int64_t, std::int64_t>>* firstFolders = nullptr) {
    // Worked out in row order and then keyed by position, since the shown tracks come back in
    // another order.
    const auto indexes = cumulativeIndexes(children);
    std::map<std::int64_t, std::int64_t> indexAt;
    for (std::size_t i = 0; i < children.size(); ++i) indexAt.emplace(children[i].position, indexes[i]);
    for (const char* root : kLayoutRoots) {
        if (!holdsLayout(parsed.roots, root)) continue;
        const auto [start, end] = CPRTrackTree::topLevelChunkRange(project, root);
        const auto head = CPRTrackTree::keyedArrayHead(project, start, end, "UID");
        const auto count = u32At(project, head + 4, std::string(root) + " UID count");
        // A later layout finds the folders again, behind the UIDs of the one before.
        const auto shown = firstFolders ? layoutTracksAmong(parsed, children, count, *firstFolders)
                                        : layoutTracks(parsed, children, count);
        firstFolders = nullptr;
        if (count != shown.size())
            throw CPRError(CPRError::Kind::malformed, "layout " + std::string(root) + " UID count " + std::to_string(count) + " != display tracks " +
                 std::to_string(shown.size()));
        // Checks the whole list before its first UID is written. A throw for the second layout
        // still leaves the UIDs of the first rewritten.
        if (head + 8 + 8 * static_cast<std::int64_t>(count) > static_cast<std::int64_t>(project.size()))
            throw CPRError(CPRError::Kind::malformed, "layout " + std::string(root) + " UID list runs past the project");
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto index = indexAt.find(shown[i].position);
            if (index == indexAt.end()) continue;
            const auto uid = bytesUInt64BE(static_cast<std::uint64_t>(index->second));
            std::copy(uid.begin(), uid.end(), project.begin() + head + 8 + 8 * static_cast<std::int64_t>(i));
        }
    }
}

}  // namespace

// Rewrites each row's index and position from the children found in the project. It adds no rows:
// their number has to match already, or it throws.
void checkArrangementRows(std::vector<std::byte>& project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
    checkArrangementRowsOf(project, parsed, rows, CPRTrackTree::listRowedArrangeChildren(parsed));
}

// Takes the indexes from the order of the children, which is the order of the rows, so the rows
// have to be in place before this runs.
void checkLayoutTracks(std::vector<std::byte>& project) {
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    checkLayoutTracksOf(project, parsed, CPRTrackTree::listRowedArrangeChildren(parsed));
}

void checkArrangementRowsAndLayoutTracks(std::vector<std::byte>& project) {
    // The project is parsed where it lies instead of as a copy (a large one costs more to
    // copy than to check) and goes back to the caller after, a failed check too. The rows
    // are rewritten in place (fixed-size values, no object moves), so the one parse still
    // describes the project for the layouts.
    auto parsed = CPRParsedArchive::parseCPRArchive(std::move(project));
    // Declared after `parsed` and so destroyed before it, which means that the data is still there
    // to be moved back when a check throws.
    struct GiveBack {
        std::vector<std::byte>& project;
        CPRParsedFile& parsed;
        ~GiveBack() { project = std::move(parsed.data); }
    } giveBack{project, parsed};
    checkArrangementRowsAndLayoutTracks(parsed);
}

void checkArrangementRowsAndLayoutTracks(CPRParsedFile& parsed) {
    const auto rows = CPRTrackTree::locateIndexRowArray(parsed);
    std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> folders;
    // Also fills `folders` when the listing had to search for them. Left empty, it makes the first
    // layout search for itself.
    const auto children = CPRTrackTree::listRowedArrangeChildren(parsed, folders);
    checkArrangementRowsOf(parsed.data.editable(), parsed, rows, children);
    // The rows now name those children, each at its position: the listing the layouts take
    // is the same (of the output devices in the system folder it keeps those the rows name),
    // where the rows are still found where they were, and is not made again (at 300,000
    // items the listing was half of the layouts' check). Rows found elsewhere now are
    // listed anew. The folders found before the rows were rewritten serve the first layout:
    // the rows lie behind every track, so that whatever their bytes may add to a search of
    // the folders starts behind every track too, where no rule of the layouts looks.
    const auto rowsAfter = CPRSplice::locateIndexRows(parsed);
    const bool sameRows = rowsAfter && rowsAfter->countField == rows.countField && rowsAfter->count == rows.rowCount;
    std::optional<std::vector<CPRArrangeChild>> listedAnew;
    if (!sameRows) listedAnew = CPRTrackTree::listRowedArrangeChildren(parsed);
    checkLayoutTracksOf(parsed.data.editable(), parsed, listedAnew ? *listedAnew : children,
                        sameRows && folders ? &*folders : nullptr);
}

// Makes room for `added` tracks in each layout present and in the index rows. The values it adds
// are provisional: the row positions are 0 and the UIDs count up from 0, until the check functions
// run on a project that holds the new tracks.
std::vector<std::byte> appendTrackRows(std::vector<std::byte> project, std::int64_t added) {
    const auto splice = [](const std::vector<std::byte>& bytes, const CPREdit& edit) {
        // Joins the size fields around the position with those the edit names, each once, as byte
        // 4 may well be in both lists.
        auto fields = CPRSplice::containerSizeFieldsAround(bytes, edit.position);
        for (const auto field : edit.extraSizeFields)
            if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
        return CPRSplice::spliceWithFixups(bytes, edit.position, edit.length, edit.replacement, fields);
    };
    for (const char* root : kLayoutRoots) {
        if (!holdsLayout(project, root)) continue;
        const auto [start, end] = CPRTrackTree::topLevelChunkRange(project, root);
        const auto entryHead = CPRTrackTree::keyedArrayHead(project, start, end, "TrackListEntry");
        // New entries are copies of the first one, so an empty list offers nothing to copy.
        if (u32At(project, entryHead + 4, std::string(root) + " TrackListEntry count") == 0)
            throw CPRError(CPRError::Kind::malformed, std::string("layout ") + root + " holds no track entry to repeat");
        const auto entryCount = static_cast<std::int64_t>(u32At(project, entryHead + 8, std::string(root) + " track entry"));
        // An entry is an attribute count followed by that many attributes, so its length is known
        // only after reading them.
        const auto entryEnd = FAttributes::readFAAttributes(project, entryHead + 12, entryCount).next;
        // The copy starts at the count word, 4 bytes before the first attribute, because each
        // repeated entry needs its own.
        const std::vector<std::byte> entry(project.begin() + entryHead + 8, project.begin() + entryEnd);
        const auto plan = recordLayoutTracks(project, root, added, 0, entry);
        // The counts first: an edit in front of a count (the UIDs lie before the entries) moves
        // it. Then the later edit first, so that the earlier one's position holds.
        for (const auto& count : plan.counts) writeUInt32BE(project, count.position, count.value);
        auto edits = plan.edits;
        std::sort(edits.begin(), edits.end(), [](const CPREdit& a, const CPREdit& b) { return a.position > b.position; });
        for (const auto& edit : edits) project = splice(project, edit);
    }
    // Parsed only now, since the layout edits have changed the length of the project and may have
    // moved the arrangement.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(project));
    const auto rows = recordArrangementRows(project, parsed, added);
    project = splice(project, rows.edit);
    // Can follow the splice, because the count lies in front of the inserted rows and has not
    // moved.
    writeUInt32BE(project, rows.count.position, rows.count.value);
    return project;
}

}  // namespace CPRArrangementSetup
