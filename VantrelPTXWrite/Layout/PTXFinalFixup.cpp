/*
 * Checks a finished session and then writes the offset of its registry block into the file header.
 * Both apply overloads lead to one routine, which indexes the top-level blocks, requires a single
 * registry, checks the track type rows and the registry, and compares the block layouts if a
 * reference is given. The header is written only after these checks pass. A separate switch for
 * plugin inserts is read from the environment.
 */
#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <cstdlib>

namespace PTXFeatureFlags {

// Only the exact text "1" turns the switch on; an unset variable, an empty one or "true" leaves it
// off.
bool pluginInsertsEnabled(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

// The environment is read on the first call and the answer kept, so a later change to the variable
// has no effect in this process.
bool pluginInsertsEnabled() {
    static const bool enabled = pluginInsertsEnabled(std::getenv("LX_ENABLE_PLUGIN_INSERTS"));
    return enabled;
}

}  // namespace PTXFeatureFlags

namespace PTXFinalFixup {

namespace {
const std::string kSite = "<final fixup>";

// The track type catalogue as Pro Tools saves it: eight zero bytes, 01 and the
// u32 row count, then the rows, one after another to the block's last byte.
void requireTrackTypeRowsTile(std::span<const std::byte> session, const PTXStructureIndex::Entry& catalogue) {
    constexpr std::int64_t kCountAt = 9, kFirstRowAt = 13;
    const auto refuse = [&](const std::string& what) {
        return BuildFailure::message(kSite + ": the track type catalogue at byte " + std::to_string(catalogue.offset) + " " +
                                     what + "; the session is not written.");
    };
    // Must come before the subspan, which does not check its range.
    if (catalogue.end - catalogue.payloadStart < kFirstRowAt) throw refuse("is shorter than its head");
    const auto head = session.subspan(static_cast<std::size_t>(catalogue.payloadStart + kCountAt), 4);
    const auto count = ByteCursor(head, static_cast<std::uint64_t>(catalogue.payloadStart + kCountAt)).u32le("track type count");
    auto at = catalogue.payloadStart + kFirstRowAt;
    // Each row starts where the one before it ends. With a count of 0 the loop is skipped and the
    // payload must be exactly 13 bytes; too high a count is refused at the first row that does not
    // parse.
    for (std::uint32_t row = 0; row < count; ++row) {
        const auto entry = PTXStructureIndex::Entry::parse(session, at, catalogue.end);
        if (!entry || entry->contentType != PTXContentType::trackCatalogueBlock210B)
            throw refuse("holds no row " + std::to_string(row + 1) + " of " + std::to_string(count) + " at byte " + std::to_string(at));
        at = entry->end;
    }
    // Two rows of 20 bytes need a payload of 53 bytes; one of 57 is refused with 4 bytes left
    // over.
    if (at != catalogue.end)
        throw refuse("holds " + std::to_string(catalogue.end - at) + " bytes after its last row");
}

void fixup(std::vector<std::byte>& session, const PTXBlockLayouts* reference) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault&) {
        throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project root structure is invalid");
    }
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry) throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project registry is not unique");
    // A missing registry ends the fixup, but without a catalogue entry only this check is skipped.
    if (const auto catalogue = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::trackCatalogueFamily2107))
        requireTrackTypeRowsTile(session, *catalogue);
    // The track registry's own fixup of derived addresses comes with the track writer.
    PTXRegistryAudit::requireClean(session, kSite);
    if (reference) PTXBlockLayoutAudit::require(session, *reference, kSite);
    // The field written below takes bytes 27 to 30, so the session needs at least 31.
    if (session.size() < 31) throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "file header is truncated");
    if (registry->offset > 0xFFFF'FFFFLL)
        throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project registry lies beyond the header's 32-bit field");
    // The bytes move into the sink and return with take(), so checks that read the session belong
    // above this line.
    ByteSink sink(std::move(session), {.thrower = PTXExpandFailure::fromSink});
    // The overwrite keeps the length, so the indexed offset stays true; moving blocks afterwards
    // would make it stale.
    sink.overwrite(27, ByteSink::Int::u32le, static_cast<std::uint64_t>(registry->offset), "project registry offset");
    session = sink.take();
}

}  // namespace

void apply(std::vector<std::byte>& session) { fixup(session, nullptr); }

void apply(std::vector<std::byte>& session, const PTXBlockLayouts& reference) { fixup(session, &reference); }

}  // namespace PTXFinalFixup
