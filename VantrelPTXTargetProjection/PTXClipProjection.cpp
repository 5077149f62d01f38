/*
 * Turns the clips of one playlist into the writer's records: dedupeIdenticalClips folds repeats,
 * preparePTXPlaylistClips settles overlaps, and projectPTXClipSpec converts one clip with its
 * fades and gain. To settle overlaps, clips that meet directly or through others are grouped by
 * union-find, findRuns picks out chains of crossfaded neighbours, and groups that also hold other
 * clips are cut by appendSegments. Whether two neighbours are crossfaded is decided by
 * isPTXCrossfadePair, which the lane splitting uses too. Groups, runs and kept fades name clips by
 * index into one working list, so that list must keep its order and size until the output is
 * built.
 */
#include "VantrelPTXTargetProjection/PTXClipProjection.h"

#include "VantrelCore/Rules/QRBChannelCopyMerge.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXTargetProjection/PTXLaneTracks.h"
#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"

#include <algorithm>
#include <limits>
#include <map>
#include <numeric>
#include <optional>
#include <set>
#include <tuple>

namespace {

using PTXProjectionNumbers::rounded;

constexpr std::int64_t kLastPosition = 4'294'967'295;  // 0xFFFFFFFF

// Linear value between two points at a position. From 0 dB at -100 to 4 dB at 300, position 0
// gives 0 + 4 * 100 / 400 = 1 dB. Points at the same position would divide by zero, so the later
// one's value is taken.
double interpolated(const QRBBreakpoint& p, const QRBBreakpoint& c, std::int64_t at) {
    if (c.position - p.position <= 0)
        return c.value;
    return p.value + (c.value - p.value) * (static_cast<double>(at - p.position) /
                                            static_cast<double>(c.position - p.position));
}

// --- Overlap resolution -----------------------------------------------------------------

struct UnionFind {
    // Each entry points towards the root of its set, and a root points to itself. The root is the
    // smallest index of the set, because join hangs the larger root under the smaller.
    std::vector<std::size_t> parent;
    explicit UnionFind(std::size_t n) : parent(n) { std::iota(parent.begin(), parent.end(), 0); }
    std::size_t find(std::size_t x) {
        while (parent[x] != x) {
            // Path halving: each visited entry skips to its grandparent, which keeps later
            // searches short without changing the root.
            parent[x] = parent[parent[x]];
            x = parent[x];
        }
        return x;
    }
    void join(std::size_t a, std::size_t b) {
        a = find(a);
        b = find(b);
        if (a != b)
            parent[std::max(a, b)] = std::min(a, b);
    }
};

// Clips on different channel rows of the track (one file per channel) never meet.
bool overlap(const QRBNestedClip& a, const QRBNestedClip& b) {
    // Ends are exclusive: a clip ending at 1000 and one starting at 1000 only touch and do not
    // overlap.
    return a.start < b.end && b.start < a.end && !onDistinctChannelLanes(a, b);
}

bool isCrossfade(const QRBFade& fade) { return fade.direction == "crossfade"; }

// Moves a clip one sample earlier, keeping its end, so that two crossfaded
// clips never start on the same sample (the caller moves none before its
// source's start or the timeline's).
void moveOneSampleEarlier(QRBNestedClip& clip) {
    // Start and source position move together, so the same audio still sounds at the same time.
    // The sync offset counts from the start and grows by one, which leaves the sync point where it
    // was on the timeline.
    clip.start -= 1;
    clip.sourceIn -= 1;
    if (clip.exactStartSamples)
        *clip.exactStartSamples -= 1.0;
    if (clip.exactSourceInSamples)
        *clip.exactSourceInSamples -= 1.0;
    if (clip.syncOffsetSamples)
        *clip.syncOffsetSamples += 1;
    if (clip.exactSyncOffsetSamples)
        *clip.exactSyncOffsetSamples += 1.0;
}

// The crossfade chains found in the overlap groups. A group is mixed when at least one of its
// clips belongs to no chain; only mixed groups are cut later.
struct Runs {
    std::vector<std::vector<std::size_t>> runs;  // indices into the working list
    std::set<std::size_t> members;
    std::vector<std::vector<std::size_t>> mixedGroups;
};

Runs findRuns(const std::vector<QRBNestedClip>& clips, const std::vector<std::vector<std::size_t>>& groups) {
    Runs found;
    for (const auto& group : groups) {
        if (group.size() < 2)
            continue;
        // isPTXCrossfadePair looks at the neighbours on both sides of a pair and relies on start
        // order, so a sorted copy is used. The group itself stays in ascending index order, which
        // appendSegments relies on.
        std::vector<std::size_t> sorted = group;
        std::stable_sort(sorted.begin(), sorted.end(), [&](std::size_t a, std::size_t b) {
            return std::tie(clips[a].start, clips[a].end) < std::tie(clips[b].start, clips[b].end);
        });
        std::size_t inRuns = 0;
        for (std::size_t k = 0; k + 1 < sorted.size();) {
            if (!isPTXCrossfadePair(clips, sorted, k)) {
                ++k;
                continue;
            }
            // Extends the chain while each next pair is crossfaded too: if A-B and B-C both pass,
            // the run is A, B, C.
            std::size_t e = k + 1;
            while (e + 1 < sorted.size() && isPTXCrossfadePair(clips, sorted, e))
                ++e;
            found.runs.emplace_back(sorted.begin() + static_cast<std::ptrdiff_t>(k),
                                    sorted.begin() + static_cast<std::ptrdiff_t>(e) + 1);
            for (std::size_t i = k; i <= e; ++i)
                if (found.members.insert(sorted[i]).second)
                    ++inRuns;
            // The last clip of the run is tried again as the first of a pair; that pair has just
            // failed or does not exist, so no clip ends up in two runs.
            k = e;
        }
        if (inRuns < group.size())
            found.mixedGroups.push_back(group);
    }
    return found;
}

// Keeps, per crossfaded pair, the first matching crossfade fade of the earlier
// clip, else of the later one; returns (clip index, fade index) of the kept ones.
std::set<std::pair<std::size_t, std::size_t>> keptCrossfades(const std::vector<QRBNestedClip>& clips,
                                                              const Runs& runs) {
    std::set<std::pair<std::size_t, std::size_t>> kept;
    for (const auto& run : runs.runs) {
        for (std::size_t k = 0; k + 1 < run.size(); ++k) {
            const QRBNestedClip& cur = clips[run[k]];
            const QRBNestedClip& next = clips[run[k + 1]];
            // The two clips sound together from next.start to m. For clips 0-1000 and 900-2000, a
            // crossfade matches if it starts at 900 or ends at 1000; one edge is enough.
            const std::int64_t m = std::min(cur.end, next.end);
            const auto matching = [&](const QRBNestedClip& clip) -> std::optional<std::size_t> {
                for (std::size_t f = 0; f < clip.fades.size(); ++f) {
                    const QRBFade& fade = clip.fades[f];
                    if (isCrossfade(fade) && (fade.start == next.start || fade.start + fade.duration == m))
                        return f;
                }
                return std::nullopt;
            };
            if (const auto f = matching(cur))
                kept.insert({run[k], *f});
            else if (const auto g = matching(next))
                kept.insert({run[k + 1], *g});
        }
    }
    return kept;
}

// The winner rules of a contested stretch: chain member, unmuted, fresher comp, later listed.
bool replacesWinner(const std::vector<QRBNestedClip>& clips, const std::set<std::size_t>& members,
                    std::size_t winner, std::size_t candidate) {
    // The rules are tried in order, and the first on which the two clips differ decides. A chain
    // member therefore wins even when it is muted and the other clip is not.
    const bool winnerMember = members.contains(winner);
    const bool candidateMember = members.contains(candidate);
    if (winnerMember != candidateMember)
        return candidateMember;
    if (clips[winner].muted != clips[candidate].muted)
        return clips[winner].muted;
    // A clip without a freshness value ranks as the oldest, so one that has a later value beats
    // it.
    const std::int64_t kOldest = std::numeric_limits<std::int64_t>::min();
    const std::int64_t winnerFresh = clips[winner].compFreshness.value_or(kOldest);
    const std::int64_t candidateFresh = clips[candidate].compFreshness.value_or(kOldest);
    if (winnerFresh != candidateFresh)
        return candidateFresh > winnerFresh;
    // Indices follow the input order, so between otherwise equal clips the later-listed one is
    // heard.
    return candidate > winner;
}

// Copies the part of a clip from a to b. A piece 2000-3000 of a clip at 1000-5000 with sourceIn
// 200 has d = 1000, so it reads from 1200, and a sync offset of 1500 becomes 500. The offset turns
// negative when the sync point lies before the piece.
QRBNestedClip cutCopy(const QRBNestedClip& clip, std::int64_t a, std::int64_t b, bool lastPiece, bool firstPiece) {
    QRBNestedClip piece = clip;
    const std::int64_t d = a - clip.start;
    piece.start = a;
    piece.end = b;
    piece.sourceIn += d;
    // The fraction of the exact start is carried over, and the exact end is derived from the
    // piece's length, so both describe the piece and not the whole clip.
    if (clip.exactStartSamples) {
        piece.exactStartSamples = *clip.exactStartSamples + static_cast<double>(d);
        piece.exactEndSamples = *piece.exactStartSamples + static_cast<double>(b - a);
    } else {
        piece.exactStartSamples.reset();
        piece.exactEndSamples.reset();
    }
    if (clip.exactSourceInSamples)
        *piece.exactSourceInSamples += static_cast<double>(d);
    if (clip.syncOffsetSamples)
        *piece.syncOffsetSamples -= d;
    if (clip.exactSyncOffsetSamples)
        *piece.exactSyncOffsetSamples -= static_cast<double>(d);
    // The tick position belongs to the uncut clip. Left in place, projectPTXClipSpec would pass it
    // on for a piece that may start elsewhere.
    piece.tickPosition.reset();
    piece.fades = segmentFades(clip, a, b, lastPiece, firstPiece);
    return piece;
}

void appendSegments(const std::vector<QRBNestedClip>& clips, const Runs& runs, const std::vector<std::size_t>& group,
                    std::vector<QRBNestedClip>& out) {
    // Every start and end in the group becomes a boundary, so a clip covers the stretch between
    // two neighbouring boundaries wholly or not at all, and one winner per stretch is enough. With
    // A 0-1000 crossfaded into B 900-2000 and an unchained C 1500-2500, B wins 1500-2000 as a
    // chain member and C is left with 2000-2500.
    std::set<std::int64_t> boundarySet;
    for (const std::size_t i : group) {
        boundarySet.insert(clips[i].start);
        boundarySet.insert(clips[i].end);
    }
    const std::vector<std::int64_t> bounds(boundarySet.begin(), boundarySet.end());
    struct Segment {
        std::int64_t a = 0;
        std::int64_t b = 0;
        std::size_t winner = 0;
    };
    std::vector<Segment> segments;
    for (std::size_t s = 0; s + 1 < bounds.size(); ++s) {
        const std::int64_t a = bounds[s];
        const std::int64_t b = bounds[s + 1];
        std::optional<std::size_t> winner;
        for (const std::size_t i : group) {  // ascending index order
            if (clips[i].start > a || clips[i].end < b)
                continue;
            if (!winner || replacesWinner(clips, runs.members, *winner, i))
                winner = i;
        }
        if (!winner)
            continue;
        // Adjoining stretches with the same winner are merged; otherwise a boundary of a losing
        // clip would split the winner for no audible reason.
        if (!segments.empty() && segments.back().winner == *winner && segments.back().b == a)
            segments.back().b = b;
        else
            segments.push_back({a, b, *winner});
    }
    // One clip can win several separate stretches: a clip 0-1000 under a later-listed clip 400-600
    // is heard at 0-400 and 600-1000. Only the first of these may take a moved fade-in and only
    // the last a moved fade-out.
    std::map<std::size_t, std::int64_t> lastEnd;     // where each clip is last heard
    std::map<std::size_t, std::int64_t> firstStart;  // and first heard
    for (const Segment& segment : segments) {
        lastEnd[segment.winner] = std::max(lastEnd[segment.winner], segment.b);
        firstStart.try_emplace(segment.winner, segment.a);
    }
    for (const Segment& segment : segments) {
        if (runs.members.contains(segment.winner))
            continue;  // already among the direct clips, whole
        const QRBNestedClip& winner = clips[segment.winner];
        // A clip heard in full keeps its tick position and exact times, which cutCopy would reset
        // or recompute. Its crossfades go, because it is in no chain and has no partner for them.
        if (segment.a == winner.start && segment.b == winner.end) {
            QRBNestedClip whole = winner;
            std::erase_if(whole.fades, isCrossfade);
            out.push_back(std::move(whole));
        } else {
            out.push_back(cutCopy(winner, segment.a, segment.b, segment.b == lastEnd[segment.winner],
                                  segment.a == firstStart[segment.winner]));
        }
    }
}

// Strips an extension of one to four characters: "Gtr.wav" gives "Gtr", while ".wav", "Gtr." and
// "Gtr.final" stay whole. A missing name gives the empty string and so compares equal to an empty
// one.
std::string withoutShortExtension(const std::optional<std::string>& name) {
    if (!name)
        return {};
    const auto dot = name->rfind('.');
    if (dot != std::string::npos && dot > 0 && name->size() - dot - 1 >= 1 && name->size() - dot - 1 <= 4)
        return name->substr(0, dot);
    return *name;
}

}  // namespace

