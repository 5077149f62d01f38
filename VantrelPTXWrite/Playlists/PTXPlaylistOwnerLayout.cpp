/*
 * Turns the playlist blocks of a session buffer into a checked layout of offsets and copied row
 * data, and refuses a structure that deviates from the expected one. The entry point first
 * confirms the owner headers at the given sites, then walks the catalogue, the binding rows and
 * the attachment lists inside the bounds those headers give. The catalogue and binding walks move
 * a cursor from one row's end to the next and must land exactly on the owner's end or footer,
 * while the track rows are reached through their sites. A failed check throws, so no partial
 * layout is returned.
 */
#include "VantrelPTXWrite/Playlists/PTXPlaylistOwnerLayout.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace {

using Header = PTXPlaylistOwnerLayout::Header;
// Limits a count read from the session before it drives a loop: 999,999 passes, 1,000,000 is
// refused.
constexpr std::uint32_t kMaxCount = 999'999;

// Being noreturn, it lets callers dereference an optional header right after the check that calls
// it.
[[noreturn]] void fail(const std::string& text) { throw PTXExpandFailure::invalidTemplate(text); }

// A negative offset counts as a missing header and is never read; a header of another content type
// fails with the same text.
Header headerOf(std::span<const std::byte> session, std::int64_t offset, std::uint16_t contentType) {
    const auto header = offset >= 0 ? Header::read(session, offset) : std::nullopt;
    if (!header || header->contentType != contentType) fail("playlist singleton owner");
    return *header;
}

// Gives upper-case digits without a prefix, so 0x261C becomes "261C"; four digits and the closing
// zero fit the eight bytes.
std::string hex(std::uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%X", value);
    return text;
}

}  // namespace

namespace PTXPlaylistOwnerLayouts {

std::vector<std::byte> catalogueFooter() {
    return PTXBlocks::block(PTXContentType::block4829, 2, std::vector<std::byte>(4, std::byte{0}));
}

// Rows must adjoin: the cursor starts behind the u32 count and moves to each row's end, so a gap
// shows up as a bad row or a bad catalogue end.
Catalogue parseCatalogue(std::span<const std::byte> session, std::int64_t payloadStart, std::int64_t end) {
    using Form = PTXPlaylistOwnerLayout::CatalogueForm;
    if (payloadStart + 4 > end) fail("playlist catalogue header");
    const auto count =
        static_cast<std::uint64_t>(ByteCursor::at(session, payloadStart).u32le("playlist owner layout field"));
    if (count > kMaxCount) fail("playlist catalogue count");
    Catalogue out;
    std::optional<Form> form;
    auto cursor = payloadStart + 4;
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto row = Header::read(session, cursor, end);
        if (!row || row->contentType != PTXContentType::playlistCatalogueRow ||
            (row->blockType != 9 && row->blockType != 6) || row->payloadStart + 4 > row->offset + row->size)
            fail("playlist catalogue row");
        const auto rowForm = row->blockType == 9 ? Form::closed : Form::compact;
        // The first row fixes the form and each later row must agree, since the form decides below
        // whether a footer is required.
        if (form && *form != rowForm) fail("playlist catalogue row");
        form = rowForm;
        const auto length =
            static_cast<std::int64_t>(ByteCursor::at(session, row->payloadStart).u32le("playlist owner layout field"));
        const auto nameEnd = row->payloadStart + 4 + length;
        // `offset + size` lies seven bytes before the row's end. Two bytes must remain between the
        // name and that point, because tail[0] and tail[1] are read below. A five-byte name thus
        // needs at least 4 + 5 + 2 = 11 payload bytes.
        if (nameEnd + 2 > row->offset + row->size) fail("playlist catalogue name");
        const std::string name(reinterpret_cast<const char*>(session.data() + row->payloadStart + 4), static_cast<std::size_t>(length));
        if (!UnicodeText::isValidUTF8(name)) fail("playlist catalogue name");
        PTXPlaylistOwnerLayout::CatalogueRow one{.header = *row, .name = name};
        // The tail keeps its first two bytes even though they are also stored as leadByte and
        // channelCount; tail and closing together hold what follows the name, up to the row's end.
        one.tail.assign(session.begin() + nameEnd, session.begin() + row->offset + row->size);
        one.closing.assign(session.begin() + row->offset + row->size, session.begin() + row->end);
        one.leadByte = std::to_integer<std::uint8_t>(one.tail[0]);
        one.channelCount = std::to_integer<std::uint8_t>(one.tail[1]);
        out.rows.push_back(std::move(one));
        cursor = row->end;
    }
    // Without rows the footer tells the form: a catalogue that ends behind its count is compact.
    out.form = form.value_or(cursor == end ? Form::compact : Form::closed);
    // With a count of 0 the cursor is still at payloadStart + 4: an end at that point gives
    // compact, a later one gives closed and then needs the footer.
    if (out.form == Form::compact) {
        if (cursor != end) fail("playlist catalogue end");
        out.footer = {end, end};
        return out;
    }
    const auto footer = catalogueFooter();
    // The length is compared first, so std::equal stays within the catalogue and extra bytes
    // behind the footer are refused too.
    if (end - cursor != static_cast<std::int64_t>(footer.size()) ||
        !std::equal(footer.begin(), footer.end(), session.begin() + cursor))
        fail("playlist catalogue footer");
    out.footer = {cursor, end};
    return out;
}

