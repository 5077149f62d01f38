#pragma once

#include "VantrelPTXWrite/Layout/PTXLayoutPlan.h"
#include "VantrelPTXWrite/Registry/PTXRegistry.h"
#include "VantrelTemplatePack/TemplatePack.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

// The track phase of a session build: cuts the eight track catalogue source
// families out of the session built on the empty-session template (timeline
// owner 0x1054, playlist catalogue 0x1015, video registry 0x1055, track type
// catalogue 0x2107, roster 0x2519, track registry 0x2624, track groups 0x202b,
// mix-view settings 0x2587), grows each for the plan's tracks, records every
// byte insertion, puts the grown blocks back and grows the session registry so
// that every stored address stays right.
namespace PTXTrackWriter {

using Bytes = std::vector<std::byte>;

// Grows the track registry block (the family as cut) by one container per
// track; the video identities map a track index to its 8 bytes.
using ContainerWriter =
    std::function<Bytes(const Bytes& trackRegistry, const PTXLayoutPlan& plan, const std::map<std::int64_t, Bytes>& videoIdentities)>;

// One grown family put back: `replaced` bytes from `offset` become `bytes`.
struct Replacement {
    std::int64_t offset = 0;
    std::int64_t replaced = 0;
    Bytes bytes;
    std::uint16_t contentType = 0;
};

// Puts the grown families back, highest offset first so that every lower offset
// stays valid. A family that would end past the session's end is a template
// that is not what its layout said: BuildFailure (expand), and the session keeps none
// of the replacements (an old block is never left standing beside new ones).
void reassemble(Bytes& session, std::vector<Replacement> replacements);

struct Result {
    Bytes session;
    PTXPlaylistOwnerSites ownerSites;
};

// Throws BuildFailure (expand, a family or owner block missing or not unique, a
// grown block that runs past the session's end), BuildFailure (layout, a video
// row without its 8-byte identity, a registry that does not parse) and the
// family writers' errors; the caller's session is not changed.
Result addTracks(const Bytes& session, const PTXLayoutPlan& plan, const TemplatePack& pack,
                 const ContainerWriter& writeContainers);

}  // namespace PTXTrackWriter