bool onDistinctChannelLanes(const QRBNestedClip& a, const QRBNestedClip& b) {
    // A clip without a lane plays on every row, so it is never distinct from another and can
    // overlap any clip.
    return a.chanTargetLane && b.chanTargetLane && *a.chanTargetLane != *b.chanTargetLane;
}

PTXFadeSpec projectPTXFadeSpec(const QRBFade& fade) {
    PTXFadeSpec spec;
    if (fade.direction == "fade_out")
        spec.type = PTXFadeType{PTXFadeType::out};
    else if (fade.direction == "crossfade")
        spec.type = PTXFadeType{PTXFadeType::crossfade};
    else
        spec.type = PTXFadeType{PTXFadeType::in};
    // A missing or unrecognised curve name leaves the default curve of the spec in place.
    if (fade.curveSlope)
        if (const auto curve = PTXFadeCurve::fromRaw(*fade.curveSlope))
            spec.curve = *curve;
    spec.length = fade.duration;
    spec.shape = rounded(fade.shape);
    spec.curvature = fade.curvature;
    // Only a crossfade hands over its start; for the other types the spec gets no position from
    // here.
    if (spec.type == PTXFadeType::crossfade)
        spec.zoneStart = fade.start;
    return spec;
}

std::vector<QRBBreakpoint> normalizeClipGainEnvelope(std::vector<QRBBreakpoint> points) {
    // The edge handling below relies on this order: front and back are the extremes, and the
    // neighbours around an edge are adjacent. Points at the same position keep their order, so a
    // step stays a step.
    std::stable_sort(points.begin(), points.end(),
                     [](const QRBBreakpoint& a, const QRBBreakpoint& b) { return a.position < b.position; });
    if (points.empty() || (points.front().position >= 0 && points.back().position <= kLastPosition))
        return points;
    std::vector<QRBBreakpoint> kept;
    for (const QRBBreakpoint& point : points)
        if (point.position >= 0 && point.position <= kLastPosition)
            kept.push_back(point);
    const auto keptAt = [&](std::int64_t position) {
        return std::any_of(kept.begin(), kept.end(), [&](const QRBBreakpoint& p) { return p.position == position; });
    };
    if (points.front().position < 0 && !keptAt(0)) {
        // If every point lies before 0, the last value holds from there on. Otherwise the first
        // pair that reaches 0 supplies it: -6 dB at -100 and 2 dB at 300 give -4 dB at 0.
        double value = points.back().value;
        for (std::size_t i = 1; i < points.size(); ++i)
            if (points[i].position >= 0) {
                value = interpolated(points[i - 1], points[i], 0);
                break;
            }
        kept.insert(kept.begin(), QRBBreakpoint{.position = 0, .value = value});
    }
    if (points.back().position > kLastPosition && !keptAt(kLastPosition)) {
        double value = points.back().value;
        // No point lies on the edge here, so this means that all points lie past it, and the first
        // value holds back to the edge. Otherwise the pair that spans the edge is interpolated.
        if (points.front().position > kLastPosition - 1) {
            value = points.front().value;
        } else {
            for (std::size_t i = 1; i < points.size(); ++i)
                if (points[i].position > kLastPosition - 1) {
                    value = interpolated(points[i - 1], points[i], kLastPosition);
                    break;
                }
        }
        kept.push_back(QRBBreakpoint{.position = kLastPosition, .value = value});
    }
    return kept;
}

