/*
 * Appends further playlists to an already built session held as one byte vector. The hook picks
 * the tracks from the session description, notes those it cannot place and hands the rest to the
 * writer. That one works in passes: collect the new bytes and check limits while the session is
 * untouched, insert them, patch counts and sizes, correct the registry's addresses, rebuild the
 * singleton owner, then parse the result again to enter the new rows in the registry's rosters.
 * Offsets from the first parse refer to the session before the insertions, so they need
 * translating once bytes have gone in.
 */
#include "VantrelPTXWrite/Playlists/PTXPlaylistWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Playlists/PTXPlaylistOwnerLayout.h"

#include <algorithm>
#include <map>

namespace {

using Bytes = std::vector<std::byte>;
using Header = PTXStructureIndex::Entry;

// Does not return, so the code behind a failed check may go on to dereference the optional it has
// just tested, as is done with the timeline owner's header and the registry.
[[noreturn]] void fail(const std::string& text) { throw PTXExpandFailure::invalidTemplate(text); }

// The length prefix counts bytes, not characters, so a name with an accented letter in UTF-8 has a
// prefix larger than its visible length.
void putName(Bytes& out, const std::string& name) {
    ByteSink::appendU32le(out, name.size());
    for (const char c : name) out.push_back(static_cast<std::byte>(c));
}

// Callers widen to 64 bits before they add, so a sum too large for its field is still seen here
// instead of wrapping. A value equal to the limit passes: 65535 fits a two-byte field, 65536
// throws.
std::uint64_t within(const std::string& what, std::uint64_t value, std::uint64_t limit) {
    if (value > limit) fail("playlist limit: " + what + " " + std::to_string(value) + " exceeds " + std::to_string(limit));
    return value;
}

// A block header as PTXBlocks builds it, to be followed by the block's payload.
Bytes header(std::uint16_t contentType, std::uint64_t size, std::uint8_t blockType) {
    const auto word = PTXBlocks::headerWord(contentType, static_cast<std::int64_t>(size), blockType);
    return Bytes(word.begin(), word.end());
}

// One timeline row of a new playlist: its label and no items.
Bytes timelineRow(const std::string& name) {
    // The size covers the two content type bytes of the header as well as the payload. For "Gtr"
    // that is 2 + 4 for the length + 3 for the name + 6 closing bytes = 15, which is the name's 3
    // plus 12.
    Bytes out = header(PTXContentType::timelineRow, name.size() + 12, 3);
    putName(out, name);
    for (const int b : {0, 0, 0, 0, 1, 0}) out.push_back(static_cast<std::byte>(b));
    return out;
}

// The catalogue row of a new playlist: the source row's tail with the new
// playlist's timeline rows and a fresh identifier, and its closing bytes (a
// compact row keeps the source row's own).
Bytes catalogueRow(const std::string& name, const PTXPlaylistOwnerLayout::CatalogueRow& source, std::int64_t firstIndex,
                   PTXPlaylistOwnerLayout::CatalogueForm form, PTXRandomSource& random) {
    // Works on a copy, because several new playlists can start from the same source row and each
    // needs its own indices and identifier.
    auto tail = source.tail;
    const auto t = static_cast<std::int64_t>(tail.size());
    const std::int64_t v = source.channelCount;
    for (std::int64_t c = 0; c < v; ++c) {
        const auto index = static_cast<std::uint64_t>(firstIndex + c);
        // Each channel's timeline row index stands in two places of the tail. For a stereo row
        // with first index 10, the value 10 goes to offsets 5 and 32 and the value 11 to offsets 7
        // and 36. The length tests leave out a field that a shorter tail does not reach.
        if (t >= 7 + 2 * c) ByteSink::patchU16le(tail, 5 + 2 * c, index, "playlist field", &BuildFailure::fromSink);
        if (t >= 2 * v + 30 + 4 * c)
            ByteSink::patchU16le(tail, 2 * v + 28 + 4 * c, index, "playlist field", &BuildFailure::fromSink);
    }
    // The identifier takes the eight bytes from 2 * v + 13, so for two channels offsets 17 to 24,
    // and the tail must hold at least 25 bytes. A shorter tail stays without one and draws nothing
    // from the random source.
    if (t >= 2 * v + 21) {
        const auto identifier = random.bytes(8);
        std::copy(identifier.begin(), identifier.end(), tail.begin() + 2 * v + 13);
    }
    const bool compact = form == PTXPlaylistOwnerLayout::CatalogueForm::compact;
    // The size is 2 content type bytes, 4 length bytes, the name, the tail and 7 closing bytes,
    // hence the 13. Both forms count seven closing bytes, so the closing copied from a compact
    // source row has to be that long for the size to hold.
    Bytes out = header(PTXContentType::playlistCatalogueRow, name.size() + 13 + tail.size(), compact ? 6 : 9);
    putName(out, name);
    out.insert(out.end(), tail.begin(), tail.end());
    if (compact)
        out.insert(out.end(), source.closing.begin(), source.closing.end());
    else
        for (const auto b : {std::byte{0}, std::byte{source.leadByte}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}, std::byte{0}})
            out.push_back(b);
    return out;
}

