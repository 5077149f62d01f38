/*
 * Reads the session's bus catalogue and answers questions about it by bus name: numbers and group
 * codes, identities, repeated names and default outputs. Each query parses the session bytes again
 * and keeps no state between calls. A catalogue that cannot be read gives an empty or absent
 * result in the queries, while the step that fills the layout plan throws instead. Where a name
 * occurs more than once, the name maps keep its first row, which lets number and identity be
 * joined by name.
 */
#include "VantrelPTXWrite/Layout/PTXRoutingCatalog.h"

#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Registry/PTXSessionIndex.h"

#include <algorithm>

namespace PTXRoutingWriter {

namespace {

std::optional<std::vector<PTXBusCatalogLayout::Row>> catalogueRows(std::span<const std::byte> session) {
    try {
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::busCatalog);
        if (!entry) return std::nullopt;
        // The index is needed only to locate the entry; the rows are parsed from the session
        // bytes, and a catalogue that does not parse gives no rows.
        return PTXBusCatalogLayout::init(session, *entry);
    } catch (const PTXStructureIndex::Fault&) {
        return std::nullopt;
    }
}

std::size_t channels(const std::optional<PTXBusCatalogLayout::Tier>& tier) { return tier ? tier->channelIDs.size() : 0; }

// The identities the Default Output Bus slots of the I/O settings hold: behind the
// settings' header (62 bytes) and its device-channel table (a u32 count at +58,
// 8 bytes per channel), 141 bytes on, sixteen slots of 16 bytes; a slot in use
// starts with the u32 42 and the bus row's 8-byte identity.
std::vector<std::array<std::byte, 8>> defaultOutputIdentities(std::span<const std::byte> session) {
    constexpr std::uint32_t kMaxChannels = 1024;
    constexpr int kSlots = 16;
    constexpr std::uint32_t kInUse = 42;
    std::vector<std::array<std::byte, 8>> out;
    try {
        const auto index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
        const auto owner = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::ioSettings);
        if (!owner) return out;
        const auto p = owner->payloadStart;
        // The block's declared end is capped at the session's size, so the bounds tests below hold
        // for a block that claims more bytes than there are.
        const auto end = std::min<std::int64_t>(owner->end, static_cast<std::int64_t>(session.size()));
        if (p + 62 > end) return out;
        const auto count = ByteCursor::at(session, static_cast<std::uint64_t>(p + 58)).u32le("I/O settings slot count");
        if (count > kMaxChannels) return out;
        // With a count of 2 the first slot starts at 62 + 16 + 141 = 219 bytes into the payload.
        // The limit on the count keeps a stray value from sending the offset far off.
        auto slot = p + 62 + 8 * static_cast<std::int64_t>(count) + 141;
        // Only the first 12 bytes of a slot are read, the u32 and the identity, so the last slot
        // may be cut short after them. An unused slot is skipped without ending the search.
        for (int k = 0; k < kSlots && slot + 12 <= end; ++k, slot += 16) {
            if (ByteCursor::at(session, static_cast<std::uint64_t>(slot)).u32le("I/O settings slot") != kInUse) continue;
            std::array<std::byte, 8> identity{};
            std::copy_n(session.begin() + slot + 4, 8, identity.begin());
            out.push_back(identity);
        }
    } catch (const PTXStructureIndex::Fault&) {
        // A fault partway through drops the identities already collected, so callers get a full
        // reading or none.
        out.clear();
    }
    return out;
}

}  // namespace

// The bus number is the row's 0-based position plus one. A row without channels in either tier
// keeps the default group codes.
BusInfo busInfo(const PTXBusCatalogLayout::Row& row, std::size_t position) {
    BusInfo info{.busNumber = static_cast<std::uint16_t>(position + 1), .formatCode = row.formatCode};
    const auto n = channels(row.firstTier) + channels(row.secondTier);
    if (n == 0) return info;
    // The order of the cases matters. Format 14 with two channels gives 17; format 10 gives half
    // the channels plus 16, so 4 channels give 18 and 6 give 19. Other rows, including format 14
    // with another channel count, take the first tier's code only if it is 16 or 17.
    if (row.formatCode == 14 && n == 2) info.firstGroupCode = 17;
    else if (row.formatCode == 10) info.firstGroupCode = static_cast<std::uint8_t>(n / 2 + 16);
    else if (row.firstTier && (row.firstTier->code == 16 || row.firstTier->code == 17)) info.firstGroupCode = row.firstTier->code;
    // The second tier's code has precedence. A row with only a first tier of code 16 normally gets
    // 16 for both group codes.
    if (row.secondTier) info.secondGroupCode = row.secondTier->code;
    else if (row.firstTier) info.secondGroupCode = row.firstTier->code;
    return info;
}

std::map<std::string, BusInfo> busInfoByName(std::span<const std::byte> session) {
    std::map<std::string, BusInfo> out;
    const auto rows = catalogueRows(session);
    if (!rows) return out;
    // try_emplace keeps the first row of a repeated name, but later rows still count: in the order
    // A, A, B, the bus B is number 3.
    for (std::size_t i = 0; i < rows->size(); ++i) out.try_emplace((*rows)[i].name, busInfo((*rows)[i], i));
    return out;
}

