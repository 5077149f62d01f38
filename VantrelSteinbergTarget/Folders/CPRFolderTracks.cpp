/*
 * Builds folder tracks as big-endian bytes and inserts them into a copy of a project.
 * appendFolderTracks drives the work: it counts all folders, adds their rows, parses the result,
 * serialises each folder recursively and splices the bytes in at the end of the chosen track list.
 * Class declarations are named by their distance from the project's origin, so folder bytes fit
 * only the project whose parse supplied the classes. The order matters, because offsets from the
 * parse hold only until the bytes next change length.
 */
#include "VantrelSteinbergTarget/Folders/CPRFolderTracks.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"
#include "VantrelSteinbergTarget/Tree/CPRArrangementSetup.h"
#include "VantrelSteinbergTarget/Tree/CPRTrackTree.h"

#include <algorithm>
#include <array>
#include <string>

namespace CPRFolderTracks {
namespace {

using Bytes = std::vector<std::byte>;

void put(Bytes& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }
void putZeros(Bytes& out, std::size_t n) { out.insert(out.end(), n, std::byte{0}); }
// The array type admits only four-letter literals, and the loop leaves out their closing NUL.
void putTag(Bytes& out, const char (&tag)[5]) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::byte>(tag[i]));
}

// Bit 31 marks the word as a reference and the low 31 bits hold the distance, so a larger or
// negative distance is refused rather than spilling into the mark. A declaration at 0x1234 with
// origin 0x40 gives 0x800011F4.
std::uint32_t referenceWord(std::int64_t declaration, std::int64_t origin, const char* name) {
    const auto distance = declaration - origin;
    if (distance < 0 || distance > 0x7FFFFFFF)
        throw CPRError(CPRError::Kind::malformed, std::string("folder track: the declaration of ") + name + " cannot be named by a reference word", declaration);
    return 0x80000000u | static_cast<std::uint32_t>(distance);
}

// IEEE 754 bit patterns held as integers, so that appendU64be can write the doubles in a fixed
// byte order.
constexpr std::uint64_t k86400 = 0x40F5180000000000ull;  // 86400.0
constexpr std::uint64_t kOne = 0x3FF0000000000000ull;    // 1.0

std::int64_t declarationOf(const CPRParsedFile& parsed, const std::string& name) {
    const auto found = parsed.classesByName.find(name);
    if (found == parsed.classesByName.end()) throw CPRError(CPRError::Kind::malformed, "class resolution: required class '" + name + "' is not declared", 0);
    return found->second.declarationOffset;
}

// Counts the folder itself and its descendants at every depth: a folder holding two folders, one
// of which holds another, gives 4. A child of another kind throws, which lets appendFolderTracks
// refuse a plan before it edits any bytes.
std::size_t countFolders(const CPRFolderPlan& folder) {
    std::size_t n = 1;
    for (const auto& child : folder.children) {
        if (child.kind != CPRFolderChild::Kind::folder)
            throw CPRError(CPRError::Kind::malformed, "folder '" + folder.name + "' holds a track: the folder writer writes folders and the folders they hold; the track walk appends tracks into a written folder", 0);
        for (const auto& nested : child.folder) n += countFolders(nested);
    }
    return n;
}

// One attribute list at `at` (a u32 count and its attributes): its end.
Bytes splice(const Bytes& bytes, std::int64_t position, std::int64_t length, std::span<const std::byte> with,
             std::vector<std::int64_t> extra = {}) {
    // The fields to correct are those found around the position plus the caller's extras, with an
    // extra that was already found not listed again.
    auto fields = CPRSplice::containerSizeFieldsAround(bytes, position);
    for (const auto field : extra)
        if (std::find(fields.begin(), fields.end(), field) == fields.end()) fields.push_back(field);
    return CPRSplice::spliceWithFixups(bytes, position, length, with, fields);
}

}  // namespace

CPRFolderClasses folderClasses(const CPRParsedFile& parsed) {
    return {.folderTrack = declarationOf(parsed, "MFolderTrack"),
            .trackList = declarationOf(parsed, "MTrackList"),
            .track = declarationOf(parsed, "MTrack"),
            .origin = parsed.geometry.archiveBase};
}

// Both sizes are written as 0 because the lengths of the children and tail are not known here;
// buildFolderTrack has them patched later. The head takes 60 bytes plus the encoded name, and ends
// with the child count so that the first child follows directly.
std::vector<std::byte> buildFolderTrackHead(const CPRFolderClasses& classes, std::string_view name, std::uint32_t children) {
    Bytes head;
    ByteSink::appendU32be(head, referenceWord(classes.folderTrack, classes.origin, "MFolderTrack"));
    ByteSink::appendU32be(head, 0);
    putZeros(head, 10);
    ByteSink::appendU64be(head, k86400);
    putZeros(head, 8);
    ByteSink::appendU32be(head, referenceWord(classes.trackList, classes.origin, "MTrackList"));
    ByteSink::appendU32be(head, 0);
    put(head, CPRProjectBytes::encodeNameWire(name));
    ByteSink::appendU32be(head, 1);
    ByteSink::appendU64be(head, kOne);
    putZeros(head, 2);
    ByteSink::appendU32be(head, children);
    return head;
}