PTXClipSpec projectPTXClipSpec(const QRBNestedClip& clip) {
    PTXClipSpec spec{.sourceFile = clip.sourceFile.value_or(""),
                     .sourcePoolID = clip.sourcePoolID,
                     .start = clip.start,
                     .end = clip.end,
                     .sourceIn = clip.sourceIn};
    // The exact sync offset takes precedence over the whole-sample one, which is used only when
    // there is no exact value.
    if (clip.exactSyncOffsetSamples)
        spec.syncOffset = rounded(*clip.exactSyncOffsetSamples);
    else
        spec.syncOffset = clip.syncOffsetSamples;
    spec.name = clip.name;
    // A clip in the time timebase is placed by samples alone, so its tick position is not passed
    // on.
    if (!(clip.timebaseMode && clip.timebaseMode->value == QRBTimebaseMode::time))
        spec.tickPosition = clip.tickPosition;
    // A clip with a colour intent gets no palette colour here. The index is split into low and
    // high byte: 300 becomes 44 and 1.
    if (clip.color && !clip.colorIntent) {
        const int index = QRBColorMap::ptxPaletteIndex(clip.color->red, clip.color->green, clip.color->blue);
        spec.color = std::pair{static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF)};
    }
    spec.muted = clip.muted;
    spec.loop = clip.loop;
    // The spec holds either an envelope or a constant gain, so with breakpoints the clip's own
    // gain is added to each point: -3 dB and a point at 2 dB give -1 dB. A constant of 0 dB is
    // left out.
    if (clip.gainBreakpoints && !clip.gainBreakpoints->empty()) {
        const double offset = clip.gainDB.value_or(0.0);
        PTXClipGainEnvelope envelope;
        for (const QRBBreakpoint& point : normalizeClipGainEnvelope(*clip.gainBreakpoints))
            envelope.points.push_back({.position = point.position, .gainDb = point.value + offset});
        spec.clipGain = envelope;
    } else if (clip.gainDB && *clip.gainDB != 0.0) {
        spec.clipGain = PTXClipGainConstant{.gainDb = *clip.gainDB};
    }
    for (const QRBFade& fade : clip.fades)
        spec.fades.push_back(projectPTXFadeSpec(fade));
    spec.chanSourceStart = clip.chanSourceStartOrZero();
    spec.chanSourceCount = clip.chanSourceCountOrZero();
    spec.targetLane = clip.chanTargetLane;
    return spec;
}

