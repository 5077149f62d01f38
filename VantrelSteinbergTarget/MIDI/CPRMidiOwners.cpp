/*
 * Keeps the map from a MIDI source to the position of the part that owns its events, along with
 * the places of shared copies that refer to such a part. All state lives in the registry the
 * caller passes in. Positions are absolute, so an edit in front of them has to go through the
 * shift before they are used again.
 */
#include "VantrelSteinbergTarget/MIDI/CPRMidiOwners.h"

#include "VantrelSteinbergRead/Container/CPRError.h"

#include <algorithm>

namespace CPRMidiOwners {

std::optional<std::int64_t> lookupMidiOwner(const std::string& sourceID, const CPRMidiOwnerRegistry& registry) {
    if (sourceID.empty()) return std::nullopt;
    const auto found = registry.owners.find(sourceID);
    if (found == registry.owners.end()) return std::nullopt;
    return found->second;
}

void registerMidiOwner(const std::string& sourceID, std::int64_t ownerPosition, CPRMidiOwnerRegistry& registry) {
    if (sourceID.empty()) return;
    const auto [found, added] = registry.owners.emplace(sourceID, ownerPosition);
    // An existing entry is left as it is: the same position twice is accepted, while a different
    // one throws before the furthest owner changes.
    if (!added && found->second != ownerPosition)
        throw CPRError(CPRError::Kind::malformed, "MIDI source '" + sourceID + "' emitted more than one owner");
    registry.furthestOwner = std::max(registry.furthestOwner, ownerPosition);
}

void appendAliasRef(std::int64_t referencePosition, std::int64_t ownerPosition, CPRMidiOwnerRegistry& registry) {
    registry.aliases.push_back({referencePosition, ownerPosition});
}

void shiftOwnerRegistry(std::int64_t position, std::int64_t delta, CPRMidiOwnerRegistry& registry) {
    if (delta == 0) return;
    const auto move = [&](std::int64_t& value) {
        if (value >= position) value += delta;
    };
    // Found anew from -1, because after a removal the old maximum could be too large. With
    // position 100 and delta 8, owners at 99 and 100 become 99 and 108.
    registry.furthestOwner = -1;
    for (auto& [source, owner] : registry.owners) {
        move(owner);
        registry.furthestOwner = std::max(registry.furthestOwner, owner);
    }
    for (auto& alias : registry.aliases) move(alias.referencePosition), move(alias.ownerPosition);
}

std::vector<CPRMidiAliasRef> aliasRefsInRange(std::int64_t from, std::int64_t to, const std::vector<CPRMidiAliasRef>& aliases) {
    std::vector<CPRMidiAliasRef> out;
    for (const auto& alias : aliases)
        if (alias.referencePosition >= from && alias.referencePosition < to) out.push_back(alias);
    return out;
}

}  // namespace CPRMidiOwners
