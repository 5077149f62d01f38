#pragma once

#include "VantrelPTXWrite/Layout/PTXBlockLayoutAudit.h"

#include <cstddef>
#include <vector>

// The writer's switch for plug-in inserts: on exactly when LX_ENABLE_PLUGIN_INSERTS
// is "1" (no trimming, no other spelling), read once per process.
namespace PTXFeatureFlags {
bool pluginInsertsEnabled();
// The rule itself, for a value of the variable (nothing when it is unset).
bool pluginInsertsEnabled(const char* value);
}  // namespace PTXFeatureFlags

// The last step of every session build: the top-level structure is checked, the
// registry must audit clean (every address on a block of the expected type,
// owner sites included), the track type catalogue's rows must lie as Pro Tools
// saves them, and the registry's offset is written into header bytes
// 27-30. A session that fails is never handed over.
namespace PTXFinalFixup {

// Throws BuildFailure (layout, "<final fixup>": "project root structure is
// invalid", "project registry is not unique", "file header is truncated") or
// BuildFailure naming the registry audit's findings, or a track type catalogue
// whose rows do not follow its count to its last byte; the header is then unchanged.
void apply(std::vector<std::byte>& session);

// The same, and before the header is written every block must hold a layout the
// reference (the pack's own sessions) shows: PTXBlockLayoutAudit::require's
// BuildFailure otherwise.
void apply(std::vector<std::byte>& session, const PTXBlockLayouts& reference);

}  // namespace PTXFinalFixup
