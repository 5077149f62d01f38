/*
 * Writes the session's track lists from the template's empty ones: timeline rows, playlist rows,
 * video registry, track type rows and roster. write() gives the same track list to a writer for
 * each, and each returns a new block with its row count and size set, leaving its input alone. A
 * track's position in the list decides its object identity, so all writers must get the same
 * tracks in the same order. Block sizes are not counted alike everywhere: most leave out the first
 * 7 bytes, while footer-layout playlist rows and the roster count from their first byte.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackCatalogWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlanBuild.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <array>
#include <limits>

namespace PTXTrackCatalogWriter {

namespace {

using namespace PTXTrackBytes::detail;

// `total` counts all channels and `bed` those of the base layout; the difference is the number of
// height channels. 7.1.4 has 12 and 8, so 4 height channels.
struct FormatRow {
    std::string_view format;
    std::int64_t total;
    std::int64_t bed;
    std::uint8_t code;
};

// Every format with height channels has code 10 here. What tells these formats apart comes from
// the lookup functions below.
constexpr std::array<FormatRow, 22> kFormats{{
    {"mono", 1, 1, 0},    {"stereo", 2, 2, 1},   {"3.0", 3, 3, 2},      {"4.0", 4, 4, 3},
    {"5.0", 5, 5, 5},     {"5.1", 6, 6, 6},      {"7.0", 7, 7, 13},     {"7.1", 8, 8, 14},
    {"5.0.2", 7, 5, 10},  {"5.1.2", 8, 6, 10},   {"5.0.4", 9, 5, 10},   {"5.1.4", 10, 6, 10},
    {"7.0.2", 9, 7, 10},  {"7.1.2", 10, 8, 10},  {"7.0.4", 11, 7, 10},  {"7.1.4", 12, 8, 10},
    {"7.0.6", 13, 7, 10}, {"7.1.6", 14, 8, 10},  {"9.0.4", 13, 9, 10},  {"9.1.4", 14, 10, 10},
    {"9.0.6", 15, 9, 10}, {"9.1.6", 16, 10, 10},
}};

// Returns null for a format not in the table. The callers then go on with one channel, a bed of
// one and code 0, the values of mono.
const FormatRow* formatRow(std::string_view format) {
    for (const auto& row : kFormats)
        if (row.format == format) return &row;
    return nullptr;
}

// An absent key gives nullopt instead of a default, because the callers fall back to different
// values.
template <typename T>
std::optional<T> lookup(std::initializer_list<std::pair<std::string_view, T>> table, std::string_view key) {
    for (const auto& [k, v] : table)
        if (k == key) return v;
    return std::nullopt;
}

// The immersive format code of the I/O catalogue (the code byte of its table).
std::optional<std::uint8_t> immersiveFormatCode(std::string_view f) {
    // 5.0.2 and 5.1.2 have codes of their own. The others share 16 for a bed without and 17 for a
    // bed with the .1 channel.
    return lookup<std::uint8_t>({{"5.0.2", 5}, {"5.1.2", 6}, {"7.0.2", 16}, {"7.1.2", 17}, {"5.0.4", 16},
                                 {"5.1.4", 17}, {"7.0.4", 16}, {"7.1.4", 17}, {"7.0.6", 16}, {"7.1.6", 17},
                                 {"9.0.4", 16}, {"9.1.4", 17}, {"9.0.6", 16}, {"9.1.6", 17}},
                                f);
}

// Depends on the bed alone: 6 for 5.x, 14 for 7.x and 10 for 9.x, whatever the number of height
// channels.
std::optional<std::uint16_t> immersiveLayoutCode(std::string_view f) {
    return lookup<std::uint16_t>({{"5.0.2", 6}, {"5.1.2", 6}, {"5.0.4", 6}, {"5.1.4", 6}, {"7.0.2", 14}, {"7.1.2", 14},
                                  {"7.0.4", 14}, {"7.1.4", 14}, {"7.0.6", 14}, {"7.1.6", 14}, {"9.0.4", 10},
                                  {"9.1.4", 10}, {"9.0.6", 10}, {"9.1.6", 10}},
                                 f);
}

// The roster has its own numbering. 7.1.2 is 14 here but 10 in kFormats, so the two must not be
// swapped.
std::optional<std::uint8_t> rosterFormatCode(std::string_view f) {
    return lookup<std::uint8_t>({{"mono", 0},   {"stereo", 1}, {"3.0", 2},    {"4.0", 3},    {"5.0", 5},
                                 {"5.0.2", 5},  {"5.0.4", 5},  {"5.1", 6},    {"5.1.2", 6},  {"5.1.4", 6},
                                 {"7.0", 13},   {"7.0.2", 13}, {"7.0.4", 13}, {"7.0.6", 13}, {"9.0.4", 13},
                                 {"9.0.6", 13}, {"7.1", 14},   {"7.1.2", 14}, {"7.1.4", 10}, {"7.1.6", 10},
                                 {"9.1.4", 10}, {"9.1.6", 10}},
                                f);
}

// The 5.x height formats are left out on purpose of the fallback: the roster then repeats the
// format code in the layout byte.
std::optional<std::uint8_t> rosterImmersiveCode(std::string_view f) {
    return lookup<std::uint8_t>(
        {{"7.0.2", 16}, {"7.1.2", 17}, {"7.1.4", 14}, {"7.1.6", 14}, {"9.0.4", 19}, {"9.0.6", 19}, {"9.1.4", 19}, {"9.1.6", 20}},
        f);
}

// Audio and unknown kinds give 0. Aux and routing folder share 2, and only the folder byte of the
// longer roster rows separates them.
std::uint8_t typeCode(std::string_view kind) {
    return lookup<std::uint8_t>(
               {{"video", 8}, {"aux", 2}, {"routing_folder", 2}, {"MIDI", 1}, {"Instrument", 7}, {"folder", 11}}, kind)
        .value_or(0);
}

// Throws where a plain cast would cut the number and leave a length that no longer matches the
// bytes behind it.
std::uint32_t u32Of(std::size_t n, const char* what) {
    if (n > std::numeric_limits<std::uint32_t>::max())
        throw PTXExpandFailure::invalidTemplate(std::string(what) + " does not fit 32 bits");
    return static_cast<std::uint32_t>(n);
}

std::uint16_t u16Of(std::int64_t n, const char* what) {
    if (n < 0 || n > 0xFFFF) throw PTXExpandFailure::invalidTemplate(std::string(what) + " does not fit 16 bits");
    return static_cast<std::uint16_t>(n);
}

// The footer block of a catalogue cut at its size counted from its first byte.
std::optional<std::size_t> footerPosition(std::span<const std::byte> b) {
    if (const auto p = PTXBlocks::cutFooter(b)) return static_cast<std::size_t>(*p);
    return std::nullopt;
}

// Must run before any read or patch at a fixed offset, as those rely on the header and count being
// there.
void requireFamily(std::span<const std::byte> b, std::size_t minimum, const char* what) {
    if (b.size() < minimum) throw PTXExpandFailure::invalidTemplate(std::string(what) + " is shorter than its header");
}

// Adds to the size the block already states. The rows may be in place by then, since inserting
// them behind the header leaves the old size field as it was.
void addToSize(Bytes& b, std::size_t inserted, const char* what) {
    const auto block = PTXStructureIndex::Entry::header(b, 0);
    if (!block) throw PTXExpandFailure::invalidTemplate(std::string(what) + ": byte 0 does not start a block");
    PTXBlocks::patchSize(b, 0, u32Of(static_cast<std::size_t>(block->size) + inserted, what), "track catalog field",
                         &BuildFailure::fromSink);
}

// A catalogue without a footer block (as Pro Tools 2019 saves it: the header and
// the row count, then the rows) takes its new rows at its end.
bool footerless(std::span<const std::byte> b) {
    const auto block = PTXStructureIndex::Entry::header(b, 0);
    return b.size() >= 13 && !footerPosition(b) && block && block->end == static_cast<std::int64_t>(b.size());
}

// The channel list that closes a playlist row in the footer layout: the
// channel numbers of the row, each but the last followed by two zero bytes, and
// a zero byte. Rows of a footerless catalogue end before it.
std::size_t channelListLength(std::string_view format) {
    // Has to agree with the end of playlistRowHead, because the footerless layout cuts exactly
    // this many bytes off: 3 for mono, 7 for stereo, 23 for 5.1 and 47 for the 12 channels of
    // 7.1.4.
    const auto* row = formatRow(format);
    const auto total = row ? row->total : 1;
    const auto bed = row ? row->bed : 1;
    const auto used = total - bed <= 0 ? bed : total;
    return static_cast<std::size_t>(4 * (used - 1) + 3);
}

// Builds one complete playlist row and moves `counter` on by the channels it used. Channel numbers
// run on across tracks: a mono, a stereo and a 5.1 track get 0, then 1 and 2, then 3 to 8, and the
// next row starts at 9.
Bytes playlistRowHead(const Track& t, std::size_t trackIndex, std::uint16_t& counter) {
    const auto* row = formatRow(t.format);
    const auto total = row ? row->total : 1;
    const auto bed = row ? row->bed : 1;
    const auto code = row ? row->code : std::uint8_t{0};
    const auto height = total - bed;
    // The bytes behind the name: 33 for mono, 39 for stereo, 63 for 5.1, 99 for 7.1.4. The 13
    // added below are the header and the name length, so the size equals the whole row. Any change
    // to the bytes written in a branch must be made here too.
    const auto bodyLength = height <= 0 ? 6 * bed + 27 : 2 * bed + 27 + 2 * height + 4 * total;
    const auto identity = PTXLayoutPlans::trackObjectID(static_cast<std::int64_t>(trackIndex) - 1, true);
    Bytes b;
    addHeader(b, 0x09, u32Of(t.playlistName.size() + 13 + static_cast<std::size_t>(bodyLength), "playlist row size"),
              PTXContentType::playlistCatalogueRow);
    ByteSink::appendU32le(b, u32Of(t.playlistName.size(), "playlist name"));
    addText(b, t.playlistName);
    const auto c0 = counter;
    // Every number goes through the 16-bit check, including the counter left for the next row, so
    // running out of numbers throws instead of starting again at 0.
    const auto channel = [&](std::int64_t k) { return u16Of(std::int64_t{c0} + k, "channel number"); };
    // Takes mono and any unknown format, which was given a bed of one above.
    if (bed <= 2 && t.format != "stereo") {
        addRaw(b, {0x00, 0x01, 0, 0, 0});
        ByteSink::appendU16le(b, c0);
        addRaw(b, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(b, identity);
        addRaw(b, {0x00, 0, 0, 0, 0, 0, 0});
        ByteSink::appendU16le(b, c0);
        ByteSink::appendU8(b, 0);
        counter = channel(1);
    } else if (t.format == "stereo") {
        addRaw(b, {0x01, 0x02, 0, 0, 0});
        ByteSink::appendU16le(b, c0);
        ByteSink::appendU16le(b, channel(1));
        addRaw(b, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(b, identity);
        addRaw(b, {0x01, 0x00, 0x01, 0, 0, 0, 0});
        ByteSink::appendU16le(b, c0);
        addRaw(b, {0, 0});
        ByteSink::appendU16le(b, channel(1));
        ByteSink::appendU8(b, 0);
        counter = channel(2);
    } else {
        ByteSink::appendU8(b, code);
        ByteSink::appendU8(b, static_cast<std::uint8_t>(bed));
        addRaw(b, {0, 0, 0});
        // Only the bed channels are listed here. Height channels follow in a list of their own,
        // and the list that closes the row repeats both.
        for (std::int64_t k = 0; k < bed; ++k) ByteSink::appendU16le(b, channel(k));
        addRaw(b, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(b, identity);
        const auto used = height <= 0 ? bed : total;
        if (height <= 0) {
            addRaw(b, {code, 0x00, code, 0, 0, 0, 0});
        } else {
            // Layout code in 16 bits, format code in 8, then the number of height channels and
            // their numbers. They continue behind the bed: for 7.1.4 the bed takes offsets 0 to 7
            // and the height channels 8 to 11.
            ByteSink::appendU16le(b, immersiveLayoutCode(t.format).value_or(code));
            ByteSink::appendU8(b, immersiveFormatCode(t.format).value_or(code));
            ByteSink::appendU32le(b, static_cast<std::uint32_t>(height));
            for (std::int64_t k = bed; k < total; ++k) ByteSink::appendU16le(b, channel(k));
        }
        // The last channel is written after the loop because it is followed by one zero byte
        // instead of two.
        for (std::int64_t k = 0; k + 1 < used; ++k) {
            ByteSink::appendU16le(b, channel(k));
            addRaw(b, {0, 0});
        }
        ByteSink::appendU16le(b, channel(used - 1));
        ByteSink::appendU8(b, 0);
        counter = channel(used);
    }
    return b;
}

// Seven bytes: a zero, the format code and five zeros. The code's place at byte 1 is what the
// footer patch in writePlaylistCatalogueRows relies on.
Bytes formatRecord(std::uint8_t code) { return Bytes{std::byte{0}, std::byte{code}, {}, {}, {}, {}, {}}; }

std::size_t audioTypeCount(std::span<const Track> tracks) {
    std::size_t n = 0;
    for (const auto& t : tracks) n += isAudioType(t.kind) ? 1 : 0;
    return n;
}

}  // namespace

std::vector<Track> tracksOf(const PTXLayoutPlan& plan) {
    std::vector<Track> out;
    out.reserve(plan.trackRows.size());
    for (const auto& r : plan.trackRows)
        out.push_back({.name = r.name,
                       .playlistName = r.mainPlaylistName,
                       .kind = r.kind,
                       .format = r.format,
                       .rosterNumber = r.visibleOrdinal,
                       .hidden = r.hidden});
    return out;
}

// Decides by exclusion, so a kind not listed here, even a misspelt one, gets timeline and playlist
// rows. The comparison is case-sensitive.
bool isAudioType(std::string_view kind) {
    for (const auto k : {"video", "aux", "routing_folder", "MIDI", "Instrument", "folder"})
        if (kind == k) return false;
    return true;
}

std::int64_t channelCount(std::string_view format) {
    const auto* row = formatRow(format);
    return row ? row->total : 1;
}

std::int64_t bedChannelCount(std::string_view format) {
    const auto* row = formatRow(format);
    return row ? row->bed : 1;
}

// The immersive table is asked first, since kFormats has 10 for all of those formats: 7.1.4 gives
// 17, mono 0.
std::uint8_t formatCode(std::string_view format) {
    if (const auto code = immersiveFormatCode(format)) return *code;
    const auto* row = formatRow(format);
    return row ? row->code : 0;
}

// An identity supplied for a video track wins over the computed one. Roster and track type rows
// both call this, so a track has the same identity in the two.
Bytes objectID(std::int64_t trackIndex, const std::map<std::int64_t, Bytes>& videoIdentities) {
    if (const auto it = videoIdentities.find(trackIndex); it != videoIdentities.end()) return it->second;
    return PTXLayoutPlans::trackObjectID(trackIndex - 1, false);
}

// Writes one row per channel, all with the playlist name: a stereo track named Gtr adds two rows
// of 22 bytes and 2 to the count. The count is set from these tracks alone, so the owner has to
// come in without rows.
Bytes writeTimelineRows(std::span<const std::byte> owner, std::span<const Track> tracks) {
    requireFamily(owner, 13, "timeline owner");
    auto p = footerPosition(owner);
    // Without a footer the rows go to the end, but only if the block fills the span exactly;
    // otherwise the place is unknown and the call throws.
    if (!p && footerless(owner)) p = owner.size();
    if (!p) throw PTXExpandFailure::missingFooter("timeline owner (0x1054)");
    Bytes rows;
    std::size_t count = 0;
    for (const auto& t : tracks) {
        if (!isAudioType(t.kind)) continue;
        const auto k = channelCount(t.format);
        count += static_cast<std::size_t>(k);
        for (std::int64_t c = 0; c < k; ++c) {
            addHeader(rows, 0x03, u32Of(t.playlistName.size() + 12, "timeline row size"), PTXContentType::timelineRow);
            ByteSink::appendU32le(rows, u32Of(t.playlistName.size(), "playlist name"));
            addText(rows, t.playlistName);
            addRaw(rows, {0, 0, 0, 0, 0x01, 0x00});
        }
    }
    Bytes out(owner.begin(), owner.end());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(*p), rows.begin(), rows.end());
    ByteSink::patchU32le(out, PTXStructureIndex::headerLength, u32Of(count, "timeline row count"), "track catalog field", &BuildFailure::fromSink);
    addToSize(out, rows.size(), "timeline owner size");
    return out;
}

Bytes writePlaylistCatalogueRows(std::span<const std::byte> catalogue, std::span<const Track> tracks) {
    requireFamily(catalogue, footerless(catalogue) ? 13 : 17, "playlist catalogue");
    std::optional<std::size_t> afterRow;
    // Steps byte by byte and keeps the last match, so the new rows go behind the last existing
    // one. The size range keeps out chance matches in other data.
    for (std::size_t i = PTXStructureIndex::headerLength; i + PTXStructureIndex::headerLength <= catalogue.size(); ++i) {
        // A row's size counts from its first byte.
        const auto row = PTXStructureIndex::Entry::header(catalogue, static_cast<std::int64_t>(i));
        if (!row || row->contentType != PTXContentType::playlistCatalogueRow) continue;
        if (row->size >= 21 && row->size <= 199) afterRow = static_cast<std::size_t>(row->endFromStart());
    }
    const bool compact = footerless(catalogue);
    std::size_t at = 0;
    if (compact) {
        at = catalogue.size();
    } else if (afterRow) {
        // The end comes from a size field and may lie past the data, so it is limited to the end
        // of the catalogue.
        at = std::min(*afterRow, catalogue.size());
    } else {
        const auto p = footerPosition(catalogue);
        if (!p) throw PTXExpandFailure::missingFooter("playlist catalogue (0x1015)");
        at = *p;
    }
    Bytes rows;
    std::uint16_t counter = 0;
    std::string_view lastAudioFormat = "mono";
    // Counts all tracks, not just audio ones, because the index also gives the row's identity.
    // Channel numbers advance for audio tracks only.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        if (!isAudioType(t.kind)) continue;
        auto head = playlistRowHead(t, i, counter);
        if (compact) {
            // Each row stands alone, in block type 6: no channel list and no format
            // record between rows.
            head.resize(head.size() - channelListLength(t.format));
            // The row changes from block type 9 to 6, and its size now leaves out the first 7
            // bytes. A mono row named A has 47 bytes, 44 without the channel list, so the size
            // becomes 37.
            head[1] = std::byte{0x06};
            PTXBlocks::patchSize(head, 0, u32Of(head.size() - 7, "playlist row size"), "track catalog field",
                                 &BuildFailure::fromSink);
            addBytes(rows, head);
        } else if (afterRow) {
            // Each new row closes the row before it with that track's format.
            const auto record = formatRecord(formatCode(i == 0 ? std::string_view("mono") : tracks[i - 1].format));
            addBytes(rows, record);
            addBytes(rows, head);
        } else {
            // With no row in the catalogue yet, each new row is followed by the record of its own
            // format.
            addBytes(rows, head);
            addBytes(rows, formatRecord(formatCode(t.format)));
        }
        lastAudioFormat = t.format;
    }
    Bytes out(catalogue.begin(), catalogue.end());
    out.insert(out.begin() + static_cast<std::ptrdiff_t>(at), rows.begin(), rows.end());
    // The last 7 bytes before the footer are the format record that closes the final row, and its
    // code is at byte 1, so 6 before the footer. It takes the last audio track's format, or mono
    // if there is none. The lower limit keeps the write behind the 9 header bytes.
    if (const auto p = footerPosition(out); p && *p >= 15) out[*p - 6] = static_cast<std::byte>(formatCode(lastAudioFormat));
    // Counts one row per audio track, whereas the timeline owner counts one per channel.
    ByteSink::patchU32le(out, PTXStructureIndex::headerLength, u32Of(audioTypeCount(tracks), "playlist row count"), "track catalog field",
                         &BuildFailure::fromSink);
    addToSize(out, rows.size(), "playlist catalogue size");
    return out;
}

// Builds the registry anew when there is a video track and otherwise returns the template's bytes
// unchanged. Rows hold the track name here, not the playlist name.
Bytes writeVideoRegistry(std::span<const std::byte> registry, std::span<const Track> tracks) {
    Bytes rows;
    std::uint32_t count = 0;
    for (const auto& t : tracks) {
        if (t.kind != "video") continue;
        ++count;
        const auto length = t.name.size();
        // Short names are filled up to three bytes, while the length field keeps the real length.
        // V1 is stored with length 2, followed by one filler and four more zeros, in a row of size
        // 13.
        const auto padded = std::max<std::size_t>(length, 3);
        addHeader(rows, 0x01, u32Of(padded + 10, "video row size"), PTXContentType::videoRegistryRow);
        ByteSink::appendU32le(rows, u32Of(length, "video track name"));
        addText(rows, t.name);
        addZeros(rows, padded - length + 4);
    }
    if (count == 0) return Bytes(registry.begin(), registry.end());
    Bytes out;
    addHeader(out, 0x01, u32Of(rows.size() + 6, "video registry size"), PTXContentType::videoRegistry);
    ByteSink::appendU32le(out, count);
    addBytes(out, rows);
    return out;
}

// 9 header bytes, 8 zeros and the 01 put the count at byte 18, and the rows start at 22.
constexpr std::size_t kTrackTypeCountAt = 18;
constexpr std::size_t kTrackTypeHeadLength = kTrackTypeCountAt + 4;

Bytes writeTrackTypeRows(std::span<const std::byte> catalogue, std::span<const Track> tracks,
                         const std::map<std::int64_t, Bytes>& videoIdentities) {
    // The empty catalogue as every session Pro Tools saved holds it: the header,
    // eight zero bytes, 01 and the u32 row count.
    requireFamily(catalogue, kTrackTypeHeadLength, "track type catalogue");
    if (ByteCursor::at(catalogue, kTrackTypeCountAt - 1).u8("track catalog field") != 1 ||
        ByteCursor::at(catalogue, kTrackTypeCountAt).u32le("track catalog field") != 0)
        throw PTXExpandFailure::invalidTemplate(
            "track type catalogue: the template's catalogue is not the empty one "
            "(01 and a zero row count at byte " +
            std::to_string(kTrackTypeCountAt - 1) + ")");
    // Keeps only the 22 head bytes; whatever the template holds behind them is dropped.
    Bytes out(catalogue.begin(), catalogue.begin() + kTrackTypeHeadLength);
    ByteSink::patchU32le(out, kTrackTypeCountAt, u32Of(tracks.size(), "track type count"), "track catalog field",
                         &BuildFailure::fromSink);
    // The rows follow the count directly, each ending in 16 zero bytes inside its
    // own size, as in every session Pro Tools saved.
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const auto row = out.size();
        // The size is 0 for now and is patched once the row is complete. Every track gets a row
        // here, whatever its kind.
        addHeader(out, 0x01, 0, PTXContentType::trackCatalogueBlock210B);
        addRaw(out, {0, 0, 0, typeCode(t.kind)});
        ByteSink::appendU32le(out, u32Of(t.playlistName.size(), "playlist name"));
        addText(out, t.playlistName);
        addRaw(out, {0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(out, objectID(static_cast<std::int64_t>(i), videoIdentities));
        addZeros(out, 16);
        PTXBlocks::patchSize(out, row, u32Of(out.size() - row - 7, "track type row size"), "track catalog field",
                             &BuildFailure::fromSink);
    }
    PTXBlocks::patchSize(out, 0, u32Of(out.size() - 7, "track type catalogue size"), "track catalog field",
                         &BuildFailure::fromSink);
    return out;
}

// Picks the roster row form from the block type of the session's first block. An unknown type
// throws, because rows of the wrong length would shift everything behind them.
RosterForm rosterFormOf(std::span<const std::byte> session) {
    const auto first = PTXStructureIndex::Entry::read(session, PTXStructureIndex::rootOffset);
    if (!first || first->contentType != PTXContentType::sessionBlock2067)
        throw PTXExpandFailure::invalidTemplate(
            "session roster form: the session does not start with its version block (0x2067 at byte 31)");
    const auto version = first->blockType;
    if (version == 0x0a) return RosterForm::type7;
    if (version == 0x0b) return RosterForm::type10;
    throw PTXExpandFailure::invalidTemplate("session roster form: no roster row form is known for version byte " +
                                            std::to_string(version) + " (byte 32)");
}

// Fills an empty roster. The result is the old head, a short entry per track, the full rows, the
// track count, the same rows again, and then the template's bytes from the interleaved flag on.
// All offsets are found and checked before anything is written.
Bytes writeRoster(std::span<const std::byte> roster, std::span<const Track> tracks,
                  const std::map<std::int64_t, Bytes>& videoIdentities, bool interleaved, RosterForm form) {
    // The roster's head: a u32 at byte 19 counts the u16 values that follow it,
    // then the track count and the entries. Sessions Pro Tools saved with tracks
    // hold one value (count at 25, entries at 29), empty ones none (count at 23,
    // entries at 27); the empty session's list is kept.
    requireFamily(roster, 27, "session roster");
    const std::size_t listed = ByteCursor::at(roster, 19).u32le("track catalog field");
    // Checked before the count is used in an offset: 27 bytes are needed without any value, and
    // each value takes two more.
    if (listed > (roster.size() - 27) / 2)
        throw PTXExpandFailure::invalidTemplate("session roster: the list at byte 19 counts " + std::to_string(listed) +
                                                " values, more than the block holds");
    const std::size_t countAt = 23 + 2 * listed, head = countAt + 4;
    std::optional<std::size_t> tail;
    for (std::size_t i = head; i + 8 < roster.size(); ++i) {
        // The first block that is no row, whole when its size counts from its first byte.
        const auto block = PTXStructureIndex::Entry::header(roster, static_cast<std::int64_t>(i));
        if (!block || block->contentType == PTXContentType::countedTrackRegistryRow) continue;
        if (block->size >= 9 && block->endFromStart() <= static_cast<std::int64_t>(roster.size())) {
            tail = i;
            break;
        }
    }
    if (!tail) throw PTXExpandFailure::missingEntry("tail in");
    // After the (empty) entries and lists: the count between the two lists, then
    // a byte, the interleaved byte, the u16 bit depth, two counted u16 lists and
    // the 0x2716 block. The written roster keeps all of it from the empty
    // session's roster, so its bit depth and the rest are not replaced by fixed
    // bytes.
    if (ByteCursor::at(roster, countAt).u32le("track catalog field") != 0 || head + 4 > roster.size() ||
        ByteCursor::at(roster, head).u32le("track catalog field") != 0)
        throw PTXExpandFailure::invalidTemplate("session roster: the empty session's roster already lists tracks");
    // In an empty roster the second track count lies directly behind the first. With no listed
    // values the counts are at 23 and 27, so this is 31 and the first of the two lists starts at
    // 35.
    const std::size_t pair = head + 4;
    std::size_t u = pair + 4;
    for (int list = 0; list < 2; ++list) {
        if (u + 4 > roster.size()) break;
        u += 4 + 2 * static_cast<std::size_t>(ByteCursor::at(roster, u).u32le("track catalog field"));
    }
    // Finding this block where the two lists end shows that the offsets worked out above fit this
    // roster. A list cut short ends the loop early and is caught here as well.
    if (const auto session = PTXStructureIndex::Entry::read(roster, static_cast<std::int64_t>(u));
        !session || session->contentType != PTXContentType::sessionBlock2716)
        throw PTXExpandFailure::invalidTemplate("session roster: no 0x2716 block after its lists (byte " +
                                                std::to_string(pair) + ")");

    struct Codes {
        std::uint8_t type, kind, layout, folder;
        std::uint16_t number;
    };
    // The layout byte falls back to the format code: 7.1.4 gives 10 and 14, while 5.1.4 gives 6
    // for both. Hidden and video tracks get number 0, so their roster number is not range-checked
    // either.
    const auto codesOf = [&](const Track& t) {
        Codes c{};
        c.type = typeCode(t.kind);
        c.kind = t.kind == "video" ? 12 : t.kind == "folder" ? 0 : rosterFormatCode(t.format).value_or(0);
        c.layout = t.kind == "folder" ? 0 : rosterImmersiveCode(t.format).value_or(c.kind);
        c.folder = t.kind == "routing_folder" || t.kind == "folder" ? 1 : 0;
        c.number = t.kind == "video" || t.hidden ? 0 : u16Of(t.rosterNumber, "roster number");
        return c;
    };
    const bool type7 = form == RosterForm::type7;
    // The shorter rows of Pro Tools 2019 end with the 0x4420 block and one byte,
    // with no folder byte: a routing folder would read back as an aux track.
    // (Folders came with Pro Tools 2020.3.)
    if (type7)
        for (const auto& t : tracks)
            if (t.kind == "routing_folder")
                throw PTXExpandFailure::invalidTemplate(
                    "session roster form of Pro Tools 2019 has no folder flag for routing folder '" + t.playlistName +
                    "'");
    Bytes entries, rows;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const auto c = codesOf(t);
        const auto identity = objectID(static_cast<std::int64_t>(i), videoIdentities);
        const auto length = u32Of(t.playlistName.size(), "playlist name");
        ByteSink::appendU8(entries, c.type);
        ByteSink::appendU8(entries, 0);
        ByteSink::appendU32le(entries, length);
        addText(entries, t.playlistName);
        ByteSink::appendU8(entries, c.kind);
        addRaw(entries, {0, 0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(entries, identity);
        ByteSink::appendU16le(entries, c.number);
        ByteSink::appendU8(entries, 0);

        // The size is fixed before the row is written and allows for two identities of 8 bytes, so
        // a supplied video identity of another length would break it. The shorter form ends in one
        // byte where the longer has 11, hence 62 and 72.
        addHeader(rows, type7 ? 0x07 : 0x0A, u32Of(t.playlistName.size() + (type7 ? 62 : 72), "roster row size"),
                  PTXContentType::countedTrackRegistryRow);
        addRaw(rows, {c.type, 0});
        ByteSink::appendU32le(rows, length);
        addText(rows, t.playlistName);
        ByteSink::appendU8(rows, c.kind);
        addRaw(rows, {0, 0, 0, 0, 0, 0x2A, 0, 0, 0});
        addBytes(rows, identity);
        ByteSink::appendU16le(rows, c.number);
        addZeros(rows, 8);
        addRaw(rows, {0x2A, 0, 0, 0});
        addBytes(rows, identity);
        addRaw(rows, {c.layout, 0});
        addBytes(rows, PTXBlocks::block(PTXContentType::countedTrackRegistryRowClose, 1, Bytes(2)));
        if (type7) {
            // The row ends here; its hidden state is in the track's view state.
            ByteSink::appendU8(rows, 0);
            continue;
        }
        addRaw(rows, {c.folder, 0, c.layout, 0});
        const bool midi = t.kind == "MIDI" || t.kind == "Instrument";
        // The first byte is the visible flag, so 1 means not hidden; the third marks MIDI and
        // Instrument tracks.
        addRaw(rows, {static_cast<std::uint8_t>(t.hidden ? 0 : 1), 0x01, static_cast<std::uint8_t>(midi ? 1 : 0), 0, 0, 0xFE, 0xFF});
    }
    Bytes out(roster.begin(), roster.begin() + static_cast<std::ptrdiff_t>(head));
    addBytes(out, entries);
    addBytes(out, rows);
    ByteSink::appendU32le(out, u32Of(tracks.size(), "track count"));
    // The rows are needed twice, once behind the entries and once behind the second count.
    addBytes(out, rows);
    // Noted before the template's remaining bytes are added, because the flag patch and the search
    // below start from here.
    const auto pairAt = out.size();
    out.insert(out.end(), roster.begin() + static_cast<std::ptrdiff_t>(pair), roster.end());
    ByteSink::patchU32le(out, countAt, u32Of(tracks.size(), "track count"), "track catalog field",
                         &BuildFailure::fromSink);
    // This block's size is its full length, without the 7 taken off in the other catalogues.
    PTXBlocks::patchSize(out, 0, u32Of(out.size(), "roster size"), "track catalog field", &BuildFailure::fromSink);
    out[pairAt + 1] = std::byte{static_cast<std::uint8_t>(interleaved ? 1 : 0)};
    // The first 0x251c row of a 0x251b block after the lists (the documented
    // empty roster holds one; the ones Pro Tools saved hold none) has byte 6 of
    // its payload set.
    const auto rosterBlock = [&](std::size_t at, std::uint16_t contentType) {
        const auto found = PTXStructureIndex::Entry::read(out, static_cast<std::int64_t>(at));
        return found && found->blockType <= 0xFF && found->contentType == contentType ? found : std::nullopt;
    };
    for (std::size_t p = pairAt; p + PTXStructureIndex::headerLength <= out.size(); ++p) {
        const auto pairBlock = rosterBlock(p, PTXContentType::rosterBlock251B);
        if (!pairBlock) continue;
        const auto end = static_cast<std::size_t>(pairBlock->end);
        // The limit of 16 keeps byte q + 15 inside the outer block: 9 header bytes and payload
        // byte 6.
        for (auto q = static_cast<std::size_t>(pairBlock->payloadStart); q + 16 <= end; ++q)
            if (rosterBlock(q, PTXContentType::rosterBlock251C)) {
                if (ByteCursor::at(out, q + 15).u8("track catalog field") == 0) out[q + 15] = std::byte{1};
                break;
            }
        // Only the first 0x251b block is looked at, even when it holds no matching row.
        break;
    }
    return out;
}

// Each list is built from the template's own bytes, so the calls do not depend on one another.
// Without audio tracks the timeline owner and playlist catalogue pass through untouched; the
// caller's flag decides this, not the track list. When a writer throws, nothing is returned and
// the input is as before.
SourceFamilies write(const Input& input) {
    const auto& f = input.sourceFamilies;
    SourceFamilies out = f;
    if (input.hasAudioTracks) {
        out.timelineOwner = writeTimelineRows(f.timelineOwner, input.tracks);
        out.playlistCatalogue = writePlaylistCatalogueRows(f.playlistCatalogue, input.tracks);
    }
    out.videoRegistry = writeVideoRegistry(f.videoRegistry, input.tracks);
    out.trackTypeCatalogue = writeTrackTypeRows(f.trackTypeCatalogue, input.tracks, input.videoIdentities);
    out.countedTrackRegistry =
        writeRoster(f.countedTrackRegistry, input.tracks, input.videoIdentities, input.interleaved, input.rosterForm);
    return out;
}

}  // namespace PTXTrackCatalogWriter
