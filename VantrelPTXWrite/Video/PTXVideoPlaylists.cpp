// The video playlists of a session: the lane list that names, for every video
// track and each of its further playlists, a row of the video registry, and the
// video registry itself with its owner row in the session registry.
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Video/PTXVideoWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"
#include "VantrelPTXWrite/Video/PTXVideoFailure.h"
#include "VantrelPTXWrite/Video/detail/PTXVideoBytes.h"

#include <algorithm>
#include <map>

using namespace detail::PTXVideoBytes;

namespace {

// Stands between two clip items of a row, and after a row that has clips when another row follows
// it. The five bytes not listed are zero.
constexpr std::array<std::byte, 7> kItemSeparator{std::byte{0xFF}, std::byte{0xFF}};
// Ends every address slot of the owner row except the last one, which gets the five bytes saved
// from the old row.
constexpr std::array<std::byte, 5> kSlotTail{std::byte{1}, std::byte{4}, std::byte{0}, std::byte{1}, std::byte{0}};

BuildFailure fault(const std::string& detail) {
    return PTXLayoutPlan::Fault::unexpectedLayout("<video registry>", detail);
}

// Sorts its own copy, so the caller's list keeps its order. The sort is stable: clips that start
// on the same frame stay in the order they were given.
std::vector<PTXVideoWriter::VideoClipRef> byPosition(std::vector<PTXVideoWriter::VideoClipRef> clips) {
    std::stable_sort(clips.begin(), clips.end(), [](const auto& a, const auto& b) { return a.position < b.position; });
    return clips;
}

// Read from the session before writeVideoRegistry replaces any bytes, and used after that to build
// the new row.
struct OwnerRow {
    PTXStructureIndex::Entry registry;
    PTXRegistry::Entry0002 row;
    // The last five bytes of the old row's final slot, which also end the final slot of the new
    // row.
    std::array<std::byte, 5> terminal{};
};

// The owner row of the video registry at `videoOffset`, checked before anything changes.
OwnerRow ownerRow(std::span<const std::byte> session, std::optional<std::int64_t> ordinal, std::int64_t videoOffset) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw fault(std::string("the session's blocks do not parse: ") + e.what());
    }
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry) throw fault("the session has no single registry block 0x0002");
    if (!ordinal) throw fault("layout owner ordinal is absent");
    // Only the payload is parsed, because writeVideoRegistry later applies the row's offset to a
    // copy of this payload and not to the whole session.
    const auto payload = session.subspan(static_cast<std::size_t>(registry->payloadStart),
                                         static_cast<std::size_t>(registry->end - registry->payloadStart));
    const auto parsed = PTXRegistry::parseEntries(payload);
    if (!parsed) throw fault("the session registry's rows do not parse");
    const auto& rows = *parsed;
    // The ordinal counts from zero, so with 5 rows the values 0 to 4 pass.
    if (*ordinal < 0 || *ordinal >= static_cast<std::int64_t>(rows.size()))
        throw fault("owner ordinal " + std::to_string(*ordinal) + " exceeds " + std::to_string(rows.size()) + " entries");
    const auto& row = rows[static_cast<std::size_t>(*ordinal)];
    const auto length = static_cast<std::int64_t>(row.bytes.size());
    // An owner row is 18 leading bytes, one 15-byte slot per address and one last byte: 34 bytes
    // for one slot, 49 for two. The length test comes first, so the fixed positions read after it
    // exist. The first slot must hold the address of the video registry; otherwise the ordinal
    // points at some other row and rewriting it would damage that one.
    if (length < 34 || (length - 19) % 15 != 0 || row.bytes[4] != std::byte{1} ||
        static_cast<std::int64_t>(ByteCursor::at(row.bytes, 18).u32le("video playlists field")) != videoOffset)
        throw fault("captured owner ordinal no longer points at the lane container");
    const auto slots = static_cast<std::int64_t>(ByteCursor::at(row.bytes, 9).u16le("video playlists field"));
    // The stored slot count must fit the row too, last byte included. With a count of 3 the row
    // needs at least 64 bytes.
    if (slots == 0 || 15 * slots + 18 >= length) throw fault("owner terminal is truncated");
    OwnerRow out{.registry = *registry, .row = row};
    // Slot n, counted from 1, ends with five bytes at 15 * n + 13. For 3 slots that is 58 to 62,
    // just before the last byte of a 64-byte row.
    std::copy_n(row.bytes.begin() + 15 * slots + 13, 5, out.terminal.begin());
    return out;
}

}  // namespace

