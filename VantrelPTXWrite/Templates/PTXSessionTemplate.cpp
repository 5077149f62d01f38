/*
 * Locates the sites of a session template from its bytes and checks a catalogued template against
 * them. The session is first indexed into its top-level blocks; owner and anchor sites come from
 * the tempo and meter blocks, the fade site from a row of the registry. check() recomputes these
 * lists and the shape facts and compares them with what the template entry and its pack state.
 * Helpers report a problem by throwing BuildFailure, which check() turns into a text when its code
 * is `build`.
 */
#include "VantrelPTXWrite/Templates/PTXSessionTemplate.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <cstdio>

namespace PTXSessionTemplate {

namespace {

// Top-level blocks whose shape differs between the Pro Tools versions at hand.
constexpr std::uint16_t kVersionedBlocks[] = {PTXContentType::audioSettings, PTXContentType::sessionBlock201F,
                                              PTXContentType::sessionBlock2067, PTXContentType::rulerRoster,
                                              PTXContentType::videoRegistry};

const std::string kId(PTXTemplateCatalog::kSessionEmpty);

// Four digits, the prefix and the terminator need 7 of the 8 bytes.
std::string hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04x", v);
    return text;
}

// Turns the index's own fault into a BuildFailure with its offset, so callers have one kind of
// error to handle.
PTXStructureIndex indexOf(std::span<const std::byte> session) {
    try {
        return PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw BuildFailure::siteNotFound(kId, "top-level block chain", e.offset, e.what());
    }
}

// The top-level block of the content type, and the one right after it.
std::pair<PTXStructureIndex::Entry, PTXStructureIndex::Entry> mirrorAndFollower(const PTXStructureIndex& index,
                                                                                 std::uint16_t mirror,
                                                                                 std::uint16_t follower,
                                                                                 const std::string& site) {
    const auto& e = index.entries;
    const auto it = std::find_if(e.begin(), e.end(), [&](const auto& x) { return x.contentType == mirror; });
    // Exactly one mirror may exist; with several, the first would be an arbitrary choice.
    if (it == e.end() || std::count_if(e.begin(), e.end(), [&](const auto& x) { return x.contentType == mirror; }) != 1)
        throw BuildFailure::siteNotFound(kId, site + " (one top-level " + hex4(mirror) + " block)", 31,
                                         "the session has none or several");
    const auto next = it + 1;
    // The follower must be the direct neighbour; a block of the right type further on does not
    // count.
    if (next == e.end() || next->contentType != follower)
        throw BuildFailure::siteNotFound(kId, site + " (top-level " + hex4(follower) + " after " + hex4(mirror) + ")",
                                         it->end, "another block follows");
    return {*it, *next};
}

// The first block of the content type inside a block's payload.
std::int64_t carrierInside(std::span<const std::byte> session, const PTXStructureIndex::Entry& holder,
                           std::uint16_t contentType, const std::string& site) {
    // Tries each byte position, as the carrier may start anywhere in the payload, and stops where
    // a header would no longer fit. The first match wins, and the result counts from the start of
    // the session, not of the payload.
    for (auto p = holder.payloadStart; p + PTXStructureIndex::headerLength <= holder.end; ++p) {
        const auto header = PTXStructureIndex::Entry::read(session, p, holder.end);
        if (header && header->contentType == contentType) return p;
    }
    throw BuildFailure::siteNotFound(kId, site + " (" + hex4(contentType) + " inside " + hex4(holder.contentType) + ")",
                                     holder.offset, "no such block in its payload");
}

// Finds the row by its content instead of a fixed number, so rows added or removed before it do
// not matter. Exactly one row may match.
std::int64_t fadeRowIndex(std::span<const std::byte> session, const PTXStructureIndex& index) {
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry) throw BuildFailure::siteNotFound(kId, "fade site (registry block 0x0002)", 31, "no single registry");
    const auto rows = PTXRegistry::parseEntries(session.subspan(static_cast<std::size_t>(registry->payloadStart),
                                                                static_cast<std::size_t>(registry->end - registry->payloadStart)));
    if (!rows) throw BuildFailure::siteNotFound(kId, "fade site (registry rows)", registry->offset, "the rows do not parse");
    std::optional<std::int64_t> found;
    for (const auto& row : *rows) {
        // A row without an address field has nothing to mask, and one of another length cannot
        // equal the signature.
        if (row.length != static_cast<std::int64_t>(fadeSignature().size()) || row.addressOffsets.empty()) continue;
        auto masked = row.bytes;
        // The address varies with the session's layout, so its 4 bytes are zeroed in a copy before
        // comparing. This covers the row's first address field; other bytes must match as they
        // are.
        std::fill_n(masked.begin() + row.addressOffsets[0], 4, std::byte{0});
        if (masked != fadeSignature()) continue;
        if (found) throw BuildFailure::siteNotFound(kId, "fade site (signature row)", registry->offset, "the row occurs twice");
        // The row's index is kept, not its byte offset, and the loop goes on so that a second
        // match is noticed.
        found = row.index;
    }
    if (!found) throw BuildFailure::siteNotFound(kId, "fade site (signature row)", registry->offset, "no row matches");
    return *found;
}

