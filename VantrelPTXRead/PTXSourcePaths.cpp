// The folder chains of a pool name table, turned back into absolute paths.
#include "VantrelPTXRead/PTXSourceMedia.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>
#include <cctype>

namespace bytes = detail::PTXBytes;

namespace PTXSourceMedia {
using BlockHeader = PTXReader::BlockHeader;
}  // namespace PTXSourceMedia

namespace PTXSourceMedia {
namespace {

constexpr std::uint8_t kChainSeparator[] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF};
constexpr std::uint32_t kMaxRecordName = 999;
constexpr std::uint32_t kMaxVolumeName = 63;

// Every chain record spells its whole path again, so a hostile table of deep
// chains and many folders would cost the square of its size. The text built for
// one name table is capped far above any real session's; past the cap the
// remaining chains and files are left without a path, as unreadable ones are.
struct PathBudget {
    std::size_t left = std::size_t{64} << 20;
    bool take(std::size_t length) {
        if (length > left) return false;
        left -= length;
        return true;
    }
};

// A rebuilt folder path and the separator its descendants are joined with.
struct FolderPath {
    std::string text;
    char separator = '/';
};

// Pro Tools on Windows stores the drive as the volume ("d:\", "C:"): such a
// chain is a Windows path, never a mounted volume under /Volumes.
std::optional<std::string> windowsDrive(const std::string& volume) {
    if (volume.size() < 2 || volume.size() > 3 || !std::isalpha(static_cast<unsigned char>(volume[0])) || volume[1] != ':')
        return std::nullopt;
    if (volume.size() == 3 && volume[2] != '\\' && volume[2] != '/') return std::nullopt;
    return volume.substr(0, 2);
}

FolderPath chainPath(const std::optional<std::string>& volume, const std::vector<std::string>& components) {
    if (volume) {
        if (const auto drive = windowsDrive(*volume)) {
            FolderPath path{*drive, '\\'};
            for (const auto& component : components) {
                path.text += '\\';
                path.text += component;
            }
            return path;
        }
    }
    std::vector<std::string_view> parts;
    if (volume && *volume != "Macintosh HD") parts = {"Volumes", *volume};
    parts.insert(parts.end(), components.begin(), components.end());
    FolderPath path{"/", '/'};
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) path.text += '/';
        path.text += parts[i];
    }
    return path;
}

// A name inside a folder; the root ("/") takes no second separator.
std::string joined(const FolderPath& folder, const std::string& name) {
    if (!folder.text.empty() && folder.text.back() == folder.separator) return folder.text + name;
    return folder.text + folder.separator + name;
}

// The UTF-8 text of `length` bytes at `offset`, when they end by `end`.
std::optional<std::string> textAt(std::span<const std::byte> data, std::int64_t offset, std::int64_t length,
                                  std::int64_t end) {
    if (offset + length > end || !bytes::spans(data, offset, length)) return std::nullopt;
    return bytes::utf8Text(bytes::take(data, offset, length, "name"));
}

struct Directory {
    std::uint32_t parentReference = 0;
    std::string name;
};
struct FileRecord {
    std::string name;
    std::uint32_t directory = 0;
};
struct RecordList {
    std::map<std::int64_t, Directory> directories;  // by ordinal
    std::vector<FileRecord> files;
    std::optional<std::int64_t> pathListStart;  // after the terminator; absent when none was found
    std::int64_t recordCount = 0;                // records before the terminator
};

RecordList readRecords(std::span<const std::byte> data, std::int64_t p, std::int64_t end) {
    RecordList list;
    for (std::int64_t ordinal = 0; end - p >= 5; ++ordinal) {
        if (bytes::matches(data, p, kChainSeparator)) {
            list.pathListStart = p + 5;
            list.recordCount = ordinal;
            return list;
        }
        if (end - p < 9) break;
        const auto kind = bytes::u8(data, p, "record kind");
        const auto reference = bytes::u32(data, p + 1, "record reference");
        const auto length = bytes::u32(data, p + 5, "record name length");
        if ((kind != 1 && kind != 2) || length < 1 || length > kMaxRecordName) break;
        auto name = textAt(data, p + 9, length, end);
        if (!name) break;
        if (kind == 1)
            list.directories[ordinal] = {reference, std::move(*name)};
        else
            list.files.push_back({std::move(*name), reference});
        p += 13 + static_cast<std::int64_t>(length);
    }
    return list;
}

// The table numbers its entries in order: the records of the first section from
// 0, then each volume and each folder of the path sections, on from there. A folder
// record's reference, and a path folder's, is the number of the entry that holds it
// (a folder at a volume's root names the volume). The chains come back by number.
std::map<std::int64_t, FolderPath> readChains(std::span<const std::byte> data, std::int64_t p, std::int64_t end,
                                             std::int64_t firstNumber, PathBudget& budget) {
    std::map<std::int64_t, FolderPath> chains;
    std::optional<std::string> volume;
    std::vector<std::string> components;
    std::size_t componentText = 0;
    std::int64_t next = firstNumber;  // the number of the next entry
    while (end - p >= 4) {
        if (end - p >= 5 && bytes::matches(data, p, kChainSeparator)) {
            volume.reset();
            components.clear();
            componentText = 0;
            p += 5;
            continue;
        }
        if (bytes::u8(data, p, "path element") != 1) {
            const auto length = bytes::u32(data, p, "volume name length");
            std::optional<std::string> name;
            if (length >= 1 && length <= kMaxVolumeName && p + 8 + static_cast<std::int64_t>(length) <= end)
                name = textAt(data, p + 4, length, end);
            if (!name) {
                ++p;
                continue;
            }
            volume = std::move(name);
            components.clear();
            componentText = 0;
            // The volume's own chain, for folders at its root; a folder entry of
            // the same number met before keeps its place.
            if (!budget.take(kMaxVolumeName + 10)) break;
            chains.try_emplace(next++, chainPath(volume, components));
            p += 8 + static_cast<std::int64_t>(length);
            continue;
        }
        if (end - p < 9) break;
        const auto id = bytes::u32(data, p + 1, "chain id");
        const auto length = bytes::u32(data, p + 5, "chain name length");
        if (length < 1 || length > kMaxRecordName) break;
        auto name = textAt(data, p + 9, length, end);
        if (!name) break;
        componentText += name->size() + 1;
        if (!budget.take(componentText + kMaxVolumeName + 10)) break;
        components.push_back(std::move(*name));
        // The folder's number follows its holder's.
        const auto number = static_cast<std::int64_t>(id) + 1;
        chains.insert_or_assign(number, chainPath(volume, components));
        next = number + 1;
        p += 13 + static_cast<std::int64_t>(length);
    }
    return chains;
}

}  // namespace