std::vector<QRBFade> segmentFades(const QRBNestedClip& clip, std::int64_t a, std::int64_t b, bool lastPiece, bool firstPiece) {
    std::vector<QRBFade> kept;
    for (const QRBFade& fade : clip.fades) {
        if (fade.direction == "fade_out") {
            if (b == clip.end) {
                kept.push_back(fade);
            } else if (lastPiece && b > a) {
                // The clip's tail lies under a later clip: it fades out where it is
                // last heard, as long as the piece allows.
                QRBFade moved = fade;
                // A clip 0-1000 with a 200-sample fade-out, last heard at 0-700, fades out over
                // 500-700. The length is capped at the piece's, and the exact duration is dropped
                // because it describes the uncut fade.
                moved.duration = std::min(fade.duration, b - a);
                moved.start = b - moved.duration;
                moved.exactDurationSamples.reset();
                kept.push_back(moved);
            }
        } else if (fade.direction != "crossfade") {
            if (a == clip.start) {
                kept.push_back(fade);
            } else if (firstPiece && b > a) {
                // The clip's head lies under another clip: it fades in where it is
                // first heard, as long as the piece allows.
                QRBFade moved = fade;
                // The same for the head: a clip 0-1000 with a 200-sample fade-in, first heard at
                // 900, has 100 samples left and fades in over 900-1000.
                moved.duration = std::min(fade.duration, b - a);
                moved.start = a;
                moved.exactDurationSamples.reset();
                kept.push_back(moved);
            }
        }
    }
    return kept;
}