// Builds the row without its final seven bytes: the size of 34 is 2 content type bytes, the 25
// appended here and 7 that the caller has to supply. In the compact form these are the rest of the
// row's identifier. In the closed form they are zeros between rows, or the bytes kept from the old
// owner behind the last row.
Bytes bindingRow(std::uint64_t sequence, std::uint64_t ordinal, std::byte last) {
    Bytes out = header(PTXContentType::playlistBindingRow, 34, 2);
    ByteSink::appendU32le(out, sequence);
    ByteSink::appendU32le(out, 0);
    ByteSink::appendU32le(out, 1);
    ByteSink::appendU32le(out, ordinal);
    ByteSink::appendU32le(out, 0);
    out.push_back(std::byte{0x2A});
    out.insert(out.end(), 3, std::byte{0});
    out.push_back(last);
    return out;
}

// What one track's attachment row gains, gathered over all its new playlists. The offsets are
// those of the session before any insertion.
struct Patch {
    // The new ordinals are inserted here, directly behind the existing ones, so the playlists
    // already listed keep their order.
    std::int64_t listEnd = 0;
    std::int64_t countOffset = 0;
    std::int64_t sizeOffset = 0;
    std::int64_t originalCount = 0;
    // Catalogue positions of the new playlists. Each one lengthens the row by four bytes and
    // raises its count by one.
    std::vector<std::int64_t> addedOrdinals;
};

// Bytes waiting to be inserted, with an offset that is also measured in the unchanged session.
// Holding them back lets every limit be checked first.
struct Pending {
    std::int64_t offset = 0;
    Bytes bytes;
};

// Translates an offset of the old session into the grown one. With 20 bytes inserted at 100 and 8
// at 300, position 99 stays, 100 becomes 120 and 300 becomes 328. A position equal to an insertion
// point moves, because the new bytes go in front of it. The order of the insertions does not
// matter.
std::int64_t moved(std::int64_t position, const std::vector<PTXRegistry::Insertion>& insertions) {
    std::int64_t shift = 0;
    for (const auto& i : insertions)
        if (i.offset <= position) shift += i.length;
    return position + shift;
}

// Compares by canonical equivalence, so a composed and a decomposed accent name the same playlist.
// With duplicate names the first row wins. The hook and the writer both use this lookup and
// therefore agree on which tracks are skipped.
std::optional<std::size_t> catalogueIndex(const PTXPlaylistOwnerLayout& layout, const std::string& name) {
    for (std::size_t i = 0; i < layout.catalogueRows.size(); ++i)
        if (UnicodeText::canonicallyEqual(layout.catalogueRows[i].name, name)) return i;
    return std::nullopt;
}

}  // namespace