// Gives "(12, 40)" for two values and "()" for none.
std::string listText(const std::vector<std::int64_t>& v) {
    std::string out;
    for (auto x : v) out += (out.empty() ? "" : ", ") + std::to_string(x);
    return "(" + out + ")";
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. Its length also serves as the row filter in the fade search.
const std::vector<std::byte>& fadeSignature() {
    static const std::vector<std::byte> signature = [] {
        const int values[] = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 4, 0, 1,
                              0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0x32, 0x26};
        std::vector<std::byte> out;
        for (int v : values) out.push_back(static_cast<std::byte>(v));
        return out;
    }();
    return signature;
}

PTXSessionTemplateSites findSites(std::span<const std::byte> session) {
    const auto index = indexOf(session);
    // The mirror is the owner site; its follower supplies one of the anchors below.
    const auto [tempoMirror, tempoFollower] =
        mirrorAndFollower(index, PTXContentType::tempoMirror, PTXContentType::tempoMap, "owner site 1");
    const auto [meterMirror, meterFollower] =
        mirrorAndFollower(index, PTXContentType::meterMirror, PTXContentType::meterMap, "owner site 2");
    PTXSessionTemplateSites sites;
    sites.ownerSites = {tempoMirror.offset, meterMirror.offset};
    // The order is part of the result, because check() compares whole lists: for tempo and then
    // meter, first the map block inside the mirror, then the separate one after it.
    sites.anchorSites = {
        carrierInside(session, tempoMirror, PTXContentType::tempoMap, "anchor site 1"), tempoFollower.offset,
        carrierInside(session, meterMirror, PTXContentType::meterMap, "anchor site 3"), meterFollower.offset};
    sites.fadeSites = {fadeRowIndex(session, index), 0};
    sites.fadeSignature = fadeSignature();
    return sites;
}

// Describes the template by block sizes, block types and the number of top-level blocks. The keys
// are built from the content type, so a pack must spell it as 0x and four lower-case hex digits.
std::map<std::string, TemplatePackValue> shapeFacts(std::span<const std::byte> session) {
    std::map<std::string, TemplatePackValue> facts;
    const auto index = indexOf(session);
    for (auto ct : kVersionedBlocks) {
        const auto entry = PTXStructureIndex::uniqueEntry(index.entries, ct);
        // A block without a unique entry gives no fact; check() then reports it if the pack names
        // it.
        if (!entry) continue;
        facts["block." + hex4(ct) + ".size"] = entry->size;
        // Widened so that it is stored as the integer alternative check() expects.
        facts["block." + hex4(ct) + ".blockType"] = std::int64_t{entry->blockType};
    }
    facts["session.topLevelBlocks"] = static_cast<std::int64_t>(index.entries.size());
    return facts;
}

// Returns the first mismatch as text, or nothing when the template agrees with its entry and pack.
std::optional<std::string> check(const TemplatePackEntry& entry, const TemplatePack& pack) {
    const std::span<const std::byte> bytes = entry.bytes;
    // The registry address fills bytes 27 to 30, so 31 bytes are the least that can be read.
    if (bytes.size() < 31) return "the file header needs 31 bytes, the template has " + std::to_string(bytes.size());
    try {
        // Runs before the sites are looked up, as the fade search depends on registry rows that
        // parse.
        PTXRegistryAudit::requireClean(bytes, "registry");
        const auto index = indexOf(bytes);
        const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
        const auto headerOffset = ByteCursor::at(bytes, 27).u32le("registry address in the file header");
        // Without a single registry this comparison is skipped, and findSites() below throws for
        // it.
        if (registry && headerOffset != registry->offset)
            return "header bytes 27-30 hold " + std::to_string(headerOffset) + ", the registry block starts at byte " +
                   std::to_string(registry->offset);
        const auto found = findSites(bytes);
        const std::pair<const char*, const std::vector<std::int64_t>*> lists[] = {
            {"anchorSites", &found.anchorSites}, {"ownerSites", &found.ownerSites}, {"fadeSites", &found.fadeSites}};
        for (const auto& [name, want] : lists) {
            const auto it = entry.sites.find(name);
            if (it == entry.sites.end()) return std::string("site list ") + name + " is missing";
            // Values and their order must both agree.
            if (it->second != *want)
                return std::string("site list ") + name + " is " + listText(it->second) + ", the bytes give " + listText(*want);
        }
        const auto facts = shapeFacts(bytes);
        for (const auto& [name, value] : pack.shapeFacts) {
            // Facts with other prefixes are not computed here and are passed over. The comparison
            // runs from the pack's side, so a fact it does not state is not checked.
            if (name.rfind("block.", 0) != 0 && name.rfind("session.", 0) != 0) continue;
            const auto it = facts.find(name);
            if (it == facts.end()) return "shape fact '" + name + "': the template has no such block";
            // Has to come before the message below, where std::get would throw on another
            // alternative.
            if (!std::holds_alternative<std::int64_t>(value)) return "shape fact '" + name + "' must be an integer";
            if (it->second != value)
                return "shape fact '" + name + "' is " + std::to_string(std::get<std::int64_t>(value)) +
                       ", the template's is " + std::to_string(std::get<std::int64_t>(it->second));
        }
    } catch (const BuildFailure& e) {
        // Failures with another code are not findings about the template and go on to the caller.
        if (e.code != BuildFailure::Code::build) throw;
        return e.what();
    }
    return std::nullopt;
}

}  // namespace PTXSessionTemplate