std::vector<QRBNestedClip> preparePTXPlaylistClips(std::vector<QRBNestedClip> input) {
    // Room for every clip at once: a clip is a large record, and each growth of
    // the list moved all those before it.
    std::vector<QRBNestedClip> clips;
    clips.reserve(input.size());
    // Empty and inverted clips go before any index is taken, since every later step refers to
    // positions in this filtered list.
    for (QRBNestedClip& clip : input)
        if (clip.start < clip.end)
            clips.push_back(std::move(clip));
    if (clips.size() < 2)
        return clips;

    UnionFind groupsOf(clips.size());
    bool anyOverlap = false;
    for (std::size_t i = 0; i < clips.size(); ++i)
        for (std::size_t k = i + 1; k < clips.size(); ++k)
            if (overlap(clips[i], clips[k])) {
                groupsOf.join(i, k);
                anyOverlap = true;
            }
    // Without overlaps the clips are returned in input order with all their fades, crossfades
    // included.
    if (!anyOverlap)
        return clips;
    // Roots are the smallest indices and the map is ordered, so groups come in the order of their
    // first clip and their members in ascending order. The result therefore depends on the input
    // alone.
    std::map<std::size_t, std::vector<std::size_t>> byRoot;
    for (std::size_t i = 0; i < clips.size(); ++i)
        byRoot[groupsOf.find(i)].push_back(i);
    std::vector<std::vector<std::size_t>> groups;
    for (auto& [root, members] : byRoot)
        groups.push_back(std::move(members));

    // Runs are found before any clip is moved; the fades are matched and the boundaries drawn
    // afterwards, from the moved starts.
    const Runs runs = findRuns(clips, groups);
    for (const auto& run : runs.runs)
        for (std::size_t k = 0; k + 1 < run.size(); ++k)
            if (clips[run[k + 1]].start == clips[run[k]].start && clips[run[k]].sourceIn >= 1 && clips[run[k]].start >= 1)
                moveOneSampleEarlier(clips[run[k]]);
    const auto kept = keptCrossfades(clips, runs);
    // Chain members lose every crossfade that was not kept for a pair, so that a crossfade held by
    // both clips is not written twice. Their other fades stay. This also applies to groups that
    // are not cut.
    for (const std::size_t member : runs.members) {
        std::vector<QRBFade> fades;
        for (std::size_t f = 0; f < clips[member].fades.size(); ++f)
            if (!isCrossfade(clips[member].fades[f]) || kept.contains({member, f}))
                fades.push_back(clips[member].fades[f]);
        clips[member].fades = std::move(fades);
    }
    // When each overlapping clip is in a chain there is nothing to cut, and the clips keep their
    // input order; only the path below sorts them.
    if (runs.mixedGroups.empty())
        return clips;

    // Unchained clips of mixed groups are taken out and come back only as the segments they win.
    // Chain members stay whole in the list but still compete in appendSegments, where they block
    // the stretches they win.
    std::set<std::size_t> replaced;
    for (const auto& group : runs.mixedGroups)
        for (const std::size_t i : group)
            if (!runs.members.contains(i))
                replaced.insert(i);
    std::vector<QRBNestedClip> out;
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (!replaced.contains(i))
            out.push_back(clips[i]);
    for (const auto& group : runs.mixedGroups)
        appendSegments(clips, runs, group, out);
    std::stable_sort(out.begin(), out.end(), [](const QRBNestedClip& a, const QRBNestedClip& b) {
        return std::tie(a.start, a.end) < std::tie(b.start, b.end);
    });
    return out;
}