namespace PTXPlaylistWriter {

std::vector<TrackPlaylists> playlistTracks(const PTXSessionSpec& spec) {
    std::vector<TrackPlaylists> out;
    for (const auto& track : spec.tracks) {
        // A track without further playlists is dropped here, so an empty result tells the hook
        // that there is nothing to do.
        if (track.type == "video" || track.playlists.empty()) continue;
        std::vector<std::string> names;
        for (const auto& p : track.playlists) names.push_back(p.name);
        out.emplace_back(track.activePlaylistName.value_or(track.name), std::move(names));
    }
    return out;
}

std::int64_t writePlaylists(std::vector<std::byte>& session, const std::vector<TrackPlaylists>& tracks,
                            PTXPlaylistOwnerSites& sites, PTXRandomSource& random) {
    if (tracks.empty()) return 0;
    const auto layout = PTXPlaylistOwnerLayouts::parse(session, sites);
    // k and r are the row counts before the change. New rows are appended behind the existing
    // ones, so k is the first new catalogue ordinal and r the first new timeline row index. Both
    // serve again at the end to pick out the new rows.
    const auto k = static_cast<std::int64_t>(layout.catalogueRows.size());
    const auto r = static_cast<std::int64_t>(layout.timeline.rows.size());

    Bytes timelineRows;
    Bytes catalogueRows;
    // Keyed by catalogue row, so two entries that resolve to the same playlist share one patch and
    // their ordinals add up in one list.
    std::map<std::size_t, Patch> patches;
    std::int64_t nextOrdinal = k;
    std::int64_t nextTimelineIndex = r;
    std::int64_t added = 0;
    std::int64_t rowsAdded = 0;
    struct Taken {
        std::size_t catalogueIndex = 0;
        std::int64_t count = 0;
    };
    // Remembers the tracks that were really extended, in order, so that the binding rows can later
    // work out the same ordinals again.
    std::vector<Taken> taken;
    // With k = 3, r = 6 and stereo tracks, two playlists for the first track get ordinals 3 and 4
    // and start at timeline rows 6 and 8. One playlist for a later track then gets ordinal 5 and
    // row 10.
    for (const auto& [trackName, names] : tracks) {
        const auto i = catalogueIndex(layout, trackName);
        // A name without a catalogue row is passed over silently here. The hook has already left a
        // note about it.
        if (!i || names.empty()) continue;
        taken.push_back({*i, static_cast<std::int64_t>(names.size())});
        const auto& source = layout.catalogueRows[*i];
        const std::int64_t v = source.channelCount;
        for (const auto& name : names) {
            // Tests the last index this playlist will use. The minimum of one channel keeps the
            // subtraction from going below zero when the source row has no channels and no
            // timeline row exists yet.
            within("timeline row index", static_cast<std::uint64_t>(nextTimelineIndex + std::max<std::int64_t>(v, 1) - 1), 0xFFFF);
            for (std::int64_t c = 0; c < v; ++c) {
                const auto row = timelineRow(name);
                timelineRows.insert(timelineRows.end(), row.begin(), row.end());
            }
            const auto row = catalogueRow(name, source, nextTimelineIndex, layout.catalogueForm, random);
            catalogueRows.insert(catalogueRows.end(), row.begin(), row.end());
            auto patch = patches.find(*i);
            // The attachment list is looked up by the same ordinal as the catalogue row, so a
            // missing entry means the new playlists could not be tied to their track.
            if (patch == patches.end()) {
                if (*i >= layout.attachments.size()) fail("playlist attachment ordinal");
                const auto& a = layout.attachments[*i];
                patch = patches.emplace(*i, Patch{a.listEnd, a.countOffset, a.row.offset + PTXBlocks::kSizeField, a.count, {}})
                            .first;
            }
            patch->second.addedOrdinals.push_back(nextOrdinal);
            within("attachment count", static_cast<std::uint64_t>(patch->second.originalCount) + patch->second.addedOrdinals.size(), 0xFFFF);
            ++nextOrdinal;
            nextTimelineIndex += v;
            ++added;
            rowsAdded += v;
        }
    }
    // Nothing has been written to the session yet, so leaving here keeps both the session and the
    // sites as they were.
    if (added == 0) return 0;

    std::vector<Pending> pending;
    // Inserting at the start of the footer puts the new rows behind the last existing row but
    // still inside the owner. The catalogue rows follow the same scheme.
    if (!timelineRows.empty()) pending.push_back({layout.timeline.footer.begin, timelineRows});
    if (!catalogueRows.empty()) pending.push_back({layout.catalogueFooter.begin, catalogueRows});
    std::int64_t allOrdinals = 0;
    for (const auto& [index, patch] : patches) {
        Bytes ordinals;
        for (const auto o : patch.addedOrdinals) ByteSink::appendU32le(ordinals, static_cast<std::uint64_t>(o));
        allOrdinals += static_cast<std::int64_t>(patch.addedOrdinals.size());
        pending.push_back({patch.listEnd, std::move(ordinals)});
    }
    const auto owner = layout.timeline.owner.offset;
    const auto ownerHeader = Header::header(session, owner);
    if (!ownerHeader) fail("timeline owner");
    // The counts and sizes are read while the old offsets are still valid. They are written back
    // only after the insertions.
    const auto ownerCount = static_cast<std::uint64_t>(ByteCursor::at(session, ownerHeader->payloadStart).u32le("playlist field")) +
                            static_cast<std::uint64_t>(rowsAdded);
    const auto ownerSize = static_cast<std::uint64_t>(ownerHeader->size) + timelineRows.size();
    const auto catalogueSize = static_cast<std::uint64_t>(layout.catalogue.size) + catalogueRows.size();
    const auto catalogueCount =
        static_cast<std::uint64_t>(ByteCursor::at(session, layout.catalogue.payloadStart).u32le("playlist field")) +
        static_cast<std::uint64_t>(added);
    // Each ordinal is four bytes, so three new playlists enlarge the track registry by 12. The
    // attachment rows inside it grow by their own shares, computed below.
    const auto registrySize =
        static_cast<std::uint64_t>(layout.trackRegistry.size) + 4 * static_cast<std::uint64_t>(allOrdinals);
    for (const auto& [what, value] : {std::pair{"timeline row count", ownerCount}, {"timeline owner size", ownerSize},
                                      {"playlist catalogue size", catalogueSize}, {"playlist catalogue count", catalogueCount},
                                      {"track registry size", registrySize}})
        within(what, value, 0xFFFFFFFF);

    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto& p : pending) insertions.push_back({p.offset, static_cast<std::int64_t>(p.bytes.size())});
    // Insertion runs from the highest offset to the lowest, so that no insertion shifts a place
    // still to be filled. In ascending order the second and later offsets would be off by the
    // bytes already added.
    std::sort(pending.begin(), pending.end(), [](const Pending& a, const Pending& b) { return a.offset > b.offset; });
    std::vector<std::pair<std::int64_t, std::uint64_t>> rowSizes;
    // The old row sizes have to be read before the session grows, since the offsets in the patches
    // no longer fit afterwards.
    for (const auto& [index, patch] : patches)
        rowSizes.emplace_back(patch.sizeOffset, static_cast<std::uint64_t>(
                                                    ByteCursor::at(session, patch.sizeOffset).u32le("playlist field")) +
                                                    4 * patch.addedOrdinals.size());
    for (const auto& p : pending) session.insert(session.begin() + p.offset, p.bytes.begin(), p.bytes.end());

