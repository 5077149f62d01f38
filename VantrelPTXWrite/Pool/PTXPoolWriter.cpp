/*
 * Puts audio files into the pool of a session held as one byte vector, editing its blocks in
 * place. buildPool fills an empty pool from the pack's templates and adds further files as copies
 * of the last descriptor and the first region row. writeMultichannelPools turns a file's row into
 * one per channel, and writePoolFolders rebuilds the name table and the volume list. An edit
 * parses the layout afresh, replaces bytes, and patches the counts and sizes around them. When
 * blocks have moved, repairRegistryAddresses brings the registry into line, with positions given
 * as they were before the edit.
 */
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"
#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplates.h"

#include <algorithm>
#include <array>
#include <map>
#include <optional>

namespace {

using Bytes = std::vector<std::byte>;

constexpr std::array<std::uint8_t, 4> kFileRecordType = {0x45, 0x56, 0x41, 0x57};  // "EVAW"

// The records of the pool's name table follow its header and its u32 row
// count. A record: its kind (1 byte), a u32, the name's u32 length and the
// name, then the record's four-byte type ("EVAW" for a file).
constexpr std::int64_t kFirstRecordAt = PTXStructureIndex::headerLength + 4;
constexpr std::int64_t kRecordNameLengthAt = 5;
constexpr std::int64_t kRecordNameAt = 9;
// 1 + 4 + 4 + 4 bytes: a record named "kick.wav" takes 21 bytes, and its type starts at 9 + 8 =
// 17.
constexpr std::int64_t kRecordLengthWithoutName = 13;

BuildFailure fault(const std::string& site) { return PTXExpandFailure::invalidTemplate(site); }

void log(const std::string& line) { BuildConsole::log([&] { return line; }); }

std::span<std::byte> mut(Bytes& b) { return {b.data(), b.size()}; }

// The whole-block view of a template or owner held on its own: slot (0, size, length).
PTXPoolSlot wholeBlockSlot(std::span<const std::byte> block, std::uint16_t contentType) {
    const auto header = PTXStructureIndex::Entry::header(block, 0);
    if (block.size() < 13 || !header || header->contentType != contentType)
        throw fault("pool template 0x" + PTXPoolBytes::hex4(contentType) + " is not that block");
    // The block must fill the bytes exactly; anything behind its end is refused, because offsets
    // in the template are later taken against the whole length.
    if (header->end != static_cast<std::int64_t>(block.size()))
        throw fault("pool template 0x" + PTXPoolBytes::hex4(contentType) + " span");
    return {0, header->size, header->end};
}

// Sets the size of the block at `block`; a size under 2 or past 32 bits is refused.
void setStoredSize(Bytes& bytes, std::int64_t block, std::int64_t size, const char* site) {
    // A stored size leaves out the first 7 of the 9 header bytes, so a block without payload has
    // size 2, the least that is possible.
    if (size < 2 || size > 0xFFFF'FFFFll) throw fault(std::string(site) + " size");
    PTXBlocks::patchSize(mut(bytes), block, static_cast<std::uint32_t>(size), "pool field", &BuildFailure::fromSink);
}

// The UMID of a descriptor: the first SMPTE label whose whole 32 bytes lie in it.
std::optional<std::int64_t> umidLabel(std::span<const std::byte> d) {
    // The bound of 32 bytes covers the reads up to p + 12 here and also the caller's writes up to
    // byte 31 of the UMID. The second label byte may be 0x0A or 0x0E.
    for (std::int64_t p = 0; p + 32 <= static_cast<std::int64_t>(d.size()); ++p)
        if (static_cast<std::uint64_t>(ByteCursor::at(d, p).u8("pool field")) == 0x06 &&
            (static_cast<std::uint64_t>(ByteCursor::at(d, p + 1).u8("pool field")) == 0x0A ||
             static_cast<std::uint64_t>(ByteCursor::at(d, p + 1).u8("pool field")) == 0x0E) &&
            static_cast<std::uint64_t>(ByteCursor::at(d, p + 2).u8("pool field")) == 0x2B &&
            static_cast<std::uint64_t>(ByteCursor::at(d, p + 3).u8("pool field")) == 0x34 &&
            static_cast<std::uint64_t>(ByteCursor::at(d, p + 12).u8("pool field")) == 0x13)
            return p;
    return std::nullopt;
}

// A value of any length other than 8 counts as absent, so the fixed 8-byte copies below cannot
// read past it.
bool half(const std::optional<Bytes>& value) { return value && value->size() == 8; }

// Writes a file's facts and identity into a descriptor (whole block at 0): the
// file-facts child at 13 (rate, channels, depth, length), the identity kind and
// first material half at 44/45, and the UMID's material number. A half the file
// does not carry is written as zeros, so no descriptor keeps another file's identity.
void writeDescriptorFacts(Bytes& d, const AudioFileInfo& info) {
    // The descriptor, and its format record 4 bytes into its payload.
    const auto descriptor = PTXStructureIndex::Entry::read(d, 0);
    // The format record starts at 13: 9 header bytes and the descriptor's 4-byte record number.
    const auto format = descriptor ? PTXStructureIndex::Entry::read(d, descriptor->payloadStart + 4) : std::nullopt;
    // Byte 52 is the last fixed position written below (45 + 7), hence the least length of 53.
    if (d.size() < 53 || !format || descriptor->contentType != PTXContentType::poolFileDescriptor ||
        format->contentType != PTXContentType::poolFormatRecord)
        throw fault("pool descriptor facts");
    // Each value must fit its field: 32 bits for the rate, one byte each for channels and depth,
    // five bytes for the length. Negative values are refused as well, since the casts below would
    // turn them into huge ones.
    if (info.sampleRate < 0 || info.sampleRate > 0xFFFF'FFFFll || info.channels < 0 || info.channels > 255 ||
        info.bitDepth < 0 || info.bitDepth > 255 || info.frameCount < 0 || info.frameCount >= (std::int64_t{1} << 40))
        throw fault("pool descriptor facts of " + info.fileName + " do not fit their fields");
    auto span = mut(d);
    // The format record's payload starts at 13 + 9 = 22: the rate in 22 to 25, channels at 26,
    // depth at 27 and the length in 28 to 32.
    ByteSink::patchU32le(span, 22, static_cast<std::uint64_t>(info.sampleRate), "pool field", &BuildFailure::fromSink);
    ByteSink::patchU8(span, 26, static_cast<std::uint64_t>(info.channels), "pool field", &BuildFailure::fromSink);
    ByteSink::patchU8(span, 27, static_cast<std::uint64_t>(info.bitDepth), "pool field", &BuildFailure::fromSink);
    ByteSink::patchUIntLE(span, 28, static_cast<std::uint64_t>(info.frameCount), 5, "pool field",
                          &BuildFailure::fromSink);
    // In this struct `bextData` carries the first half of the material number and `umid` the
    // second.
    const bool first = half(info.bextData);
    const bool second = half(info.umid);
    // 0x2A announces a first half in the next eight bytes, the same mark the regn chunk of a WAV
    // file uses; 0 says there is none.
    ByteSink::patchU8(span, 44, first ? 0x2A : 0, "pool field", &BuildFailure::fromSink);
    for (int i = 0; i < 8; ++i) d[static_cast<std::size_t>(45 + i)] = first ? (*info.bextData)[static_cast<std::size_t>(i)] : std::byte{0};
    if (const auto u = umidLabel(d)) {
        // The file's own 16 bytes replace the start of the UMID only when both halves are there to
        // go behind them. Otherwise the template's label stays.
        if (first && second && info.bextExtraData && info.bextExtraData->size() == 16)
            std::copy(info.bextExtraData->begin(), info.bextExtraData->end(), d.begin() + *u);
        for (int i = 0; i < 8; ++i) {
            d[static_cast<std::size_t>(*u + 16 + i)] = first ? (*info.bextData)[static_cast<std::size_t>(i)] : std::byte{0};
            if (second || !first) d[static_cast<std::size_t>(*u + 24 + i)] = second ? (*info.umid)[static_cast<std::size_t>(i)] : std::byte{0};
        }
    }
}

// Finds a block only when the session holds exactly one of that type. `count` tells the caller
// whether there were none or several.
std::optional<PTXStructureIndex::Entry> uniqueTopLevel(std::span<const std::byte> buffer, std::uint16_t type, std::size_t& count) {
    const auto index = PTXSessionIndex::of(buffer, "pool top-level blocks");
    std::optional<PTXStructureIndex::Entry> found;
    count = 0;
    for (const auto& e : index.entries)
        if (e.contentType == type) {
            ++count;
            found = e;
        }
    return count == 1 ? found : std::nullopt;
}

}  // namespace

// An id is built from the type's position in the catalog's list, so that order matters. A type the
// list does not hold is left out without an error. These are the three blocks that
// expandBaseTemplatesInPlace replaces.
std::vector<std::string> PTXPoolWriter::requiredTemplateIDs() {
    std::vector<std::string> ids;
    const auto& types = PTXTemplateCatalog::baseContentTypes();
    for (const auto type :
         {PTXContentType::poolBlock0F3D, PTXContentType::poolMetadataOwner, PTXContentType::audioRegionOwner})
        if (const auto at = std::find(types.begin(), types.end(), type); at != types.end())
            ids.push_back(PTXTemplateCatalog::baseId(static_cast<int>(at - types.begin())));
    return ids;
}

// Runs after the bytes have moved: the registry is looked up where it now stands, while the
// insertions name positions from before the edit. With no insertions the session is not even
// searched for a registry.
void PTXPoolWriter::repairRegistryAddresses(Bytes& buffer, std::span<const PTXRegistry::Insertion> insertions) {
    if (insertions.empty()) return;
    std::size_t count = 0;
    std::optional<PTXStructureIndex::Entry> registry;
    try {
        // A broken block structure is rethrown as a build failure, so callers meet one kind of
        // error.
        registry = uniqueTopLevel(buffer, PTXContentType::sessionRegistry, count);
    } catch (const PTXStructureIndex::Fault& e) {
        throw fault(std::string("pool registry repair: ") + e.what());
    }
    if (!registry) throw fault("pool registry repair: the session holds " + std::to_string(count) + " registry blocks (0x2)");
    const auto payload = std::span<const std::byte>(buffer).subspan(static_cast<std::size_t>(registry->payloadStart),
                                                                    static_cast<std::size_t>(registry->end - registry->payloadStart));
    PTXRegistry::ParseFault parseFault;
    // The whole registry is parsed before the first address is changed, so a bad row stops the
    // repair with its number and position and not halfway through.
    if (!PTXRegistry::parseEntries(payload, parseFault))
        throw fault("pool registry repair: registry row " + std::to_string(parseFault.rowIndex) + " at byte " +
                    std::to_string(registry->payloadStart + parseFault.rowOffset) + ": " + parseFault.reason);
    PTXRegistry::applyInsertionsAt(buffer, registry->offset, insertions);
}

// Works on a copy of the template, which must hold exactly one descriptor. The name is exchanged
// first, because it moves the descriptor behind it.
Bytes PTXPoolWriter::adaptMetadataTemplate(std::span<const std::byte> owner, const PTXPoolFileEntry& file) {
    Bytes t(owner.begin(), owner.end());
    const auto layout = PTXPoolMetadataLayout::parse(t, wholeBlockSlot(t, PTXContentType::poolMetadataOwner));
    if (layout.rows.size() != 1) throw fault("embedded pool descriptor count " + std::to_string(layout.rows.size()));
    // The file record (type "EVAW") takes the file's name.
    const auto N = layout.names.offset;
    const auto E = layout.names.end;
    const auto count = static_cast<std::int64_t>(ByteCursor::at(t, N + PTXStructureIndex::headerLength).u32le("pool field"));
    std::int64_t p = N + kFirstRecordAt;
    std::optional<std::int64_t> record;
    // Steps from record to record until one has the file type; a folder record in front has
    // another type and is skipped.
    for (std::int64_t i = 0; i < count && !record; ++i) {
        // Two bounds are needed: this one before the name's length is read, the next before the
        // type behind the name is compared.
        if (p + kRecordNameAt > E) throw fault("pool metadata name entry");
        const auto L = static_cast<std::int64_t>(ByteCursor::at(t, p + kRecordNameLengthAt).u32le("pool field"));
        if (p + kRecordLengthWithoutName + L > E) throw fault("pool metadata name bounds");
        if (std::equal(kFileRecordType.begin(), kFileRecordType.end(), t.begin() + p + kRecordNameAt + L,
                       [](std::uint8_t a, std::byte b) { return std::byte{a} == b; }))
            record = p;
        else
            p += kRecordLengthWithoutName + L;
    }
    if (!record) throw fault("pool metadata audio filename");
    const auto nameAt = *record + kRecordNameAt;
    const auto oldLength = static_cast<std::int64_t>(ByteCursor::at(t, *record + kRecordNameLengthAt).u32le("pool field"));
    const auto& name = file.info.fileName;
    // Patched while the old bytes are still in place; the field lies ahead of the name, so the
    // exchange does not move it.
    ByteSink::patchU32le(mut(t), *record + kRecordNameLengthAt, name.size(), "pool field", &BuildFailure::fromSink);
    t.erase(t.begin() + nameAt, t.begin() + nameAt + oldLength);
    t.insert(t.begin() + nameAt, reinterpret_cast<const std::byte*>(name.data()),
             reinterpret_cast<const std::byte*>(name.data()) + name.size());
    // "a.wav" replaced by "vocal.wav" gives 9 - 5 = 4. The owner and the name table both enclose
    // the name, so both stored sizes change by that amount.
    const auto delta = static_cast<std::int64_t>(name.size()) - oldLength;
    setStoredSize(t, 0, layout.owner.size + delta, "pool metadata owner");
    setStoredSize(t, N, layout.names.size + delta, "pool name table");
    // The one descriptor takes the file's facts.
    const auto D = layout.rows.front().offset + delta;
    // Cut out on its own because writeDescriptorFacts counts its offsets from the descriptor's
    // first byte. It does not change the length, so the result fits back into the same place.
    Bytes descriptor(t.begin() + D, t.begin() + D + (layout.rows.front().end - layout.rows.front().offset));
    writeDescriptorFacts(descriptor, file.info);
    std::copy(descriptor.begin(), descriptor.end(), t.begin() + D);
    return t;
}

std::optional<std::int64_t> PTXPoolWriter::timeStampOf(const AudioFileInfo& info) {
    // A time stamp that does not fit 32 bits is dropped and the region is written without one; it
    // does not fail the build.
    if (!info.timeReference || *info.timeReference < 0 || *info.timeReference > 0xFFFF'FFFFll) return std::nullopt;
    return info.timeReference;
}

Bytes PTXPoolWriter::adaptRegionTemplate(std::span<const std::byte> owner, const PTXPoolFileEntry& file) {
    const auto layout = PTXPoolRegionLayout::parse(owner, wholeBlockSlot(owner, PTXContentType::audioRegionOwner));
    if (layout.rows.empty()) throw fault("audio-region template row");
    const auto& first = layout.rows.front();
    // Both indexes are 0 because this row will be the only one, for the only file in the pool.
    const auto row = PTXClipWriter::buildAudioRegionRows(
        owner.subspan(static_cast<std::size_t>(first.offset), static_cast<std::size_t>(first.size)),
        {.name = file.displayName, .length = file.info.frameCount,
         .timeStamp = timeStampOf(file.info), .rowIndex = 0, .descriptorIndex = 0});
    // One row: a template of a multichannel file holds a row per channel, which
    // the multichannel pools make again for a file that needs them.
    Bytes out(owner.begin(), owner.begin() + 13);
    // The 13 bytes kept from the owner are its 9-byte header and its row count. The count is set
    // to 1 however many rows the template had.
    ByteSink::patchU32le(mut(out), PTXStructureIndex::headerLength, 1, "pool field", &BuildFailure::fromSink);
    out.insert(out.end(), row.begin(), row.end());
    // The seven bytes that follow each row. They start with the second byte of the descriptor
    // index, which is zero for descriptor 0.
    out.insert(out.end(), 7, std::byte{0});
    setStoredSize(out, 0, static_cast<std::int64_t>(out.size()) - 7, "audio-region owner");
    return out;
}

Bytes PTXPoolWriter::expandBaseTemplates(std::span<const std::byte> buffer, const TemplatePack& pack, const PTXPoolFileEntry& first) {
    Bytes out(buffer.begin(), buffer.end());
    expandBaseTemplatesInPlace(out, pack, first);
    return out;
}

// Replaces three blocks of an empty pool with the pack's templates, two of them adapted to the
// first file. The replacements are all built before the buffer is touched, so a pack that lacks
// something leaves the session as it was.
void PTXPoolWriter::expandBaseTemplatesInPlace(Bytes& buffer, const TemplatePack& pack, const PTXPoolFileEntry& first) {
    const std::uint16_t replaced[] = {PTXContentType::poolBlock0F3D, PTXContentType::poolMetadataOwner,
                                      PTXContentType::audioRegionOwner};
    // The shape the rebuild relies on, checked before anything is built.
    const auto layout = PTXPoolTemplateLayout::parse(buffer);
    const auto root = PTXPoolRootLayout::parse(buffer, replaced);
    std::map<std::uint16_t, Bytes> replacements;  // by content type: a whole block each
    for (const auto type : replaced) {
        auto base = PTXTemplates::baseTemplate(pack, type);
        if (!base)
            throw BuildFailure(BuildFailure::Code::expand, BuildFailure::Kind::missingTemplate,
                               "Missing template: the base template of block 0x" + PTXPoolBytes::hex4(type) +
                                   " (needed to add the first file to an empty pool) is not in the pack");
        try {
            // The 0F3D block goes in as the pack has it: it names no file, and writePoolFolders
            // fills in its volumes.
            if (type == PTXContentType::poolMetadataOwner) base = adaptMetadataTemplate(*base, first);
            if (type == PTXContentType::audioRegionOwner) base = adaptRegionTemplate(*base, first);
        } catch (const BuildFailure& e) {
            // Only failures of the template itself are turned into a missing template; other
            // failures pass through unchanged.
            if (e.code != BuildFailure::Code::expand) throw;
            // A pack harvested from empty sessions holds only the empty pool blocks.
            throw BuildFailure(BuildFailure::Code::expand, BuildFailure::Kind::missingTemplate,
                               "Missing template: the base template of block 0x" + PTXPoolBytes::hex4(type) + " in " +
                                   pack.name + " holds no pool file to add the first file from (" + e.what() + ")");
        }
        (void)root.requireSlot(type);
        replacements.emplace(type, std::move(*base));
    }
    // Each replaced block gives way to the whole base template, whose own last seven
    // bytes stand where the next prefix (or the trailer) begins with the old block's;
    // the prefixes are the buffer's bytes between the kept spans. The blocks are
    // replaced from the last, so that the offsets of those before it still hold.
    constexpr std::int64_t kTail = 7;
    // A session without one of the three blocks is refused here, before the first replacement.
    for (const auto type : replaced)
        if (std::none_of(layout.blocks.begin(), layout.blocks.end(), [&](const auto& b) { return b.contentType == type; }))
            throw PTXExpandFailure::requiredBlock(type);
    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto& block : layout.blocks)
        if (const auto replacement = replacements.find(block.contentType); replacement != replacements.end()) {
            // The offsets are still the old ones, as the repair expects. A block at 1000 with size
            // 93 ends at 1100 with its seven bytes; a template of 160 bytes gives an insertion of
            // 60 at 1100. Equal lengths move nothing and need no entry, and a shorter template
            // gives a negative one.
            const auto end = block.offset + block.size + kTail;
            const auto delta = static_cast<std::int64_t>(replacement->second.size()) - (end - block.offset);
            if (delta != 0) insertions.push_back({end, delta});
        }
    for (auto block = layout.blocks.rbegin(); block != layout.blocks.rend(); ++block)
        if (const auto replacement = replacements.find(block->contentType); replacement != replacements.end())
            PTXBlocks::replaceBytes(buffer, block->offset, block->offset + block->size + kTail, replacement->second);
    repairRegistryAddresses(buffer, insertions);
}

// Copies an existing descriptor and overwrites its record number and the file's facts; all other
// bytes stay those of the template. The number is that of the file's record in the name table, not
// the descriptor's own position.
Bytes PTXPoolWriter::buildFileDescriptor(std::span<const std::byte> templateDescriptor, const AudioFileInfo& info,
                                         std::int64_t recordIndex) {
    Bytes d(templateDescriptor.begin(), templateDescriptor.end());
    const auto header = PTXStructureIndex::Entry::header(d, 0);
    if (d.size() < 13 || !header || header->contentType != PTXContentType::poolFileDescriptor)
        throw fault("pool descriptor template");
    if (recordIndex < 0 || recordIndex > 0xFFFF'FFFFll) throw fault("pool descriptor record index");
    ByteSink::patchU32le(mut(d), header->payloadStart, static_cast<std::uint64_t>(recordIndex), "pool field", &BuildFailure::fromSink);
    writeDescriptorFacts(d, info);
    return d;
}

// Adds one name record and one descriptor per file; the two lists run in parallel and must have
// the same length. Returns the number of bytes the owner grew by.
std::int64_t PTXPoolWriter::insertFileDescriptors(Bytes& buffer, std::span<const std::string> fileNames,
                                                  std::span<const Bytes> descriptors) {
    if (fileNames.empty()) return 0;
    if (fileNames.size() != descriptors.size()) throw fault("pool descriptor list");
    const std::uint16_t types[] = {PTXContentType::poolMetadataOwner};
    const auto layout = PTXPoolMetadataLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::poolMetadataOwner));
    const auto k = static_cast<std::uint64_t>(fileNames.size());
    const auto O = layout.owner.offset;
    // The name table: counts, the folder's link, the new file records before the path section.
    Bytes table(buffer.begin() + layout.names.offset, buffer.begin() + layout.names.end);
    // The first record must be a folder (kind 1), because the new file records name it as their
    // parent.
    if (static_cast<std::int64_t>(table.size()) < kFirstRecordAt + kRecordNameLengthAt ||
        static_cast<std::uint64_t>(ByteCursor::at(table, kFirstRecordAt).u8("pool field")) != 0x01)
        throw fault("pool metadata names: no folder record");
    std::optional<std::int64_t> marker;
    // A zero byte followed by four 0xFF bytes opens the path section. The new records go in front
    // of it, behind the existing ones.
    for (std::int64_t p = kFirstRecordAt; p + 5 <= static_cast<std::int64_t>(table.size()) && !marker; ++p)
        if (static_cast<std::uint64_t>(ByteCursor::at(table, p).u8("pool field")) == 0 &&
            static_cast<std::uint64_t>(ByteCursor::at(table, p + 1).u32le("pool field")) == 0xFFFF'FFFF)
            marker = p;
    if (!marker) throw fault("Path marker not found in the pool's name table");
    ByteSink::patchU32le(mut(table), PTXStructureIndex::headerLength,
                         static_cast<std::uint64_t>(ByteCursor::at(table, PTXStructureIndex::headerLength).u32le("pool field")) + k,
                         "pool field", &BuildFailure::fromSink);
    // Byte 14 is the folder record's link, right behind its kind. It holds the number of a path
    // entry, and those are numbered after all records. With one folder and two files the volume is
    // entry 3; three more files make it 6.
    ByteSink::patchU32le(mut(table), 14, static_cast<std::uint64_t>(ByteCursor::at(table, 14).u32le("pool field")) + k,
                         "pool field", &BuildFailure::fromSink);
    Bytes records;
    for (const auto& name : fileNames) {
        records.push_back(std::byte{0x02});
        // Parent 0 is the table's first entry, the folder record checked above.
        records.insert(records.end(), 4, std::byte{0});
        ByteSink::appendU32le(records, static_cast<std::uint32_t>(name.size()));
        for (const char c : name) records.push_back(static_cast<std::byte>(c));
        for (const auto b : kFileRecordType) records.push_back(std::byte{b});
    }
    table.insert(table.begin() + *marker, records.begin(), records.end());
    // Every component index of the path section grows by k.
    for (std::int64_t v = *marker + static_cast<std::int64_t>(records.size()) + 5; v + 8 < static_cast<std::int64_t>(table.size());) {
        // v stands at the length of a name in the path section, beginning with the volume's, 5
        // bytes behind the start of the marker.
        const auto L = static_cast<std::int64_t>(ByteCursor::at(table, v).u32le("pool field"));
        if (L < 1 || L > 100) break;
        // Behind the length (4) and the name come 4 more bytes and the next entry's kind (1), then
        // its parent number. For a name of 12 bytes that number is at v + 21 and the next length
        // at v + 25.
        const auto c = v + L + 9;
        v = c + 4;
        // Patches only if all four bytes of the number lie inside the table.
        if (v <= static_cast<std::int64_t>(table.size()))
            ByteSink::patchU32le(mut(table), c,
                                 static_cast<std::uint64_t>(ByteCursor::at(table, c).u32le("pool field")) + k,
                                 "pool field", &BuildFailure::fromSink);
    }
    // The stored size is the whole length less 7, here and for the owner below.
    setStoredSize(table, 0, static_cast<std::int64_t>(table.size()) - 7, "pool name table");
    // The owner: its head, the table, the existing descriptors, the new ones, its trailer.
    Bytes owner(buffer.begin() + O, buffer.begin() + layout.names.offset);
    owner.insert(owner.end(), table.begin(), table.end());
    owner.insert(owner.end(), buffer.begin() + layout.names.end, buffer.begin() + layout.trailerBegin);
    // New descriptors go behind the existing ones, so the indexes by which region rows name their
    // files stay valid.
    for (const auto& d : descriptors) owner.insert(owner.end(), d.begin(), d.end());
    owner.insert(owner.end(), buffer.begin() + layout.trailerBegin, buffer.begin() + layout.trailerEnd);
    ByteSink::patchU32le(mut(owner), PTXStructureIndex::headerLength, static_cast<std::uint64_t>(layout.descriptorCount) + k, "pool field",
                         &BuildFailure::fromSink);
    setStoredSize(owner, 0, static_cast<std::int64_t>(owner.size()) - 7, "pool metadata owner");
    const auto growth = static_cast<std::int64_t>(owner.size()) - (layout.owner.end - O);
    PTXBlocks::replaceBytes(buffer, O, layout.owner.end, owner);
    std::int64_t descriptorBytes = 0;
    for (const auto& d : descriptors) descriptorBytes += static_cast<std::int64_t>(d.size());
    // Two places grew, both given by their offsets in the old buffer: the records ahead of the
    // path section and the descriptors ahead of the owner's trailer.
    const std::vector<PTXRegistry::Insertion> insertions = {
        {layout.names.offset + *marker, static_cast<std::int64_t>(records.size())}, {layout.trailerBegin, descriptorBytes}};
    repairRegistryAddresses(buffer, insertions);
    return growth;
}

// Appends finished rows to the region owner. Both limits are checked before the buffer changes, so
// a refused call leaves it as it was.
void PTXPoolWriter::appendAudioRegionRows(Bytes& buffer, std::span<const NewRow> rows) {
    if (rows.empty()) return;
    const std::uint16_t types[] = {PTXContentType::audioRegionOwner};
    const auto layout = PTXPoolRegionLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::audioRegionOwner));
    const auto count = layout.rows.size() + rows.size();
    if (static_cast<std::int64_t>(count) > kMaxAudioRegions)
        throw BuildFailure::message(audioRegionLimitMessage(static_cast<std::int64_t>(count), false));
    // The rows go behind the existing ones, in place: one move of the bytes after
    // them instead of a new copy of the session per call.
    std::int64_t added = 0;
    // Each row is followed by seven bytes that its own length does not include.
    for (const auto& r : rows) added += static_cast<std::int64_t>(r.row.size()) + 7;
    const auto ownerSize = layout.owner.end - layout.owner.offset + added;
    if (ownerSize - 7 < 2 || ownerSize - 7 > 0xFFFF'FFFFll) throw fault("audio-region owner size");
    buffer.insert(buffer.begin() + layout.rowsEnd, static_cast<std::size_t>(added), std::byte{0});
    auto at = buffer.begin() + layout.rowsEnd;
    for (const auto& r : rows) {
        at = std::copy(r.row.begin(), r.row.end(), at);
        // The row's last seven bytes: the descriptor index's second byte, then zeros
        // (its low byte ends the row's body span).
        *at = static_cast<std::byte>((r.descriptorIndex >> 8) & 0xFF);
        // Index 300 is 0x012C: the row's body ends with 0x2C, and this tail starts with 0x01. The
        // six bytes behind stay zero from the insertion.
        at += 7;
    }
    ByteSink::patchU32le(mut(buffer), layout.owner.offset + PTXStructureIndex::headerLength, count, "pool field", &BuildFailure::fromSink);
    PTXBlocks::patchSize(mut(buffer), layout.owner.offset, static_cast<std::uint64_t>(ownerSize - 7), "pool field",
                         &BuildFailure::fromSink);
    // The rows stand together at one place, so a single entry describes the whole move.
    const std::vector<PTXRegistry::Insertion> insertions = {{layout.rowsEnd, added}};
    repairRegistryAddresses(buffer, insertions);
}

