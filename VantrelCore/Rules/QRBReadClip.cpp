/*
 * Fills in the end, length and colour of a read clip from its optional fields, and converts the
 * record to a QRBNestedClip by copy or by move.
 */
#include "VantrelCore/Rules/QRBReadClip.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <utility>

// A stored end wins over the duration; with neither, the clip ends at its start. Start 100 and
// duration 50 give 150.
std::int64_t QRBReadClip::resolvedEnd() const {
    if (end) return *end;
    return detail::saturatingAdd(start, duration.value_or(0));
}

// Here the duration wins, so with start 0, end 10 and duration 8 this gives 8 while resolvedEnd()
// gives 10.
std::int64_t QRBReadClip::resolvedDuration() const {
    if (duration) return *duration;
    if (end) return detail::saturatingSubtract(*end, start);
    return 0;
}

// A colour missing any component counts as no colour.
std::optional<QRBColor> QRBReadClip::clipColor() const {
    if (!clipColorR || !clipColorG || !clipColorB) return std::nullopt;
    return QRBColor{.red = *clipColorR, .green = *clipColorG, .blue = *clipColorB};
}

namespace {

// The clip of `record`, a const record's members copied and a spent one's moved.
template <class Record>
QRBNestedClip nestedClipOf(Record&& record) {
    // Each forward moves out only the member it names, so the later reads of other members, and
    // resolvedEnd(), still see their values.
    QRBNestedClip clip{
        .name = std::forward<Record>(record).region,
        .sourceFile = std::forward<Record>(record).sourceFile,
        .sourcePoolID = std::forward<Record>(record).sourcePoolID,
        .start = record.start,
        .end = record.resolvedEnd(),
        .sourceIn = record.sourceIn.value_or(0),
        .exactStartSamples = record.exactStartSamples,
        .exactEndSamples = record.exactEndSamples,
        .exactSourceInSamples = record.exactSourceInSamples,
        .syncOffsetSamples = record.syncOffsetSamples,
        .exactSyncOffsetSamples = record.exactSyncOffsetSamples,
        .tickPosition = record.tickPosition,
        .muted = record.muted.value_or(false),
        .color = record.clipColor(),
        .colorIntent = record.colorIntent,
        .chanTargetLane = record.channelIndex,
        .gainDB = record.clipGainDB,
        .playlistName = std::forward<Record>(record).playlistName,
        .alternatives = std::forward<Record>(record).alternatives,
        .sourceLane = record.sourceLane,
        .compFreshness = record.compFreshness,
    };
    // Channel 1 becomes start 0.
    if (record.sourceFileChannel) {
        clip.chanSourceStart = detail::saturatingSubtract(*record.sourceFileChannel, 1);
    }
    // A present but empty list stays present in the clip.
    if (record.clipGainBreakpoints) {
        auto& points = clip.gainBreakpoints.emplace();
        points.reserve(record.clipGainBreakpoints->size());
        for (const auto& point : *record.clipGainBreakpoints) {
            points.push_back({.position = point.positionSamples, .value = point.db, .extra = 0});
        }
    }
    return clip;
}

}  // namespace

QRBNestedClip QRBReadClip::toNestedClip() const& { return nestedClipOf(*this); }

// Inside this overload *this is still an lvalue, so without std::move the members would be copied.
QRBNestedClip QRBReadClip::toNestedClip() && { return nestedClipOf(std::move(*this)); }
