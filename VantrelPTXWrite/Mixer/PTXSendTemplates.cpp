/*
 * Picks prebuilt send mixer states from the template pack and checks that their blocks lie exactly
 * where the send writer will patch them. The parser walks a carrier from front to back, each
 * block's expected position following from the end of the one before, and gives up at the first
 * mismatch. A carrier is handed out only after it has parsed, and the filter for a track's sends
 * uses that same lookup. The writer parses again after changing the bus name, so the walk allows
 * for names of different lengths.
 */
#include "VantrelPTXWrite/Mixer/PTXSendTemplates.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXWrite/Mixer/detail/PTXMixerBytes.h"

#include <algorithm>
#include <array>

namespace PTXSendTemplates {

namespace {

using namespace PTXMixerBytes::detail;

// Codes outside this list are refused before the pack is searched, which lets callers tell an
// unsupported format from a missing pack entry.
constexpr std::array<std::uint8_t, 7> kCarrierCodes{0, 1, 2, 3, 5, 6, 14};

// Reads at exactly this offset without searching; an unreadable header and one of another type
// give the same empty result.
std::optional<Header> header(std::span<const std::byte> data, std::int64_t offset, std::uint16_t contentType) {
    auto h = Header::read(data, offset);
    if (!h || h->contentType != contentType) return std::nullopt;
    return h;
}

// Behind the tail lane: eight zero bytes, then the closing block (block type 2)
// holding four zero bytes and a flag of 0 or 1, the carrier's last byte.
bool tailIsFixed(std::span<const std::byte> carrier, std::int64_t at) {
    // Indexing is unchecked here: the caller has already made sure that exactly 22 bytes follow
    // the lane.
    for (std::int64_t i = 0; i < 8; ++i)
        if (carrier[static_cast<std::size_t>(at + i)] != std::byte{0}) return false;
    const auto closing = PTXStructureIndex::Entry::read(carrier, at + 8);
    // Size 7 is two content type bytes and five payload bytes. With the 9-byte header the block
    // takes 14 bytes, which after the eight zeros makes 22.
    if (!closing || closing->blockType != 2 || closing->size != 7 ||
        closing->contentType != PTXContentType::sendCarrierClosing485A)
        return false;
    for (std::int64_t i = 0; i < 4; ++i)
        if (carrier[static_cast<std::size_t>(closing->payloadStart + i)] != std::byte{0}) return false;
    const auto last = std::to_integer<int>(carrier.back());
    return last == 0 || last == 1;
}

}  // namespace

// The width is clamped to 1 or 2: six source channels and code 6 give "ptx.send.2_6", and a width
// of 0 counts as 1.
std::string templateId(std::uint8_t destinationCode, int sourceChannels) {
    return "ptx.send." + std::to_string(std::min(std::max(sourceChannels, 1), 2)) + "_" + std::to_string(destinationCode);
}

std::optional<Layout> parse(std::span<const std::byte> carrier, const FieldMap& f) {
    const auto size = static_cast<std::int64_t>(carrier.size());
    Layout l;
    const auto mixer = header(carrier, 0, PTXContentType::mixerState);
    if (!mixer || mixer->end != size) return std::nullopt;
    l.mixerState = *mixer;
    const auto settings = header(carrier, mixer->payloadStart, PTXContentType::mixerStateBlock1029);
    // This size fixes the route's place: the settings block starts at 9, its payload at 18, and
    // 279 payload bytes end it at 297. Two more bytes lead to 299, the map's default route offset.
    if (!settings || settings->size != 281) return std::nullopt;
    l.settings = *settings;
    const auto route = header(carrier, settings->end + 2, PTXContentType::routeField);
    if (!route || route->offset != f.routeOffset || route->payloadStart != f.routePayload) return std::nullopt;
    // The map must agree with the route that was found, since the writer patches by the map: from
    // payload 308 the identity is at 320 to 328 and the name at 348.
    if (f.identityStart != route->payloadStart + 12 || f.identityEnd != route->payloadStart + 20 ||
        f.nameLengthOffset != route->payloadStart + 36 || f.nameOffset != route->payloadStart + 40)
        return std::nullopt;
    if (f.nameOffset + 4 > size) return std::nullopt;
    const auto nameLength = ByteCursor::at(carrier, static_cast<std::uint64_t>(f.nameLengthOffset)).u32le("send bus name length");
    // The route must hold the whole name and the two bytes behind it, where the writer puts the
    // format code.
    if (route->end < f.nameOffset + static_cast<std::int64_t>(nameLength) + 2) return std::nullopt;
    l.route = *route;
    const auto volume = header(carrier, route->end + 1, PTXContentType::automationLane);
    if (!volume || volume->size != 32) return std::nullopt;
    const auto mute = header(carrier, volume->end + 1, PTXContentType::automationLane);
    // The end check keeps the flag byte read below inside the carrier.
    if (!mute || mute->size != 32 || mute->end >= size) return std::nullopt;
    l.volumeLane = *volume;
    l.muteLane = *mute;
    auto next = mute->end + 1;
    const auto lfeFlag = std::to_integer<int>(carrier[static_cast<std::size_t>(mute->end)]);
    // Flag 1 means another lane comes before the pan owners, 0 means they follow at once; other
    // values are rejected.
    if (lfeFlag == 1) {
        const auto lfe = header(carrier, next, PTXContentType::automationLane);
        if (!lfe || lfe->size < 28) return std::nullopt;
        l.lfeLane = *lfe;
        next = lfe->end;
    } else if (lfeFlag != 0) {
        return std::nullopt;
    }
    const auto first = header(carrier, next, PTXContentType::panOwner);
    if (!first) return std::nullopt;
    const auto second = header(carrier, first->end, PTXContentType::panOwner);
    if (!second || second->end >= size) return std::nullopt;
    // A successful parse thus has exactly two pan owners, which the send writer relies on when it
    // indexes them.
    l.panOwners = {*first, *second};
    const auto slot = std::to_integer<int>(carrier[static_cast<std::size_t>(second->end)]);
    if (mixer->blockType == 5 && settings->blockType == 13) {
        // Revision 5: an empty trailing lane slot and eight zero bytes.
        if (second->end + 9 != size) return std::nullopt;
        // Nine bytes are checked: the empty slot byte and the eight zeros.
        for (auto p = second->end; p < size; ++p)
            if (carrier[static_cast<std::size_t>(p)] != std::byte{0}) return std::nullopt;
        return l;
    }
    // In the other revision the slot must be filled, and the lane behind it must leave exactly the
    // fixed tail.
    if (slot != 1) return std::nullopt;
    const auto tail = header(carrier, second->end + 1, PTXContentType::automationLane);
    if (!tail || tail->end + 22 != size || !tailIsFixed(carrier, tail->end)) return std::nullopt;
    l.tailLane = *tail;
    return l;
}

std::optional<Baked> baked(const TemplatePack& pack, std::uint8_t destinationCode, int sourceChannels) {
    if (std::find(kCarrierCodes.begin(), kCarrierCodes.end(), destinationCode) == kCarrierCodes.end()) return std::nullopt;
    const auto* entry = TemplatePacks::findAvailable(pack, templateId(destinationCode, sourceChannels));
    if (!entry) return std::nullopt;
    Baked b{.carrier = entry->bytes};
    // A pack entry that does not parse counts as no carrier.
    if (!parse(b.carrier, b.fieldMap)) return std::nullopt;
    return b;
}

bool hasCarrier(std::uint8_t destinationCode) {
    return std::find(kCarrierCodes.begin(), kCarrierCodes.end(), destinationCode) != kCarrierCodes.end();
}

// Every format name other than "mono" gives 2, an empty one included.
int sourceChannels(const std::string& trackFormat) { return trackFormat == "mono" ? 1 : 2; }

std::vector<std::pair<std::string, PTXSendSpec>> sendTemplates(const PTXTrackSpec& track,
                                                               const std::map<std::string, PTXRoutingWriter::BusInfo>& buses,
                                                               const TemplatePack& pack) {
    std::vector<std::pair<std::string, PTXSendSpec>> kept;
    const int source = sourceChannels(track.format);
    for (const auto& [letter, send] : track.sends) {
        const auto bus = buses.find(send.bus);
        if (bus == buses.end()) continue;
        // The full lookup runs for each send, so one whose pack entry is missing or does not parse
        // is dropped as well. The carrier found is discarded; only the choice is kept.
        if (baked(pack, bus->second.formatCode, source)) kept.emplace_back(letter, send);
    }
    return kept;
}

}  // namespace PTXSendTemplates