// Gives each descriptor that has an identifier a new random one, because descriptors copied from
// one template would otherwise share it. Returns how many were written. No length changes, so the
// registry needs no repair.
std::size_t PTXPoolWriter::writeFileIdentifiers(Bytes& buffer, PTXRandomSource& random) {
    constexpr std::int64_t kIdentifier = 202;  // in a descriptor of stored size 307
    const std::uint16_t types[] = {PTXContentType::poolMetadataOwner};
    const auto layout = PTXPoolMetadataLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::poolMetadataOwner));
    const auto isIdentifier = [&](std::int64_t at) {  // a version-4 UUID: version nibble 4, variant bits 10
        return (static_cast<std::uint64_t>(ByteCursor::at(buffer, at + 6).u8("pool field")) & 0xF0) == 0x40 &&
               (static_cast<std::uint64_t>(ByteCursor::at(buffer, at + 8).u8("pool field")) & 0xC0) == 0x80;
    };
    std::size_t written = 0;
    for (const auto& d : layout.rows) {
        // The size is tested first: it ensures that bytes 202 to 217 lie inside the descriptor.
        // Anything that does not already look like a UUID there is left alone.
        if (d.size != 307 || !isIdentifier(d.offset + kIdentifier)) continue;
        auto id = random.bytes(16);
        // Forces the version and variant bits: random bytes of 0xFF become 0x4F and 0xBF. A later
        // run therefore recognizes the identifier again.
        id[6] = (id[6] & std::byte{0x0F}) | std::byte{0x40};
        id[8] = (id[8] & std::byte{0x3F}) | std::byte{0x80};
        std::copy(id.begin(), id.end(), buffer.begin() + d.offset + kIdentifier);
        ++written;
    }
    return written;
}

