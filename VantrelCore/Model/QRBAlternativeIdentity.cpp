/*
 * Maps identity origins to and from their raw texts, and resolves a playback selection to a
 * position in a track's identity list.
 */
#include "VantrelCore/Model/QRBAlternativeIdentity.h"

#include <unordered_set>

std::string_view rawText(QRBIdentityOrigin origin) {
    switch (origin) {
    case QRBIdentityOrigin::native: return "native";
    case QRBIdentityOrigin::synthesized: return "synthesized";
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return "synthesized";
}

std::optional<QRBIdentityOrigin> identityOriginFromRawText(std::string_view text) {
    if (text == "native") return QRBIdentityOrigin::native;
    if (text == "synthesized") return QRBIdentityOrigin::synthesized;
    return std::nullopt;
}

std::optional<std::int64_t> QRBAlternativePlayback::activeIdentityIndex(
    std::span<const QRBAlternativeIdentity> identities) const {
    if (const auto* single = std::get_if<Single>(&selection)) {
        return single->index;
    }
    const auto& laneSet = std::get<LaneSet>(selection);
    // The identity list's order decides which lane counts as playing, not the set's.
    const std::unordered_set<std::string_view> playing(laneSet.ids.begin(), laneSet.ids.end());
    // For identities a, b, c and a lane set naming c then b, the scan stops at b and returns 1.
    for (std::size_t position = 0; position < identities.size(); ++position) {
        if (playing.contains(identities[position].id)) {
            return static_cast<std::int64_t>(position);
        }
    }
    return std::nullopt;
}
