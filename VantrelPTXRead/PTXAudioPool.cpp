// The audio pool of a session as one entry per file, with its identity and length.
#include "VantrelPTXRead/PTXSourceMedia.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"
#include "VantrelPTXRead/PTXBlockLocator.h"

#include <algorithm>
#include <cstdio>

namespace bytes = detail::PTXBytes;

namespace PTXSourceMedia {
namespace {

constexpr std::int64_t kUMIDLength = 32;
constexpr std::int64_t kKindOffset = 35;      // descriptor payload: identity kind byte
constexpr std::int64_t kIdentityOffset = 36;  // descriptor payload: the 8 identity bytes
constexpr std::uint8_t kIdentityKindMarked = 0x2A;
constexpr std::uint16_t kFileFacts = 0x1001;

// Reads four bytes from p without a bounds check of its own; the scan in poolMediaIdentity calls
// it where at least 32 bytes remain.
bool isUMIDLabel(std::span<const std::byte> data, std::int64_t p) {
    const auto b = [&](std::int64_t k) { return bytes::u8(data, p + k, "UMID label"); };
    return b(0) == 0x06 && (b(1) == 0x0A || b(1) == 0x0E) && b(2) == 0x2B && b(3) == 0x34;
}

// The index keeps ids distinct even when two files share an identity text such as "none". Index 12
// with that identity gives "ptx:pool:000012:none"; the zero padding makes ids sort in pool order
// as plain text up to index 999,999.
std::string poolID(std::int64_t index, const std::string& identity) {
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "ptx:pool:%06lld:", static_cast<long long>(index));
    return prefix + identity;
}

// The descriptor's own 8-byte identity, with the kind byte before it.
MediaIdentity descriptorIdentity(std::span<const std::byte> data, const PTXReader::BlockHeader& descriptor) {
    const auto start = descriptor.payloadStart;
    const auto end = std::min<std::int64_t>(descriptor.end, static_cast<std::int64_t>(data.size()));
    // The last identity byte is at payload position 43, so 44 bytes must be present. The end was
    // cut to the session's size first, because a declared block end alone does not prove that the
    // bytes exist.
    if (end - start < kIdentityOffset + 8) return {"none", std::nullopt};
    const auto kind = bytes::u8(data, start + kKindOffset, "identity kind");
    // An unknown kind or an all-zero identity is no failure: the file still gets an entry, with
    // the identity "none" and no material key.
    if ((kind != kIdentityKindMarked && kind != 0) || bytes::allZero(data, start + kIdentityOffset, 8))
        return {"none", std::nullopt};
    // The kind byte goes into the identity text but not into the key: kind 0x2A with the bytes 01
    // to 08 gives the text "avid:2a:0102030405060708" and the key "0102030405060708".
    const auto key = hexString(bytes::take(data, start + kIdentityOffset, 8, "identity"));
    char kindText[3];
    std::snprintf(kindText, sizeof kindText, "%02x", static_cast<unsigned>(kind));
    return {"avid:" + std::string(kindText) + ":" + key, key};
}

}  // namespace

// Writes two lowercase digits per byte in the order of the bytes, high half first: 0x3F becomes
// "3f". The bytes are not read as one number, so byte order does not matter here.
std::string hexString(std::span<const std::byte> data) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(data.size() * 2);
    for (const auto b : data) {
        const auto value = std::to_integer<unsigned>(b);
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
    }
    return text;
}

// An empty result has one meaning, two UMID labels in the closing record. A file that merely lacks
// an identity gets "none", and callers rely on that difference.
std::optional<MediaIdentity> poolMediaIdentity(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                               const PTXReader& reader) {
    const auto data = reader.sessionBytes();
    const auto& record = descriptor.closingRecord;
    const auto end = std::min<std::int64_t>(record.end, static_cast<std::int64_t>(data.size()));
    std::optional<std::int64_t> label;
    // The label has no fixed place, so the scan moves byte by byte and stops where fewer than 32
    // bytes remain. It does not jump over a UMID it has found, so a second label inside those 32
    // bytes also makes the identity ambiguous.
    for (std::int64_t p = record.payloadStart; p >= 0 && p + kUMIDLength <= end; ++p) {
        if (!isUMIDLabel(data, p)) continue;
        if (label) return std::nullopt;  // two UMIDs: the file's identity is ambiguous
        label = p;
    }
    // Pro Tools 2019 writes the same UMID with an all-zero material number into
    // every descriptor: such a UMID tells no file from another, so the
    // descriptor's own identity decides.
    if (label && !bytes::allZero(data, *label + 16, 8))
        return MediaIdentity{"umid:" + hexString(bytes::take(data, *label, kUMIDLength, "UMID")),
                             hexString(bytes::take(data, *label + 16, 8, "UMID material number"))};
    // Also reached when the closing record holds no UMID at all.
    return descriptorIdentity(data, descriptor.descriptor);
}

