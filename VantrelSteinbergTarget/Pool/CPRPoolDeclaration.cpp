/*
 * Builds the byte records that go in after the last child of the pool's Audio folder and splices
 * them into the project. Both ways in, for registered entries and for files that no clip plays,
 * locate the folder in a parse, render the records, insert them with the size fields of the
 * containers around that point, and then raise the child count in place. The count lies before the
 * insertion, so its position from the parse still holds afterwards. Reference words hold a
 * position counted from the archive base with the top bit set, so positions in the file must have
 * that base subtracted first.
 */
#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"

#include "VantrelSteinbergRead/Container/CPRClassDeclarationScan.h"
#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRPathForm.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <limits>
#include <map>
#include <string>

namespace CPRPoolDeclaration {
namespace {

void put(std::vector<std::byte>& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Refuses a value instead of letting the cast wrap it: a difference of -1 would otherwise be
// stored as 4294967295. Callers pass 64-bit differences of positions, so a target lying before its
// origin is caught here too. `what` opens the message and should name the field.
std::uint32_t u32Field(std::int64_t value, const std::string& what) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        throw CPRError(CPRError::Kind::malformed, what + " " + std::to_string(value) + " does not fit its 32-bit field", 0);
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// The order of the two names fixes their slots: tempo in bytes 4 to 7, signature in bytes 8 to 11.
// Bytes 0 to 3 keep the zeros of the initializer.
std::array<std::byte, 12> hiddenTrackFrameOffsets(const CPRParsedFile& parsed) {
    std::array<std::byte, 12> record{};
    std::size_t at = 4;
    for (const char* name : {"MTempoTrackEvent", "MSignatureTrackEvent"}) {
        const auto owner = parsed.indexedOwner(name);
        if (!owner) throw CPRError(CPRError::Kind::malformed, std::string("base lacks the hidden ") + name + " frame", 0);
        // With a size field at 1000 and an archive base of 232, the word is 768, stored as 00 00
        // 03 00.
        const auto word = bytesUInt32BE(u32Field(owner->sizeOffset - parsed.geometry.archiveBase, std::string(name) + " locator"));
        std::copy(word.begin(), word.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += 4;
    }
    return record;
}

CPRAudioPoolRoot locateAudioPoolRoot(const CPRParsedFile& parsed) {
    if (!parsed.pool) throw CPRError(CPRError::Kind::malformed, "no GTreeEntry (PPool) in project", 0);
    const CPRPoolGroupAuthority* audio = nullptr;
    std::size_t found = 0;
    // The loop runs through all folders instead of stopping at the first match, because a second
    // audio folder has to be noticed. `audio` then points at the last match and is used just when
    // there was exactly one.
    for (const auto& folder : parsed.pool->folders) {
        if (folder.kind != CPRPoolFolderKind::audio) continue;
        audio = &folder;
        ++found;
    }
    if (found != 1) throw CPRError(CPRError::Kind::malformed, "pool root has no unique Audio folder", 0);
    // Plain positions are copied out, so the result stays usable after the parse has been moved
    // from.
    return {.registryStart = parsed.pool->registryHeader.first,
            .registryEnd = parsed.pool->registryEnd,
            .folderSizeField = audio->sizeOffset,
            .folderBodyStart = audio->payloadStart,
            .folderCountField = audio->childCountOffset,
            .folderChildrenEnd = audio->childrenEnd};
}

// The order of the tests is the rule: a flag outranks audio clips, and both outrank the place in
// the list. Without audio clips, three entries with the second flagged get 873, 611 and 865. If
// the first is flagged, no entry gets 873, since the second is still not the first.
std::uint16_t folderRecordTypeCode(const CPRPoolEntry& entry, bool firstEntry, bool anyAudioClips) {
    if (entry.flag) return 611;
    if (anyAudioClips) return 609;
    return firstEntry ? 873 : 865;
}

std::vector<std::byte> buildPoolFolderRecords(const std::vector<CPRPoolEntry>& entries, std::int64_t nodeDeclaration,
                                              std::int64_t origin, bool anyAudioClips) {
    std::vector<std::byte> out;
    // One word serves all the records, as they are nodes of the same class. A declaration at 5000
    // with an origin of 232 gives 4768, hex 12A0, and so the word 800012A0.
    const auto reference = 0x80000000u | u32Field(nodeDeclaration - origin, "pool node declaration");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
        // The record is built apart from `out` because its length has to be written ahead of it.
        // For the name "Kick" the name wire takes 12 bytes and the record 4 + 2 + 4 + 12 + 4 = 26;
        // with the reference word and the length, 34 bytes are added.
        std::vector<std::byte> record;
        put(record, bytesUInt32BE(u32Field(entry.firstValue, "pool entry '" + entry.name + "' first value")));
        put(record, bytesUInt16BE(folderRecordTypeCode(entry, i == 0, anyAudioClips)));
        put(record, bytesUInt32BE(0));
        put(record, CPRProjectBytes::encodeNameWire(entry.name));
        put(record, bytesUInt32BE(u32Field(entry.poolID, "pool entry '" + entry.name + "' identifier")));
        put(out, bytesUInt32BE(reference));
        put(out, bytesUInt32BE(static_cast<std::uint32_t>(record.size())));
        put(out, record);
    }
    return out;
}

std::vector<std::byte> declarePoolEntries(CPRParsedFile&& parsed, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips) {
    if (entries.empty()) return std::move(parsed.data);
    // Everything needed from the parse (positions, records, size fields) is worked out before the
    // splice takes `parsed` over. Reading `parsed` after that call would be reading a moved-from
    // object.
    const auto root = locateAudioPoolRoot(parsed);
    const auto records = buildPoolFolderRecords(entries, parsed.pool->rootDeclaration.declarationOffset,
                                                parsed.geometry.archiveBase, anyAudioClips);
    // The fields are looked up at the insertion point itself, so that the containers enclosing the
    // new records are the ones whose sizes are adjusted.
    const auto sizeFields = CPRSplice::containerSizeFieldsAround(parsed.data, root.folderChildrenEnd);
    auto bytes = CPRSplice::spliceParsedInPlaceWithFixups(std::move(parsed), root.folderChildrenEnd, 0, records, sizeFields);
    // Both fields lie before the insertion and keep their places.
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, root.folderCountField));
    writeUInt32BE(bytes, root.folderCountField,
                  u32Field(count + static_cast<std::int64_t>(entries.size()), "Audio folder entry count"));
    // A single flagged entry decides the code of the whole folder.
    const bool flagged = std::any_of(entries.begin(), entries.end(), [](const CPRPoolEntry& e) { return e.flag; });
    const auto code = bytesUInt16BE(flagged ? 578 : 602);
    // The type code follows the node's 4-byte identifier. Two bytes replace two bytes, so no
    // position moves.
    std::copy(code.begin(), code.end(), bytes.begin() + root.folderBodyStart + 4);
    return bytes;
}

std::size_t poolFolderRecordsRoom(const std::vector<CPRPoolEntry>& entries) {
    // A record's fixed fields, its reference word and length and its name wire's length
    // and terminator take 30 bytes besides the name; a short room only costs a new buffer.
    constexpr std::size_t kBesidesName = 64;
    std::size_t room = 0;
    // The name counts in bytes, as in its wire. "Kick" and "Snare" get 68 + 69 = 137 bytes of
    // room, while their records take 34 + 35 = 69.
    for (const auto& entry : entries) room += kBesidesName + entry.name.size();
    return room;
}

std::vector<std::byte> declarePoolEntries(std::span<const std::byte> project, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips) {
    // Returning before the parse means that a project without a pool or Audio folder is not
    // refused when there is nothing to declare.
    if (entries.empty()) return {project.begin(), project.end()};
    return declarePoolEntries(CPRParsedArchive::parseCPRArchive(project), entries, anyAudioClips);
}

std::vector<std::byte> declarePoolEntries(std::vector<std::byte>&& project, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips) {
    if (entries.empty()) return std::move(project);
    // The buffer is handed on by moving, so the caller's vector must not be relied on afterwards.
    return declarePoolEntries(CPRParsedArchive::parseCPRArchive(std::move(project)), entries, anyAudioClips);
}

// Measures the clip object inside a block from the block's own size fields. With the event's size
// field at 20, the object starts at 20 + 4 + 26 = 50; a clip size field at 90 holding 300 puts its
// end at 90 + 4 + 300 = 394. Positions count from the start of the block, not of the project.
CPRClipObjectSpan clipObjectSpan(const CPRClipBlocks::CPRClipBlock& block) {
    const auto layout = CPRClipBlocks::describeClipBlock(block.bytes, block.classReferences);
    const auto n = static_cast<std::int64_t>(block.bytes.size());
    const auto start = layout.eventSizeField + 4 + 26;
    // This check has to come before the size is read: it makes sure that the four bytes of the
    // size field lie within the block.
    if (layout.clipSizeField < start || layout.clipSizeField + 4 > n)
        throw CPRError(CPRError::Kind::malformed, "clip block: the PAudioClip object does not follow the event's times", layout.clipSizeField);
    const auto end = layout.clipSizeField + 4 + static_cast<std::int64_t>(readUInt32BE(block.bytes, layout.clipSizeField));
    if (end > n) throw CPRError(CPRError::Kind::malformed, "clip block: the PAudioClip object runs past the block", layout.clipSizeField);
    return {start, end};
}

// The clip object comes first in the record, so it begins 8 bytes into the entry, after the
// reference word and the length. declarePoolOnlyAudio relies on that distance. The object's bytes
// are copied as they stand, so references inside it must already fit the place where the entry
// will lie.
std::vector<std::byte> buildPoolClipRecord(std::span<const std::byte> clipObject, std::int64_t nodeDeclaration,
                                           std::int64_t origin, const std::string& name, std::int64_t poolID) {
    std::vector<std::byte> record;
    put(record, clipObject);
    put(record, bytesUInt16BE(611));
    put(record, bytesUInt32BE(0));
    put(record, CPRProjectBytes::encodeNameWire(name));
    put(record, bytesUInt32BE(u32Field(poolID, "pool entry '" + name + "' identifier")));
    std::vector<std::byte> out;
    put(out, bytesUInt32BE(0x80000000u | u32Field(nodeDeclaration - origin, "pool node declaration")));
    put(out, bytesUInt32BE(u32Field(static_cast<std::int64_t>(record.size()), "pool entry '" + name + "' length")));
    put(out, record);
    return out;
}

std::vector<std::byte> declarePoolOnlyAudio(std::span<const std::byte> project, const std::vector<CPRAudioPoolSpec>& files,
                                            const CPRPoolClipTemplates& templates, CPRPoolState& pool) {
    std::vector<std::byte> bytes(project.begin(), project.end());
    if (files.empty()) return bytes;
    // Identifiers are claimed from this copy. If a later file or the splice throws, the caller's
    // `pool` still matches the caller's unchanged project.
    auto state = pool;
    // One parse for all files: their records go in one after another at the end of the
    // Audio folder's children, each written where it will lie, and in with one splice.
    const auto parsed = CPRParsedArchive::parseCPRArchive(std::span<const std::byte>(bytes));
    const auto root = locateAudioPoolRoot(parsed);
    const auto origin = parsed.geometry.archiveBase;
    const auto start = root.folderChildrenEnd;
    // The clip writers count references from 232; this project counts from its own
    // archive base, so positions are handed over shifted.
    const std::int64_t shift = kCPRWriterArchiveBase - origin;
    // Media paths inside the new clip objects are written in the path form of this project.
    const auto pathForm = CPRPathForms::pathFormOf(parsed);
    CPRClassPositions declaredBefore;
    // Classes declared at or after the insertion point are left out, so the writers are not
    // offered them as targets. With an origin of 200 the shift is 32: a class at 1000 is handed
    // over as 1032, and 1032 - 232 equals 1000 - 200.
    for (const auto& [offset, declaration] : parsed.classesByOffset)
        if (offset < start) declaredBefore.emplace(declaration.className, offset + shift);
    std::vector<std::byte> records;
    for (const auto& file : files) {
        // The position this entry will have once the splice is done: if the first goes in at 5000
        // and takes 400 bytes, the second is written for 5400.
        const auto at = start + static_cast<std::int64_t>(records.size());
        CPRClasses classes{.declaredBefore = declaredBefore};
        const bool declared = classes.declaredBefore.contains("PAudioClip");
        // Only the clip object of the block is kept: the event's head, whose word names
        // "MAudioEvent", is cut away. A project whose only clips are in its pool never
        // declares that class; the head's word then names the pool node's declaration
        // and is dropped with the head.
        classes.declaredBefore.emplace("MAudioEvent", parsed.pool->rootDeclaration.declarationOffset + shift);
        // The choice can change from one file to the next: once a record has declared
        // "PAudioClip", the scan at the end of the loop adds it and the next file takes the form-2
        // template. Two files in a project without that class can therefore need both templates.
        const auto& clipTemplate = declared ? templates.form2 : templates.declaration;
        if (!clipTemplate)
            throw CPRError(CPRError::Kind::malformed, std::string("pool-only audio file '") + file.name + "' needs the " +
                 (declared ? "form-2" : "declaration") + " clip block template, which the build was not given", 0);
        const auto poolID = CPRBuildState::claimPoolEntryID(state, CPRBuildState::mediaKey(file.poolIdentity, file.filePath));
        // The request covers the whole file: source offset 0 and a length of all its samples.
        CPRClipBlocks::CPRClipBlockRequest request{.mediaPath = file.filePath,
                                                   .clipName = file.name,
                                                   .wav = file.wavMeta,
                                                   .position = 0.0,
                                                   .length = static_cast<double>(file.wavMeta.sampleCount),
                                                   .sourceOffset = 0.0,
                                                   .poolValue = -1.0,
                                                   .identity = CPRClipBlocks::mediaIdentity(file.filePath),
                                                   .pathForm = pathForm};
        // The clip object goes 8 bytes into the entry at `at`: write the block so that its
        // clip object lands there.
        const auto probe = declared ? CPRClipBlocks::writeClipForm2Block(*clipTemplate, classes, at + shift, request)
                                    : CPRClipBlocks::writeClipDeclBlock(*clipTemplate, classes, at + shift, request);
        // The first write serves to measure how far into the block the clip object starts. Its
        // bytes are dropped, since they were written for a provisional base.
        const auto offset = clipObjectSpan(probe).start;
        // With `at` 5000, an offset of 50 and a shift of 32, the base is 4990. The object then
        // lies at 5040 in the writer's count, which is 5008 in the project, right behind the
        // entry's first 8 bytes.
        const auto blockBase = at + 8 - offset + shift;
        const auto block = declared ? CPRClipBlocks::writeClipForm2Block(*clipTemplate, classes, blockBase, request)
                                    : CPRClipBlocks::writeClipDeclBlock(*clipTemplate, classes, blockBase, request);
        const auto span = clipObjectSpan(block);
        // The base was computed from the first write's offset. Had the second write put the object
        // elsewhere, its references would be counted from the wrong place, so the build stops.
        if (span.start != offset) throw CPRError(CPRError::Kind::malformed, "clip block: the clip object moved between two writes of one file", span.start);
        const auto record = buildPoolClipRecord(
            std::span<const std::byte>(block.bytes).subspan(static_cast<std::size_t>(span.start),
                                                            static_cast<std::size_t>(span.end - span.start)),
            parsed.pool->rootDeclaration.declarationOffset, origin, file.name, poolID);
        // The classes the record declares are the next files' to refer to.
        for (const auto& declaration : CPRClassDeclarationScan::scanClassDeclarations(record, parsed.geometry))
            declaredBefore.emplace(declaration.className, at + declaration.declarationOffset + shift);
        // Appending comes last, because the length of `records` gives the next file its position.
        records.insert(records.end(), record.begin(), record.end());
    }
    // The size fields are looked up in the bytes as they were before the insertion, and `start` is
    // a position in those same bytes.
    bytes = CPRSplice::spliceWithFixups(bytes, start, 0, records, CPRSplice::containerSizeFieldsAround(bytes, start));
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, root.folderCountField));
    // Just the count is raised here; the folder's type code stays as the project has it, unlike in
    // declarePoolEntries.
    writeUInt32BE(bytes, root.folderCountField,
                  u32Field(count + static_cast<std::int64_t>(files.size()), "Audio folder entry count"));
    // The claimed identifiers reach the caller after the last step that can throw.
    pool = state;
    return bytes;
}

}  // namespace CPRPoolDeclaration
