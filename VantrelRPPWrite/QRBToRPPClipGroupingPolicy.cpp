/*
 * Turns a flat list of clips into items in two passes: clips with equal keys are gathered into
 * groups, then each group with alternatives is cut into pieces around the plain groups that
 * overlap it. The second pass works by list position: a plain group whose lane became a take is
 * marked in a shared flag vector, and the unmarked ones are appended after the pieces. Cut pieces
 * come from segment, which shifts source and sync offsets by the distance from the comp's start.
 * Spans are half-open, so clips that only touch do not overlap.
 */
#include "VantrelRPPWrite/QRBToRPPClipGroupingPolicy.h"

#include <algorithm>
#include <limits>
#include <set>
#include <span>
#include <unordered_map>
#include <utility>

// A known false positive of GCC 12: std::vector's deallocation after std::stable_sort inlined here is taken for a
// "pointer with nonzero offset".
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wfree-nonheap-object"
#endif

namespace QRBToRPPClipGroupingPolicy {
namespace {

// Two lane clips read the same stretch of source when the source positions they
// imply at the comp's start differ by at most this many samples (rounding of
// clip edges in the source session).
constexpr std::int64_t kLaneSourceTolerance = 8;

// What the channel clips of one item share: start, length, playlist and
// source identity (the pool identity, else the file). Views of the clip's texts.
struct GroupingKey {
    std::int64_t start = 0;
    std::int64_t length = 0;
    std::string_view playlist;
    std::string_view source;
    friend bool operator==(const GroupingKey&, const GroupingKey&) = default;
};

struct GroupingKeyHash {
    std::size_t operator()(const GroupingKey& key) const {
        std::size_t hash = std::hash<std::string_view>{}(key.source);
        const auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
        mix(std::hash<std::string_view>{}(key.playlist));
        mix(std::hash<std::int64_t>{}(key.start));
        mix(std::hash<std::int64_t>{}(key.length));
        return hash;
    }
};

// A missing text and an empty one give the same key, and the file counts only when there is no
// pool identity. Two clips from 1000 to 5000 on one playlist with the same pool identity match
// even if their file texts differ. The key views the clip's strings, so it must not outlive the
// clip.
GroupingKey groupingKey(const QRBNestedClip& clip) {
    const auto text = [](const std::optional<std::string>& value) {
        return value ? std::string_view(*value) : std::string_view();
    };
    return {.start = clip.start,
            .length = clip.end - clip.start,
            .playlist = text(clip.playlistName),
            .source = clip.sourcePoolID ? std::string_view(*clip.sourcePoolID) : text(clip.sourceFile)};
}

// Fills `group` (made empty) from the member with the lowest channel lane.
void fillFromFirstChannel(Group& group, const QRBNestedClip& first, std::int64_t clipIndex, std::int64_t memberCount,
                          const std::map<std::int64_t, const QRBReadFade*>& fadeInByClip,
                          const std::map<std::int64_t, const QRBReadFade*>& fadeOutByClip,
                          const std::map<std::string, std::string>& mergedMedia) {
    group.start = first.start;
    group.end = first.end;
    group.length = first.end - first.start;
    group.name = first.name.value_or("");
    group.sourceFile = first.sourceFile.value_or("");
    group.sourcePoolID = first.sourcePoolID;
    if (!mergedMedia.empty()) {
        if (const auto merged = mergedMedia.find(group.sourceFile); merged != mergedMedia.end()) {
            group.sourceFile = merged->second;
            // The pool identity belongs to the source that was replaced, so it has to go with it.
            group.sourcePoolID.reset();
            group.usesMergedSource = true;
        }
    }
    group.sourceIn = first.sourceIn;
    group.syncOffsetSamples = first.syncOffsetSamples;
    group.exactSyncOffsetSamples = first.exactSyncOffsetSamples;
    group.gainDB = first.gainDB.value_or(0.0);
    group.gainBreakpoints = first.gainBreakpoints;
    // The clip counts source channels from 0 and the group from 1, so a start of 0 becomes 1. The
    // lane is kept only for a lone clip without a source channel, as a group of several clips has
    // no single lane to name.
    if (first.chanSourceStart) group.sourceChannel = *first.chanSourceStart + 1;
    else if (memberCount == 1) group.channelLane = first.chanTargetLane;
    // The fade maps are keyed by the clip's index in the list given to groupClips, so only the
    // fades of the member that fills the group are attached.
    if (const auto fade = fadeInByClip.find(clipIndex); fade != fadeInByClip.end()) group.fadeIn = fade->second;
    if (const auto fade = fadeOutByClip.find(clipIndex); fade != fadeOutByClip.end()) group.fadeOut = fade->second;
    group.muted = first.muted;
    group.color = first.color;
    group.playlistName = first.playlistName;
    group.timebaseMode = first.timebaseMode;
    group.channelClipCount = memberCount;
    group.alternatives = first.alternatives;
    group.sourceLane = first.sourceLane;
    group.playRate = first.playRate;
    group.preservePitch = first.preservePitch;
    group.pitchSemis = first.pitchSemis;
}

// With 3 takes, 5 becomes 2 and -1 becomes 0. An empty list also gives 0, which is no valid
// position there, so code that indexes with the result must first know that the list has entries.
std::int64_t clampIndex(std::int64_t index, std::size_t count) {
    if (count == 0) return 0;
    return std::clamp<std::int64_t>(index, 0, static_cast<std::int64_t>(count) - 1);
}

// The piece [a, b) of comp `comp`, playing `takes` with `activeIndex` selected.
Group segment(const Group& comp, std::int64_t a, std::int64_t b, const std::vector<QRBTake>& takes,
              std::int64_t activeIndex) {
    // For a comp at 1000 and a piece from 1500, delta is 500: a source offset of 200 becomes 700,
    // and a sync offset of 600, which counts from the start, becomes 100.
    const std::int64_t delta = a - comp.start;
    Group piece = comp;
    piece.start = a;
    piece.end = b;
    piece.length = b - a;
    piece.sourceIn = comp.sourceIn + delta;
    if (comp.syncOffsetSamples) piece.syncOffsetSamples = *comp.syncOffsetSamples - delta;
    if (comp.exactSyncOffsetSamples)
        piece.exactSyncOffsetSamples = *comp.exactSyncOffsetSamples - static_cast<double>(delta);
    piece.fadeIn = nullptr;
    piece.fadeOut = nullptr;
    QRBClipAlternatives alternatives{.takes = takes, .activeTakeIndex = activeIndex};
    // The takes' source offsets are taken to hold at the comp's start, so each moves by the same
    // delta as the comp's own. This works on a copy, which leaves the list passed in unshifted for
    // the next piece.
    for (auto& take : alternatives.takes) {
        take.clip.start = a;
        take.clip.end = b;
        take.clip.sourceIn += delta;
    }
    piece.alternatives = std::move(alternatives);
    return piece;
}

// Joins spans that overlap or touch: [0, 10), [10, 20) and [30, 40) become [0, 20) and [30, 40).
// cutGroup needs the result ordered and disjoint to walk it with a single cursor.
std::vector<Interval> mergeIntervals(std::span<const Interval> intervals) {
    std::vector<Interval> sorted(intervals.begin(), intervals.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Interval& x, const Interval& y) { return x.first < y.first; });
    std::vector<Interval> merged;
    for (const auto& interval : sorted) {
        if (!merged.empty() && interval.first <= merged.back().second) {
            // A later span may lie inside the earlier one: after [0, 100), a span [20, 50) must
            // not pull the end back to 50.
            merged.back().second = std::max(merged.back().second, interval.second);
        } else {
            merged.push_back(interval);
        }
    }
    return merged;
}

bool overlaps(const Group& a, const Group& b) { return a.start < b.end && b.start < a.end; }

Interval clippedTo(const Group& inner, const Group& comp) {
    return {std::max(inner.start, comp.start), std::min(inner.end, comp.end)};
}

std::int64_t midpoint(std::int64_t a, std::int64_t b) {
    // Truncated toward zero, without overflowing on extreme positions.
    return static_cast<std::int64_t>((static_cast<__int128>(a) + b) / 2);
}

std::string describeAt(const Group& group) {
    return "'" + group.name + "' at sample " + std::to_string(group.start);
}

// One lane's clips rebuilt as a take of the comp.
struct SyntheticTake {
    QRBTake take;
    std::vector<Interval> coverage;    // where the lane's unmuted clips play
    // Muted clips are listed here though they add no coverage, so that they are consumed with
    // their lane.
    std::vector<std::size_t> members;  // list positions of the lane's clips
};

// Works out where each clip's source would stand at the comp's start and accepts the lane only
// when all agree. With the comp at 1000, a clip at 1500 with source offset 700 implies 200, and
// one at 3000 with offset 2203 implies 203, a difference within the tolerance. Another file or a
// larger difference gives no take. `members` must hold at least one position.
std::optional<SyntheticTake> laneTake(const Group& comp, std::int64_t lane, const std::vector<std::size_t>& members,
                                      std::span<const Group> groups) {
    const Group& first = groups[members.front()];
    const auto impliedSourceAtComp = [&](const Group& member) {
        return member.sourceIn - (member.start - comp.start);
    };
    const std::int64_t firstImplied = impliedSourceAtComp(first);
    for (const auto position : members) {
        const Group& member = groups[position];
        if (member.sourceFile != first.sourceFile) return std::nullopt;
        // Measured against the first clip and not the previous one, so small roundings cannot add
        // up along the lane.
        const std::int64_t difference = impliedSourceAtComp(member) - firstImplied;
        if (difference > kLaneSourceTolerance || difference < -kLaneSourceTolerance) return std::nullopt;
    }

    QRBNestedClip clip;
    if (!first.name.empty()) clip.name = first.name;
    clip.sourceFile = first.sourceFile;
    clip.start = comp.start;
    clip.end = comp.end;
    clip.sourceIn = std::max<std::int64_t>(firstImplied, 0);
    clip.color = first.color;
    clip.playRate = 1.0;

    SyntheticTake result;
    result.take.id = "recon/l" + std::to_string(lane);
    result.take.name = clip.name;
    result.take.origin = QRBIdentityOrigin::synthesized;
    result.take.sourceLane = lane;
    result.take.clip = std::move(clip);
    for (const auto position : members) {
        const Group& member = groups[position];
        // The full span is kept, not clipped to the comp: a lane clip that begins before the comp
        // or ends after it makes pieces there too, so those parts still have an item once the clip
        // is consumed.
        if (!member.muted) result.coverage.emplace_back(member.start, member.end);
    }
    result.members = members;
    return result;
}

struct CompWork {
    const Group& comp;
    std::span<const Group> groups;
    std::vector<std::size_t> overlapping;  // list positions
    std::vector<bool>& consumed;           // over the whole list
    std::vector<std::string>& notes;
};

// Marks nothing as consumed, so the overlapping clips stay items of their own and the comp gives
// way wherever an unmuted one plays.
std::vector<Group> fallbackCut(const CompWork& work) {
    std::vector<Interval> intervals;
    for (const auto position : work.overlapping) {
        const Group& other = work.groups[position];
        if (!other.muted) intervals.push_back(clippedTo(other, work.comp));
    }
    return cutGroup(work.comp, intervals);
}

// Clips without a lane go under -1 and get no take, and a lane that laneTake refuses is passed
// over without stopping the others. Clips of both kinds are left for the caller to treat as
// playing over the comp.
std::vector<SyntheticTake> syntheticTakes(const CompWork& work) {
    std::map<std::int64_t, std::vector<std::size_t>> byLane;
    for (const auto position : work.overlapping) {
        byLane[work.groups[position].sourceLane.value_or(-1)].push_back(position);
    }
    std::vector<SyntheticTake> takes;
    for (const auto& [lane, members] : byLane) {
        if (lane < 0) continue;
        if (auto take = laneTake(work.comp, lane, members, work.groups)) takes.push_back(std::move(*take));
    }
    return takes;
}

// For a comp [0, 100) with a rebuilt lane clip at [20, 50) and an unconsumed clip at [80, 100),
// the edges are 0, 20, 50, 80 and 100: [0, 20) and [50, 80) play the default take, [20, 50) the
// rebuilt one, and [80, 100) is dropped. The comp needs at least one take of its own, which
// rebuildComp checks first.
std::vector<Group> rebuildFromLanes(const CompWork& work, std::vector<SyntheticTake> synthetic) {
    const Group& comp = work.comp;
    const auto& ownTakes = comp.alternatives->takes;
    // Kept apart from the shared marks, which may come from another comp: a clip consumed there
    // still counts as playing over this one.
    std::set<std::size_t> consumedHere;
    for (const auto& lane : synthetic) {
        for (const auto position : lane.members) {
            consumedHere.insert(position);
            work.consumed[position] = true;
            const Group& member = work.groups[position];
            if (member.muted) {
                work.notes.push_back("Muted lane clip " + describeAt(member) + " was left out: its lane became take '" +
                                     lane.take.id + "' of comp " + describeAt(comp) +
                                     ", where a muted clip has no place to play.");
            }
        }
    }

    // Ordered take list: the comp's own takes (flagged when on the active take's
    // lane), then the rebuilt ones, sorted by lane; a comp take precedes a rebuilt
    // take of the same lane.
    struct Entry {
        QRBTake take;
        bool flagged = false;
        // Points into `synthetic`, which must stay unchanged while the entries are in use; null
        // for the comp's own takes.
        const std::vector<Interval>* coverage = nullptr;
    };
    // The active take is followed by lane because sorting in the rebuilt takes moves the indexes:
    // with own takes on lanes 0 and 2 and a rebuilt lane 1, the take on lane 2 goes from index 1
    // to index 2.
    const auto activeLane = ownTakes[clampIndex(comp.alternatives->activeTakeIndex, ownTakes.size())].sourceLane;
    std::vector<Entry> entries;
    for (const auto& take : ownTakes) entries.push_back({take, take.sourceLane == activeLane, nullptr});
    for (const auto& lane : synthetic) entries.push_back({lane.take, false, &lane.coverage});
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.take.sourceLane.value_or(0) < b.take.sourceLane.value_or(0);
    });

    std::vector<QRBTake> takes;
    std::int64_t defaultActive = -1;
    struct Coverage {
        Interval span;
        std::int64_t takeIndex;
    };
    std::vector<Coverage> coverage;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        takes.push_back(entries[i].take);
        if (entries[i].flagged && defaultActive < 0) defaultActive = static_cast<std::int64_t>(i);
        if (entries[i].coverage) {
            for (const auto& span : *entries[i].coverage) coverage.push_back({span, static_cast<std::int64_t>(i)});
        }
    }
    if (defaultActive < 0) defaultActive = 0;

    std::vector<Interval> remaining;
    // Unmuted clips that no take absorbed play on top, so the stretches they cover are left out of
    // the comp.
    for (const auto position : work.overlapping) {
        const Group& other = work.groups[position];
        if (!consumedHere.contains(position) && !other.muted) remaining.push_back(clippedTo(other, comp));
    }

    // The set orders the edges and drops duplicates, so no piece is empty.
    std::set<std::int64_t> boundaries{comp.start, comp.end};
    for (const auto& entry : coverage) boundaries.insert({entry.span.first, entry.span.second});
    for (const auto& span : remaining) boundaries.insert({span.first, span.second});

    std::vector<Group> pieces;
    for (auto next = boundaries.begin(), current = next++; next != boundaries.end(); current = next++) {
        const std::int64_t a = *current;
        const std::int64_t b = *next;
        // The edges of these spans are boundaries themselves, so a span covers a piece wholly or
        // not at all.
        const bool coveredOnTop = std::any_of(remaining.begin(), remaining.end(),
                                              [&](const Interval& span) { return span.first <= a && span.second >= b; });
        if (coveredOnTop) continue;
        const std::int64_t m = midpoint(a, b);
        std::int64_t active = defaultActive;
        // Coverage follows the take order, so where two rebuilt lanes play at once the lower lane
        // is selected.
        for (const auto& entry : coverage) {
            if (entry.span.first <= m && m < entry.span.second) {
                active = entry.takeIndex;
                break;
            }
        }
        pieces.push_back(segment(comp, a, b, takes, clampIndex(active, takes.size())));
    }
    return pieces;
}

