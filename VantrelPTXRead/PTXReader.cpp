/*
 * Takes a scrambled session through one fixed sequence: length check, descrambling in the buffer,
 * block index, creator record, then settings. The buffer and the index are the shared state behind
 * the lookups: the header and child-block searches turn offsets into block bounds, and the string
 * and number helpers decode fields at such offsets. Results such as block headers hold positions,
 * not pointers, so they mean something just for the buffer they were read from. The helpers answer
 * unusable input with an empty optional or zero, while problems worth reporting are gathered
 * without duplicates.
 */
#include "VantrelPTXRead/PTXReader.h"

#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXCrypto.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>
#include <cstring>

namespace bytes = detail::PTXBytes;

namespace {

// The descrambling key is the byte at offset 19, so 20 bytes is the shortest input that contains
// it.
constexpr std::size_t kMinimumFileLength = 20;

}  // namespace

PTXReader::PTXReader(std::filesystem::path fileURL) : fileURL_(std::move(fileURL)) {}

PTXReader& PTXReader::load() {
    return loadBytes(PlatformFileIO::readFile(fileURL_));
}

PTXReader& PTXReader::loadBytes(std::vector<std::byte> fileBytes) {
    // Has to precede descrambling, which needs the key byte. No member has changed at this point,
    // so a session loaded earlier survives this throw.
    if (fileBytes.size() < kMinimumFileLength)
        throw PTXStructureIndex::Fault(static_cast<std::int64_t>(fileBytes.size()));
    // De-scrambled in place: the bytes as read are never kept beside the session.
    descrambleInPlace(fileBytes);
    sessionBytes_ = std::move(fileBytes);
    firstFault_.reset();
    diagnostics_.clear();
    // Runs on the member, not the moved-from argument. Both header reads below find their blocks
    // through this index.
    structureIndex_ = PTXStructureIndex::build(sessionBytes_, PTXStructureIndex::rootOffset);
    // A tempo map cached for an earlier session would otherwise be handed out for the new bytes.
    cachedTempoMap_.reset();
    // The settings reader is given creator_.version, so the creator record must be read before the
    // session header.
    readCreatorInfo();
    parseSessionHeader();
    return *this;
}

void PTXReader::releaseBytes() {
    // Swapping with an empty temporary frees the allocation; clear() would keep the capacity.
    std::vector<std::byte>().swap(sessionBytes_);
    // The index describes offsets in bytes that are now gone; without it entries() returns an
    // empty span.
    structureIndex_.reset();
}

void PTXReader::descrambleInPlace(std::span<std::byte> data) {
    PTXCrypto::descrambleFileInPlace(data);
}

std::vector<std::byte> PTXReader::descramble(std::span<const std::byte> data) {
    std::vector<std::byte> out(data.begin(), data.end());
    descrambleInPlace(out);
    return out;
}

void PTXReader::recordFault(std::string message) {
    if (std::find(recordedFaults_.begin(), recordedFaults_.end(), message) == recordedFaults_.end())
        recordedFaults_.push_back(message);
    // The list above took a copy, so the message can be moved here; moving it earlier would store
    // an emptied string.
    if (!firstFault_) firstFault_.emplace(std::move(message));
}

// Const because the area readers hold a const PTXReader and still have to report; the list is
// mutable for that.
void PTXReader::noteDiagnostic(Diagnostic diagnostic) const {
    if (std::find(diagnostics_.begin(), diagnostics_.end(), diagnostic) == diagnostics_.end())
        diagnostics_.push_back(std::move(diagnostic));
}

// The span views the index's own storage, so do not keep it across a load or releaseBytes().
std::span<const PTXStructureIndex::Entry> PTXReader::entries() const {
    if (!structureIndex_) return {};
    return structureIndex_->entries;
}

std::optional<PTXStructureIndex::Entry> PTXReader::singleEntry(std::uint16_t contentType,
                                                                      std::optional<std::uint16_t> blockType) const {
    return PTXStructureIndex::uniqueEntry(entries(), contentType, blockType);
}

// Creator record and session header -------------------------------------------

void PTXReader::readCreatorInfo() {
    creator_ = PTXSessionHeader::readCreatorInfo(sessionBytes_, entries(), std::move(creator_));
}

void PTXReader::parseCreatorInfo(const BlockHeader& record) {
    // Positional initialisation: the order must follow the fields of Entry, and the 32-bit size is
    // widened to signed 64 bits.
    const PTXStructureIndex::Entry entry{record.offset,       record.blockType,   static_cast<std::int64_t>(record.size),
                                        record.contentType, record.payloadStart, record.end};
    creator_ = PTXSessionHeader::parseCreatorInfo(sessionBytes_, entry, std::move(creator_));
}

void PTXReader::parseSessionHeader() {
    // Collected locally and then passed through noteDiagnostic, so running this again does not
    // list the same diagnostic twice.
    std::vector<Diagnostic> found;
    settings_ = PTXSessionHeader::readSettings(sessionBytes_, entries(), creator_.version, std::move(settings_), found);
    for (auto& diagnostic : found) noteDiagnostic(std::move(diagnostic));
}

std::optional<double> PTXReader::readPanDepth() const {
    return PTXSessionHeader::readPanDepth(sessionBytes_, entries());
}

// Reader primitives ---------------------------------------------------------

