#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"

#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderError.h"
#include "VantrelPTXWrite/Session/detail/PTXBufferBytes.h"

namespace bytes = detail::PTXBufferBytes;

namespace {

using Entry = PTXStructureIndex::Entry;

[[noreturn]] void missingLayout(const std::string& what) {
    throw PTXSessionBuilderError::unknownSessionProfile(
        "markers need the marker owner block 0x271A with a roster of five marker rulers; " + what);
}

}  // namespace

namespace PTXMarkerWriter {

std::vector<std::byte> rulerEntry(std::string_view name) {
    std::vector<std::byte> out;
    bytes::append8(out, 0x5A);
    bytes::appendN(out, 1, 2);
    bytes::appendN(out, 7 + name.size(), 4);
    bytes::appendN(out, 0x4833, 2);
    bytes::appendN(out, name.size(), 4);
    bytes::appendText(out, name);
    bytes::append8(out, 0);
    return out;
}

std::vector<RulerEntry> parseRulerRoster(std::span<const std::byte> b, std::int64_t payloadStart, std::int64_t ownerEnd) {
    const auto prefix = Entry::parse(b, payloadStart, ownerEnd);
    const auto innerList = prefix ? Entry::parse(b, prefix->end, ownerEnd) : std::nullopt;
    if (!prefix || prefix->contentType != 0x2619 || !innerList || innerList->contentType != 0x2030)
        missingLayout("the owner does not start with its 0x2619 and 0x2030 blocks");
    auto at = innerList->end;
    if (at == ownerEnd) missingLayout("the owner ends after its inner marker list and holds no ruler roster");
    if (at + 5 > ownerEnd || bytes::u8(b, at) != 0) missingLayout("the ruler roster count is absent");
    if (bytes::u32(b, at + 1) != 5) missingLayout("the ruler roster does not hold five entries");
    at += 5;
    std::vector<RulerEntry> entries;
    for (int i = 0; i < 5; ++i) {
        const auto entry = Entry::parse(b, at, ownerEnd);
        if (!entry || entry->contentType != 0x4833) missingLayout("ruler roster entry " + std::to_string(i + 1) + " differs");
        entries.push_back({entry->offset, entry->end});
        at = entry->end;
    }
    if (at != ownerEnd) missingLayout("the owner has an unknown trailer after its ruler roster");
    return entries;
}

void writeMarkers(std::vector<std::byte>& session, const PTXLayoutPlan& plan, const TemplatePack& pack) {
    if (plan.markerLanes.empty()) return;
    if (plan.markerLanes.size() > 5)
        throw PTXLayoutPlan::Fault::unexpectedLayout("<marker rulers>", "Pro Tools supports at most five marker rulers");
    const auto index = PTXStructureIndex::build(session, 31);
    const auto owner = PTXStructureIndex::uniqueEntry(index.entries, 0x271A);
    if (!owner) missingLayout("the session template has no single marker owner");
    parseRulerRoster(session, owner->payloadStart, owner->end);
    if (!TemplatePacks::findAvailable(pack, kMarkerRowTemplate))
        missingLayout("the template pack '" + pack.name + "' has no marker row donor \"" +
                      std::string(kMarkerRowTemplate) + "\"");
    // A pack with both is not made yet: no session at hand gives the donor row.
    missingLayout("marker rows are not written into a ruler roster yet");
}

}  // namespace PTXMarkerWriter