// Returns the name suffix and the channel's index in the file for each row. Counts outside 2 to 10
// give an empty list, and the caller then leaves the file's single row alone.
const std::vector<std::pair<std::string, std::int64_t>>& PTXPoolWriter::channelRows(std::int64_t channelCount) {
    // By channel: the order of the channels in the file.
    static const std::vector<std::vector<std::string>> byChannel = {
        {".L", ".R"},
        {".L", ".C", ".R"},
        {".L", ".R", ".Ls", ".Rs"},
        {".L", ".C", ".R", ".Ls", ".Rs"},
        {".L", ".C", ".R", ".Ls", ".Rs", ".LFE"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".LFE"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".Lts", ".Rts"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".LFE", ".Lts", ".Rts"},
    };
    // Built once and kept for the life of the program, so the returned references stay valid. Six
    // channels sort to .C (1), .L (0), .LFE (5), .Ls (3), .R (2), .Rs (4): the position in the
    // list is not the channel number, which is why each pair carries it.
    static const std::vector<std::vector<std::pair<std::string, std::int64_t>>> table = [] {
        std::vector<std::vector<std::pair<std::string, std::int64_t>>> out;
        for (const auto& channels : byChannel) {
            std::vector<std::pair<std::string, std::int64_t>> rows;
            for (std::size_t c = 0; c < channels.size(); ++c) rows.emplace_back(channels[c], static_cast<std::int64_t>(c));
            std::sort(rows.begin(), rows.end());  // the owner lists them by name
            out.push_back(std::move(rows));
        }
        return out;
    }();
    static const std::vector<std::pair<std::string, std::int64_t>> none;
    if (channelCount < 2 || channelCount > 10) return none;
    // The first list is for two channels, so six channels are at index 4.
    return table[static_cast<std::size_t>(channelCount - 2)];
}

