#include "VantrelPTXWrite/Layout/PTXFinalFixup.h"

#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/PTXExpandError.h"
#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistryAudit.h"

#include <cstdlib>

namespace PTXFeatureFlags {

bool pluginInsertsEnabled(const char* value) { return value != nullptr && std::string_view(value) == "1"; }

bool pluginInsertsEnabled() {
    static const bool enabled = pluginInsertsEnabled(std::getenv("LX_ENABLE_PLUGIN_INSERTS"));
    return enabled;
}

}  // namespace PTXFeatureFlags

namespace PTXFinalFixup {

namespace {
const std::string kSite = "<final fixup>";
}

void apply(std::vector<std::byte>& session) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault&) {
        throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project root structure is invalid");
    }
    const auto registry = PTXStructureIndex::uniqueEntry(index.entries, PTXContentType::sessionRegistry);
    if (!registry) throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project registry is not unique");
    // The track registry's own fixup of derived addresses comes with the track writer.
    PTXRegistryAudit::requireClean(session, kSite);
    if (session.size() < 31) throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "file header is truncated");
    if (registry->offset > 0xFFFF'FFFFLL)
        throw PTXLayoutPlan::Fault::unexpectedLayout(kSite, "project registry lies beyond the header's 32-bit field");
    ByteSink sink(std::move(session), {.thrower = ByteSink::throwAs<PTXExpandError>});
    sink.overwrite(27, ByteSink::Int::u32le, static_cast<std::uint64_t>(registry->offset), "project registry offset");
    session = sink.take();
}

}  // namespace PTXFinalFixup