    // From here on each old offset passes through moved() before it is used for patching.
    ByteSink::patchU32le(session, moved(ownerHeader->payloadStart, insertions), ownerCount, "playlist field", &BuildFailure::fromSink);
    ByteSink::patchU32le(session, moved(owner + PTXBlocks::kSizeField, insertions), ownerSize, "playlist field",
                         &BuildFailure::fromSink);
    ByteSink::patchU32le(session, moved(layout.catalogue.offset + PTXBlocks::kSizeField, insertions), catalogueSize,
                         "playlist field", &BuildFailure::fromSink);
    ByteSink::patchU32le(session, moved(layout.catalogue.payloadStart, insertions), catalogueCount, "playlist field",
                         &BuildFailure::fromSink);
    for (const auto& [index, patch] : patches)
        ByteSink::patchU16le(session, moved(patch.countOffset, insertions),
                             static_cast<std::uint64_t>(patch.originalCount) + patch.addedOrdinals.size(),
                             "playlist field", &BuildFailure::fromSink);
    for (const auto& [offset, size] : rowSizes)
        ByteSink::patchU32le(session, moved(offset, insertions), size, "playlist field", &BuildFailure::fromSink);
    ByteSink::patchU32le(session, moved(layout.trackRegistry.offset + PTXBlocks::kSizeField, insertions), registrySize,
                         "playlist field", &BuildFailure::fromSink);