// Replaces the whole-file row of each multichannel file by one row per channel. An ordinal is the
// row's position in the region owner before any row is split.
void PTXPoolWriter::writeMultichannelPools(Bytes& buffer, std::span<const MultichannelFile> files, PTXRandomSource& random) {
    if (files.empty()) return;
    // The ordinals must rise strictly. Then no row is split twice, and the replacements below come
    // in the order of their positions.
    for (std::size_t i = 1; i < files.size(); ++i)
        if (files[i].ordinal <= files[i - 1].ordinal) throw fault("multichannel pool ordinal roster");
    const std::uint16_t types[] = {PTXContentType::audioRegionOwner};
    const auto layout = PTXPoolRegionLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::audioRegionOwner));
    // `offset` and `size` cover the old row without its seven-byte tail, `rows` is what takes its
    // place, and `added` is the number of rows beyond the one that was there.
    struct Expansion {
        std::int64_t offset = 0, size = 0;
        Bytes rows;
        std::int64_t added = 0;
    };
    std::vector<Expansion> expansions;
    for (const auto& file : files) {
        const auto& suffixes = channelRows(file.channelCount);
        if (suffixes.empty()) continue;
        if (file.ordinal < 0 || file.ordinal >= static_cast<std::int64_t>(layout.rows.size()))
            throw fault("multichannel pool ordinal " + std::to_string(file.ordinal));
        const auto& row = layout.rows[static_cast<std::size_t>(file.ordinal)];
        const Bytes source(buffer.begin() + row.offset, buffer.begin() + row.offset + row.size);
        // The tail carries the high byte of the descriptor index, and all rows of the file name
        // the same descriptor, so each gets a copy.
        const Bytes tail(buffer.begin() + row.offset + row.size, buffer.begin() + row.end);
        // The row and its region count their sizes from their first byte; the
        // region's payload opens with the name's length.
        const auto region = row.regionOffset - row.offset;
        const auto nameLength = static_cast<std::int64_t>(
            ByteCursor::at(source, static_cast<std::uint64_t>(region + PTXStructureIndex::headerLength)).u32le("pool field"));
        const auto RE = region + row.regionSize;  // the region's body end
        // The name starts at 22, and the last bytes written below are RE + 30 to RE + 45, hence
        // the 46. The check comes before the name is compared, so that comparison stays inside the
        // row.
        if (22 + nameLength > RE || RE + 46 > static_cast<std::int64_t>(source.size()))
            throw fault("multichannel pool row " + std::to_string(file.ordinal) + " is too short for its channel and identity");
        // Guards against an ordinal that points at another file's row, which would otherwise get
        // the wrong channels.
        if (!std::equal(file.name.begin(), file.name.end(), source.begin() + 22, source.begin() + 22 + nameLength,
                        [](char a, std::byte b) { return static_cast<std::byte>(a) == b; }))
            throw fault("multichannel pool row " + std::to_string(file.ordinal) + " is not the row of '" + file.name + "'");
        Expansion e{.offset = row.offset, .size = row.size, .added = static_cast<std::int64_t>(suffixes.size()) - 1};
        for (std::size_t k = 0; k < suffixes.size(); ++k) {
            const auto& [suffix, channel] = suffixes[k];
            const auto D = static_cast<std::int64_t>(suffix.size());
            Bytes r = source;
            const auto* text = reinterpret_cast<const std::byte*>(suffix.data());
            // The suffix goes in directly behind the name. It lies inside the region and the row,
            // so both sizes and the name's length grow by D: "kick" with ".L" goes from 4 to 6.
            r.insert(r.begin() + 22 + nameLength, text, text + suffix.size());
            const auto rowSize = row.size + D;
            const auto regionSize = row.regionSize + D;
            if (rowSize > 0xFFFF'FFFFll || regionSize > 0xFFFF'FFFFll) throw fault("multichannel derivative growth");
            PTXBlocks::patchSize(mut(r), 0, static_cast<std::uint32_t>(rowSize), "pool field", &BuildFailure::fromSink);
            PTXBlocks::patchSize(mut(r), region, static_cast<std::uint32_t>(regionSize), "pool field",
                                 &BuildFailure::fromSink);
            ByteSink::patchU32le(mut(r), static_cast<std::uint64_t>(region + PTXStructureIndex::headerLength),
                                 static_cast<std::uint64_t>(nameLength + D), "pool field", &BuildFailure::fromSink);
            // Everything behind the name has moved by D. The number written is the channel's
            // position in the file and not k, which only follows the sorted suffixes.
            ByteSink::patchU32le(mut(r), RE + D + 11, static_cast<std::uint64_t>(channel), "pool field",
                                 &BuildFailure::fromSink);
            // The rows are copies of one source, so each needs 16 fresh bytes or they would share
            // the same ones.
            random.fill(std::span(r).subspan(static_cast<std::size_t>(RE + D + 30), 16));
            // Tails go between the rows only. The last row uses the old tail, which was not part
            // of the replaced span and still follows in the buffer.
            if (k > 0) e.rows.insert(e.rows.end(), tail.begin(), tail.end());
            e.rows.insert(e.rows.end(), r.begin(), r.end());
        }
        expansions.push_back(std::move(e));
    }
    if (expansions.empty()) return;
    std::int64_t growth = 0;
    std::int64_t added = 0;
    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto& e : expansions) {
        const auto delta = static_cast<std::int64_t>(e.rows.size()) - e.size;
        growth += delta;
        added += e.added;
        // The growth counts from the end of the old row's body, again as an offset in the old
        // buffer.
        if (delta != 0) insertions.push_back({e.offset + e.size, delta});
    }
    const auto count = static_cast<std::int64_t>(layout.rows.size()) + added;
    const auto size = layout.owner.size + growth;
    // The last refusals come before the first byte of the buffer changes.
    if (count > kMaxAudioRegions) throw BuildFailure::message(audioRegionLimitMessage(count, false));
    if (size > 0xFFFF'FFFFll) throw fault("multichannel pool growth");
    std::vector<PTXBlocks::Replacement> replacements;
    replacements.reserve(expansions.size());
    for (const auto& e : expansions) replacements.push_back({.from = e.offset, .to = e.offset + e.size, .with = e.rows});
    PTXBlocks::replaceBytes(buffer, replacements);
    // The owner starts ahead of all its rows, so its offset still holds after the replacement.
    ByteSink::patchU32le(mut(buffer), layout.owner.offset + PTXStructureIndex::headerLength, static_cast<std::uint64_t>(count), "pool field",
                         &BuildFailure::fromSink);
    PTXBlocks::patchSize(mut(buffer), layout.owner.offset, static_cast<std::uint64_t>(size), "pool field",
                         &BuildFailure::fromSink);
    repairRegistryAddresses(buffer, insertions);
}