std::map<std::string, BusIdentity> busIdentitiesByName(std::span<const std::byte> session) {
    std::map<std::string, BusIdentity> out;
    const auto rows = catalogueRows(session);
    if (!rows) return out;
    for (const auto& row : *rows) {
        BusIdentity id{.identity = {row.identity.begin(), row.identity.end()}};
        if (row.parentIdentity) id.subIdentity = std::vector<std::byte>(row.parentIdentity->begin(), row.parentIdentity->end());
        // Like busInfoByName, emplace keeps the first row of a repeated name;
        // resolveRoutingCatalog depends on both maps choosing the same row.
        out.emplace(row.name, std::move(id));
    }
    return out;
}

// Builds the map of all buses for one lookup, so busIdentitiesByName is the cheaper choice for
// several names.
std::optional<std::vector<std::byte>> busIdentity(std::span<const std::byte> session, const std::string& name) {
    const auto all = busIdentitiesByName(session);
    const auto it = all.find(name);
    if (it == all.end()) return std::nullopt;
    return it->second.identity;
}

// A name is added exactly when its second row is met, so it is listed once however often it
// repeats: A, B, B, A, B gives B, A.
std::vector<std::string> repeatedBusNames(std::span<const std::byte> session) {
    std::vector<std::string> out;
    const auto rows = catalogueRows(session);
    if (!rows) return out;
    std::map<std::string, int> seen;
    for (const auto& row : *rows)
        if (++seen[row.name] == 2) out.push_back(row.name);
    return out;
}

std::vector<std::string> defaultOutputBuses(std::span<const std::byte> session) {
    std::vector<std::string> out;
    const auto rows = catalogueRows(session);
    if (!rows) return out;
    for (const auto& identity : defaultOutputIdentities(session)) {
        const auto row = std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.identity == identity; });
        // The result follows the order of the slots, not of the catalogue. An identity without a
        // row is dropped, and a name that several slots share is listed once.
        if (row != rows->end() && std::find(out.begin(), out.end(), row->name) == out.end()) out.push_back(row->name);
    }
    return out;
}

std::optional<std::string> mainOutputFor(std::span<const std::byte> session, std::string_view format) {
    const auto width = QRBChannelFormats::channelCount(format);
    const auto rows = catalogueRows(session);
    if (!width || !rows) return std::nullopt;
    const auto buses = defaultOutputBuses(session);
    // The first default output with exactly n channels wins, so the slot order settles ties.
    const auto ofWidth = [&](std::int64_t n) -> std::optional<std::string> {
        for (const auto& name : buses) {
            const auto row = std::find_if(rows->begin(), rows->end(), [&](const auto& r) { return r.name == name; });
            if (row != rows->end() && static_cast<std::int64_t>(row->channelIDs.size()) == n) return name;
        }
        return std::nullopt;
    };
    // A mono format prefers a two-channel default output and uses a one-channel one only when
    // there is none.
    if (*width == 1)
        if (auto stereo = ofWidth(2)) return stereo;
    return ofWidth(*width);
}

// Returns the value of the point with the smallest position, not the smallest value. The strict
// comparison keeps the earlier listed point on a tie: (480, 5), (0, -3), (0, 7) gives -3. The
// points need not be sorted.
std::optional<std::int64_t> lowestOrderedEntry(const PTXTrackSpec& track) {
    if (!track.volumeAutomation || track.volumeAutomation->empty()) return std::nullopt;
    const auto* first = &track.volumeAutomation->front();
    for (const auto& p : *track.volumeAutomation)
        if (p.position < first->position) first = &p;
    return first->value;
}

}  // namespace PTXRoutingWriter

namespace PTXLayoutPlans {

void resolveRoutingCatalog(PTXLayoutPlan& plan, std::span<const std::byte> session) {
    const std::string site = "<routing catalog>";
    const auto index = PTXSessionIndex::of(session, site);
    const auto entry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::busCatalog);
    // Checked up front because the two name maps below turn an unreadable catalogue into an empty
    // map, which would pass the size comparison as zero buses.
    if (!entry || !PTXBusCatalogLayout::init(session, *entry))
        throw PTXLayoutPlan::Fault::unexpectedLayout(site, "missing or invalid declared bus catalog");
    const auto infos = PTXRoutingWriter::busInfoByName(session);
    const auto identities = PTXRoutingWriter::busIdentitiesByName(session);
    if (infos.size() != identities.size())
        throw PTXLayoutPlan::Fault::unexpectedLayout(site, std::to_string(infos.size()) + " bus rows but " +
                                                               std::to_string(identities.size()) + " identities");
    // Built in a local map and moved into the plan last, so a throw on the way leaves the plan's
    // catalogue unchanged. A bus without a parent identity gets an empty secondary identity.
    std::map<std::string, PTXLayoutPlan::RouteRow> catalog;
    for (const auto& [name, info] : infos) {
        const auto id = identities.find(name);
        if (id == identities.end()) throw PTXLayoutPlan::Fault::unexpectedLayout(site, "bus '" + name + "' has no identity");
        catalog[name] = {.name = name,
                         .busOrdinal = info.busNumber,
                         .rowKind = info.formatCode,
                         .valueA = info.firstGroupCode,
                         .valueB = info.secondGroupCode,
                         .identity = id->second.identity,
                         .secondaryIdentity = id->second.subIdentity.value_or(std::vector<std::byte>{})};
    }
    plan.routingCatalog = std::move(catalog);
}

}  // namespace PTXLayoutPlans
