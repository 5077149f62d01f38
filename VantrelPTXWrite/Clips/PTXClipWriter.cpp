#include "VantrelPTXWrite/Clips/PTXClipWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <algorithm>
#include <array>
#include <string>

namespace {

constexpr std::size_t kSuffixLength = 189;
constexpr std::size_t kShortestSuffix = 49;  // through the identity the derivative row writes at 39
constexpr std::size_t kRecordTailZeros = 47;  // after the identifier values of a record built from scratch
constexpr std::int64_t kTickBias = 1'000'000'000'000;

ByteSink newSink() { return ByteSink(ByteSink::Options{.thrower = PTXExpandFailure::fromSink}); }

// The 189-byte suffix of a new pool-file row, or the template's suffix,
// re-targeted: no clip-gain row, the descriptor, channel 0, the row's ordinal byte.
std::vector<std::byte> retargetedSuffix(std::vector<std::byte> suffix, const PTXClipWriter::RegionRow& row) {
    if (suffix.size() < 15) throw PTXExpandFailure::invalidTemplate("audio-region row suffix");
    const auto descriptor = static_cast<std::uint64_t>(row.descriptorIndex);
    std::fill(suffix.begin() + 3, suffix.begin() + 7, std::byte{0xFF});  // clip-gain row: none
    ByteSink::patchU16le(suffix, 7, static_cast<std::uint16_t>(descriptor), "descriptor index", &BuildFailure::fromSink);
    std::fill(suffix.begin() + 11, suffix.begin() + 15, std::byte{0});  // channel 0: the whole file
    suffix[suffix.size() - 6] = static_cast<std::byte>((row.rowIndex + 133) % 256);
    suffix.back() = static_cast<std::byte>(descriptor & 0xFF);
    return suffix;
}

// The block types of a row and of the region inside it. They tell the
// generation: a session keeps those of its own version (Pro Tools 2019 saves 5
// and 2 with an 85-byte suffix, 2024 11 and 4 with a 189-byte one), so a row
// built from a template or a source row takes that row's; a row built from
// scratch has the 2024 layout throughout.
struct RowBlockTypes {
    std::uint16_t row = 0x000B;
    std::uint16_t region = 0x0004;
};

// An audio region row's two leading blocks: the row, and its region block right
// behind the row's header. Both count their size from their first byte.
struct RowHeaders {
    PTXStructureIndex::Entry row;
    PTXStructureIndex::Entry region;
    RowBlockTypes blockTypes() const { return {.row = row.blockType, .region = region.blockType}; }
};

std::optional<RowHeaders> rowHeaders(std::span<const std::byte> row) {
    if (row.size() < 22) return std::nullopt;
    const auto outer = PTXStructureIndex::Entry::header(row, 0);
    const auto region = PTXStructureIndex::Entry::header(row, PTXStructureIndex::headerLength);
    if (!outer || outer->contentType != PTXContentType::audioRegionRow || !region ||
        region->contentType != PTXContentType::region)
        return std::nullopt;
    return RowHeaders{*outer, *region};
}

// The end of the region's name: a u32 length and the name open its payload.
std::uint64_t regionNameEnd(std::span<const std::byte> row, const PTXStructureIndex::Entry& region) {
    const auto start = static_cast<std::uint64_t>(region.payloadStart);
    return start + 4 + ByteCursor::at(row, start).u32le("region name length");
}

std::vector<std::byte> assembleRow(std::string_view name, std::span<const std::byte> record,
                                   std::span<const std::byte> suffix, RowBlockTypes types = {}) {
    auto sink = newSink();
    const auto rowBlock = PTXBlocks::openBlock(sink, PTXContentType::audioRegionRow, types.row);
    const auto regionBlock = PTXBlocks::openBlock(sink, PTXContentType::region, types.region);
    sink.u32le(static_cast<std::uint32_t>(name.size()), "region name length");
    sink.text(name, "region name");
    sink.bytes(record, "region record");
    PTXBlocks::closeBlock(sink, regionBlock, PTXBlocks::SizeFrom::blockStart);
    sink.bytes(suffix, "row suffix");
    PTXBlocks::closeBlock(sink, rowBlock, PTXBlocks::SizeFrom::blockStart);
    return sink.take();
}

// A piece of a row set up before it goes into the row's sink, zeroed: on the
// stack when it fits, as the record tail and the suffix of the saved sessions'
// rows do (a suffix holds at most 189 bytes), else on the heap.
class Scratch {
public:
    explicit Scratch(std::size_t n) : n_(n) {
        if (n > small_.size())
            large_.resize(n);
        else
            std::fill_n(small_.begin(), n, std::byte{0});
    }
    std::span<std::byte> bytes() { return n_ > small_.size() ? std::span<std::byte>(large_) : std::span(small_).first(n_); }

private:
    std::size_t n_;
    std::array<std::byte, 256> small_;
    std::vector<std::byte> large_;
};

void requireIdentifierRange(const PTXClipWriter::RegionRow& row) {
    if (row.descriptorIndex < 0 || row.descriptorIndex > 0xFFFF)
        throw PTXExpandFailure::invalidTemplate("audio-region descriptor index " + std::to_string(row.descriptorIndex));
    if (row.name.size() > 0xFFFF'FFFFu) throw PTXExpandFailure::invalidTemplate("audio-region name length");
    (void)PTXClipWriter::timeStampWidths(row.timeStamp);
}

void putTimeStamps(ByteSink& sink, std::optional<std::int64_t> timeStamp) {
    const auto width = PTXClipWriter::timeStampWidths(timeStamp) & 15;
    sink.uintLE(static_cast<std::uint64_t>(timeStamp.value_or(0)), width, "original time stamp");
    sink.uintLE(static_cast<std::uint64_t>(timeStamp.value_or(0)), width, "user time stamp");
}

}  // namespace

int PTXClipWriter::valueWidth(std::uint64_t value) {
    int width = 0;
    while (value != 0) {
        ++width;
        value >>= 8;
    }
    return width;
}

std::uint8_t PTXClipWriter::lengthWidthCode(std::int64_t length) {
    if (length < 0 || length > 0xFFFF'FFFFll)
        throw PTXExpandFailure::invalidTemplate("audio-region length " + std::to_string(length) + " frames");
    return static_cast<std::uint8_t>(std::max(2, valueWidth(static_cast<std::uint64_t>(length))) << 4);
}

std::uint8_t PTXClipWriter::timeStampWidths(std::optional<std::int64_t> timeStamp) {
    if (!timeStamp) return 0;
    if (*timeStamp < 0 || *timeStamp > 0xFFFF'FFFFll)
        throw PTXExpandFailure::invalidTemplate("audio-region time stamp " + std::to_string(*timeStamp) + " samples");
    return *timeStamp < (std::int64_t{1} << 24) ? 0x33 : 0x44;
}

std::vector<std::byte> PTXClipWriter::makeAudioRegionRecord(const RegionRow& row) {
    requireIdentifierRange(row);
    const auto code = lengthWidthCode(row.length);
    auto record = newSink();
    record.u8(0x00, "record kind");
    record.u8(0x00, "source offset width");
    record.u8(code, "length width");
    record.u8(timeStampWidths(row.timeStamp), "time stamp widths");
    record.u8(0x00, "record flags");
    record.uintLE(static_cast<std::uint64_t>(row.length), code >> 4, "length");
    putTimeStamps(record, row.timeStamp);
    record.zeros(kRecordTailZeros, "record tail");
    return assembleRow(row.name, record.take(), retargetedSuffix(std::vector<std::byte>(kSuffixLength), row));
}

std::vector<std::byte> PTXClipWriter::buildAudioRegionRows(std::span<const std::byte> templateRow, const RegionRow& row) {
    requireIdentifierRange(row);
    const auto fail = [](const char* what) {
        return PTXExpandFailure::invalidTemplate(std::string("audio-region template row: ") + what);
    };
    const auto headers = rowHeaders(templateRow);
    if (!headers) throw fail("not a region row");
    const auto nameEnd = regionNameEnd(templateRow, headers->region);
    const auto regionBodyEnd = static_cast<std::uint64_t>(headers->region.endFromStart());
    if (nameEnd + 5 > regionBodyEnd || regionBodyEnd > templateRow.size()) throw fail("record bounds");
    const auto record = templateRow.subspan(nameEnd, regionBodyEnd - nameEnd);
    const auto b1 = std::to_integer<int>(record[1]);
    const auto b2 = std::to_integer<int>(record[2]);
    const auto b3 = std::to_integer<int>(record[3]);
    const std::size_t oldValues = (b1 & 15) + (b1 >> 4) + (b2 & 15) + (b2 >> 4);
    const std::size_t timelineValues = (b3 & 15) + (b3 >> 4);
    if (5 + oldValues + timelineValues > record.size()) throw fail("record values");

    // A pool file's row covers the whole file: no source or sync offset, the length
    // in at least the template's width, then the file's time stamps (never the
    // template file's), then everything the template holds behind them.
    const auto code = std::max<std::uint8_t>(lengthWidthCode(row.length), static_cast<std::uint8_t>(b2 & 0xF0));
    auto out = newSink();
    out.u8(std::to_integer<std::uint8_t>(record[0]), "record kind");
    out.u8(0x00, "source offset width");
    out.u8(code, "length width");
    out.u8(timeStampWidths(row.timeStamp), "time stamp widths");
    out.u8(std::to_integer<std::uint8_t>(record[4]), "record flags");
    out.uintLE(static_cast<std::uint64_t>(row.length), code >> 4, "length");
    putTimeStamps(out, row.timeStamp);
    out.bytes(record.subspan(5 + oldValues + timelineValues), "record tail");
    const auto suffix = templateRow.subspan(regionBodyEnd);
    return assembleRow(row.name, out.take(), retargetedSuffix({suffix.begin(), suffix.end()}, row), headers->blockTypes());
}

std::vector<std::byte> PTXClipWriter::buildDerivativeRegionRow(std::span<const std::byte> sourceRow, const DerivativeRow& row) {
    const auto fail = [](const std::string& what) {
        return PTXExpandFailure::invalidTemplate("derivative region row: " + what);
    };
    const auto headers = rowHeaders(sourceRow);
    if (!headers) throw fail("the source is no region row");
    for (const auto& [what, value] : {std::pair{"source offset", row.sourceOffset}, std::pair{"length", row.length},
                                      std::pair{"time stamp", row.timeStamp.value_or(0)},
                                      std::pair{"sync offset", row.syncOffset.value_or(0)}})
        if (value < 0 || value > 0xFFFF'FFFFll) throw fail(std::string(what) + " " + std::to_string(value));
    if (row.channel < 0 || row.channel > 255) throw fail("channel " + std::to_string(row.channel));
    if (row.clipGainRow && (*row.clipGainRow < 0 || *row.clipGainRow >= 0xFFFF'FFFFll))
        throw fail("clip-gain row " + std::to_string(*row.clipGainRow));
    if (row.descriptorIndex && (*row.descriptorIndex < 0 || *row.descriptorIndex > 0xFFFF))
        throw fail("descriptor index " + std::to_string(*row.descriptorIndex));
    const auto nameEnd = std::min<std::size_t>(regionNameEnd(sourceRow, headers->region), sourceRow.size());
    const auto regionBodyEnd =
        std::min<std::size_t>(static_cast<std::uint64_t>(headers->region.endFromStart()), sourceRow.size());
    const auto sourceRecord = nameEnd < regionBodyEnd ? sourceRow.subspan(nameEnd, regionBodyEnd - nameEnd) : std::span<const std::byte>{};
    // The suffix keeps the source row's length (85 bytes as Pro Tools 2019 saves
    // it, 189 in later versions): its last bytes are the ordinal and descriptor.
    const auto rest = sourceRow.subspan(std::min(regionBodyEnd, sourceRow.size()));
    if (rest.size() < kShortestSuffix) throw fail("the source row's suffix holds " + std::to_string(rest.size()) + " bytes");

    const auto A = static_cast<std::uint64_t>(row.sourceOffset);
    const auto B = static_cast<std::uint64_t>(row.length);
    const auto C = static_cast<std::uint64_t>(row.syncOffset.value_or(0));
    const auto D = static_cast<std::uint64_t>(row.timeStamp.value_or(0));
    const int wA = valueWidth(A), wB = valueWidth(B), wC = row.syncOffset ? valueWidth(C) : 0;
    const int wD = !row.timeStamp ? 0 : (D < (1u << 24) && wA != 4 && wB != 4) ? 3 : 4;
    const auto T = sourceRecord.size();
    const std::size_t values = static_cast<std::size_t>(wA + wC + wB + 2 * wD);

    // The row is written whole into one sink whose room is taken once: the two
    // headers, the name, the record and the suffix are some 300 bytes, and
    // 20,000 rows of a large session each made three buffers and joined them.
    // The record's tail and the suffix are set up on the stack first, so that
    // their fields are plain stores rather than overwrites checked against the
    // sink's slots.
    std::vector<std::byte> room;
    const auto headerBytes = 2 * static_cast<std::size_t>(PTXStructureIndex::headerLength);
    room.reserve(headerBytes + 4 + row.name.size() + 5 + values + (T > 5 ? T - 5 : 0) + rest.size());
    ByteSink sink(std::move(room), ByteSink::Options{.thrower = PTXExpandFailure::fromSink});
    const auto types = headers->blockTypes();
    const auto rowBlock = PTXBlocks::openBlock(sink, PTXContentType::audioRegionRow, types.row);
    const auto regionBlock = PTXBlocks::openBlock(sink, PTXContentType::region, types.region);
    sink.u32le(static_cast<std::uint32_t>(row.name.size()), "region name length");
    sink.text(row.name, "region name");
    sink.u8(0x01, "derivative kind");
    sink.u8(static_cast<std::uint8_t>(wA << 4), "source offset width");
    sink.u8(static_cast<std::uint8_t>((wB << 4) + wC), "length and sync widths");
    sink.u8(static_cast<std::uint8_t>(wD << 4 | wD), "time stamp widths");
    sink.u8(0x08, "derivative flags");
    sink.uintLE(A, wA, "source offset");
    sink.uintLE(C, wC, "sync offset");
    sink.uintLE(B, wB, "length");
    sink.uintLE(D, wD, "original time stamp");
    sink.uintLE(D, wD, "user time stamp");
    // The bytes after the values: zeros as long as the source record's, with the
    // source record's identity, the clip-gain row and the identifier where the
    // record has room for them (counted from the first byte after the values).
    Scratch tail(T > 5 ? T - 5 : 0);
    const auto after = tail.bytes();
    const auto n = after.size();
    // The 16 bytes that follow the source record's own values.
    const std::size_t own = sourceRecord.size() > 2 && sourceRecord[2] == std::byte{0x40} ? 15 : 14;
    if (8 + 16 <= n && own + 16 <= sourceRecord.size()) std::copy_n(sourceRecord.begin() + own, 16, after.begin() + 8);
    if (11 <= n) after[10] = std::byte{0};  // after-value byte
    const std::uint32_t gainRow = row.clipGainRow ? static_cast<std::uint32_t>(*row.clipGainRow) : 0xFFFF'FFFFu;
    if (47 <= n) {
        ByteSink::patchU32le(after, 41, gainRow, "clip-gain row", &BuildFailure::fromSink);
        after[45] = after[46] = std::byte{0};  // clip-gain pad
    }
    if (56 <= n) std::copy_n(row.identifier.begin() + 7, 9, after.begin() + 47);
    sink.bytes(after, "after the values");
    PTXBlocks::closeBlock(sink, regionBlock, PTXBlocks::SizeFrom::blockStart);

    // The suffix: clip-gain row at the region's end, identity, descriptor (the source
    // row's unless given), channel, ordinal.
    Scratch copy(rest.size());
    const auto suffix = copy.bytes();
    std::copy(rest.begin(), rest.end(), suffix.begin());
    ByteSink::patchU32le(suffix, 3, gainRow, "clip-gain row", &BuildFailure::fromSink);
    std::copy_n(row.identifier.begin() + 7, 9, suffix.begin() + 30);
    std::copy_n(row.identifier.begin(), 7, suffix.begin() + 39);
    const auto descriptor =
        row.descriptorIndex.value_or(static_cast<std::int64_t>(ByteCursor::at(suffix, 7).u16le("clip field")));
    ByteSink::patchU16le(suffix, 7, static_cast<std::uint16_t>(descriptor), "descriptor index", &BuildFailure::fromSink);
    suffix.back() = static_cast<std::byte>(descriptor & 0xFF);
    suffix[11] = static_cast<std::byte>(row.channel);
    auto& ordinal = suffix[suffix.size() - 6];
    ordinal = static_cast<std::byte>((std::to_integer<int>(ordinal) + row.rowIncrement) % 256);
    sink.bytes(suffix, "row suffix");
    PTXBlocks::closeBlock(sink, rowBlock, PTXBlocks::SizeFrom::blockStart);
    return sink.take();
}

void PTXClipWriter::appendTimelineItemHeaders(ByteSink& sink) {
    PTXBlocks::putHeader(sink, PTXContentType::timelineItem, 49, 0x0003);
    PTXBlocks::putHeader(sink, PTXContentType::timelineItemRecord, 37, 0x000A);
}

std::vector<std::byte> PTXClipWriter::makeTimelineItem(const TimelineItem& item) {
    if (item.regionIndex < 0 || item.regionIndex > 0xFFFF'FFFFll)
        throw PTXExpandFailure::invalidTemplate("timeline item region index " + std::to_string(item.regionIndex));
    auto sink = newSink();
    appendTimelineItemHeaders(sink);
    sink.u8(item.muted ? 1 : 0, "muted");
    sink.u8(0, "record byte 1");
    sink.u32le(static_cast<std::uint32_t>(item.regionIndex), "region index");
    sink.u8(0, "record byte 6");
    if (item.tickPosition) {
        const auto biased = *item.tickPosition + kTickBias;
        if (biased < 0 || biased >= (std::int64_t{1} << 40))
            throw PTXExpandFailure::invalidTemplate("timeline item tick position " +
                                                    std::to_string(*item.tickPosition));
        sink.uintLE(static_cast<std::uint64_t>(biased), 5, "tick position");
    } else {
        const auto clamped = std::clamp<std::int64_t>(item.samplePosition, 0, 0xFFFF'FFFFll);
        sink.u32le(static_cast<std::uint32_t>(clamped), "sample position");
        sink.u8(0, "sample position high byte");
    }
    sink.zeros(2, "record bytes 12-13");
    sink.u8(item.tickPosition ? 0x40 : 0x00, "position kind");
    sink.u8(0x03, "record byte 15");
    sink.u16le(item.colour.value_or(0xFFFE), "colour");
    sink.zeros(4, "record bytes 18-21");
    sink.fill(6, std::byte{0xFF}, "record bytes 22-27");
    sink.u8(0xFF, "item tail");
    sink.u8(0xFF, "item tail");
    sink.u8(0x00, "item tail");
    return sink.take();
}

PTXClipWriter::ItemForm PTXClipWriter::itemFormOf(std::span<const std::byte> session) {
    const auto first = PTXStructureIndex::Entry::read(session, PTXStructureIndex::rootOffset);
    if (!first || first->contentType != PTXContentType::sessionBlock2067)
        throw PTXExpandFailure::invalidTemplate(
            "timeline item form: the session does not start with its version block (0x2067 at byte 31)");
    const auto version = first->blockType;
    if (version == 0x0a) return ItemForm::type2Stored48;
    if (version == 0x0b) return ItemForm::type3Stored49;
    throw PTXExpandFailure::invalidTemplate("timeline item form: no item form is known for version byte " +
                                            std::to_string(version) + " (byte 32)");
}

std::vector<std::byte> PTXClipWriter::wholeItem(std::span<const std::byte> item, bool fade, ItemForm form) {
    const auto header = PTXStructureIndex::Entry::header(item, 0);
    if (item.size() != 49 || !header || header->size != 49 || header->contentType != PTXContentType::timelineItem)
        throw PTXExpandFailure::invalidTemplate("timeline item of " + std::to_string(item.size()) + " bytes");
    // The 49 bytes, four zeros, the fade marker and one 01 (two in the later form).
    const bool later = form == ItemForm::type3Stored49;
    std::vector<std::byte> out(item.size() + (later ? 7 : 6), std::byte{0});
    std::copy(item.begin(), item.end(), out.begin());
    out[item.size() + 4] = fade ? std::byte{1} : std::byte{0};
    out[item.size() + 5] = std::byte{1};
    if (later) {
        out[item.size() + 6] = std::byte{1};
    } else {
        out[1] = std::byte{0x02};
        out[3] = std::byte{48};
    }
    return out;
}

std::size_t PTXClipWriter::patchHeaderByte(std::vector<std::byte>& session, std::int64_t value) {
    if (value < 0 || value > 2) throw PTXExpandFailure::invalidTemplate("main time scale " + std::to_string(value));
    struct Field {
        std::uint16_t contentType;
        std::int64_t offset;
    };
    static constexpr Field kFields[] = {{PTXContentType::timeScaleSettings, 10},
                                        {PTXContentType::fadeFamilyOwner, 30},
                                        {PTXContentType::viewSettingsField2588, 84},
                                        {PTXContentType::viewSettingsOwner2597, 93}};
    const auto length = static_cast<std::int64_t>(session.size());
    std::vector<std::int64_t> sites;
    bool settings = false;
    for (std::int64_t p = 0; p + PTXStructureIndex::headerLength <= length; ++p) {
        const auto block = PTXStructureIndex::Entry::read(session, p);  // a whole block
        if (!block || block->blockType > 0xFF) continue;
        for (const auto& f : kFields) {
            if (block->contentType != f.contentType || p + f.offset >= block->end) continue;  // too short for the field
            sites.push_back(p + f.offset);
            settings = settings || block->contentType == PTXContentType::timeScaleSettings;
        }
    }
    if (!settings) throw PTXExpandFailure::requiredBlock(PTXContentType::timeScaleSettings);
    for (const auto at : sites) session[static_cast<std::size_t>(at)] = static_cast<std::byte>(value);
    return sites.size();
}
