// The notes and controller lanes of the MIDI event chunks (0x2000 blocks).
#include "VantrelPTXRead/PTXMIDIEventReader.h"

#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/detail/PTXBytes.h"

#include <algorithm>

namespace bytes = detail::PTXBytes;

namespace PTXMIDIEventReader {
using MIDINoteRecord = PTXReader::MIDINoteRecord;
using MIDIControllerLane = PTXReader::MIDIControllerLane;
using MIDIClipData = PTXReader::MIDIClipData;
using MIDIChunkHeader = PTXReader::MIDIChunkHeader;
}  // namespace PTXMIDIEventReader

namespace {

// Tried in this order: "MdCDS" before its prefix "MdCD".
constexpr std::string_view kTags[] = {"MdChun", "MdNLB", "MdCDS", "Mdss", "MdCD", "MdES", "MdTEL"};
// These are the strides between records, not the bytes read: decodeMIDINotes uses only the first
// 18 bytes of each 35-byte note.
constexpr std::int64_t kNoteLength = 35;
constexpr std::int64_t kEventLength = 12;

}  // namespace

// A negative offset or a tag running past the session's bytes is simply no match, so callers can
// probe any position.
bool PTXMIDIEventReader::matchesMIDIChunkTag(const PTXReader& reader, std::int64_t offset, std::string_view tag) {
    const auto length = static_cast<std::int64_t>(tag.size());
    if (offset < 0 || !bytes::spans(reader.sessionBytes(), offset, length)) return false;
    const auto stored = bytes::take(reader.sessionBytes(), offset, length, "MIDI chunk tag");
    return std::equal(tag.begin(), tag.end(), stored.begin(),
                      [](char a, std::byte b) { return static_cast<std::byte>(a) == b; });
}

// A header is the tag, a u16 field and a u32 size, so data starts 6 bytes after the tag. For
// "Mdss" at 100 the field is at 104, the size at 106 and the data at 110. Nothing is returned when
// no known tag fits, which is how the chunk loops end.
std::optional<PTXReader::MIDIChunkHeader> PTXMIDIEventReader::readMIDIChunkHeader(const PTXReader& reader, std::int64_t offset,
                                                                                      std::int64_t limit) {
    if (offset < 0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(reader.sessionBytes().size());
    for (const auto tag : kTags) {
        const auto L = static_cast<std::int64_t>(tag.size());
        // Only the header has to fit. The stated size may run past the limit, so callers clamp the
        // data end themselves.
        if (offset + L + 6 > limit || offset + L + 6 > count || !PTXMIDIEventReader::matchesMIDIChunkTag(reader, offset, tag)) continue;
        return MIDIChunkHeader{tag, offset + L + 6, bytes::u16(reader.sessionBytes(), offset + L, "MIDI chunk field"),
                               bytes::u32(reader.sessionBytes(), offset + L + 2, "MIDI chunk size")};
    }
    return std::nullopt;
}

// Reads a u32 count at D and then the notes. Truncated data is not a failure: the notes decoded up
// to that point are returned.
std::vector<PTXReader::MIDINoteRecord> PTXMIDIEventReader::decodeMIDINotes(const PTXReader& reader, std::int64_t D, std::int64_t end) {
    std::vector<MIDINoteRecord> notes;
    const auto count = static_cast<std::int64_t>(reader.sessionBytes().size());
    if (D + 4 > end || D + 4 > count || D < 0) return notes;
    const auto n = bytes::u32(reader.sessionBytes(), D, "MIDI note count");
    // A count of 0 or above 999,999 gives no notes at all, not a shortened list.
    if (n < 1 || n > 999'999) return notes;
    // Reserved only as far as the bytes can hold notes.
    notes.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, (end - D) / kNoteLength + 1)));
    for (std::int64_t i = 0; i < n; ++i) {
        const auto R = D + 4 + kNoteLength * i;
        // The last byte used is R + 17, so a final note needs 18 bytes and not the full stride.
        // With D = 100 the second note starts at 139 and needs bytes up to 156.
        if (R + 18 > end || R + 18 > count) break;
        notes.push_back({reader.readBiasedPosition40(R), bytes::u32(reader.sessionBytes(), R + 9, "MIDI note length"),
                         bytes::u8(reader.sessionBytes(), R + 8, "MIDI note pitch"), bytes::u8(reader.sessionBytes(), R + 17, "MIDI note velocity")});
    }
    return notes;
}