std::vector<std::byte> buildFolderTrackTail(const CPRFolderClasses& classes, bool expanded, bool firstSolo, bool secondSolo,
                                            std::optional<std::int64_t> colour) {
    // A negative index would turn into a huge unsigned value in the cast below. No colour at all
    // is valid and leaves the entry out.
    if (colour && *colour < 0) throw CPRError(CPRError::Kind::malformed, "folder track colour index " + std::to_string(*colour) + " is negative", 0);
    Bytes tail;
    // This count must equal the number of tagged entries written below, so a new entry has to
    // raise it.
    ByteSink::appendU32be(tail, colour ? 4 : 3);
    if (colour) {
        putTag(tail, "braF");
        ByteSink::appendU16be(tail, 1);
        ByteSink::appendU64be(tail, static_cast<std::uint64_t>(*colour));
    }
    putTag(tail, "dpxE");
    ByteSink::appendU16be(tail, 1);
    ByteSink::appendU64be(tail, expanded ? 1 : 0);
    putTag(tail, "oloS");
    ByteSink::appendU16be(tail, 1);
    // Both flags share one value: first alone gives 1, second alone 4, both 5.
    ByteSink::appendU64be(tail, (firstSolo ? 0x01u : 0u) | (secondSolo ? 0x04u : 0u));
    putTag(tail, "shtE");
    ByteSink::appendU16be(tail, 1);
    ByteSink::appendU64be(tail, 0xFFFFFFFFF0791CC4ull);
    ByteSink::appendU32be(tail, referenceWord(classes.track, classes.origin, "MTrack"));
    // The size covers the two-byte value and eight zero bytes that follow, 10 in all; the trailer
    // after them lies outside it.
    ByteSink::appendU32be(tail, 10);
    ByteSink::appendU16be(tail, 2);
    putZeros(tail, 8);
    ByteSink::appendU32be(tail, 42);
    putZeros(tail, 12);
    return tail;
}

// Children are serialised first because the head needs their count. The count covers direct
// children only, since deeper folders are counted in their own parent's head. Each nested call
// returns a block with its sizes already patched.
std::vector<std::byte> buildFolderTrack(const CPRFolderClasses& classes, const CPRFolderPlan& folder) {
    Bytes children;
    std::uint32_t count = 0;
    for (const auto& child : folder.children) {
        if (child.kind != CPRFolderChild::Kind::folder)
            throw CPRError(CPRError::Kind::malformed, "folder '" + folder.name + "' holds a track: the folder writer writes folders and the folders they hold; the track walk appends tracks into a written folder", 0);
        for (const auto& nested : child.folder) {
            put(children, buildFolderTrack(classes, nested));
            ++count;
        }
    }
    auto track = buildFolderTrackHead(classes, folder.name, count);
    // Must be read before the children are appended, while the buffer holds the head alone.
    const auto headLength = static_cast<std::int64_t>(track.size());
    const auto tail = buildFolderTrackTail(classes, folder.isOpen, folder.solo, folder.muted, folder.colour);
    put(track, children);
    put(track, tail);
    CPRTrackTree::patchFolderSizes(track, 0, headLength, static_cast<std::int64_t>(children.size()),
                                   static_cast<std::int64_t>(tail.size()));
    return track;
}

std::vector<std::byte> appendFolderTracks(std::span<const std::byte> project, const std::vector<CPRFolderPlan>& folders,
                                          std::optional<std::int64_t> intoFolder) {
    Bytes bytes(project.begin(), project.end());
    // With nothing to add, the copy is returned unparsed, so a project that lacks the folder
    // classes does not throw here.
    if (folders.empty()) return bytes;
    std::int64_t added = 0;
    // Rows are needed for nested folders too, so this total can exceed folders.size(), which is
    // what raises the list's child count below.
    for (const auto& folder : folders) added += static_cast<std::int64_t>(countFolders(folder));

    // The layouts and index rows first: their positions lie behind the track list's end.
    bytes = CPRArrangementSetup::appendTrackRows(std::move(bytes), added);
    // Parsed after the rows are added, so that the offsets used for the splice describe the
    // current bytes. intoFolder was measured in the input and must still point at its folder here.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto classes = folderClasses(parsed);
    Bytes tracks;
    for (const auto& folder : folders) put(tracks, buildFolderTrack(classes, folder));
    const auto list = CPRTrackTree::trackListEnd(parsed, intoFolder);
    // The tracks end the list: its own size field does not enclose the insertion point.
    bytes = splice(bytes, list.payloadEnd, 0, tracks, {list.ownerSizeOffset});
    // The offset dates from before the splice, so it has to lie ahead of the insertion point. Only
    // top-level folders count: one folder with three nested ones raises this list by 1.
    writeUInt32BE(bytes, list.countOffset, static_cast<std::uint32_t>(list.childCount + static_cast<std::int64_t>(folders.size())));
    // Runs last because the rows were added ahead of their tracks, and the two can agree only once
    // the splice is done.
    CPRArrangementSetup::checkArrangementRowsAndLayoutTracks(bytes);
    return bytes;
}

}  // namespace CPRFolderTracks
