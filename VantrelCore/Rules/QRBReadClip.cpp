#include "VantrelCore/Rules/QRBReadClip.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

std::int64_t QRBReadClip::resolvedEnd() const {
    if (end) return *end;
    return detail::saturatingAdd(start, duration.value_or(0));
}

std::int64_t QRBReadClip::resolvedDuration() const {
    if (duration) return *duration;
    if (end) return detail::saturatingSubtract(*end, start);
    return 0;
}

std::optional<QRBColor> QRBReadClip::clipColor() const {
    if (!clipColorR || !clipColorG || !clipColorB) return std::nullopt;
    return QRBColor{.red = *clipColorR, .green = *clipColorG, .blue = *clipColorB};
}

QRBNestedClip QRBReadClip::toNestedClip() const {
    QRBNestedClip clip{
        .name = region,
        .sourceFile = sourceFile,
        .sourcePoolID = sourcePoolID,
        .start = start,
        .end = resolvedEnd(),
        .sourceIn = sourceIn.value_or(0),
        .exactStartSamples = exactStartSamples,
        .exactEndSamples = exactEndSamples,
        .exactSourceInSamples = exactSourceInSamples,
        .syncOffsetSamples = syncOffsetSamples,
        .exactSyncOffsetSamples = exactSyncOffsetSamples,
        .tickPosition = tickPosition,
        .muted = muted.value_or(false),
        .color = clipColor(),
        .colorIntent = colorIntent,
        .chanTargetLane = channelIndex,
        .gainDB = clipGainDB,
        .playlistName = playlistName,
        .alternatives = alternatives,
        .sourceLane = sourceLane,
        .compFreshness = compFreshness,
    };
    if (sourceFileChannel) {
        clip.chanSourceStart = detail::saturatingSubtract(*sourceFileChannel, 1);
    }
    if (clipGainBreakpoints) {
        auto& points = clip.gainBreakpoints.emplace();
        points.reserve(clipGainBreakpoints->size());
        for (const auto& point : *clipGainBreakpoints) {
            points.push_back({.position = point.positionSamples, .value = point.db, .extra = 0});
        }
    }
    return clip;
}
