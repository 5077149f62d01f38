#include "VantrelSteinbergTarget/Pool/CPRPoolDeclaration.h"

#include "VantrelSteinbergRead/Container/CPRError.h"
#include "VantrelSteinbergRead/Container/CPRGeometry.h"
#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergTarget/Bytes/CPRProjectBytes.h"
#include "VantrelSteinbergTarget/Bytes/CPRSplice.h"

#include <algorithm>
#include <limits>
#include <string>

namespace CPRPoolDeclaration {
namespace {

[[noreturn]] void fail(const std::string& message, std::int64_t offset = 0) {
    throw CPRError(CPRError::Kind::malformed, message, offset);
}

void put(std::vector<std::byte>& out, std::span<const std::byte> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

std::uint32_t u32Field(std::int64_t value, const std::string& what) {
    if (value < 0 || value > std::numeric_limits<std::uint32_t>::max())
        fail(what + " " + std::to_string(value) + " does not fit its 32-bit field");
    return static_cast<std::uint32_t>(value);
}

}  // namespace

std::array<std::byte, 12> hiddenTrackFrameOffsets(const CPRParsedFile& parsed) {
    std::array<std::byte, 12> record{};
    std::size_t at = 4;
    for (const char* name : {"MTempoTrackEvent", "MSignatureTrackEvent"}) {
        const auto owner = parsed.indexedOwner(name);
        if (!owner) fail(std::string("base lacks the hidden ") + name + " frame");
        const auto word = bytesUInt32BE(u32Field(owner->sizeOffset - parsed.geometry.archiveBase, std::string(name) + " locator"));
        std::copy(word.begin(), word.end(), record.begin() + static_cast<std::ptrdiff_t>(at));
        at += 4;
    }
    return record;
}

CPRAudioPoolRoot locateAudioPoolRoot(const CPRParsedFile& parsed) {
    if (!parsed.pool) fail("no GTreeEntry (PPool) in project");
    const CPRPoolGroupAuthority* audio = nullptr;
    std::size_t found = 0;
    for (const auto& folder : parsed.pool->folders) {
        if (folder.kind != CPRPoolFolderKind::audio) continue;
        audio = &folder;
        ++found;
    }
    if (found != 1) fail("pool root has no unique Audio folder");
    return {.registryStart = parsed.pool->registryHeader.first,
            .registryEnd = parsed.pool->registryEnd,
            .folderSizeField = audio->sizeOffset,
            .folderBodyStart = audio->payloadStart,
            .folderCountField = audio->childCountOffset,
            .folderChildrenEnd = audio->childrenEnd};
}

std::uint16_t folderRecordTypeCode(const CPRPoolEntry& entry, bool firstEntry, bool anyAudioClips) {
    if (entry.flag) return 611;
    if (anyAudioClips) return 609;
    return firstEntry ? 873 : 865;
}

std::vector<std::byte> buildPoolFolderRecords(const std::vector<CPRPoolEntry>& entries, std::int64_t nodeDeclaration,
                                              std::int64_t origin, bool anyAudioClips) {
    std::vector<std::byte> out;
    const auto reference = 0x80000000u | u32Field(nodeDeclaration - origin, "pool node declaration");
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& entry = entries[i];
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

std::vector<std::byte> declarePoolEntries(std::span<const std::byte> project, const std::vector<CPRPoolEntry>& entries,
                                          bool anyAudioClips) {
    std::vector<std::byte> bytes(project.begin(), project.end());
    if (entries.empty()) return bytes;
    const auto parsed = CPRParsedArchive::parseCPRArchive(project);
    const auto root = locateAudioPoolRoot(parsed);
    const auto records = buildPoolFolderRecords(entries, parsed.pool->rootDeclaration.declarationOffset,
                                                parsed.geometry.archiveBase, anyAudioClips);
    bytes = CPRSplice::spliceWithFixups(bytes, root.folderChildrenEnd, 0, records,
                                        CPRSplice::containerSizeFieldsAround(bytes, root.folderChildrenEnd));
    // Both fields lie before the insertion and keep their places.
    const auto count = static_cast<std::int64_t>(readUInt32BE(bytes, root.folderCountField));
    writeUInt32BE(bytes, root.folderCountField,
                  u32Field(count + static_cast<std::int64_t>(entries.size()), "Audio folder entry count"));
    const bool flagged = std::any_of(entries.begin(), entries.end(), [](const CPRPoolEntry& e) { return e.flag; });
    const auto code = bytesUInt16BE(flagged ? 578 : 602);
    std::copy(code.begin(), code.end(), bytes.begin() + root.folderBodyStart + 4);
    return bytes;
}

}  // namespace CPRPoolDeclaration
