/*
 * Turns the fixed lanes or the multiple takes of a REAPER track into alternative playlists on the
 * QRB tracks made from it. The work has two halves: makePlan settles where alternatives come from,
 * how lanes are named and which items to convert, and applyAlternatives later attaches the clips
 * made from those items, grouped by instance and lane. Both halves rely on the same lane
 * numbering, so a clip's lane number must still mean what the plan gave it. Fixed lanes take
 * precedence over takes, and a track with neither passes through with its items as they stand.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAlternativeProjection.h"

#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <algorithm>
#include <set>

namespace RPPToQRBAlternativeProjection {
namespace {

// The lowest lane soloed in the mask wins, so a mask of binary 0110 gives lane 1. With no bit set
// within the bound, the lane that bears the track's own name is taken, else lane 0. The bound
// stops at 32, which keeps the shift within the lanes the mask is read for.
std::int64_t activeFixedLane(const RPPTrack& track) {
    const std::int64_t m = track.itemLanes ? *track.itemLanes : static_cast<std::int64_t>(track.laneNames.size());
    const std::int64_t bound = std::min<std::int64_t>(std::max<std::int64_t>(m, 1), 32);
    for (std::int64_t k = 0; k < bound; ++k) {
        if ((track.laneSolo >> k) & 1u) return k;
    }
    const auto named = std::find(track.laneNames.begin(), track.laneNames.end(), track.name);
    return named == track.laneNames.end() ? 0 : named - track.laneNames.begin();
}

// An index outside the list and an empty name both fall back to a one-based label: k = 2 gives
// "Lane 3".
std::string laneName(const std::vector<std::string>& names, std::int64_t k) {
    if (k >= 0 && k < static_cast<std::int64_t>(names.size()) && !names[static_cast<std::size_t>(k)].empty()) {
        return names[static_cast<std::size_t>(k)];
    }
    return "Lane " + std::to_string(k + 1);
}

// These strings must be built exactly as the identity ids in laneAlternatives, since playback
// refers to lanes by them. A mask of 5 over three lanes yields the ids ending in lane0 and lane2;
// no solo yields an empty set.
std::vector<std::string> laneSetIDs(const ApplyInput& input, std::int64_t laneCount) {
    std::vector<std::string> ids;
    for (std::int64_t k = 0; k < std::min<std::int64_t>(laneCount, 32); ++k) {
        if ((input.laneSolo >> k) & 1u) ids.push_back(input.trackGUID + "/lane" + std::to_string(k));
    }
    return ids;
}

QRBTrackAlternatives laneAlternatives(const ApplyInput& input, const std::map<std::int64_t, std::vector<QRBNestedClip>>& lanes) {
    const std::int64_t laneCount = input.plan->laneCount;
    QRBTrackAlternatives alternatives;
    for (std::int64_t k = 0; k < laneCount; ++k) {
        QRBAlternativeIdentity identity;
        identity.id = input.trackGUID + "/lane" + std::to_string(k);
        identity.name = k < static_cast<std::int64_t>(input.rawLaneNames.size())
                            ? input.rawLaneNames[static_cast<std::size_t>(k)]
                            : std::string();
        identity.origin = QRBIdentityOrigin::synthesized;
        identity.sourceToken = input.trackGUID;
        const auto found = lanes.find(k);
        // A lane without clips still gets an entry, so that audio and identities stay parallel and
        // an id in the playback set finds its lane.
        alternatives.audio.push_back(
            {identity.id, found == lanes.end() ? std::vector<QRBNestedClip>{}
                                                : RPPToQRBAdapter::linkCrossfades(found->second)});
        alternatives.identities.push_back(std::move(identity));
    }
    alternatives.playback = QRBAlternativePlayback::laneSet(laneSetIDs(input, laneCount));
    return alternatives;
}

void placeAlternateLanes(std::vector<QRBTrack>& instances, LaneClips& alternate, const ApplyInput& input) {
    const Plan& plan = *input.plan;
    for (std::size_t i = 0; i < instances.size(); ++i) {
        QRBTrack& instance = instances[i];
        instance.activePlaylistIndex = plan.activeLaneIndex;
        std::vector<std::pair<std::int64_t, std::vector<QRBNestedClip>>> lanes;
        for (auto& [lane, clips] : alternate[static_cast<std::int64_t>(i)]) {
            // The clips are copied, not moved, because the scan for occupied lanes below tests the
            // same lists for emptiness.
            if (lane != plan.activeLaneIndex && !clips.empty()) lanes.emplace_back(lane, clips);
        }
        std::size_t next = 0;
        // An instance with nothing on its main playlist takes over the clips of its lowest filled
        // alternate lane. That lane then gets no playlist of its own, which would hold the clips
        // twice.
        if (instance.clips.empty() && !lanes.empty()) {
            instance.clips = RPPToQRBAdapter::linkCrossfades(std::move(lanes.front().second));
            next = 1;
        }
        const bool isVideo = input.videoIndex && *input.videoIndex == static_cast<std::int64_t>(i);
        // The video instance uses the lane names as given, matching the playlistOrder that
        // applyAlternatives builds from them; the others use the plan's names, which may carry the
        // track name as a prefix.
        const auto& names = isVideo ? input.rawLaneNames : plan.laneNames;
        for (; next < lanes.size(); ++next) {
            instance.playlists.push_back(QRBPlaylist{.name = laneName(names, lanes[next].first),
                                                     .clips = RPPToQRBAdapter::linkCrossfades(std::move(lanes[next].second)),
                                                     .timebaseMode = std::nullopt});
        }
    }
    // Only lanes can be empty and still worth showing. A lane with no clips on any instance
    // becomes an empty playlist on the first instance alone; the active lane counts as occupied,
    // being the main playlist already.
    if (plan.usesTakes || instances.empty()) return;
    std::set<std::int64_t> occupied{plan.activeLaneIndex};
    for (const auto& [instance, lanes] : alternate) {
        for (const auto& [lane, clips] : lanes) {
            if (!clips.empty()) occupied.insert(lane);
        }
    }
    for (std::int64_t j = 0; j < plan.laneCount; ++j) {
        if (occupied.contains(j)) continue;
        const std::string name = j < static_cast<std::int64_t>(plan.laneNames.size())
                                     ? plan.laneNames[static_cast<std::size_t>(j)]
                                     : "Lane " + std::to_string(j + 1);
        instances.front().playlists.push_back(QRBPlaylist{.name = name, .clips = {}, .timebaseMode = std::nullopt});
    }
}

}  // namespace

// Detects a name list whose entries after the first appear twice. A, B, C, B, C has n = 5 and h =
// 3; B, C equals B, C, so the count is 3. Even or shorter lists cannot have this form and count as
// they are.
std::int64_t resolvedLaneCount(const RPPTrack& track) {
    const auto n = static_cast<std::int64_t>(track.laneNames.size());
    if (n < 3 || n % 2 == 0) return n;
    const std::int64_t h = (n + 1) / 2;
    const bool repeated = std::equal(track.laneNames.begin() + 1, track.laneNames.begin() + h,
                                     track.laneNames.begin() + h, track.laneNames.end());
    return repeated ? h : n;
}

// A lane counts as used if it has a name, an item below the limit or a solo bit. Items at or past
// the limit are tallied separately and do not raise the count.
FixedLaneCount boundedLaneCount(const RPPTrack& track, std::int64_t declared) {
    std::int64_t used = static_cast<std::int64_t>(track.laneNames.size());
    std::int64_t itemsPastLimit = 0;
    for (const auto& item : track.items) {
        if (item.laneIndex >= kMaxFixedLanes) {
            ++itemsPastLimit;
        } else if (item.laneIndex >= used) {
            used = item.laneIndex + 1;
        }
    }
    for (std::int64_t k = 0; k < 32; ++k) {
        if ((track.laneSolo >> k) & 1u) used = std::max(used, k + 1);
    }
    FixedLaneCount result{.itemsPastLimit = itemsPastLimit};
    // A large declared count shrinks to the lanes in use, but not below 2, because makePlan treats
    // a track with fewer as having no fixed lanes.
    result.count = declared <= kFixedLanesKeptAsDeclared || declared <= used ? declared : std::max<std::int64_t>(used, 2);
    result.count = std::min(result.count, kMaxFixedLanes);
    if (result.count < declared) result.declaredWhenReduced = declared;
    return result;
}

std::vector<RPPItem> expandTakes(const RPPItem& item) {
    if (item.takes.size() < 2 || item.isMIDI) return {item};
    const auto last = static_cast<std::int64_t>(item.takes.size()) - 1;
    // An index below 1 means the first take, and one past the end is clamped to the last.
    const std::int64_t active = item.activeTakeIndex < 1 ? 0 : std::min(item.activeTakeIndex, last);
    std::vector<RPPItem> copies;
    for (std::size_t c = 0; c < item.takes.size(); ++c) {
        const RPPTake& take = item.takes[c];
        RPPItem copy = item;
        copy.soffs = take.soffs;
        copy.volume = take.volume;
        copy.pan = take.pan;
        copy.sourceFile = take.sourceFile;
        copy.mediaAvailability = take.mediaAvailability;
        copy.reversed = take.reversed;
        copy.polarityInverted = take.polarityInverted;
        copy.chanMode = take.chanMode;
        copy.name = take.name.empty() ? item.name : take.name;
        copy.takes.clear();
        copy.takeCount = 0;
        // The active take goes to lane 0 and take c to lane c + 1, leaving its own slot vacant:
        // three takes with the second active land on lanes 1, 0 and 3. This matches the "Take k"
        // names in makePlan.
        copy.laneIndex = static_cast<std::int64_t>(c) == active ? 0 : static_cast<std::int64_t>(c) + 1;
        copies.push_back(std::move(copy));
    }
    return copies;
}

Plan makePlan(const RPPTrack& track, bool playlistsFromLanes, bool playlistsFromTakes, bool videoOnly) {
    Plan plan;
    plan.laneCount = boundedLaneCount(track, track.itemLanes ? *track.itemLanes : resolvedLaneCount(track)).count;
    plan.inactiveTakeDataItemCount = std::count_if(track.items.begin(), track.items.end(),
                                                   [](const RPPItem& item) { return item.hasInactiveTakeData; });
    const bool hasTakes = std::any_of(track.items.begin(), track.items.end(),
                                      [](const RPPItem& item) { return item.takes.size() >= 2 && !item.isMIDI; });
    if (track.freeMode == 2 && plan.laneCount >= 2) {
        plan.usesFixedLanes = true;
        plan.alternativesEnabled = playlistsFromLanes;
        plan.activeLaneIndex = activeFixedLane(track);
        for (std::size_t k = 0; k < track.laneNames.size(); ++k) {
            const std::string& name = track.laneNames[k];
            // On a track "Vox", an inactive lane "Alt" becomes "Vox.Alt", while "Vox.Alt" is not
            // prefixed again.
            const bool keep = videoOnly || static_cast<std::int64_t>(k) == plan.activeLaneIndex || name.empty() ||
                              name.starts_with(track.name + ".");
            plan.laneNames.push_back(keep ? name : track.name + "." + name);
        }
    } else if (playlistsFromTakes && hasTakes) {
        std::size_t most = 0;
        for (const auto& item : track.items) most = std::max(most, item.takes.size());
        plan.laneNames.push_back(track.name);
        for (std::size_t k = 1; k <= most; ++k) plan.laneNames.push_back("Take " + std::to_string(k));
        for (const auto& item : track.items) {
            auto copies = expandTakes(item);
            plan.takeItems.insert(plan.takeItems.end(), std::make_move_iterator(copies.begin()),
                                  std::make_move_iterator(copies.end()));
        }
        plan.usesTakes = true;
        plan.alternativesEnabled = true;
    } else {
        plan.laneNames = track.laneNames;
    }
    // Items are pointed at, not copied: a plan is made for every track, and most
    // tracks convert their items as they stand.
    const auto& source = plan.usesTakes ? plan.takeItems : track.items;
    plan.items.reserve(source.size());
    // Pointers are taken only once takeItems is complete, as growing it could move its elements.
    // They reach into the track or the plan's own takeItems, so the track must outlive the plan,
    // and a copied plan would still point at the first one's items.
    for (const auto& item : source) plan.items.push_back(&item);
    return plan;
}

std::vector<QRBTrack> applyAlternatives(std::vector<QRBTrack> instances, LaneClips alternateLaneClips,
                                        LaneClips laneClips, const ApplyInput& input) {
    const Plan& plan = *input.plan;
    if (plan.alternativesEnabled) placeAlternateLanes(instances, alternateLaneClips, input);
    // The video instance gets its lane order even when playlists from lanes are switched off.
    if (input.videoIndex && plan.usesFixedLanes && *input.videoIndex < static_cast<std::int64_t>(instances.size())) {
        QRBTrack& video = instances[static_cast<std::size_t>(*input.videoIndex)];
        std::vector<std::string> order;
        for (std::int64_t k = 0; k < plan.laneCount; ++k) order.push_back(laneName(input.rawLaneNames, k));
        video.playlistOrder = std::move(order);
        video.activePlaylistIndex = plan.activeLaneIndex;
    }
    if (plan.usesFixedLanes && input.playlistsFromLanes) {
        // Audio instances are expected to come first in the list, so the first audioCount of them
        // receive the full lane set, active lane included.
        const auto count = std::min<std::int64_t>(input.audioCount, static_cast<std::int64_t>(instances.size()));
        for (std::int64_t i = 0; i < count; ++i) {
            instances[static_cast<std::size_t>(i)].alternatives = laneAlternatives(input, laneClips[i]);
        }
    }
    return instances;
}

}  // namespace RPPToQRBAlternativeProjection