std::vector<Group> rebuildComp(const CompWork& work) {
    const auto& ownTakes = work.comp.alternatives->takes;
    // Also true for an empty take list, so a comp without takes passes this test and is dealt with
    // further down. A single take without a lane has no place in the lane order and is enough to
    // fall back to the plain cut.
    const bool everyTakeHasLane =
        std::all_of(ownTakes.begin(), ownTakes.end(), [](const QRBTake& take) { return take.sourceLane.has_value(); });
    if (!everyTakeHasLane) return fallbackCut(work);

    auto synthetic = syntheticTakes(work);
    if (synthetic.empty()) return fallbackCut(work);
    if (ownTakes.empty()) {
        // Without a take of its own the comp names no active take to rebuild
        // around: it keeps its own clip as it stands, as a plain item, and the
        // lane clips stay items of their own.
        Group plain = work.comp;
        plain.alternatives.reset();
        return {plain};
    }
    return rebuildFromLanes(work, std::move(synthetic));
}

}  // namespace

// Works as a counting sort by group: the first loop numbers the groups and counts their clips, the
// counts become start positions, and the next loop puts each clip index into its group's run.
GroupedClips groupClips(std::span<const QRBNestedClip> clips, const std::map<std::int64_t, const QRBReadFade*>& fadeInByClip,
                        const std::map<std::int64_t, const QRBReadFade*>& fadeOutByClip,
                        const std::map<std::string, std::string>& mergedMedia) {
    // Each clip's group, in the order of the groups' first clips, and the
    // members of every group in list order, one run per group in one list.
    std::vector<std::size_t> groupOfClip(clips.size());
    std::vector<std::size_t> runStart;
    std::unordered_map<GroupingKey, std::size_t, GroupingKeyHash> keyPosition;
    keyPosition.reserve(clips.size());
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const auto [found, inserted] = keyPosition.try_emplace(groupingKey(clips[i]), runStart.size());
        if (inserted) runStart.push_back(0);
        groupOfClip[i] = found->second;
        ++runStart[found->second];
    }
    std::size_t total = 0;
    // Turns counts into starts: 2, 1, 3 become 0, 2, 5, and the total ends at 6. That total is
    // then appended so that the last run finds its end like the others.
    for (auto& start : runStart) start = std::exchange(total, total + start);
    runStart.push_back(total);
    std::vector<std::size_t> members(clips.size());
    {
        std::vector<std::size_t> next(runStart.begin(), runStart.end() - 1);
        for (std::size_t i = 0; i < clips.size(); ++i) members[next[groupOfClip[i]]++] = i;
    }

    GroupedClips result;
    result.groups.reserve(runStart.size() - 1);
    for (std::size_t g = 0; g + 1 < runStart.size(); ++g) {
        const std::span key(members.begin() + static_cast<std::ptrdiff_t>(runStart[g]),
                            members.begin() + static_cast<std::ptrdiff_t>(runStart[g + 1]));
        if (key.size() >= 2) {
            // A missing lane counts as 0, and clips of equal lane keep list order, which settles
            // which of them fills the group.
            std::stable_sort(key.begin(), key.end(), [&](std::size_t a, std::size_t b) {
                return clips[a].chanTargetLane.value_or(0) < clips[b].chanTargetLane.value_or(0);
            });
        }
        const auto firstIndex = key.front();
        fillFromFirstChannel(result.groups.emplace_back(), clips[firstIndex], static_cast<std::int64_t>(firstIndex),
                             static_cast<std::int64_t>(key.size()), fadeInByClip, fadeOutByClip, mergedMedia);
        // Clips without a mode are ignored, so they never conflict with one that has a mode. A
        // conflict only adds a warning and leaves the group as it was filled.
        std::optional<QRBTimebaseMode::Case> firstMode;
        bool mixedModes = false;
        for (const auto index : key) {
            if (!clips[index].timebaseMode) continue;
            const auto mode = clips[index].timebaseMode->value;
            if (!firstMode) firstMode = mode;
            else if (mode != *firstMode) mixedModes = true;
        }
        if (mixedModes) {
            result.warnings.push_back("⚠ Mixed channel timebase: clip group '" + result.groups.back().name +
                                      "' contains conflicting item modes; using the first channel");
        }
    }
    return result;
}