std::string PTXPoolWriter::audioFileLimitMessage(std::int64_t count) {
    return "PTX write refused: the session's audio pool would hold " + std::to_string(count) +
           " files; a Pro Tools region names its file by a 16-bit number, so a session holds at most " +
           std::to_string(kMaxAudioFiles) + " audio files. No output will be created.";
}

// `atLeast` is for a count that is only a lower bound; the calls here pass exact counts and false.
std::string PTXPoolWriter::audioRegionLimitMessage(std::int64_t count, bool atLeast) {
    return "PTX write refused: the session would hold " + std::string(atLeast ? "at least " : "") + std::to_string(count) +
           " audio regions (one per pool file and channel, one per clip and channel row); a session holds at most " +
           std::to_string(kMaxAudioRegions) + ". No output will be created.";
}

// Adds the files in the given order: name records and descriptors first, then one whole-file
// region each. Rows for single channels and the folders are the work of separate calls.
void PTXPoolWriter::buildPool(Bytes& buffer, const TemplatePack& pack, std::span<const PTXPoolFileEntry> files) {
    if (files.empty()) return;
    const std::uint16_t metadataOnly[] = {PTXContentType::poolMetadataOwner};
    auto metadata = PTXPoolMetadataLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, metadataOnly).requireSlot(PTXContentType::poolMetadataOwner));
    // Files already in the pool count as well, and the limit is tested before anything is written.
    if (const auto total = static_cast<std::int64_t>(metadata.rows.size() + files.size()); total > kMaxAudioFiles)
        throw BuildFailure::message(audioFileLimitMessage(total));
    auto batch = files;
    // An empty pool has no descriptor or row to copy. The first file comes from the pack's
    // templates, and the others are then made from what it left in the session.
    if (metadata.rows.empty()) {
        log("    Pool: empty pool, adding the first file from the base templates...");
        expandBaseTemplatesInPlace(buffer, pack, files.front());
        log("    Pool: first file added from the base templates");
        batch = files.subspan(1);
        if (batch.empty()) return;
        // The expansion has moved the blocks, so the earlier layout no longer fits the buffer.
        metadata = PTXPoolMetadataLayout::parse(
            buffer, PTXPoolRootLayout::parse(buffer, metadataOnly).requireSlot(PTXContentType::poolMetadataOwner));
    }
    // Descriptors: copies of the last descriptor, with the records numbered after the existing ones.
    const auto& last = metadata.rows.back();
    // Only a view into the buffer: the descriptors must all be built before insertFileDescriptors
    // moves the bytes.
    const std::span<const std::byte> templateDescriptor(buffer.data() + last.offset, static_cast<std::size_t>(last.end - last.offset));
    std::vector<std::string> names;
    std::vector<Bytes> descriptors;
    const auto existing = static_cast<std::int64_t>(metadata.rows.size());
    for (std::size_t i = 0; i < batch.size(); ++i) {
        names.push_back(batch[i].info.fileName);
        // Record 0 of the name table is the folder, so file n (from 0) has record n + 1. With
        // three files in the pool the first new one gets 4.
        descriptors.push_back(buildFileDescriptor(templateDescriptor, batch[i].info, existing + static_cast<std::int64_t>(i) + 1));
    }
    log("    Pool: adding " + std::to_string(descriptors.size()) + " file descriptors");
    insertFileDescriptors(buffer, names, descriptors);
    // Whole-file rows, cut from the owner's first row.
    const std::uint16_t regionsOnly[] = {PTXContentType::audioRegionOwner};
    // Parsed only now, because the descriptors just inserted may have moved the region owner.
    const auto regions = PTXPoolRegionLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, regionsOnly).requireSlot(PTXContentType::audioRegionOwner));
    if (regions.rows.empty()) throw fault("audio-region template row");
    const auto& first = regions.rows.front();
    const Bytes templateRow(buffer.begin() + first.offset, buffer.begin() + first.offset + first.size);
    // New rows are cut from the session's own row, so they keep its version's
    // block types and suffix (Pro Tools 2019 saves 85 suffix bytes, 2024 189); a
    // row that cannot be cut from is refused (the cut names why), never replaced
    // by a row of another version's layout.
    std::vector<NewRow> rows;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const auto index = static_cast<std::int64_t>(i);
        // Row and descriptor numbers run separately, since a file can have several rows. Two
        // stereo files already split make four rows and two descriptors, so the next file gets row
        // 4 and descriptor 2.
        const PTXClipWriter::RegionRow values{
            .name = batch[i].displayName,
            .length = batch[i].info.frameCount,
            .timeStamp = timeStampOf(batch[i].info),
            .rowIndex = static_cast<std::int64_t>(regions.rows.size()) + index,
            .descriptorIndex = existing + index};
        // The descriptor index is handed over twice: the row's body takes its low byte, and
        // appendAudioRegionRows writes the high byte behind it.
        rows.push_back({PTXClipWriter::buildAudioRegionRows(templateRow, values), values.descriptorIndex});
    }
    appendAudioRegionRows(buffer, rows);
    log("    Pool: added " + std::to_string(rows.size()) + " whole-file regions");
}