std::vector<QRBNestedClip> dedupeIdenticalClips(const std::vector<QRBNestedClip>& clips, std::int64_t channelCount) {
    // A multichannel clip read as one copy per channel lane (each playing the
    // next source channel) is one clip again; what stays on a lane of its own
    // (a split-mono file, an incomplete set) keeps its lane.
    auto folded = QRBChannelCopyMerge::mergeChannelCopyClips(clips, channelCount);
    std::vector<QRBNestedClip> kept;
    kept.reserve(folded.size());
    // The kept clips by their place, so that a clip is set only against those at its place.
    std::multimap<std::tuple<std::int64_t, std::int64_t, std::int64_t>, std::size_t> keptAt;
    for (QRBNestedClip& clip : folded) {
        const auto place = std::make_tuple(clip.start, clip.end, clip.sourceIn);
        const auto [first, last] = keptAt.equal_range(place);
        // Lanes are left out of the comparison and handled below. Other properties that are not
        // compared, such as the colour, survive only from the earlier clip.
        const auto repeats = std::find_if(first, last, [&](const auto& entry) {
            const QRBNestedClip& earlier = kept[entry.second];
            return earlier.sourceFile == clip.sourceFile && earlier.sourcePoolID == clip.sourcePoolID &&
                   earlier.fades == clip.fades && earlier.gainDB == clip.gainDB &&
                   earlier.gainBreakpoints == clip.gainBreakpoints && earlier.chanSourceStart == clip.chanSourceStart &&
                   earlier.chanSourceCount == clip.chanSourceCount && earlier.muted == clip.muted &&
                   earlier.playlistName == clip.playlistName &&
                   withoutShortExtension(earlier.name) == withoutShortExtension(clip.name);
        });
        // The index is recorded before the clip is appended, when kept.size() is still the place
        // it will take. The map allows several entries per place because clips at the same place
        // can differ in content.
        if (repeats == last) {
            keptAt.emplace(place, kept.size());
            kept.push_back(std::move(clip));
        } else if (QRBNestedClip& earlier = kept[repeats->second]; earlier.chanTargetLane != clip.chanTargetLane) {
            earlier.chanTargetLane.reset();  // the same channel on several lanes: the clip plays on every row
        }
    }
    return kept;
}
