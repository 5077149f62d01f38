/*
 * Checks that a session has the block shape the track writer relies on and records where its
 * blocks lie. parse indexes the session from its root, requires each family and the 0x201f block
 * to occur exactly once, and turns each family into a slot to cut. It also classifies the
 * multi-track state, which markMultiTrackState later acts on without searching again. The layout
 * holds plain offsets into the session it was parsed from, so the recorded field offset must still
 * be valid in the buffer that is marked.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackTemplateLayout.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <cstdio>
#include <string>

namespace PTXTrackTemplateLayouts {

namespace {

using namespace PTXTrackBytes::detail;

// Counted from the block's first byte, so a block needs at least 89 bytes to hold the u32.
constexpr std::int64_t kFieldOffset = 85;
constexpr std::int64_t kShortOwnerSize = 46;  // the 53-byte block without the field

std::string hex(std::uint16_t v) {
    // Four digits and the terminator are the longest result, as the value has 16 bits. The callers
    // write the 0x prefix.
    char text[8];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// Returns false for an offset outside the buffer, so a stale or negative one is reported as a
// wrong field and not read.
bool holdsFive(std::span<const std::byte> b, std::int64_t at) {
    return at >= 0 && at + 4 <= static_cast<std::int64_t>(b.size()) &&
           ByteCursor::at(b, static_cast<std::size_t>(at)).u32le("track template layout field") == 5;
}

}  // namespace

const std::vector<std::uint16_t>& families() {
    // The order also decides which family is named when several are at fault, since parse stops at
    // the first.
    static const std::vector<std::uint16_t> list = {PTXContentType::timelineOwner,
                                                    PTXContentType::playlistCatalogue,
                                                    PTXContentType::videoRegistry,
                                                    PTXContentType::trackCatalogueFamily2107,
                                                    PTXContentType::countedTrackRegistry,
                                                    PTXContentType::trackRegistry,
                                                    PTXContentType::trackCatalogueFamily202B,
                                                    PTXContentType::mixViewSettings};
    return list;
}

PTXTrackTemplateLayout parse(std::span<const std::byte> session) {
    PTXTrackTemplateLayout layout;
    try {
        layout.index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        // The index's own error is turned into an expand failure, so callers meet one kind of
        // error for a bad template.
        throw PTXExpandFailure::invalidTemplate(std::string("track-composition root structure: ") + e.what());
    }
    const auto& entries = layout.index.entries;
    const auto withType = [&](std::uint16_t contentType) {
        std::vector<PTXStructureIndex::Entry> found;
        for (const auto& e : entries)
            if (e.contentType == contentType) found.push_back(e);
        return found;
    };
    for (const auto family : families()) {
        const auto found = withType(family);
        // A family that is absent fails here too, with count 0.
        if (found.size() != 1)
            throw PTXExpandFailure::invalidTemplate("track-composition owner 0x" + hex(family) + " count " +
                                                    std::to_string(found.size()));
        const auto& e = found.front();
        // The track type catalogue is cut whole: its writer rebuilds the block from
        // its head (the count) to its last row, and nothing of the template's block
        // may stay behind its rows.
        const bool whole = e.size < 9 || family == PTXContentType::trackCatalogueFamily2107;
        // A block of size 100 takes 107 bytes. Cutting by size leaves its last 7 bytes in the
        // session; the whole cut takes all 107.
        const auto span = whole ? e.end - e.offset : e.size;
        // The size is the block's own claim, so it is held against the end the index recorded
        // before anything is cut by it.
        if (span <= 0 || e.offset + span > e.end)
            throw PTXExpandFailure::invalidTemplate("track-composition owner span 0x" + hex(family));
        layout.slots[family] = {.offset = e.offset, .size = e.size, .end = e.end, .span = span};
    }
    const auto owners = withType(PTXContentType::sessionBlock201F);
    if (owners.size() != 1)
        throw PTXExpandFailure::invalidTemplate("multi-track state owner count " + std::to_string(owners.size()));
    const auto& owner = owners.front();
    layout.multiTrackOwnerLength = owner.end - owner.offset;
    const auto field = owner.offset + kFieldOffset;
    // A 100-byte block has the field and a 53-byte one is the known short form. Another length
    // under 89, say 60, keeps the default `unknown`: parse accepts it, and the failure comes when
    // markMultiTrackState is called.
    if (field + 4 <= owner.end) {
        if (!holdsFive(session, field)) throw PTXExpandFailure::invalidTemplate("multi-track state field");
        layout.multiTrackState = PTXTrackTemplateLayout::MultiTrackState::field;
        layout.multiTrackStateField = field;
    } else if (owner.size == kShortOwnerSize) {
        layout.multiTrackState = PTXTrackTemplateLayout::MultiTrackState::none;
    }
    return layout;
}

void markMultiTrackState(std::vector<std::byte>& session, const PTXTrackTemplateLayout& layout) {
    switch (layout.multiTrackState) {
    case PTXTrackTemplateLayout::MultiTrackState::none:
        return;
    case PTXTrackTemplateLayout::MultiTrackState::unknown:
        throw PTXExpandFailure::invalidTemplate(
            "multi-track state field: the session block 0x201f of this template has " +
            std::to_string(layout.multiTrackOwnerLength) +
            " bytes, a shape no saved session at hand shows with three or more tracks, so where it records them is "
            "unknown");
    case PTXTrackTemplateLayout::MultiTrackState::field:
        break;
    }
    const auto at = layout.multiTrackStateField;
    // The value is read again because the offset dates from parse, and bytes inserted ahead of it
    // since would make the patch hit other data. A second call on the same buffer also fails here,
    // as the field then holds 0xFFFFFFFF.
    if (!holdsFive(session, at)) throw PTXExpandFailure::invalidTemplate("multi-track state field moved");
    ByteSink::patchU32le(session, static_cast<std::size_t>(at), 0xFFFFFFFFu, "track template layout field",
                         &BuildFailure::fromSink);
}

}  // namespace PTXTrackTemplateLayouts
