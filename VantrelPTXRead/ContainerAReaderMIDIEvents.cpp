// The notes and controller lanes of the MIDI event chunks (0x2000 blocks).
#include "VantrelPTXRead/ContainerAReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>

namespace bytes = detail::PTXBytes;

namespace {

// Tried in this order: "MdCDS" before its prefix "MdCD".
constexpr std::string_view kTags[] = {"MdChun", "MdNLB", "MdCDS", "Mdss", "MdCD", "MdES", "MdTEL"};
// The stride between notes. Only the first 18 bytes of each are read, so the last note may be cut
// short and still count.
constexpr std::int64_t kNoteLength = 35;
// A position comes first and the value starts at byte 8, with room for four bytes.
constexpr std::int64_t kEventLength = 12;

}  // namespace

// The range is checked before the bytes are taken, so a tag that would run past the session is
// simply no match.
bool ContainerAReader::matchesMIDIChunkTag(std::int64_t offset, std::string_view tag) const {
    const auto length = static_cast<std::int64_t>(tag.size());
    if (offset < 0 || !bytes::spans(sessionBytes_, offset, length)) return false;
    const auto stored = bytes::take(sessionBytes_, offset, length, "MIDI chunk tag");
    return std::equal(tag.begin(), tag.end(), stored.begin(),
                      [](char a, std::byte b) { return static_cast<std::byte>(a) == b; });
}

// A chunk starts with its tag, a 2-byte field and a 4-byte size, hence the 6 added to the tag
// length. "MdNLB" at 100 has its field at 105, its size at 107 and its data at 111. The header
// must fit within `limit`, but the size is returned unchecked, so callers clamp the chunk's end
// themselves.
std::optional<ContainerAReader::MIDIChunkHeader> ContainerAReader::readMIDIChunkHeader(std::int64_t offset,
                                                                                      std::int64_t limit) const {
    if (offset < 0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(sessionBytes_.size());
    for (const auto tag : kTags) {
        const auto L = static_cast<std::int64_t>(tag.size());
        if (offset + L + 6 > limit || offset + L + 6 > count || !matchesMIDIChunkTag(offset, tag)) continue;
        return MIDIChunkHeader{tag, offset + L + 6, bytes::u16(sessionBytes_, offset + L, "MIDI chunk field"),
                               bytes::u32(sessionBytes_, offset + L + 2, "MIDI chunk size")};
    }
    return std::nullopt;
}

std::vector<ContainerAReader::MIDINoteRecord> ContainerAReader::decodeMIDINotes(std::int64_t D, std::int64_t end) const {
    std::vector<MIDINoteRecord> notes;
    const auto count = static_cast<std::int64_t>(sessionBytes_.size());
    if (D + 4 > end || D + 4 > count || D < 0) return notes;
    const auto n = bytes::u32(sessionBytes_, D, "MIDI note count");
    // A count out of range gives no notes at all, while a count larger than the data gives the
    // notes that fit.
    if (n < 1 || n > 999'999) return notes;
    // Reserved only as far as the bytes can hold notes.
    notes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, (end - D) / kNoteLength + 1)));
    for (std::int64_t i = 0; i < n; ++i) {
        const auto R = D + 4 + kNoteLength * i;
        // With `D` at 0 the notes start at 4, 39 and 74; the third is kept when `end` is at least
        // 92, although its full stride would reach 109.
        if (R + 18 > end || R + 18 > count) break;
        notes.push_back({readBiasedPosition40(R), bytes::u32(sessionBytes_, R + 9, "MIDI note length"),
                         bytes::u8(sessionBytes_, R + 8, "MIDI note pitch"), bytes::u8(sessionBytes_, R + 17, "MIDI note velocity")});
    }
    return notes;
}

