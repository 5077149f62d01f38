#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

class ByteSink;

// The audio-region rows of the audio-region owner (0x262A) and the timeline items
// that place regions on a playlist. Stateless byte builders: each returns the body
// span of one block (its stored size counts the bytes written, the block being
// completed by the seven bytes that follow it in the session).
//
// A region record codes the widths of its values in bytes 1 and 2 (and 3 for the
// timeline values): in each byte the low nibble is the byte count of one value and
// the high nibble the byte count of the next, the values following from byte 5 in
// that order: [byte 1 low] [source offset] [sync offset] [length] [byte 3 values].
// The high nibble is the byte count itself: every whole-file row of the real
// sessions holds its file's length in exactly that many bytes (0x20: two bytes,
// 0x30: three, 0x40: four), and the reader decodes them so.
namespace PTXClipWriter {

// The values of one pool-file row. The record's timeline values of a whole-file
// row are the file's time stamps (original and user, the same for a file the
// session did not record): in the real sessions the bext time reference of the
// file, in three bytes or four, or no values at all for a file without one.
struct RegionRow {
    std::string_view name;  // UTF-8, as the session shows it
    std::int64_t length = 0;  // sample frames
    std::optional<std::int64_t> timeStamp;  // samples; nothing: the file has none
    std::int64_t rowIndex = 0;  // 0-based position in the owner
    std::int64_t descriptorIndex = 0;  // the pool file descriptor the region plays
};

// Returns the width byte of a whole-file row's two time stamps: three bytes each
// (0x33) up to 2^24 - 1, else four (0x44); 0 without a time stamp. Throws
// BuildFailure (expand) for a negative time stamp or one of 2^32 samples or more.
std::uint8_t timeStampWidths(std::optional<std::int64_t> timeStamp);

// Returns the number of bytes a coded value needs: 0 for 0, else the bytes up to
// its highest non-zero byte.
int valueWidth(std::uint64_t value);

// Returns the width code byte of a region length: the length's byte count (at
// least two, the narrowest the sessions use) in the high nibble. Throws
// BuildFailure (expand) for a negative length or one of 2^32 frames or more (the
// session's region values are read as 32-bit numbers).
std::uint8_t lengthWidthCode(std::int64_t length);

// Returns a row encoded from scratch in the layout of Pro Tools 2024 (block
// types 11 and 4, a 189-byte suffix): a whole-file record (no source offset, the
// exact length, the time stamp twice) and a suffix naming the descriptor, no
// channel and no clip-gain row. The pool writer never writes one into a session:
// it cuts its rows from the session's own (buildAudioRegionRows).
std::vector<std::byte> makeAudioRegionRecord(const RegionRow& row);

// Returns a row cut from an existing row of the session: the template's record
// with its length rewritten (widened when the length needs more bytes than the
// template's code gives), the file's time stamps in place of the template
// file's, and its suffix re-targeted. Throws BuildFailure (expand) when
// the template is not an audio-region row whose record can be decoded.
std::vector<std::byte> buildAudioRegionRows(std::span<const std::byte> templateRow, const RegionRow& row);

// The values of a region that plays part of a pool file, or one channel of it.
struct DerivativeRow {
    std::string_view name;
    std::int64_t sourceOffset = 0;  // samples into the file
    std::int64_t length = 0;
    // The region's time stamp (original and user): the file's time stamp plus the
    // offset into it, as the real sessions hold it wherever the clip lies;
    // nothing for a file without a time stamp (no values, as the sessions write it).
    std::optional<std::int64_t> timeStamp;
    std::optional<std::int64_t> syncOffset;
    std::optional<std::int64_t> descriptorIndex;  // nothing: the source row's
    std::int64_t channel = 0;
    std::int64_t rowIncrement = 0;  // added to the suffix's ordinal byte
    std::optional<std::int64_t> clipGainRow;  // 0-based row of the clip-gain table
    std::array<std::byte, 16> identifier{};  // a fresh random identity per row
};

// Returns a derivative row of a source row (body span of a row of the session).
// The clip-gain row is written where every reader of the session looks for it, at
// the region's end, and in the record too when the record has room, so a clip's
// gain is never left without a row that names it. Throws BuildFailure (expand) for a
// value that does not fit its field or a source row that is no region row.
std::vector<std::byte> buildDerivativeRegionRow(std::span<const std::byte> sourceRow, const DerivativeRow& row);

// One placement of a region on a playlist.
struct TimelineItem {
    std::int64_t regionIndex = 0;  // position of the region's row in the owner
    std::int64_t samplePosition = 0;
    std::optional<std::uint16_t> colour;
    bool muted = false;
    std::optional<std::int64_t> tickPosition;  // 960,000 per quarter note; the position kept when present
};

// Returns the 49 bytes of a timeline item (0x1050 around a 0x104F record). Throws
// BuildFailure (expand) for a region index outside 0 ... 2^32 - 1 or a tick position
// whose biased form leaves 40 bits.
std::vector<std::byte> makeTimelineItem(const TimelineItem& item);

// Appends the headers every timeline item starts with: the 49-byte item (0x1050)
// and the 37-byte record (0x104F) it wraps, whose 28 bytes follow.
void appendTimelineItemHeaders(ByteSink& sink);

// The two forms of an item block. Pro Tools 2019-2021 write items of block type 2
// and stored size 48 (55 bytes: the record, the byte that tells a fade's item
// from a clip's, then 01); Pro Tools 2022 and later of block type 3 and stored
// size 49 (56 bytes, one more 01). The record they wrap is the same.
enum class ItemForm { type2Stored48, type3Stored49 };

// Returns the item form of a session by its version byte, the block type of its
// first block (0x2067 at byte 31): 0x0a in every session Pro Tools 2018-2021
// saved, 0x0b in every one of Pro Tools 2022 and later. Throws BuildFailure (expand)
// naming the byte for a session that starts with no such block or holds another
// value (no item form is known for it).
ItemForm itemFormOf(std::span<const std::byte> session);

// Returns the item block as a timeline row holds it in the given form: the 49
// bytes of a clip's or a fade's item and the bytes its stored size covers beyond
// them, as the real sessions hold them: four zero bytes that end the record, the
// byte that tells a fade's item (1) from a clip's (0), then 01 (01 01 in the
// later form, whose block type and stored size are written too). Throws
// BuildFailure (expand) for bytes that are no 49-byte item.
std::vector<std::byte> wholeItem(std::span<const std::byte> item, bool fade, ItemForm form);

// Writes the session's main time scale (0 bars|beats, 1 min:secs, 2 timecode)
// into every field that holds it: byte 10 of the time-scale settings (0x2024),
// byte 30 of the clip display blocks (0x2056) and, where the session has them,
// byte 84 of the view settings field (0x2588) and byte 93 of its owner
// (0x2597); every real session holds the same value in all of them. Returns the
// number of bytes written. Throws BuildFailure (expand) for another value (no real
// session holds one, and the reader takes none above 2 in every layout) and
// when the session has no time-scale settings block.
std::size_t patchHeaderByte(std::vector<std::byte>& session, std::int64_t value);

}  // namespace PTXClipWriter