std::optional<PTXReader::BlockHeader> PTXReader::blockHeader(std::int64_t offset) const {
    // The nine bytes lie in the buffer, so each field is read straight from it:
    // the readers ask for a header at every block they step through.
    if (!bytes::spans(sessionBytes_, offset, 9)) return std::nullopt;
    if (bytes::u8(sessionBytes_, offset, "block marker") != 0x5A) return std::nullopt;
    BlockHeader header;
    header.offset = offset;
    header.blockType = bytes::u16(sessionBytes_, offset + 1, "block type");
    header.size = bytes::u32(sessionBytes_, offset + 3, "block size");
    header.contentType = bytes::u16(sessionBytes_, offset + 7, "content type");
    header.payloadStart = offset + 9;
    // The size counts from the content type at offset + 7, not from the payload. A block at 100
    // with size 50 has its payload at 109 and ends at 157, leaving 48 payload bytes. The end is
    // not compared with the buffer here, so callers must check it before relying on it.
    header.end = offset + 7 + static_cast<std::int64_t>(header.size);
    return header;
}

std::vector<PTXReader::BlockHeader> PTXReader::childBlocks(
    std::uint16_t contentType, std::optional<std::pair<std::int64_t, std::int64_t>> range) const {
    std::vector<BlockHeader> found;
    const auto length = static_cast<std::int64_t>(sessionBytes_.size());
    // The range is half-open; without one the whole buffer is searched.
    const auto [start, end] = range.value_or(std::pair<std::int64_t, std::int64_t>{0, length});
    scanChildBlocks(contentType, start, end, found);
    return found;
}

// Appends matches to `found` in ascending offset order without clearing it. Blocks of other
// content types are searched inside, so a match may lie at any depth below them, but a matching
// block is stepped over whole and matches nested in it are not listed.
void PTXReader::scanChildBlocks(std::uint16_t contentType, std::int64_t start, std::int64_t end,
                                       std::vector<BlockHeader>& found) const {
    // A range reaching past the buffer is cut to it; nothing outside is read.
    end = std::min<std::int64_t>(end, static_cast<std::int64_t>(sessionBytes_.size()));
    std::int64_t p = std::max<std::int64_t>(start, 0);
    const auto low = static_cast<std::byte>(contentType & 0xFF);
    const auto high = static_cast<std::byte>(contentType >> 8);
    const std::byte* const data = sessionBytes_.data();
    while (p + 9 <= end) {
        // Straight to the next block marker that leaves room for a header: a
        // search over a whole session passes every byte once.
        const void* marker = std::memchr(data + p, 0x5A, static_cast<std::size_t>(end - 8 - p));
        if (marker == nullptr) break;
        p = static_cast<const std::byte*>(marker) - data;
        const std::byte* head = data + p;
        // The high byte of the block type must be zero, which filters out many chance marker bytes
        // and lets the type be taken from head[1] alone.
        if (head[2] == std::byte{0} && head[7] == low && head[8] == high) {
            const auto size = bytes::u32(sessionBytes_, p + 3, "block size");
            const std::int64_t e = p + 7 + static_cast<std::int64_t>(size);
            if (e <= end) {
                found.push_back(BlockHeader{p, std::to_integer<std::uint16_t>(head[1]), size, contentType, p + 9, e});
                // A block of size 0 or 1 ends before its payload; the search
                // still moves forward.
                p = std::max(e, p + 1);
                continue;
            }
        }
        // Not a match, or one running past the range: the marker may be ordinary data, so the
        // search resumes one byte on.
        ++p;
    }
}

std::optional<std::string> PTXReader::lengthPrefixedString(std::int64_t offset) const {
    if (!bytes::spans(sessionBytes_, offset, 4)) return std::nullopt;
    const auto length = bytes::u32(sessionBytes_, offset, "name length");
    // A zero length counts as no string rather than an empty one, and the upper limit keeps
    // unrelated bytes from passing as a huge length.
    if (length < 1 || length > 499) return std::nullopt;
    if (!bytes::spans(sessionBytes_, offset + 4, length)) return std::nullopt;
    return bytes::utf8Text(bytes::take(sessionBytes_, offset + 4, length, "name"));
}

// Zero stands for a bad width or a field outside the buffer as well as for a stored zero; a caller
// that must tell them apart has to check the bounds itself.
std::uint32_t PTXReader::readLittleEndian(std::int64_t offset, int width) const {
    if (width < 1 || width > 4 || !bytes::spans(sessionBytes_, offset, width)) return 0;
    auto cursor = bytes::cursorAt(sessionBytes_, offset, "little-endian field");
    switch (width) {
        case 1: return cursor.u8("little-endian field");
        case 2: return cursor.u16le("little-endian field");
        case 3: return cursor.u24le("little-endian field");
        default: return cursor.u32le("little-endian field");
    }
}

std::int64_t PTXReader::readBiasedPosition40(std::int64_t offset) const {
    constexpr std::int64_t kBias = 1'000'000'000'000;
    // With fewer than five bytes left, the low four are read without the bias, or 0 results if
    // those are missing too.
    if (!bytes::spans(sessionBytes_, offset, 5)) return readLittleEndian(offset, 4);
    const std::int64_t raw = static_cast<std::int64_t>(bytes::u32(sessionBytes_, offset, "position")) +
                             (static_cast<std::int64_t>(bytes::u8(sessionBytes_, offset + 4, "position")) << 32);
    // Negative positions are stored with the bias added, so values above half of it are shifted
    // back: 999,999,999,000 becomes -1,000, while 48,000 stays as it is.
    if (raw > kBias / 2) return raw - kBias;
    return raw;
}