// Rebuilds the name table for the given folders. The files keep their order and are dealt out by
// count: the first folder takes the first `fileCount` files, the next one continues from there.
void PTXPoolWriter::writePoolFolders(Bytes& buffer, std::span<const PTXPoolFolder> folders) {
    if (folders.empty()) return;
    const std::uint16_t types[] = {PTXContentType::poolMetadataOwner};
    const auto layout = PTXPoolMetadataLayout::parse(
        buffer, PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::poolMetadataOwner));
    const auto T = layout.names.offset;
    const auto TE = layout.names.end;
    const auto shape = [](const std::string& what) { return fault("pool folders: the name table " + what); };
    const auto folderRecord = T + kFirstRecordAt;
    if (folderRecord + kRecordNameLengthAt > TE ||
        static_cast<std::uint64_t>(ByteCursor::at(buffer, folderRecord).u8("pool field")) != 0x01)
        throw shape("does not open with a folder record");
    // The old folder record is dropped, so the walk starts behind it, at 13 bytes plus the length
    // of its name.
    std::int64_t p = folderRecord + kRecordLengthWithoutName +
                     static_cast<std::int64_t>(ByteCursor::at(buffer, folderRecord + kRecordNameLengthAt).u32le("pool field"));
    std::vector<Bytes> fileRecords;
    // Collects the file records whole, to be written again under new parents, until the path
    // marker ends them. Any other record is refused, because it would be lost in the rebuilt
    // table.
    for (;;) {
        if (p + 5 > TE) throw shape("has no path section");
        if (static_cast<std::uint64_t>(ByteCursor::at(buffer, p).u8("pool field")) == 0 &&
            static_cast<std::uint64_t>(ByteCursor::at(buffer, p + 1).u32le("pool field")) == 0xFFFF'FFFF)
            break;
        if (static_cast<std::uint64_t>(ByteCursor::at(buffer, p).u8("pool field")) != 0x02 || p + kRecordNameAt > TE)
            throw shape("holds a record that is no file record at byte " + std::to_string(p));
        const auto end = p + kRecordLengthWithoutName +
                         static_cast<std::int64_t>(ByteCursor::at(buffer, p + kRecordNameLengthAt).u32le("pool field"));
        if (end > TE) throw shape("holds a file record past its end at byte " + std::to_string(p));
        fileRecords.emplace_back(buffer.begin() + p, buffer.begin() + end);
        p = end;
    }
    std::int64_t held = 0;
    for (const auto& f : folders) held += f.fileCount;
    // The counts must agree exactly: a surplus in the folders would read past the collected
    // records, and a shortfall would drop files from the table.
    if (held != static_cast<std::int64_t>(fileRecords.size()) || held != static_cast<std::int64_t>(layout.rows.size()))
        throw fault("pool folders hold " + std::to_string(held) + " files, the pool " + std::to_string(fileRecords.size()) +
                    " file records and " + std::to_string(layout.rows.size()) + " descriptors");
    std::vector<PTXPathDecomposition::VolumePath> paths;
    std::int64_t C = 0;
    for (const auto& f : folders) {
        auto path = PTXPathDecomposition::volumeName(f.path);
        // The total of path folders is needed at once, because the entry count is written first.
        C += static_cast<std::int64_t>(path.components.size());
        paths.push_back(std::move(path));
    }
    const auto N = static_cast<std::int64_t>(folders.size());
    const auto F = static_cast<std::int64_t>(fileRecords.size());
    const auto text = [&](Bytes& out, const std::string& s) {
        ByteSink::appendU32le(out, s.size());
        for (const char c : s) out.push_back(static_cast<std::byte>(c));
    };
    Bytes body;
    // F files, N folder records, N volumes and C path folders. Three files in two folders with
    // paths of two and one folders give 3 + 4 + 3 = 10.
    ByteSink::appendU32le(body, static_cast<std::uint64_t>(F + 2 * N + C));
    std::vector<std::int64_t> base(folders.size());
    // The first number behind the records. In the example above the first volume is entry 5.
    std::int64_t k = F + N;
    std::size_t next = 0;
    std::int64_t parent = 0;
    std::vector<std::int64_t> folderOfFile;
    // The table numbers its entries in order: the records (folders and files) from 0,
    // then per folder its volume (base) and the folders of its path (base + 1 ...).
    // Every folder entry holds the number of the entry that holds it: the path's
    // folders their predecessor's, the folder record its path's last folder, or the
    // volume itself for a folder at the volume's root (as our reader takes it).
    // The table numbers its entries in order: the records (folders and files) from 0,
    // then per folder its volume (base) and the folders of its path (base + 1 ...).
    // Every folder entry holds the number of the entry that holds it: the path's
    // folders their predecessor's, the folder record its path's last folder, or the
    // volume itself for a folder at the volume's root (as our reader takes it).
    for (std::size_t f = 0; f < folders.size(); ++f) {
        base[f] = k;
        k += static_cast<std::int64_t>(paths[f].components.size());
        // The last folder of the path, or the volume itself when the path has none. Continuing the
        // example: base 5 with two path folders links to 7, then base 8 with one links to 9, and k
        // ends at 10, the entry count.
        const auto link = k++;
        body.push_back(std::byte{0x01});
        ByteSink::appendU32le(body, static_cast<std::uint64_t>(link));
        text(body, folders[f].name);
        // Four zero bytes stand where a file record has its type.
        body.insert(body.end(), 4, std::byte{0});
        for (std::int64_t i = 0; i < folders[f].fileCount; ++i, ++next) {
            auto record = fileRecords[next];
            ByteSink::patchU32le(mut(record), 1, static_cast<std::uint64_t>(parent), "pool field",
                                 &BuildFailure::fromSink);
            body.insert(body.end(), record.begin(), record.end());
            folderOfFile.push_back(static_cast<std::int64_t>(f));
        }
        // The next folder's record number: this record and its files come before it. A first
        // folder with two files takes 0 to 2, so the second folder is 3.
        parent += folders[f].fileCount + 1;
    }
    // The path section follows all records, in the order in which the numbers were handed out
    // above: per folder the marker, the volume and the folders of its path.
    for (std::size_t f = 0; f < folders.size(); ++f) {
        body.push_back(std::byte{0});
        body.insert(body.end(), 4, std::byte{0xFF});
        text(body, paths[f].volume);
        const auto id = PTXPathDecomposition::volumeIdentifier(paths[f].volume);
        body.insert(body.end(), id.begin(), id.end());
        for (std::size_t j = 0; j < paths[f].components.size(); ++j) {
            body.push_back(std::byte{0x01});
            // The first path folder names the volume (base) as its holder, each later one the
            // entry just before it.
            ByteSink::appendU32le(body, static_cast<std::uint64_t>(base[f] + static_cast<std::int64_t>(j)));
            text(body, paths[f].components[j]);
            body.insert(body.end(), 4, std::byte{0});
        }
    }
    // The table keeps its header's block and content type.
    const auto header = PTXStructureIndex::Entry::header(buffer, T);
    if (!header) throw fault("pool name table: no block header at byte " + std::to_string(T));
    const auto table = PTXBlocks::block(header->contentType, header->blockType, body);
    const auto growth = static_cast<std::int64_t>(table.size()) - (TE - T);
    PTXBlocks::replaceBytes(buffer, T, TE, table);
    // The new table was built with its own size; only the owner around it still holds the old one.
    setStoredSize(buffer, layout.owner.offset, layout.owner.size + growth, "pool metadata owner");
    // Each descriptor names its file's record: files and folder records interleave.
    for (std::size_t i = 0; i < layout.rows.size(); ++i) {
        // The descriptors lie behind the table and have moved with its growth.
        const auto at = layout.rows[i].offset + growth;
        if (layout.rows[i].size < 13) throw fault("pool folder descriptor size");
        // Each folder record up to the file's own shifts its number by one. With two files in the
        // first folder, the third file is 2 + 1 + 1 = 4, behind the second folder's record 3.
        ByteSink::patchU32le(mut(buffer), at + PTXStructureIndex::headerLength,
                             static_cast<std::uint64_t>(static_cast<std::int64_t>(i) + folderOfFile[i] + 1),
                             "pool field", &BuildFailure::fromSink);
    }
    if (growth != 0) {
        const std::vector<PTXRegistry::Insertion> insertions = {{TE, growth}};
        repairRegistryAddresses(buffer, insertions);
    }
    // Comes last because it parses the session again and repairs the registry for its own change
    // in length.
    writeVolumeList(buffer, volumesOf(folders));
}