namespace {

// The payload of the descriptor's file-facts record when it has the known layout
// (a sample rate below 2^24 and at least one channel); its start and size.
std::optional<std::pair<std::int64_t, std::int64_t>> fileFacts(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                                               const PTXReader& reader) {
    const auto data = reader.sessionBytes();
    // The record stands four bytes into the descriptor's payload, the same place where
    // PTXBlockLocator requires the format record when it reads the pool.
    const auto facts = reader.blockHeader(descriptor.descriptor.payloadStart + 4);
    if (!facts || facts->contentType != kFileFacts) return std::nullopt;
    const auto start = facts->payloadStart;
    const auto size = std::min<std::int64_t>(facts->end, static_cast<std::int64_t>(data.size())) - start;
    // Six bytes hold the u32 sample rate, the channel count and the bit depth. A start beyond the
    // session makes the size negative and fails here too.
    if (size < 6) return std::nullopt;
    // Byte 3 is the high byte of the little-endian sample rate, so a rate of 2^24 or more is
    // refused: 48,000 is stored as 80 BB 00 00.
    if (bytes::u8(data, start + 3, "file facts") != 0 || bytes::u8(data, start + 4, "file facts") == 0) return std::nullopt;
    return std::pair{start, size};
}

}  // namespace

// The length field follows the bit depth byte whatever the depth: real 16-bit
// files longer than 2^24 samples (GAM 250's 37,777,824) fill its fourth byte, and
// 32-bit float files (Reip Test, Fool Me) hold their lengths there too.
std::optional<std::uint32_t> poolFileLengthSamples(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                                   const PTXReader& reader) {
    const auto facts = fileFacts(descriptor, reader);
    // The length is the u32 at payload bytes 6 to 9, so ten bytes are needed, more than the six
    // that fileFacts asks for.
    if (!facts || facts->second < 10) return std::nullopt;
    const auto data = reader.sessionBytes();
    // When the record goes on past the length field, the next byte has to be zero; otherwise the
    // length counts as unknown instead of being reported from a doubtful layout.
    if (facts->second >= 11 && bytes::u8(data, facts->first + 10, "file length") != 0) return std::nullopt;
    const auto value = bytes::u32(data, facts->first + 6, "file length");
    return value == 0 ? std::nullopt : std::optional(value);
}

std::optional<PTXAudioFileFormat> poolFileFormat(const PTXReader::AudioPoolDescriptorOwner& descriptor,
                                                 const PTXReader& reader) {
    const auto facts = fileFacts(descriptor, reader);
    if (!facts) return std::nullopt;
    const auto data = reader.sessionBytes();
    const PTXAudioFileFormat format{.sampleRate = bytes::u32(data, facts->first, "sample rate"),
                                    .channels = bytes::u8(data, facts->first + 4, "channel count"),
                                    .bitDepth = bytes::u8(data, facts->first + 5, "bit depth")};
    // The channel count needs no test here, because fileFacts has already refused zero channels.
    if (format.sampleRate == 0 || format.bitDepth == 0) return std::nullopt;
    return format;
}

std::optional<std::vector<PTXAudioPoolEntry>> makeAudioPoolEntries(const PTXReader::AudioPoolOwner& owner,
                                                                   const PTXReader& reader) {
    const auto files = rebuildSourcePaths(owner.nameTable.payloadStart, owner.nameTable.end, reader);
    // Names and descriptors are joined by position alone, so the two lists and the declared count
    // must agree before the loop indexes both with i.
    if (static_cast<std::int64_t>(files.size()) != owner.fileCount || files.size() != owner.descriptors.size())
        return std::nullopt;
    std::vector<PTXAudioPoolEntry> entries;
    entries.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
        auto identity = poolMediaIdentity(owner.descriptors[i], reader);
        // One ambiguous file gives up the whole pool, not just its own entry.
        if (!identity) return std::nullopt;
        const auto index = static_cast<std::int64_t>(i);
        entries.push_back({.index = index,
                           .name = files[i].name,
                           .absolutePath = files[i].path,
                           .id = poolID(index, identity->text),
                           .materialKey = std::move(identity->materialKey),
                           .lengthSamples = poolFileLengthSamples(owner.descriptors[i], reader),
                           .format = poolFileFormat(owner.descriptors[i], reader)});
    }
    return entries;
}