// Walks the chunks inside one lane. The controller type set by "Mdss" decides how later "MdCD"
// values are read, so the chunk order matters. Other known tags are stepped over, and an unknown
// one ends the walk.
std::optional<PTXReader::MIDIControllerLane> PTXMIDIEventReader::decodeMIDIControllerLane(const PTXReader& reader, std::int64_t D,
                                                                                             std::int64_t end) {
    if (D < 0) return std::nullopt;
    const auto count = static_cast<std::int64_t>(reader.sessionBytes().size());
    MIDIControllerLane lane;
    std::int64_t K = D;
    while (const auto header = PTXMIDIEventReader::readMIDIChunkHeader(reader, K, end)) {
        const auto S = header->dataStart;
        const auto F = std::min<std::int64_t>(end, S + header->size);
        if (header->tag == "Mdss") {
            if (S + 2 <= count) {
                lane.controllerType = bytes::u8(reader.sessionBytes(), S, "controller type");
                lane.controllerNumber = bytes::u8(reader.sessionBytes(), S + 1, "controller number");
            }
        } else if (header->tag == "MdCD" && S + 4 <= F) {
            // The chunk's bytes bound the events read, not a fixed number.
            const auto n = bytes::u32(reader.sessionBytes(), S, "controller event count");
            for (std::uint32_t j = 0; j < n; ++j) {
                // With S = 200 and a chunk size of 28, F is at most 228, so events start at 204
                // and 216 and a third is refused whatever the count says.
                const auto V = S + 4 + kEventLength * j;
                if (V + kEventLength > F || V + kEventLength > count) break;
                // A pitch bend (type 1) is a signed 32-bit value, centred on 0.
                const std::int64_t value =
                    lane.controllerType == 1
                        ? std::int64_t{static_cast<std::int32_t>(bytes::u32(reader.sessionBytes(), V + 8, "controller value"))}
                        : std::int64_t{bytes::u8(reader.sessionBytes(), V + 8, "controller value")};
                lane.events.emplace_back(reader.readBiasedPosition40(V), value);
            }
        }
        K = S + header->size;  // the size field is at most 2^32, so the cursor always advances
    }
    // A lane whose type is still 0 is dropped together with its events.
    if (lane.controllerType == 0) return std::nullopt;
    return lane;
}

// Walks the "MdChun" chunks of each MIDI block, one clip per chunk, in block order and then in
// chunk order. Another tag ends the walk of that block only.
std::vector<PTXReader::MIDIClipData> PTXMIDIEventReader::readMIDIClipData(const PTXReader& reader) {
    std::vector<MIDIClipData> clips;
    for (const auto& block : reader.entries()) {
        if (block.contentType != PTXContentType::midiEventData) continue;
        // The first four payload bytes are passed over; the chunks start after them.
        std::int64_t C = block.payloadStart + 4;
        while (const auto chunk = PTXMIDIEventReader::readMIDIChunkHeader(reader, C, block.end)) {
            if (chunk->tag != "MdChun") break;
            const auto D = chunk->dataStart;
            const auto E = std::min<std::int64_t>(block.end, D + chunk->size);
            MIDIClipData clip;
            // The note list must be the chunk's first inner chunk. Without it no controller lanes
            // are looked for either, but the clip is still added, with its id when there is room.
            if (const auto notes = PTXMIDIEventReader::readMIDIChunkHeader(reader, D, E); notes && notes->tag == "MdNLB") {
                clip.notes = PTXMIDIEventReader::decodeMIDINotes(reader, notes->dataStart, std::min<std::int64_t>(E, notes->dataStart + notes->size));
                const auto N = notes->dataStart + notes->size;
                const auto after = PTXMIDIEventReader::readMIDIChunkHeader(reader, N, E);
                // Lanes start right after the notes or four bytes later. With N = 500, K is 500
                // when an "MdCDS" header is found there and 504 otherwise.
                std::int64_t K = after && after->tag == "MdCDS" ? N : N + 4;
                while (const auto lane = PTXMIDIEventReader::readMIDIChunkHeader(reader, K, E)) {
                    if (lane->tag != "MdCDS") break;
                    if (auto decoded = PTXMIDIEventReader::decodeMIDIControllerLane(reader, lane->dataStart, std::min<std::int64_t>(E, lane->dataStart + lane->size)))
                        clip.controllerLanes.push_back(std::move(*decoded));
                    // Moves on by the stated size even when the lane was dropped, so one unusable
                    // lane does not hide those after it.
                    K = lane->dataStart + lane->size;
                }
            }
            if (E >= D + 9) {
                // The id is the eight bytes before the chunk's last byte: with E = 300 it covers
                // 291 to 298. The guard above keeps it inside the chunk's data.
                const auto id = bytes::take(reader.sessionBytes(), E - 9, 8, "MIDI clip id");
                clip.clipID.assign(id.begin(), id.end());
            }
            clips.push_back(std::move(clip));
            // Uses the stated size and not the clamped end; a size that overruns the block puts C
            // past its end, and the next header read stops the loop.
            C = D + chunk->size;
        }
    }
    return clips;
}
