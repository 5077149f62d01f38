/*
 * Turns the input session into one that holds the plan's tracks. addTracks cuts the family blocks
 * out at the offsets of the parsed layout, has the family writers grow the copies, and works out
 * from the size changes where each block will stand. reassemble then swaps the grown blocks in,
 * and growRegistry extends the session registry by the recorded insertions. The layout's offsets
 * refer to the input throughout, so the returned owner sites are shifted twice: by the slots that
 * grew before them and by the registry's own insertion.
 */
#include "VantrelPTXWrite/Tracks/PTXTrackWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Tracks/PTXTrackCatalogWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryGrowth.h"
#include "VantrelPTXWrite/Tracks/PTXTrackRegistryWriter.h"
#include "VantrelPTXWrite/Tracks/PTXTrackTemplateLayout.h"
#include "VantrelPTXWrite/Tracks/PTXTrackViewStateWriter.h"
#include "VantrelPTXWrite/Tracks/detail/TrackBytes.h"

#include <algorithm>
#include <cstdio>

namespace PTXTrackWriter {

namespace {

using namespace PTXTrackBytes::detail;

// Gives lower-case digits without prefix or padding, so callers put "0x" in front: 0x202B gives
// "202b". Sixteen bits need at most four digits and the terminator, which fit in the eight
// characters.
std::string hex(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%x", v);
    return text;
}

// One family's place in the input. The list of these, sorted by offset, drives the size
// bookkeeping, the shifts and the replacements in addTracks, with contentType as the key into
// grown and replaced.
struct SlotOrder {
    std::int64_t offset = 0;
    std::int64_t span = 0;
    std::uint16_t contentType = 0;
};

}  // namespace

// The ranges must not overlap, since each one names a place in the session as it was before the
// first replacement.
void reassemble(Bytes& session, std::vector<Replacement> replacements) {
    std::stable_sort(replacements.begin(), replacements.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    // The whole list is checked before the first erase, which is why a throw leaves the session
    // untouched. A range that ends exactly at the session's size passes.
    for (const auto& r : replacements)
        if (r.offset < 0 || r.offset + r.replaced > static_cast<std::int64_t>(session.size()))
            throw PTXExpandFailure::invalidTemplate("track-composition owner 0x" + hex(r.contentType) +
                                                    " ends at byte " + std::to_string(r.offset + r.replaced) +
                                                    ", past the session's " + std::to_string(session.size()) +
                                                    " bytes");
    // With ranges at 100 and 500, the one at 500 goes first. Were the block at 100 to grow by 20
    // bytes before that, the other would stand at 520 and its offset would cut into the wrong
    // bytes.
    for (auto r = replacements.rbegin(); r != replacements.rend(); ++r) {
        session.erase(session.begin() + r->offset, session.begin() + r->offset + r->replaced);
        session.insert(session.begin() + r->offset, r->bytes.begin(), r->bytes.end());
    }
}

// The order of the steps matters: every block must be grown before a moved offset can be worked
// out, the insertions are found by comparing with the input's bytes, and the registry comes last
// because it takes both the reassembled session and the insertion list.
Result addTracks(const Bytes& input, const PTXLayoutPlan& plan, const TemplatePack& pack,
                 const ContainerWriter& writeContainers) {
    const auto& rows = plan.trackRows;
    const auto trackCount = static_cast<std::int64_t>(rows.size());
    const auto layout = PTXTrackTemplateLayouts::parse(input);

    // Each family must have a slot, even for a plan without rows. This check is what lets slotOf
    // and the later at() lookups find their keys.
    std::vector<SlotOrder> order;
    for (const auto family : PTXTrackTemplateLayouts::families()) {
        const auto it = layout.slots.find(family);
        if (it == layout.slots.end()) throw PTXExpandFailure::requiredBlock(family);
        order.push_back({it->second.offset, it->second.span, family});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
    const auto slotOf = [&](std::uint16_t family) { return layout.slots.at(family); };

    // Keyed by the row's index in the plan. The same map goes to writeContainers and to the
    // catalogue writer, so both work from the same identities.
    std::map<std::int64_t, Bytes> videoIdentities;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (rows[i].kind != "video") continue;
        if (!rows[i].objectID || rows[i].objectID->size() != 8)
            throw PTXLayoutPlan::Fault::unexpectedLayout(rows[i].name, "layout Video identity is missing");
        videoIdentities[static_cast<std::int64_t>(i)] = *rows[i].objectID;
    }

    // Also true for a plan without rows. It decides below which blocks keep their size field, and
    // the catalogue writer is told the same answer through hasAudioTracks.
    const bool noAudioTracks = std::none_of(rows.begin(), rows.end(),
                                            [](const auto& r) { return PTXTrackCatalogWriter::isAudioType(r.kind); });
    std::map<std::uint16_t, Bytes> source, grown;
    for (const auto family : PTXTrackTemplateLayouts::families()) {
        const auto slot = slotOf(family);
        Bytes block(input.begin() + slot.offset, input.begin() + slot.offset + slot.span);
        const auto declared = slot.size;
        // A block cut whole (its declared size under 9: the header and a count, as
        // Pro Tools 2019 saves the catalogues without tracks) keeps its own size
        // field, which its writer grows.
        const bool cutWhole = declared < 9;
        // Two families keep their declared size in every case, the timeline owner and the playlist
        // catalogue only when no audio track is planned, and a block cut whole whatever its
        // family.
        const bool keepSize =
            family == PTXContentType::videoRegistry || family == PTXContentType::trackCatalogueFamily2107 || cutWhole ||
            ((family == PTXContentType::timelineOwner || family == PTXContentType::playlistCatalogue) && noAudioTracks);
        // The slot may reach further than the block declares. The size field of the copy is then
        // raised to the span, so that the writer gets a block whose header matches the bytes it
        // was handed.
        if (!keepSize && declared < slot.span)
            PTXBlocks::patchSize(block, 0, static_cast<std::uint32_t>(slot.span), "track field", &BuildFailure::fromSink);
        BuildConsole::log([&] { return "    expand 0x" + hex(family) + ": " + std::to_string(block.size()) + " bytes"; });
        switch (family) {
            case PTXContentType::trackRegistry:
                grown[family] = writeContainers(block, plan, videoIdentities);
                break;
            case PTXContentType::trackCatalogueFamily202B:
                grown[family] = PTXTrackViewStateWriter::extendTrackGroups(block, trackCount);
                break;
            case PTXContentType::mixViewSettings: {
                std::vector<PTXTrackViewStateWriter::ViewTrack> views;
                // The row index becomes specIndex. videoLastPosition fills nonVideoFirstOrdinal
                // because counting the other tracks first is the same as placing the video tracks
                // last.
                for (std::size_t i = 0; i < rows.size(); ++i)
                    views.push_back({.specIndex = static_cast<std::int64_t>(i),
                                     .kind = rows[i].kind,
                                     .videoFirstOrdinal = rows[i].videoFirstPosition,
                                     .nonVideoFirstOrdinal = rows[i].videoLastPosition,
                                     .folderOpen = rows[i].folderOpen,
                                     .hidden = rows[i].hidden});
                grown[family] = PTXTrackViewStateWriter::writeViewStates(block, views, pack);
                break;
            }
        // These blocks are only collected here, because the catalogue writer takes them together
        // in one call after the loop.
        default:
            source[family] = std::move(block);
        }
    }
    // Without this check, operator[] below would create an empty block for an absent family and
    // pass it on in silence.
    for (const std::uint16_t family :
         {PTXContentType::timelineOwner, PTXContentType::videoRegistry, PTXContentType::playlistCatalogue,
          PTXContentType::trackCatalogueFamily2107, PTXContentType::countedTrackRegistry})
        if (!source.contains(family)) throw PTXExpandFailure::invalidTemplate("track catalogue source family");
    const auto catalogues = PTXTrackCatalogWriter::write(
        {.sourceFamilies = {.timelineOwner = source[PTXContentType::timelineOwner],
                            .videoRegistry = source[PTXContentType::videoRegistry],
                            .playlistCatalogue = source[PTXContentType::playlistCatalogue],
                            .trackTypeCatalogue = source[PTXContentType::trackCatalogueFamily2107],
                            .countedTrackRegistry = source[PTXContentType::countedTrackRegistry]},
         .tracks = PTXTrackCatalogWriter::tracksOf(plan),
         .interleaved = plan.interleaved,
         .videoIdentities = videoIdentities,
         .hasAudioTracks = !noAudioTracks,
         .rosterForm = PTXTrackCatalogWriter::rosterFormOf(input)});
    grown[PTXContentType::timelineOwner] = catalogues.timelineOwner;
    grown[PTXContentType::videoRegistry] = catalogues.videoRegistry;
    grown[PTXContentType::playlistCatalogue] = catalogues.playlistCatalogue;
    grown[PTXContentType::trackCatalogueFamily2107] = catalogues.trackTypeCatalogue;
    grown[PTXContentType::countedTrackRegistry] = catalogues.countedTrackRegistry;

    // A block of fewer than 14 bytes cut whole (declared size under 9) is replaced over 13 bytes.
    std::map<std::uint16_t, std::int64_t> replaced;
    for (const auto& s : order) {
        const auto size = static_cast<std::int64_t>(grown.at(s.contentType).size());
        // A slot of 11 bytes whose block grows to 40 is replaced over 13 bytes, so the session
        // gains 27. If the grown block stays under 14 bytes, the slot's own span is used. The
        // shifts and reassemble must both use this figure, or the computed offsets and the real
        // ones part.
        replaced[s.contentType] = s.span < 14 && size >= 14 ? 13 : s.span;
    }
    // Maps an input offset to its place after reassemble. Only slots that begin before the offset
    // count, so a block's own growth does not move its start: with slots at 100 (50 bytes longer)
    // and 400 (20 longer), 400 becomes 450.
    const auto movedOffset = [&](std::int64_t offset) {
        auto moved = offset;
        for (const auto& s : order)
            if (s.offset < offset) moved += static_cast<std::int64_t>(grown.at(s.contentType).size()) - replaced.at(s.contentType);
        return moved;
    };
    // The row offsets in family2624 must hold in the reassembled session, so the layout is built
    // from the grown registry at its final place, before the session itself is put together.
    const auto registryFinal = movedOffset(slotOf(PTXContentType::trackRegistry).offset);
    const auto family2624 =
        PTXTrackRegistryWriter::buildFamily2624Layout(grown.at(PTXContentType::trackRegistry), registryFinal);

    std::vector<PTXRegistry::Insertion> insertions;
    for (const auto family : PTXTrackTemplateLayouts::families()) {
        const auto slot = slotOf(family);
        const auto& after = grown.at(family);
        // A block that takes up as many bytes as it replaces moves nothing and records no
        // insertion. It is still put back below, since its content may differ.
        if (static_cast<std::int64_t>(after.size()) == replaced.at(family)) continue;
        const std::span<const std::byte> before(input.data() + slot.offset, static_cast<std::size_t>(slot.span));
        auto found = PTXTrackRegistryWriter::familyInsertions(family, before, after, slot.offset, trackCount);
        // Zero unless the slot is replaced over 13 bytes instead of its own span. For the slot of
        // 11 bytes above, 2 is taken off.
        for (auto& insertion : found) insertion.length += slot.span - replaced.at(family);
        insertions.insert(insertions.end(), found.begin(), found.end());
    }

    Bytes session = input;
    // Must run before reassemble, while the layout's offsets still fit this copy of the input.
    if (trackCount >= 3) PTXTrackTemplateLayouts::markMultiTrackState(session, layout);
    BuildConsole::log([&] { return "    Phase 3b: reassemble (" + std::to_string(insertions.size()) + " insertions)"; });
    std::vector<Replacement> replacements;
    for (const auto& s : order)
        replacements.push_back({s.offset, replaced.at(s.contentType), grown.at(s.contentType), s.contentType});
    reassemble(session, std::move(replacements));
    BuildConsole::log([&] { return "    Phase 3b done: " + std::to_string(session.size()) + " bytes"; });
    BuildConsole::log([] { return std::string("Phase 6: registry \u2014 typed single-owner write"); });

    std::vector<PTXTrackRegistryWriter::GrowthTrack> growth;
    for (const auto& r : rows) growth.push_back({.kind = r.kind, .format = r.format});
    // The session is moved in here, so from now on only grownRegistry.session may be read.
    auto grownRegistry = PTXTrackRegistryWriter::growRegistry(
        std::move(session), {.insertions = insertions, .family2624 = family2624}, growth);
    BuildConsole::log([&] { return "    addTracks complete: " + std::to_string(grownRegistry.session.size()) + " bytes"; });

    // Finds the single block of a content type in the input's index and gives its offset after
    // reassemble, by the same sum as movedOffset. No match and several matches both throw, as
    // either leaves the site undecided.
    const auto owner = [&](std::uint16_t contentType) {
        std::optional<std::int64_t> at;
        int count = 0;
        for (const auto& e : layout.index.entries)
            if (e.contentType == contentType) {
                at = e.offset;
                ++count;
            }
        if (count != 1) throw PTXExpandFailure::invalidTemplate("playlist source owner 0x" + hex(contentType));
        std::int64_t moved = *at;
        for (const auto& s : order)
            if (s.offset < *at) moved += static_cast<std::int64_t>(grown.at(s.contentType).size()) - replaced.at(s.contentType);
        return moved;
    };
    Result result{.session = std::move(grownRegistry.session)};
    auto& sites = result.ownerSites;
    sites.timelineOwner = owner(PTXContentType::timelineOwner);
    sites.playlistCatalogue = owner(PTXContentType::playlistCatalogue);
    sites.playlistSingletonOwner = owner(PTXContentType::playlistSingletonOwner);
    sites.trackRegistry = owner(PTXContentType::trackRegistry);
    sites.sessionRegistry = owner(PTXContentType::sessionRegistry);
    // Only audio rows become attachment sites. Their offsets already count from the registry's
    // final place, so they skip the slot shift that owner applies.
    if (family2624)
        for (const auto& d : family2624->details)
            if (d.rowContentType == PTXContentType::audioTrackRow)
                sites.attachments.push_back({d.rowOffset, d.rowBlockType});
    // Growing the registry can insert bytes into the session after the sites were worked out. A
    // site at or past the insertion moves by its length: with 30 bytes inserted at 1000, a site at
    // 1000 becomes 1030 and one at 999 stays.
    if (const auto& insertion = grownRegistry.registryInsertion) {
        const auto move = [&](std::int64_t& v) {
            if (v >= insertion->offset) v += insertion->length;
        };
        move(sites.timelineOwner);
        move(sites.playlistCatalogue);
        move(sites.playlistSingletonOwner);
        move(sites.trackRegistry);
        move(sites.sessionRegistry);
        for (auto& a : sites.attachments) move(a.offset);
    }
    return result;
}

}  // namespace PTXTrackWriter