// Lists the volumes in the order in which the folders first use them.
std::vector<PTXPoolVolume> PTXPoolWriter::volumesOf(std::span<const PTXPoolFolder> folders) {
    std::vector<PTXPoolVolume> volumes;
    const auto boot = PTXPathDecomposition::bootVolumeName();
    for (const auto& f : folders) {
        const auto volume = PTXPathDecomposition::volumeName(f.path).volume;
        // The boot volume is mounted at "/", the others under /Volumes by their names; a
        // Windows drive (as the name table names it, "C:\") is mounted as itself and named
        // by its letter ("C:"), as Pro Tools on Windows lists a drive without a label.
        const auto identifier = PTXPathDecomposition::volumeIdentifier(volume);
        PTXPoolVolume record;
        if (volume == boot)
            record = {.name = volume, .identifier = identifier, .mountPoint = "/"};
        else if (volume.size() == 3 && volume[1] == ':' && volume[2] == '\\')
            record = {.name = volume.substr(0, 2), .identifier = identifier, .mountPoint = volume};
        else
            record = {.name = volume, .identifier = identifier, .mountPoint = "/Volumes/" + volume + "/"};
        // Each volume once: a drive's record is named by its letter, not as its folders name it.
        if (std::any_of(volumes.begin(), volumes.end(),
                        [&](const auto& v) { return v.name == record.name && v.mountPoint == record.mountPoint; }))
            continue;
        volumes.push_back(std::move(record));
    }
    return volumes;
}