// Returns nothing; passing means the rows adjoin, carry the numbers 1 to count in order and fill
// the payload exactly. A count of 0 passes only if the payload ends right behind it.
void checkBindings(std::span<const std::byte> session, std::int64_t payloadStart, std::int64_t end) {
    if (payloadStart + 4 > end) fail("playlist binding header");
    const auto count =
        static_cast<std::uint64_t>(ByteCursor::at(session, payloadStart).u32le("playlist owner layout field"));
    if (count > kMaxCount) fail("playlist binding count");
    auto cursor = payloadStart + 4;
    for (std::uint64_t k = 0; k < count; ++k) {
        const auto row = Header::read(session, cursor, end);
        if (!row || row->contentType != PTXContentType::playlistBindingRow || row->blockType != 2 || row->size != 34 ||
            static_cast<std::uint64_t>(
                ByteCursor::at(session, row->payloadStart).u32le("playlist owner layout field")) != k + 1)
            fail("playlist binding row");
        cursor = row->end;
    }
    if (cursor != end) fail("playlist binding trailer");
}

std::vector<PTXPlaylistOwnerLayout::Attachment> parseAttachments(std::span<const std::byte> session, std::int64_t payloadStart,
                                                                 std::int64_t end,
                                                                 const std::vector<PTXPlaylistAttachmentSite>& sites) {
    if (payloadStart + 4 > end) fail("playlist track header");
    const auto count =
        static_cast<std::uint64_t>(ByteCursor::at(session, payloadStart).u32le("playlist owner layout field"));
    // Sorting a copy and comparing it with the input tests the order, and equal neighbours in the
    // copy reveal duplicate offsets. Sites are refused rather than reordered, so the result
    // matches the caller's order.
    auto sorted = sites;
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const bool ascending = sorted == sites;
    const bool unique = std::adjacent_find(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
                            return a.offset == b.offset;
                        }) == sorted.end();
    // The registry may count more rows than there are sites, but not fewer; an empty site list
    // gives an empty result.
    if (count > kMaxCount || count < sites.size() || !ascending || !unique) fail("playlist track count");
    std::vector<PTXPlaylistOwnerLayout::Attachment> out;
    for (const auto& site : sites) {
        // A site inside or before the count field is rejected without reading a header there.
        const auto row = site.offset < payloadStart + 4 ? std::nullopt : Header::read(session, site.offset, end);
        if (!row) fail("playlist track owner boundary " + std::to_string(site.offset));
        if (row->contentType != PTXContentType::audioTrackRow || row->blockType != site.value)
            fail("playlist track owner kind " + hex(row->contentType) + " at " + std::to_string(site.offset));
        const auto mixer = Header::read(session, row->payloadStart, row->end);
        // The mixer block must come first in the row's payload. The 8 bytes behind it cover the
        // u32 active playlist, the u16 count and the two terminator bytes; room for the list
        // itself is checked below.
        if (!mixer || mixer->contentType != PTXContentType::mixerOwner || mixer->end + 8 > row->end)
            fail("playlist track mixer owner");
        const auto m = mixer->end;
        const auto active = static_cast<std::uint64_t>(ByteCursor::at(session, m).u32le("playlist owner layout field"));
        const auto n = static_cast<std::int64_t>(ByteCursor::at(session, m + 4).u16le("playlist owner layout field"));
        const auto listStart = m + 6;
        // A track needs at least one attached playlist. With the mixer ending at 100, the count is
        // at 104 and the list at 106; a row ending at 116 leaves 10 bytes, 10 / 4 = 2, so a count
        // of 2 passes and 3 fails.
        if (n == 0 || row->end < listStart || (row->end - listStart) / 4 < n) fail("playlist attachment count");
        bool activeListed = false;
        for (std::int64_t k = 0; k < n; ++k)
            activeListed =
                activeListed ||
                static_cast<std::uint64_t>(
                    ByteCursor::at(session, listStart + 4 * k).u32le("playlist owner layout field")) == active;
        const auto listEnd = listStart + 4 * n;
        // In that example the list ends at 114 and FF FF must fill 114 and 115. The bounds test
        // comes first because the two indexed reads rely on it, and the active playlist must be
        // among those attached.
        if (listEnd + 2 > row->end || session[static_cast<std::size_t>(listEnd)] != std::byte{0xFF} ||
            session[static_cast<std::size_t>(listEnd + 1)] != std::byte{0xFF} || !activeListed)
            fail("playlist attachment tail");
        out.push_back({.row = *row, .countOffset = m + 4, .listEnd = listEnd, .count = n});
    }
    return out;
}

// The owner headers are read before any payload, since their payload starts and ends bound the
// later walks. The timeline header is only passed on to its own parser and not stored separately.
PTXPlaylistOwnerLayout parse(std::span<const std::byte> session, const PTXPlaylistOwnerSites& sites) {
    PTXPlaylistOwnerLayout layout;
    layout.catalogue = headerOf(session, sites.playlistCatalogue, PTXContentType::playlistCatalogue);
    layout.singletonOwner = headerOf(session, sites.playlistSingletonOwner, PTXContentType::playlistSingletonOwner);
    layout.trackRegistry = headerOf(session, sites.trackRegistry, PTXContentType::trackRegistry);
    const auto timeline = headerOf(session, sites.timelineOwner, PTXContentType::timelineOwner);
    layout.timeline = PTXTimelineLayout::parse(session, timeline.offset, timeline.size, timeline.end);
    auto catalogue = parseCatalogue(session, layout.catalogue.payloadStart, layout.catalogue.end);
    layout.catalogueRows = std::move(catalogue.rows);
    layout.catalogueFooter = catalogue.footer;
    layout.catalogueForm = catalogue.form;
    checkBindings(session, layout.singletonOwner.payloadStart, layout.singletonOwner.end);
    layout.attachments = parseAttachments(session, layout.trackRegistry.payloadStart, layout.trackRegistry.end, sites.attachments);
    return layout;
}

}  // namespace PTXPlaylistOwnerLayouts
