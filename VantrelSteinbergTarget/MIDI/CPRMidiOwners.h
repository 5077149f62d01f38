#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

// A shared copy written by the Track Versions builder: where its reference word stands
// and the content it names (absolute project positions).
struct CPRMidiAliasRef {
    std::int64_t referencePosition = 0;
    std::int64_t ownerPosition = 0;
    friend bool operator==(const CPRMidiAliasRef&, const CPRMidiAliasRef&) = default;
};

// Which part owns the events of each MIDI source in the project being written: the
// absolute position of that part's "MMidiPart" content. One per build, filled in
// writing order, so a shared copy always names a part written before it.
struct CPRMidiOwnerRegistry {
    std::map<std::string, std::int64_t> owners;
    std::vector<CPRMidiAliasRef> aliases;
    // The largest owner position (-1 while there is none): tracks written later go behind
    // it, which a build of many runs of MIDI tracks asks before each run.
    std::int64_t furthestOwner = -1;
    friend bool operator==(const CPRMidiOwnerRegistry&, const CPRMidiOwnerRegistry&) = default;
};

namespace CPRMidiOwners {

// The owner of a source; none for an empty or unknown identifier.
std::optional<std::int64_t> lookupMidiOwner(const std::string& sourceID, const CPRMidiOwnerRegistry& registry);
// Records the owner of a source (an empty identifier is not recorded), and the furthest
// owner. Throws CPRError
// "MIDI source '<id>' emitted more than one owner" when it already has another owner.
void registerMidiOwner(const std::string& sourceID, std::int64_t ownerPosition, CPRMidiOwnerRegistry& registry);
void appendAliasRef(std::int64_t referencePosition, std::int64_t ownerPosition, CPRMidiOwnerRegistry& registry);
// After `delta` bytes were inserted (or removed) at `position`: owners and alias
// positions at or after it move (the furthest owner is found again among them).
void shiftOwnerRegistry(std::int64_t position, std::int64_t delta, CPRMidiOwnerRegistry& registry);
// The aliases whose reference lies in [from, to), in order.
std::vector<CPRMidiAliasRef> aliasRefsInRange(std::int64_t from, std::int64_t to, const std::vector<CPRMidiAliasRef>& aliases);

}  // namespace CPRMidiOwners