namespace PTXVideoWriter {

const std::array<std::byte, 17>& registryRowFiller() {
    // Built on the first call and shared after that, so the returned reference stays valid.
    static const std::array<std::byte, 17> filler = [] {
        constexpr std::uint8_t bytes[17] = {0x00, 0x00, 0x00, 0x10, 0x03, 0xFE, 0xFF, 0x00, 0x00,
                                            0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        std::array<std::byte, 17> out{};
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<std::byte>(bytes[i]);
        return out;
    }();
    return filler;
}

// Flattens the jobs into one list of registry ordinals, a track's main playlist first and its
// further lanes directly after it, then replaces the lane list block with one row per ordinal. All
// range checks run before the session changes.
void writeVideoPlaylists(std::vector<std::byte>& session, const std::vector<VideoPlaylistJob>& jobs, PTXRandomSource& random) {
    // With no further playlist on any track the session keeps its present lane list, and nothing
    // is drawn from the random source.
    if (std::none_of(jobs.begin(), jobs.end(), [](const auto& j) { return !j.lanes.empty(); })) return;
    std::map<std::int64_t, const VideoPlaylistJob*> byKey;
    // Jobs are looked up by video index below, so a second job with the same index would be lost
    // without this failure.
    for (const auto& job : jobs)
        if (!byKey.emplace(job.videoIndex, &job).second) throw PTXVideoFailure::repeatedKey(job.videoIndex);
    std::vector<std::uint64_t> ordinals;
    for (std::int64_t k = 0; k < static_cast<std::int64_t>(jobs.size()); ++k) {
        const auto found = byKey.find(k);
        // A position without a job, or a job without an ordinal, falls back to the position
        // itself. Job 0 with ordinal 0 and one lane of ordinal 1, then job 1 with ordinal 2, gives
        // 0, 1, 2.
        const auto own = found != byKey.end() && found->second->ordinal ? *found->second->ordinal : k;
        ordinals.push_back(checked("A video lane ordinal", own, 0, 0xFFFFFFFF));
        if (found == byKey.end()) continue;
        for (const auto& [name, ordinal] : found->second->lanes)
            ordinals.push_back(checked("The ordinal of video lane '" + name + "'", ordinal, 0, 0xFFFFFFFF));
    }
    const auto list = PTXBlocks::findFirstBlock(session, PTXContentType::videoPlaylistLane);
    if (!list)
        throw PTXVideoFailure::missingBlock("video lane list", PTXContentType::videoPlaylistLane,
                                            "the video playlists");

    Bytes payload;
    ByteSink::appendU32le(
        payload, checked("The number of video lanes", static_cast<std::int64_t>(ordinals.size()), 0, 0xFFFFFFFF));
    for (std::size_t l = 0; l < ordinals.size(); ++l) {
        // Seven random bytes separate the rows, and one more ends each row, so n rows draw 8n - 7
        // bytes. Changing the order of these calls changes the output for a given random sequence.
        if (l > 0) putBytes(payload, random.bytes(7));
        // The size of 34 covers the 25 bytes appended below, 2 for the content type and 7 that
        // follow the row.
        putBytes(payload, header(2, 34, PTXContentType::playlistBindingRow));
        // Row numbers start at 1, while the ordinal stored further down starts at 0.
        ByteSink::appendU32le(payload, l + 1);
        ByteSink::appendU32le(payload, 0);
        ByteSink::appendU32le(payload, 1);
        ByteSink::appendU32le(payload, ordinals[l]);
        ByteSink::appendU32le(payload, 0);
        payload.push_back(std::byte{0x2A});
        payload.insert(payload.end(), 3, std::byte{0});
        putBytes(payload, random.bytes(1));
    }
    auto block = header(1, sizeClosedAfter(payload.size()), PTXContentType::videoPlaylistLane);
    putBytes(block, payload);
    // The old block's last 7 bytes stay in place and close the new one.
    session.erase(session.begin() + list->offset, session.begin() + list->offset + list->size);
    session.insert(session.begin() + list->offset, block.begin(), block.end());
    // Negative when the new list is shorter. Addresses are shifted from the old end of the block,
    // since what lies before it has not moved.
    const auto difference = static_cast<std::int64_t>(block.size()) - list->size;
    if (difference != 0) PTXRegistry::shiftAddresses(session, list->offset + list->size, difference, false);
}

Bytes makeVideoClipRecord(const VideoClipRef& clip) {
    // The 28 bytes hold the region index at 2, the start frame at 7 and the 17 filler bytes from
    // 11 to the end.
    Bytes payload(28, std::byte{0});
    // The field has 16 bits, so a region index above 65,535 fails here and is not cut off.
    ByteSink::patchU16le(payload, 2, checked("A video clip's region index", clip.regionIndex, 0, 0xFFFF),
                         "video playlists field", &BuildFailure::fromSink);
    ByteSink::patchU32le(payload, 7, checked("A video clip's start frame", clip.position, 0, 0xFFFFFFFF),
                         "video playlists field", &BuildFailure::fromSink);
    std::copy(registryRowFiller().begin(), registryRowFiller().end(), payload.begin() + 11);
    // Must come after the filler is copied, because the colour replaces two of its bytes, the
    // sixth and seventh. Without a colour the filler's own values remain.
    if (clip.color) {
        payload[16] = static_cast<std::byte>(clip.color->first);
        payload[17] = static_cast<std::byte>(clip.color->second);
    }
    auto out = header(10, 37, PTXContentType::timelineItemRecord);
    putBytes(out, payload);
    return out;
}

Bytes makeVideoClipItem(const VideoClipRef& clip) {
    // 46 is the 37 declared by the inner record plus the 9 bytes by which the item encloses it.
    auto out = header(1, 46, PTXContentType::videoClipItem);
    putBytes(out, makeVideoClipRecord(clip));
    return out;
}

Bytes makeVideoRegistryRow(const std::string& name, const std::vector<VideoClipRef>& clips) {
    Bytes payload;
    putCountedText(payload, name, "A video playlist name");
    ByteSink::appendU32le(payload, checked("The number of clips on video playlist '" + name + "'",
                                           static_cast<std::int64_t>(clips.size()), 0, 0xFFFFFFFF));
    const auto sorted = byPosition(clips);
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        // No separator after the last item; the bytes behind a row are the business of
        // makeVideoRegistry.
        if (i > 0) putBytes(payload, kItemSeparator);
        putBytes(payload, makeVideoClipItem(sorted[i]));
    }
    auto out = header(1, sizeClosedAfter(payload.size()), PTXContentType::videoRegistryRow);
    putBytes(out, payload);
    return out;
}

// What follows a row depends on its content. A row with clips is followed by the item separator,
// an empty one by the last three bytes of its name and zeros: "Video 1" gives "o 1" and four
// zeros, "V2" gives "V2" and five zeros. These are bytes, not characters, so a multibyte letter
// can be split.
std::array<std::byte, 7> rowClosingBytes(const std::string& name, const std::vector<VideoClipRef>& clips) {
    if (!clips.empty()) return kItemSeparator;
    std::array<std::byte, 7> out{};
    const auto tail = name.size() < 3 ? std::string_view(name) : std::string_view(name).substr(name.size() - 3);
    for (std::size_t i = 0; i < tail.size(); ++i) out[i] = static_cast<std::byte>(tail[i]);
    return out;
}

VideoRegistryBlock makeVideoRegistry(const std::vector<VideoRegistryEntry>& entries) {
    VideoRegistryBlock out;
    Bytes payload;
    ByteSink::appendU32le(
        payload, checked("The number of video playlists", static_cast<std::int64_t>(entries.size()), 0, 0xFFFFFFFF));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // Offsets count from the start of the registry block, header included; the first row lies
        // 4 bytes behind the header, after the row count. writeVideoRegistry adds the block's own
        // address.
        out.rowOffsets.push_back(PTXStructureIndex::headerLength + static_cast<std::int64_t>(payload.size()));
        putBytes(payload, makeVideoRegistryRow(entries[i].first, entries[i].second));
        if (i + 1 < entries.size()) putBytes(payload, rowClosingBytes(entries[i].first, entries[i].second));
    }
    out.bytes = header(1, sizeClosedAfter(payload.size()), PTXContentType::videoRegistry);
    putBytes(out.bytes, payload);
    // The last row's closing bytes lie outside the block's bytes, so they are handed over
    // separately, and only for a last row without clips; otherwise the closing keeps its default.
    if (!entries.empty() && entries.back().second.empty()) out.closing = rowClosingBytes(entries.back().first, entries.back().second);
    return out;
}