// Walks the chunks inside one lane: "Mdss" sets the controller type and number, "MdCD" adds
// events, and other known tags are stepped over by their size. The walk ends at the first position
// without a known tag.
std::optional<ContainerAReader::MIDIControllerLane> ContainerAReader::decodeMIDIControllerLane(std::int64_t D,
                                                                                             std::int64_t end) const {
    if (D < 0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(sessionBytes_.size());
    MIDIControllerLane lane;
    std::int64_t K = D;
    while (const auto header = readMIDIChunkHeader(K, end)) {
        const auto S = header->dataStart;
        const auto F = std::min<std::int64_t>(end, S + header->size);
        if (header->tag == "Mdss") {
            if (S + 2 <= count) {
                lane.controllerType = bytes::u8(sessionBytes_, S, "controller type");
                lane.controllerNumber = bytes::u8(sessionBytes_, S + 1, "controller number");
            }
        } else if (header->tag == "MdCD" && S + 4 <= F) {
            // Unlike the note count, an oversized event count is capped rather than refused; the
            // bounds check in the loop then stops at the last whole event.
            const auto n = std::min<std::uint32_t>(bytes::u32(sessionBytes_, S, "controller event count"), 1'000'000);
            for (std::uint32_t j = 0; j < n; ++j) {
                const auto V = S + 4 + kEventLength * j;
                if (V + kEventLength > F || V + kEventLength > count) break;
                // The width of the value depends on the type read so far, so "Mdss" has to come
                // before "MdCD" for type 1 values to be read as 32 bits.
                const std::int64_t value = lane.controllerType == 1 ? bytes::u32(sessionBytes_, V + 8, "controller value")
                                                                    : bytes::u8(sessionBytes_, V + 8, "controller value");
                lane.events.emplace_back(readBiasedPosition40(V), value);
            }
        }
        K = S + header->size;  // the size field is at most 2^32, so the cursor always advances
    }
    // A lane whose type is still 0 is dropped together with any events it gathered.
    if (lane.controllerType == 0) return std::nullopt;
    return lane;
}

// Yields one clip per "MdChun" chunk, in block order, and moves to the next block at the first
// other tag. A clip is added even when it has no notes or lanes, so callers must expect empty
// ones.
std::vector<ContainerAReader::MIDIClipData> ContainerAReader::readMIDIClipData() const {
    std::vector<MIDIClipData> clips;
    for (const auto& block : entries()) {
        if (block.contentType != PTXContentType::midiEventData) continue;
        // The chunks start after the first four bytes of the payload.
        std::int64_t C = block.payloadStart + 4;
        while (const auto chunk = readMIDIChunkHeader(C, block.end)) {
            if (chunk->tag != "MdChun") break;
            const auto D = chunk->dataStart;
            const auto E = std::min<std::int64_t>(block.end, D + chunk->size);
            MIDIClipData clip;
            // Lanes are looked for only behind a note chunk, because their position is worked out
            // from its end.
            if (const auto notes = readMIDIChunkHeader(D, E); notes && notes->tag == "MdNLB") {
                clip.notes = decodeMIDINotes(notes->dataStart, std::min<std::int64_t>(E, notes->dataStart + notes->size));
                const auto N = notes->dataStart + notes->size;
                const auto after = readMIDIChunkHeader(N, E);
                // Lanes follow the notes either directly or after four more bytes; the tag found
                // at `N` decides which. If "MdCDS" is at neither place, the loop below ends at
                // once.
                std::int64_t K = after && after->tag == "MdCDS" ? N : N + 4;
                while (const auto lane = readMIDIChunkHeader(K, E)) {
                    if (lane->tag != "MdCDS") break;
                    // A lane that does not decode is left out, but the walk still steps over it by
                    // its stored size.
                    if (auto decoded = decodeMIDIControllerLane(lane->dataStart, std::min<std::int64_t>(E, lane->dataStart + lane->size)))
                        clip.controllerLanes.push_back(std::move(*decoded));
                    K = lane->dataStart + lane->size;
                }
            }
            // The ID is the eight bytes before the chunk's last byte: with `E` at 160 it covers
            // 151 to 158. The condition keeps it from reaching back into the chunk's header.
            if (E >= D + 9) {
                const auto id = bytes::take(sessionBytes_, E - 9, 8, "MIDI clip id");
                clip.clipID.assign(id.begin(), id.end());
            }
            clips.push_back(std::move(clip));
            // Steps by the stored size, not the clamped end, so a chunk that claims to run past
            // the block leaves no room for another header and ends the loop.
            C = D + chunk->size;
        }
    }
    return clips;
}
