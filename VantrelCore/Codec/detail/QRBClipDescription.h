#pragma once

// The descriptions of the clip and fade records (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBFade.h"
#include "VantrelCore/Model/QRBNestedClip.h"

#include <array>
#include <tuple>

namespace QRBSerialization::detail {

template <>
struct QRBDescription<QRBFade> {
    using R = QRBFade;
    static constexpr auto fields = std::tuple{
        field<TextKind>("direction", &R::direction).required(),
        field<IntegerKind>("start", &R::start).required(),
        field<IntegerKind>("duration", &R::duration).required().in(kNotNegative),
        field<IntegerKind>("sourceIndex", &R::sourceIndex),
        field<TextKind>("curveSlope", &R::curveSlope),
        field<NumberKind>("shape", &R::shape).in(within(-3.0, 3.0, "must be in -3...3")),
        field<NumberKind>("curvature", &R::curvature),
        field<NumberKind>("crossfadeMid", &R::crossfadeMid).in(within(0.0, 1.0, "must be in 0...1")),
        field<NumberKind>("exactDurationSamples", &R::exactDurationSamples).in(kNotNegative),
        field<IntegerKind>("crossfadeForm", &R::crossfadeForm),
        field<TextKind>("presetType", &R::presetType),
        field<TextKind>("region", &R::region),
    };
};

template <>
struct QRBDescription<QRBNestedClip> {
    using R = QRBNestedClip;
    static constexpr bool endFollowsStart(const R& clip) { return clip.end >= clip.start; }
    static constexpr bool singleColorSource(const R& clip) { return !(clip.color && clip.colorIntent); }

    static constexpr std::array<RecordRule<R>, 2> rules{{
        {"colorIntent", singleColorSource, "must not accompany an explicit color"},
        {"end", endFollowsStart, "must not precede start"},
    }};

    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name),
        field<TextKind>("sourceFile", &R::sourceFile),
        field<TextKind>("sourcePoolID", &R::sourcePoolID),
        field<IntegerKind>("start", &R::start).required(),
        field<IntegerKind>("end", &R::end).required(),
        field<IntegerKind>("sourceIn", &R::sourceIn),
        field<NumberKind>("exactStartSamples", &R::exactStartSamples),
        field<NumberKind>("exactEndSamples", &R::exactEndSamples),
        field<NumberKind>("exactSourceInSamples", &R::exactSourceInSamples),
        field<IntegerKind>("syncOffsetSamples", &R::syncOffsetSamples),
        field<NumberKind>("exactSyncOffsetSamples", &R::exactSyncOffsetSamples),
        field<IntegerKind>("tickPosition", &R::tickPosition),
        field<TimebaseModeKind>("timebaseMode", &R::timebaseMode).unchecked(),
        field<BooleanKind>("muted", &R::muted),
        field<BooleanKind>("loop", &R::loop),
        field<ColorKind>("color", &R::color),
        field<ColorIntentKind>("colorIntent", &R::colorIntent),
        field<IntegerKind>("chanTargetLane", &R::chanTargetLane).in(kNotNegative),
        field<IntegerKind>("chanSourceStart", &R::chanSourceStart).in(kNotNegative),
        field<IntegerKind>("chanSourceCount", &R::chanSourceCount).in(kPositive),
        field<GainKind>("gainDB", &R::gainDB),
        field<GainPointsKind>("gainBreakpoints", &R::gainBreakpoints),
        field<RecordListKind<QRBFade, &TextScratch::fades>>("fades", &R::fades),
        field<TextKind>("playlistName", &R::playlistName),
        field<NumberKind>("playRate", &R::playRate).in(kPositive),
        field<BooleanKind>("preservePitch", &R::preservePitch),
        field<NumberKind>("pitchSemis", &R::pitchSemis),
        field<NumberKind>("clipPan", &R::clipPan).in(within(-1.0, 1.0, "must be in -1...1")),
        field<ClipAlternativesKind>("alternatives", &R::alternatives).unchecked(),
        field<IntegerKind>("sourceLane", &R::sourceLane).unchecked(),
        field<IntegerKind>("compFreshness", &R::compFreshness).unchecked(),
    };
};

}  // namespace QRBSerialization::detail