// Emits the gap before each merged interval, then the rest: [0, 100) with [20, 40) and [30, 50)
// leaves [0, 20) and [50, 100). Intervals must lie within the group, as clippedTo makes them for
// fallbackCut, because a start past the group's end would stretch a piece that far. Full cover
// gives an empty list.
std::vector<Group> cutGroup(const Group& group, std::span<const Interval> intervals) {
    if (!group.alternatives || intervals.empty()) return {group};
    const auto& takes = group.alternatives->takes;
    const std::int64_t active = clampIndex(group.alternatives->activeTakeIndex, takes.size());
    std::vector<Group> pieces;
    std::int64_t cursor = group.start;
    for (const auto& [s, e] : mergeIntervals(intervals)) {
        if (cursor < s) pieces.push_back(segment(group, cursor, s, takes, active));
        cursor = std::max(cursor, e);
    }
    if (cursor < group.end) pieces.push_back(segment(group, cursor, group.end, takes, active));
    return pieces;
}

namespace {

// The comps' pieces and notes; `consumed` marks the plain groups a comp took in.
ReconstructedGroups rebuildComps(std::span<const Group> groups, std::vector<bool>& consumed) {
    ReconstructedGroups result;
    consumed.assign(groups.size(), false);
    // Plain groups by start, so that each comp looks only at those that can reach it.
    std::vector<std::size_t> byStart;
    std::int64_t longest = 0;
    for (std::size_t j = 0; j < groups.size(); ++j) {
        if (groups[j].alternatives) continue;
        byStart.push_back(j);
        // Taken in 128 bits, as the difference of extreme positions can overflow 64. The clamp's
        // lower bound is the longest so far, which makes it a running maximum capped at the 64-bit
        // limit.
        const auto length = static_cast<__int128>(groups[j].end) - groups[j].start;
        longest = static_cast<std::int64_t>(
            std::clamp<__int128>(length, longest, std::numeric_limits<std::int64_t>::max()));
    }
    std::stable_sort(byStart.begin(), byStart.end(),
                     [&](std::size_t a, std::size_t b) { return groups[a].start < groups[b].start; });
    for (std::size_t i = 0; i < groups.size(); ++i) {
        const Group& comp = groups[i];
        if (!comp.alternatives) continue;
        CompWork work{comp, groups, {}, consumed, result.notes};
        // A plain group of at most `longest` samples that starts earlier than this ends before the
        // comp begins. With a comp at 10000 and a longest of 3000, a clip at 6999 ends at 9999 at
        // the latest.
        const auto earliest = static_cast<std::int64_t>(
            std::max<__int128>(static_cast<__int128>(comp.start) - longest, std::numeric_limits<std::int64_t>::min()));
        auto from = std::lower_bound(byStart.begin(), byStart.end(), earliest,
                                     [&](std::size_t j, std::int64_t start) { return groups[j].start < start; });
        for (; from != byStart.end() && groups[*from].start < comp.end; ++from) {
            const Group& other = groups[*from];
            // Only clips on the comp's own playlist count; two missing playlist names are equal.
            if (other.playlistName == comp.playlistName && overlaps(other, comp)) work.overlapping.push_back(*from);
        }
        // laneTake takes the name, color and reference position from a lane's first member, so the
        // order decides what a rebuilt take looks like.
        std::sort(work.overlapping.begin(), work.overlapping.end());  // list order
        auto pieces = rebuildComp(work);
        for (auto& piece : pieces) {
            // An item with an empty take list would be written without a source:
            // such a piece plays the comp's own clip as a plain item.
            if (piece.alternatives && piece.alternatives->takes.empty()) piece.alternatives.reset();
        }
        if (pieces.empty()) {
            result.notes.push_back("Comp " + describeAt(comp) + " with " +
                                   std::to_string(comp.alternatives->takes.size()) +
                                   " take(s) was left out: clips that play over it cover it whole.");
        }
        for (auto& piece : pieces) result.groups.push_back(std::move(piece));
    }
    return result;
}

}  // namespace

ReconstructedGroups reconstructGroups(std::span<const Group> groups) {
    std::vector<bool> consumed;
    auto result = rebuildComps(groups, consumed);
    // The marks are complete only after the last comp, since any comp may consume a clip.
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (!groups[i].alternatives && !consumed[i]) result.groups.push_back(groups[i]);
    }
    return result;
}

ReconstructedGroups reconstructGroups(std::vector<Group>&& groups) {
    if (std::none_of(groups.begin(), groups.end(), [](const Group& group) { return group.alternatives.has_value(); })) {
        // No comp: the list stays as it is.
        return {.groups = std::move(groups), .notes = {}};
    }
    std::vector<bool> consumed;
    auto result = rebuildComps(groups, consumed);
    result.groups.reserve(result.groups.size() + groups.size());
    for (std::size_t i = 0; i < groups.size(); ++i) {
        // Moving has to wait until rebuildComps has returned, because it reads the groups in
        // place. Comps are skipped, as their pieces already stand in the result.
        if (!groups[i].alternatives && !consumed[i]) result.groups.push_back(std::move(groups[i]));
    }
    return result;
}

}  // namespace QRBToRPPClipGroupingPolicy