    // The list was filled in order of collection and is now put in ascending order for the
    // registry fix-up. The registry itself may have moved too, hence its translated offset.
    std::sort(insertions.begin(), insertions.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    PTXRegistry::applyInsertionsAt(session, moved(sites.sessionRegistry, insertions), insertions);
    auto movedSites = PTXRegistry::shiftedRange(sites, insertions);

    // One binding row per playlist of the tracks that gained playlists.
    const bool compact = layout.catalogueForm == PTXPlaylistOwnerLayout::CatalogueForm::compact;
    Bytes bindings;
    std::uint64_t sequence = 0;
    std::int64_t before = 0;
    const auto bind = [&](std::int64_t ordinal, std::byte last) {
        if (compact) {
            // Rows of the compact form follow each other, each closing with its own
            // eight-byte identifier.
            const auto identifier = random.bytes(8);
            // The identifier is split: its first byte becomes the row's last argument and the
            // other seven fill the bytes that bindingRow leaves open.
            auto row = bindingRow(++sequence, static_cast<std::uint64_t>(ordinal), identifier.front());
            row.insert(row.end(), identifier.begin() + 1, identifier.end());
            bindings.insert(bindings.end(), row.begin(), row.end());
            return;
        }
        // The seven zeros close the row before this one, so the first row gets none in front and
        // the last one is still open when the loop ends.
        if (!bindings.empty()) bindings.insert(bindings.end(), 7, std::byte{0});
        const auto row = bindingRow(++sequence, static_cast<std::uint64_t>(ordinal), last);
        bindings.insert(bindings.end(), row.begin(), row.end());
    };
    for (const auto& t : taken) {
        const auto& tail = layout.catalogueRows[t.catalogueIndex].tail;
        // The track's own playlist is bound first, followed by its new ones. Its closing byte
        // comes from offset 10 of its catalogue tail, or is zero if the tail is shorter.
        bind(static_cast<std::int64_t>(t.catalogueIndex), tail.size() >= 11 ? tail[10] : std::byte{0});
        // Repeats the numbering of the first pass: k plus the playlists of earlier tracks plus j.
        // With k = 3 and two playlists for the first track, that track yields 3 and 4 and the next
        // one starts at 5. Both loops must keep the same track order.
        for (std::int64_t j = 0; j < t.count; ++j) bind(k + before + j, random.bytes(1).front());
        before += t.count;
    }
    // In the closed form the old owner's last seven bytes stay behind the new
    // content and close its last row; a compact owner is replaced whole.
    const std::int64_t kept = compact ? 0 : 7;
    Bytes block = header(PTXContentType::playlistSingletonOwner,
                         4 + bindings.size() + 2 + static_cast<std::uint64_t>(kept), 1);
    // The running number starts at one and increases with each row, so its final value is the row
    // count that opens the owner's payload.
    ByteSink::appendU32le(block, sequence);
    block.insert(block.end(), bindings.begin(), bindings.end());
    // The length comes from the first parse but the position from the moved sites, because the
    // owner has shifted since then while its own length has not changed.
    const auto oldSize = layout.singletonOwner.end - layout.singletonOwner.offset - kept;
    const auto ownerAt = movedSites.playlistSingletonOwner;
    session.erase(session.begin() + ownerAt, session.begin() + ownerAt + oldSize);
    session.insert(session.begin() + ownerAt, block.begin(), block.end());
    const auto growth = static_cast<std::int64_t>(block.size()) - oldSize;
    if (growth != 0) {
        // The growth is recorded at the end of the replaced bytes, not at the owner's start, so
        // that the owner's address stays and only what lies behind it moves. It is negative when
        // the new block is shorter.
        const std::vector<PTXRegistry::Insertion> one{{ownerAt + oldSize, growth}};
        movedSites = PTXRegistry::shiftedRange(movedSites, one);
        PTXRegistry::applyInsertionsAt(session, movedSites.sessionRegistry, one);
    }

    // The registry's rosters list the new rows.
    const auto written = PTXPlaylistOwnerLayouts::parse(session, movedSites);
    std::vector<std::int64_t> newTimelineRows;
    for (std::size_t i = static_cast<std::size_t>(r); i < written.timeline.rows.size(); ++i)
        newTimelineRows.push_back(written.timeline.rows[i].offset);
    extendAddressRoster(session, written.timeline.owner.offset, written.timeline.owner.size,
                        PTXContentType::timelineRow, newTimelineRows, movedSites.sessionRegistry);
    std::vector<std::int64_t> newCatalogueRows;
    for (std::size_t i = static_cast<std::size_t>(k); i < written.catalogueRows.size(); ++i)
        newCatalogueRows.push_back(written.catalogueRows[i].header.offset);
    // This call uses offsets from the same parse as the one before, although the registry has
    // grown in between. That holds as long as the catalogue stands in front of the registry, since
    // the growth moves only what is behind it.
    extendAddressRoster(session, written.catalogue.offset, written.catalogue.size, PTXContentType::playlistCatalogueRow,
                        newCatalogueRows, movedSites.sessionRegistry);
    sites = movedSites;
    return added;
}

void extendAddressRoster(std::vector<std::byte>& session, std::int64_t ownerOffset, std::int64_t ownerSize,
                         std::uint16_t childType, const std::vector<std::int64_t>& children, std::int64_t registryOffset) {
    if (children.empty()) return;
    const auto registry = registryOffset >= 0 ? Header::read(session, registryOffset) : std::nullopt;
    if (!registry || registry->contentType != PTXContentType::sessionRegistry) fail("playlist address owner");
    // All edits are made on a copy of the registry, so a failure further down leaves the session
    // unchanged.
    Bytes block(session.begin() + registry->offset, session.begin() + registry->end);
    // A registry that does not parse counts as having no rows and ends in the roster failure
    // below.
    const auto rows = PTXRegistry::parseEntries(std::span(block).subspan(PTXStructureIndex::headerLength)).value_or(std::vector<PTXRegistry::Entry0002>{});
    const auto fieldValue = [&](const PTXRegistry::Entry0002& row, std::size_t f) -> std::optional<std::int64_t> {
        const auto at = row.addressOffsets[f];
        if (at < 0 || at + 4 > static_cast<std::int64_t>(row.bytes.size())) return std::nullopt;
        return static_cast<std::int64_t>(ByteCursor::at(row.bytes, at).u32le("playlist field"));
    };
    std::optional<std::size_t> roster;
    int qualifying = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Only rows whose addresses are all four bytes wide are considered, because the fields
        // added below have that width.
        if (row.addressOffsets.empty() ||
            std::any_of(row.addressWidths.begin(), row.addressWidths.end(), [](auto w) { return w != PTXRegistry::AddressWidth::u32; }))
            continue;
        if (fieldValue(row, 0) != ownerOffset) continue;
        // A row that holds the owner and no further field also qualifies, which lets an owner
        // without any listed children receive its first.
        bool children_ = true;
        for (std::size_t f = 1; f < row.addressOffsets.size() && children_; ++f) {
            // The address must leave room for a whole block header inside the owner before that
            // header is read. One child outside the owner or of another type rules the row out.
            const auto a = fieldValue(row, f);
            const auto child = a && *a >= ownerOffset + PTXStructureIndex::headerLength && *a + PTXStructureIndex::headerLength <= ownerOffset + ownerSize ? Header::header(session, *a)
                                                                                               : std::nullopt;
            children_ = child && child->contentType == childType;
        }
        if (!children_) continue;
        ++qualifying;
        roster = i;
    }
    // With two matching rows there would be no telling which one is the roster, so that case fails
    // just like finding none.
    if (qualifying != 1) fail("playlist address child roster");
    const auto s = PTXStructureIndex::headerLength + rows[*roster].offset;
    const auto f = static_cast<std::int64_t>(ByteCursor::at(block, s + PTXStructureIndex::headerLength).u16le("playlist field"));
    const auto n = static_cast<std::int64_t>(children.size());
    within("registry roster fields", static_cast<std::uint64_t>(f + n), 0xFFFF);
    Bytes fields;
    for (const auto child : children) {
        // One field takes 15 bytes: these five, the four-byte address and six zeros. The insertion
        // point and the growth below rely on that length.
        for (const int b : {1, 4, 0, 1, 0}) fields.push_back(static_cast<std::byte>(b));
        ByteSink::appendU32le(fields, static_cast<std::uint64_t>(child));
        fields.insert(fields.end(), 6, std::byte{0});
    }
    // The new fields go behind the f existing ones. With f = 3 that is 13 + 45 = 58 bytes after
    // the row's start.
    block.insert(block.begin() + s + 13 + 15 * f, fields.begin(), fields.end());
    ByteSink::patchU16le(block, s + PTXStructureIndex::headerLength, static_cast<std::uint64_t>(f + n), "playlist field", &BuildFailure::fromSink);
    // The size field leaves out the first seven bytes of the block, hence the subtraction.
    within("registry size", block.size() - 7, 0xFFFFFFFF);
    PTXBlocks::patchSize(block, 0, block.size() - 7, "playlist field", &BuildFailure::fromSink);
    // Parsing again finds the address fields just added, so that the shift below covers them along
    // with the old ones.
    const auto grown = PTXRegistry::parseEntries(std::span(block).subspan(PTXStructureIndex::headerLength));
    if (!grown) fail("playlist address roster");
    // The blocks behind the registry move by the registry's growth.
    const std::vector<PTXRegistry::Insertion> growth{{registry->end, 15 * n}};
    PTXRegistry::shiftRowAddresses(block, PTXStructureIndex::headerLength, *grown, growth);
    session.erase(session.begin() + registry->offset, session.begin() + registry->end);
    session.insert(session.begin() + registry->offset, block.begin(), block.end());
}