// Replaces all entries of the list with the given volumes; none of the old ones are kept. An empty
// span writes a list with the count 0.
void PTXPoolWriter::writeVolumeList(Bytes& buffer, std::span<const PTXPoolVolume> volumes) {
    const std::uint16_t types[] = {PTXContentType::poolBlock0F3D};
    const auto slot = PTXPoolRootLayout::parse(buffer, types).requireSlot(PTXContentType::poolBlock0F3D);
    const auto text = [&](Bytes& out, const std::string& s) {
        // Refuses texts over 65535 bytes, although the length field itself has 32 bits.
        if (s.size() > 0xFFFF) throw fault("volume list: the volume name or mount point '" + s + "' is too long");
        ByteSink::appendU32le(out, s.size());
        for (const char c : s) out.push_back(static_cast<std::byte>(c));
    };
    // The list keeps its header's block and content type.
    const auto header = PTXStructureIndex::Entry::header(buffer, slot.offset);
    if (!header) throw fault("volume list: no block header at byte " + std::to_string(slot.offset));
    Bytes list;
    ByteSink::appendU32le(list, volumes.size());
    for (const auto& v : volumes) {
        Bytes payload;
        text(payload, v.name);
        payload.insert(payload.end(), v.identifier.begin(), v.identifier.end());
        text(payload, v.mountPoint);
        // Each volume is a block of its own inside the list: name, identifier and mount point.
        const auto entry = PTXBlocks::block(PTXContentType::volumeEntry, 1, payload);
        list.insert(list.end(), entry.begin(), entry.end());
    }
    const auto owner = PTXBlocks::block(header->contentType, header->blockType, list);
    // Negative when the new list is shorter; the repair is skipped only when nothing has moved.
    const auto growth = static_cast<std::int64_t>(owner.size()) - (slot.end - slot.offset);
    PTXBlocks::replaceBytes(buffer, slot.offset, slot.end, owner);
    if (growth != 0) {
        const std::vector<PTXRegistry::Insertion> insertions = {{slot.end, growth}};
        repairRegistryAddresses(buffer, insertions);
    }
}
