#pragma once

#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Rules/QRBReadFade.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// Turns one track's clips into the items the REAPER writer emits: the channel
// clips of one item become one group, and comps (a clip with takes beside
// plain clips that came from lanes) are rebuilt as multi-take items cut at every
// lane-clip boundary. Both passes are pure and never fail.
namespace QRBToRPPClipGroupingPolicy {

// One REAPER item. Positions and lengths are samples at the session rate.
struct Group {
    std::int64_t start = 0;
    std::int64_t length = 0;  // end - start
    std::int64_t end = 0;
    std::string name{};
    std::string sourceFile{};                  // the merged file when the source was replaced
    std::optional<std::string> sourcePoolID{};  // none when the source was replaced
    std::int64_t sourceIn = 0;                 // offset into the source at `start`
    std::optional<std::int64_t> syncOffsetSamples{};  // from `start`
    std::optional<double> exactSyncOffsetSamples{};
    double gainDB = 0.0;
    std::optional<std::vector<QRBBreakpoint>> gainBreakpoints{};
    std::optional<std::int64_t> sourceChannel{};  // 1-based first source channel
    // The track channel (lane, from 0) a one-channel clip of a file of its own plays on.
    std::optional<std::int64_t> channelLane{};
    bool usesMergedSource = false;
    // The fades that open and close the item, as the fade maps groupClips was
    // given point at them (those fades outlive the groups); none without a fade.
    const QRBReadFade* fadeIn = nullptr;
    const QRBReadFade* fadeOut = nullptr;
    bool muted = false;
    std::optional<QRBColor> color{};
    std::optional<std::string> playlistName{};
    std::optional<QRBTimebaseMode> timebaseMode{};
    std::int64_t channelClipCount = 1;
    std::optional<QRBClipAlternatives> alternatives{};
    std::optional<std::int64_t> sourceLane{};
    double playRate = 1.0;
    bool preservePitch = false;
    double pitchSemis = 0.0;
};

// A span of samples [start, end).
using Interval = std::pair<std::int64_t, std::int64_t>;

struct GroupedClips {
    std::vector<Group> groups{};
    std::vector<std::string> warnings{};  // one human-readable line each; the caller prints them
};

// Gathers the channel clips of each item (equal start, length, playlist and
// source identity) into one group built from the member with the lowest channel
// lane, attaches that member's fades (views of the maps' fades), and replaces
// sources found in the merged-media map. Groups come in the order of their first clip.
GroupedClips groupClips(std::span<const QRBNestedClip> clips,
                        const std::map<std::int64_t, const QRBReadFade*>& fadeInByClip,
                        const std::map<std::int64_t, const QRBReadFade*>& fadeOutByClip,
                        const std::map<std::string, std::string>& mergedMedia);

struct ReconstructedGroups {
    std::vector<Group> groups{};
    std::vector<std::string> notes{};  // what was left out of the project, and why
};

// Rebuilds every comp: overlapping lane clips become synthetic takes ("recon/l"
// + lane) when all of them agree on their source, and the comp is cut at every
// lane-clip boundary with the take that plays there selected; otherwise the comp
// is cut around the clips that play over it. The comps' pieces come first, then
// the plain groups that no comp took in, in list order.
ReconstructedGroups reconstructGroups(std::span<const Group> groups);
// The same, moving the plain groups that no comp took in instead of copying them.
ReconstructedGroups reconstructGroups(std::vector<Group>&& groups);

// The parts of a comp outside the intervals, each a comp of its own; a group
// without takes, or an empty interval list, comes back unchanged.
std::vector<Group> cutGroup(const Group& group, std::span<const Interval> intervals);

}  // namespace QRBToRPPClipGroupingPolicy
