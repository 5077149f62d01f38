#pragma once

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

// The checked view of the four blocks a session's playlists live in: the
// timeline owner (0x1054), the playlist catalogue (0x1015, a row 0x1014 per
// playlist, its position the playlist's ordinal; in one of two forms, below), the playlist singleton owner
// (0x202D, binding rows 0x202C) and the audio track rows (0x261C) of the track
// registry (0x2624), which carry a track's active playlist and the playlists
// attached to it. Positions and copies only: valid for the buffer it was parsed from.
struct PTXPlaylistOwnerLayout {
    using Header = PTXStructureIndex::Entry;

    // Pro Tools 2022 and later close the catalogue with a footer block and write
    // its rows in block type 9, each followed by its channel list; Pro Tools 2019
    // to 2021 write the rows in block type 6, each ending in its seven closing
    // bytes, up to the catalogue's end, and no footer.
    enum class CatalogueForm { closed, compact };

    struct CatalogueRow {
        Header header;
        std::string name;
        std::uint8_t leadByte = 0;
        std::uint8_t channelCount = 0;    // the timeline rows the playlist owns
        std::vector<std::byte> tail;      // from behind the name to the row's end less 7
        std::vector<std::byte> closing;   // the row's last 7 bytes
        friend bool operator==(const CatalogueRow&, const CatalogueRow&) = default;
    };

    struct Attachment {
        Header row;
        std::int64_t countOffset = 0;  // of the u16 attachment count
        std::int64_t listEnd = 0;      // behind the last attached ordinal (the FF FF terminator)
        std::int64_t count = 0;
        friend bool operator==(const Attachment&, const Attachment&) = default;
    };

    struct Range {
        std::int64_t begin = 0;
        std::int64_t end = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    PTXTimelineLayout timeline;
    Header catalogue;
    std::vector<CatalogueRow> catalogueRows;
    CatalogueForm catalogueForm = CatalogueForm::closed;
    Range catalogueFooter;  // the 13-byte footer behind the last row; the empty range at the end of a compact catalogue
    Header singletonOwner;
    Header trackRegistry;
    std::vector<Attachment> attachments;  // one per attachment site, in order
    friend bool operator==(const PTXPlaylistOwnerLayout&, const PTXPlaylistOwnerLayout&) = default;
};

namespace PTXPlaylistOwnerLayouts {

// Returns the footer of the playlist catalogue: a block of type 2 and content
// type 0x4829 holding four zero bytes.
std::vector<std::byte> catalogueFooter();

// Returns the layout of the blocks `sites` names. Throws BuildFailure (expand)
// (invalid template) naming what is not where or as expected; reads only.
PTXPlaylistOwnerLayout parse(std::span<const std::byte> session, const PTXPlaylistOwnerSites& sites);

// The catalogue rows between a payload start and an end, and the footer's range.
// The form follows from the rows' block type (9 closed, 6 compact), from the
// footer when there are no rows; mixed rows are refused.
struct Catalogue {
    std::vector<PTXPlaylistOwnerLayout::CatalogueRow> rows;
    PTXPlaylistOwnerLayout::Range footer;
    PTXPlaylistOwnerLayout::CatalogueForm form = PTXPlaylistOwnerLayout::CatalogueForm::closed;
};
Catalogue parseCatalogue(std::span<const std::byte> session, std::int64_t payloadStart, std::int64_t end);

// Checks the binding rows of a singleton owner's payload (numbered 1, 2, ...).
void checkBindings(std::span<const std::byte> session, std::int64_t payloadStart, std::int64_t end);

// The attachments of the audio track rows at `sites` within a track registry's payload.
std::vector<PTXPlaylistOwnerLayout::Attachment> parseAttachments(std::span<const std::byte> session, std::int64_t payloadStart,
                                                                 std::int64_t end,
                                                                 const std::vector<PTXPlaylistAttachmentSite>& sites);

}  // namespace PTXPlaylistOwnerLayouts