// The map orders the names; inside a group the entries keep the order of the pool.
std::map<std::string, std::vector<PTXAudioPoolEntry>> groupPoolEntriesByName(const std::vector<PTXAudioPoolEntry>& entries) {
    std::map<std::string, std::vector<PTXAudioPoolEntry>> groups;
    for (const auto& entry : entries) groups[entry.name].push_back(entry);
    return groups;
}

std::map<std::string, std::string> resolveUniquePoolEntryURLs(const std::vector<PTXAudioPoolEntry>& entries,
                                                              const PlatformFileSystem::FileLocation& folder,
                                                              const PTXFileTest& test) {
    std::map<std::string, std::string> paths;
    // A name shared by two entries is left out, since the result is keyed by name and could hold
    // just one of their paths.
    for (const auto& [name, group] : groupPoolEntriesByName(entries))
        if (group.size() == 1) paths.emplace(name, PlatformFileSystem::filePath(group.front().resolveURL(folder, test)));
    return paths;
}

}  // namespace PTXSourceMedia

// Prefers the stored absolute path if the test confirms it, then the file of that name in the
// folder if the test confirms that. If neither is confirmed, or there is no test, the absolute
// path is returned unconfirmed. Without a stored path the folder's file is returned untested.
PlatformFileSystem::FileLocation PTXAudioPoolEntry::resolveURL(const PlatformFileSystem::FileLocation& folder,
                                                               const PTXFileTest& test) const {
    auto relative = folder;
    relative.isDirectory = false;
    // Both separators count as an ending, so "/media/a" gains a slash and "/media/a/" does not. An
    // empty folder leaves the bare name.
    if (!relative.path.empty() && relative.path.back() != '/' && relative.path.back() != '\\') relative.path += '/';
    relative.path += name;
    if (!absolutePath) return relative;
    const auto absolute = PlatformFileSystem::fileURL(*absolutePath, false);
    if (test && test(absolute)) return absolute;
    if (test && test(relative)) return relative;
    return absolute;
}

std::vector<PTXAudioPoolEntry> PTXSourceMedia::readPoolEntriesFromDescriptorOwners(const PTXReader& reader) {
    const auto owner = PTXBlockLocator::readAudioPoolDescriptors(reader);
    if (!owner) return {};
    if (auto entries = PTXSourceMedia::makeAudioPoolEntries(*owner, reader)) return std::move(*entries);
    // The pool's blocks were found but do not make entries: say where, so that
    // an empty pool is never mistaken for a session without audio files.
    const auto files = PTXSourceMedia::rebuildSourcePaths(owner->nameTable.payloadStart, owner->nameTable.end, reader);
    std::int64_t offset = owner->nameTable.offset;
    std::string reason = "the name table lists " + std::to_string(files.size()) + " files for " +
                         std::to_string(owner->descriptors.size()) + " descriptors";
    // Equal counts mean that an identity made the entries fail, so the same identity check is
    // repeated to find the first descriptor at fault. With unequal counts the message about the
    // name table stands.
    if (static_cast<std::int64_t>(files.size()) == owner->fileCount && files.size() == owner->descriptors.size())
        for (const auto& descriptor : owner->descriptors)
            if (!PTXSourceMedia::poolMediaIdentity(descriptor, reader)) {
                offset = descriptor.closingRecord.offset;
                reason = "a file descriptor holds two UMIDs";
                break;
            }
    reader.noteDiagnostic({"audio pool", offset,
                    "PTX audio pool at byte " + std::to_string(offset) + " of the de-scrambled session: " + reason +
                        "; the pool is read as empty."});
    return {};
}

// Uses the strict pool layout. An empty optional covers both a pool that was not located and one
// whose entries could not be made; for the second case no diagnostic is added here.
std::optional<std::vector<PTXAudioPoolEntry>> PTXSourceMedia::readPoolEntriesFromDescriptorBlocks(const PTXReader& reader) {
    const auto owner = PTXBlockLocator::readAudioPoolSummary(reader);
    if (!owner) return std::nullopt;
    return PTXSourceMedia::makeAudioPoolEntries(*owner, reader);
}