std::function<void(const PTXPlaylistStep&, PTXRandomSource&)> hook() {
    return [](const PTXPlaylistStep& state, PTXRandomSource& random) {
        const auto tracks = playlistTracks(state.spec);
        // Checked before the owner sites, so a session without further playlists builds even when
        // no sites were recorded.
        if (tracks.empty()) return;
        if (!state.ownerSites) fail("playlist owner plan");
        // A track the session holds no playlist of (not an audio track) cannot take further ones: say so.
        const auto layout = PTXPlaylistOwnerLayouts::parse(state.session, *state.ownerSites);
        for (const auto& [own, names] : tracks) {
            if (catalogueIndex(layout, own)) continue;
            std::string track = own;
            // The lookup works with the name of the playlist being played, but the note should
            // name the track, so the name is traced back through the description.
            for (const auto& t : state.spec.tracks)
                if (t.activePlaylistName.value_or(t.name) == own) track = t.name;
            std::string list;
            for (const auto& n : names) list += (list.empty() ? "'" : ", '") + n + "'";
            state.notes.push_back("Track '" + track + "': its further playlists " + list +
                                  " are not written: the session holds no playlist of that track to add them to.");
        }
        writePlaylists(state.session, tracks, *state.ownerSites, random);
    };
}

}  // namespace PTXPlaylistWriter