std::vector<SourcePath> rebuildSourcePaths(std::int64_t payloadStart, std::int64_t payloadEnd,
                                           const PTXReader& reader) {
    const auto data = reader.sessionBytes();
    const auto end = std::min<std::int64_t>(payloadEnd, static_cast<std::int64_t>(data.size()));
    if (payloadStart < 0 || end - payloadStart < 4) return {};
    const auto records = readRecords(data, payloadStart + 4, end);

    PathBudget budget;
    std::map<std::int64_t, FolderPath> chains;
    if (records.pathListStart) chains = readChains(data, *records.pathListStart, end, records.recordCount, budget);
    std::map<std::int64_t, FolderPath> directoryPaths;
    for (const auto& [ordinal, directory] : records.directories) {
        // 0 is the first record itself, never a holder.
        if (directory.parentReference == 0) continue;
        const auto chain = chains.find(directory.parentReference);
        if (chain == chains.end() || !budget.take(chain->second.text.size() + 1 + directory.name.size())) continue;
        directoryPaths[ordinal] = {joined(chain->second, directory.name), chain->second.separator};
    }

    std::vector<SourcePath> result;
    result.reserve(records.files.size());
    for (const auto& file : records.files) {
        SourcePath entry{file.name, std::nullopt};
        const auto folder = directoryPaths.find(file.directory);
        if (folder != directoryPaths.end() && budget.take(folder->second.text.size() + 1 + file.name.size()))
            entry.path = joined(folder->second, file.name);
        result.push_back(std::move(entry));
    }
    return result;
}

std::map<std::string, std::string> sourcePathsByName(std::int64_t payloadStart, std::int64_t payloadEnd,
                                                     const PTXReader& reader) {
    std::map<std::string, std::string> paths;
    for (auto& file : rebuildSourcePaths(payloadStart, payloadEnd, reader))
        if (file.path) paths.insert_or_assign(std::move(file.name), std::move(*file.path));
    return paths;
}

}  // namespace PTXSourceMedia

std::map<std::string, std::string> PTXSourceMedia::readVideoFilePaths(const PTXReader& reader) {
    if (!reader.structureIndex()) return {};
    std::optional<BlockHeader> owner;
    int owners = 0;
    for (const auto& entry : reader.structureIndex()->entries)
        if (entry.contentType == PTXContentType::videoFileOwner && ++owners == 1) owner = reader.blockHeader(entry.offset);
    if (owners != 1 || !owner) return {};
    std::optional<BlockHeader> names;
    for (const auto& table : reader.childBlocks(PTXContentType::poolMetadataNames, std::pair{owner->payloadStart, owner->end}))
        if (!names || table.size > names->size) names = table;
    if (!names || names->size < 11) return {};
    return PTXSourceMedia::sourcePathsByName(names->payloadStart, names->end, reader);
}

std::vector<PTXSourceMedia::Volume> PTXSourceMedia::readVolumes(const PTXReader& reader) {
    if (!reader.structureIndex()) return {};
    std::optional<BlockHeader> owner;
    int owners = 0;
    for (const auto& entry : reader.structureIndex()->entries)
        if (entry.contentType == PTXContentType::poolBlock0F3D && ++owners == 1) owner = reader.blockHeader(entry.offset);
    if (owners != 1 || !owner) return {};
    const auto& data = reader.sessionBytes();
    std::vector<Volume> volumes;
    for (const auto& entry : reader.childBlocks(PTXContentType::volumeEntry, std::pair{owner->payloadStart, owner->end})) {
        const auto p = entry.payloadStart;
        if (!bytes::spans(data, p, 4) || p + 4 > entry.end) return {};
        const auto nameLength = bytes::u32(data, p, "volume name length");
        if (nameLength > kMaxRecordName) return {};
        auto name = textAt(data, p + 4, nameLength, entry.end);
        const auto q = p + 4 + static_cast<std::int64_t>(nameLength);
        if (!name || q + 8 > entry.end || !bytes::spans(data, q, 8)) return {};
        const auto mountLength = bytes::u32(data, q + 4, "volume mount point length");
        if (mountLength > kMaxRecordName) return {};
        auto mount = textAt(data, q + 8, mountLength, entry.end);
        if (!mount) return {};
        Volume volume{.name = std::move(*name), .mountPoint = std::move(*mount)};
        for (int i = 0; i < 4; ++i) volume.identifier[static_cast<std::size_t>(i)] = data[static_cast<std::size_t>(q + i)];
        volumes.push_back(std::move(volume));
    }
    return volumes;
}