void writeVideoRegistry(std::vector<std::byte>& session, const std::vector<VideoRegistryEntry>& entries,
                        std::optional<std::int64_t> ownerOrdinal) {
    const auto found = PTXBlocks::findFirstBlock(session, PTXContentType::videoRegistry);
    if (!found) throw fault("the session has no video registry block 0x1055");
    const auto built = makeVideoRegistry(entries);
    // The owner row counts its slots in 16 bits and the registry itself takes one of them, which
    // leaves 65,534 for the rows.
    if (built.rowOffsets.size() + 1 > 0xFFFF) throw fault("more than 65,534 video playlists cannot be listed in the owner row");
    std::optional<OwnerRow> owner;
    // Every check of the owner row happens here, while the session is still unchanged. An empty
    // list needs no owner, so a missing ordinal is accepted then.
    if (!entries.empty()) owner = ownerRow(session, ownerOrdinal, found->offset);

    // The address correction below compares against the session as it was before the replacement.
    const Bytes before = session;
    // The seven bytes behind the old block are replaced along with it, because they depend on
    // whether the last row has clips.
    const auto oldEnd = found->offset + found->size + 7;
    Bytes replacement = built.bytes;
    putBytes(replacement, built.closing);
    session.erase(session.begin() + found->offset, session.begin() + oldEnd);
    session.insert(session.begin() + found->offset, replacement.begin(), replacement.end());
    const auto delta = static_cast<std::int64_t>(replacement.size()) - (found->size + 7);
    if (delta != 0) {
        const std::vector<PTXRegistry::Insertion> insertions{{.offset = oldEnd, .length = delta}};
        fixDerivedAddresses(session, before, insertions, false);
    }
    if (!owner) return;

    // The owner row lists the video registry, then each of its rows.
    const auto index = PTXSessionIndex::of(session, "video playlist owner");
    const auto registry = *PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    std::vector<std::int64_t> addresses{found->offset};
    for (const auto offset : built.rowOffsets) addresses.push_back(found->offset + offset);
    for (const auto address : addresses) checked("A video playlist address", address, 0, 0xFFFFFFFF);
    const auto& old = owner->row.bytes;
    // Three playlists make four addresses and a row of 79 bytes: slots at 18, 33, 48 and 63, their
    // endings at 28, 43, 58 and 73, and the last byte at 78.
    Bytes row(15 * addresses.size() + 19, std::byte{0});
    // The leading bytes come from the old row; only the slot count at 9 is then replaced.
    std::copy_n(old.begin(), 18, row.begin());
    ByteSink::patchU16le(row, 9, addresses.size(), "video playlists field", &BuildFailure::fromSink);
    for (std::size_t j = 0; j < addresses.size(); ++j) {
        ByteSink::patchU32le(row, 18 + 15 * j, static_cast<std::uint64_t>(addresses[j]), "video playlists field",
                             &BuildFailure::fromSink);
        const auto& tail = j + 1 == addresses.size() ? owner->terminal : kSlotTail;
        std::copy(tail.begin(), tail.end(), row.begin() + static_cast<std::ptrdiff_t>(28 + 15 * j));
    }
    row.back() = old.back();

    // Taken from the session after the address correction, so the other rows keep their corrected
    // addresses.
    Bytes payload(session.begin() + registry.payloadStart, session.begin() + registry.end);
    const auto rowStart = owner->row.offset;
    payload.erase(payload.begin() + rowStart, payload.begin() + rowStart + static_cast<std::int64_t>(old.size()));
    payload.insert(payload.begin() + rowStart, row.begin(), row.end());
    const auto blockType = std::to_integer<std::uint8_t>(session[static_cast<std::size_t>(registry.offset + 1)]);
    // The size adds only the 2 bytes of the content type; unlike the video blocks, this one counts
    // no closing bytes.
    Bytes rebuilt = header(blockType, payload.size() + 2, PTXContentType::sessionRegistry);
    putBytes(rebuilt, payload);
    const auto registryDelta = static_cast<std::int64_t>(rebuilt.size()) - (registry.end - registry.offset);
    const bool blocksBehind = registry.end < static_cast<std::int64_t>(session.size());
    session.erase(session.begin() + registry.offset, session.begin() + registry.end);
    session.insert(session.begin() + registry.offset, rebuilt.begin(), rebuilt.end());
    // Blocks behind the registry (none in the sessions at hand) move with it.
    if (registryDelta != 0 && blocksBehind) PTXRegistry::shiftAddresses(session, registry.end, registryDelta, false);
}

}  // namespace PTXVideoWriter
