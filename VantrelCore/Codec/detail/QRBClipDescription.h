/*
 * Maps fades, clips, takes and sets of takes to their JSON keys through constexpr field tables,
 * which the generic record code walks to decode, check and write each record. The types are
 * recursive: a clip may hold alternatives, alternatives hold takes, and each take holds a clip
 * again. Two kinds close that loop by calling the record functions for the nested type. Their
 * bodies stand below the tables because those calls need the QRBDescription specializations to be
 * declared first. The mapping of a parsed tree counts the take levels in DecodeContext, while the
 * writers simply follow the record.
 */
#pragma once

// The descriptions of the clip and fade records (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBFade.h"
#include "VantrelCore/Model/QRBNestedClip.h"

#include <array>
#include <tuple>

namespace QRBSerialization::detail {

// The takes of a clip, and the clip of a take: nested records the schema leaves
// to the reference validation. The quick reader leaves them to the tree (takes
// are rare); the writers stream them from their descriptions.
struct ClipAlternativesKind {
    using Value = QRBClipAlternatives;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context);
    // Refusing the value gives up the quick reading of the whole clip, not just of this member:
    // TrackReader::readClips then rewinds to the clip's start, resets the record and reads the
    // clip as a tree.
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& value);
    static Json tree(const Value& value);
    static void validate(const Value&, const QRBJSONPath&) {}
};

struct TakeClipKind {
    using Value = QRBNestedClip;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& value);
    static Json tree(const Value& value);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// Exactly "native" reads as native; any other value, or none, as synthesized.
struct IdentityOriginKind {
    using Value = QRBIdentityOrigin;
    // The path is unused because no value is a fault here: a number or an unknown word gives
    // synthesized instead of an error.
    static Value check(const Json& value, const QRBJSONPath&) { return origin(&value); }
    // The result is never empty, so a missing key sets synthesized explicitly rather than leaving
    // the member as it was.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return origin(QRBObjectMapping::lookup(object, key));
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.text(key, rawText(value)); }
    static Json tree(Value value) { return rawText(value); }
    static void validate(Value, const QRBJSONPath&) {}

private:
    // The order of the tests matters: null stands for a missing key, and get_ref throws on a value
    // that is not a string. The comparison is exact, so "Native" gives synthesized.
    static Value origin(const Json* value) {
        return value != nullptr && value->is_string() && value->get_ref<const std::string&>() == "native"
                   ? QRBIdentityOrigin::native
                   : QRBIdentityOrigin::synthesized;
    }
};

template <>
struct QRBDescription<QRBFade> {
    using R = QRBFade;
    // No rule ties the fields together, so exactDurationSamples is checked only for its own range
    // and not against duration.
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
    // An empty clip is allowed: start 480 with end 480 holds, while end 479 breaks the rule.
    static constexpr bool endFollowsStart(const R& clip) { return clip.end >= clip.start; }
    // Holds with either member alone or with neither; only both together fail.
    static constexpr bool singleColorSource(const R& clip) { return !(clip.color && clip.colorIntent); }

    // Each row gives the key a fault is reported at, a predicate that is true for a sound record,
    // and the message. A further row needs a larger array size too, or the initializer does not
    // compile.
    static constexpr std::array<RecordRule<R>, 2> rules{{
        {"colorIntent", singleColorSource, "must not accompany an explicit color"},
        {"end", endFollowsStart, "must not precede start"},
    }};

    // Only start and end are required. The fades name a list in TextScratch, which TrackReader
    // keeps from clip to clip.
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

template <>
struct QRBDescription<QRBTake> {
    using R = QRBTake;
    // Every field is unchecked and none is required, so this table by itself refuses no take.
    static constexpr auto fields = std::tuple{
        field<TextKind>("id", &R::id).written().unchecked(),
        field<TextKind>("name", &R::name).unchecked(),
        field<IdentityOriginKind>("origin", &R::origin).written().unchecked(),
        field<TextKind>("sourceToken", &R::sourceToken).unchecked(),
        field<IntegerKind>("sourceLane", &R::sourceLane).unchecked(),
        field<TakeClipKind>("clip", &R::clip).written().unchecked(),
    };
};

template <>
struct QRBDescription<QRBClipAlternatives> {
    using R = QRBClipAlternatives;
    // The takes name no scratch list, since ClipAlternativesKind::read refuses before a take could
    // be read from text. The table sets no bound on activeTakeIndex against the number of takes.
    static constexpr auto fields = std::tuple{
        field<RecordListKind<QRBTake, nullptr>>("takes", &R::takes).written().unchecked(),
        field<IntegerKind>("activeTakeIndex", &R::activeTakeIndex).written().unchecked(),
    };
};

// --- Nested records ---------------------------------------------------------------

inline QRBClipAlternatives ClipAlternativesKind::check(const Json& value, const QRBJSONPath&) {
    // Neither the path nor a nesting count is passed on, unlike in the lenient reading below.
    return decodeRecord<QRBClipAlternatives>(value);
}

inline std::optional<QRBClipAlternatives> ClipAlternativesKind::lenient(const Json& object, std::string_view key,
                                                                        const DecodeContext& context) {
    // A valid document nests takes one level deep. Deeper nesting is refused by
    // validation at its first extra level; the mapping stops well below any
    // depth that could exhaust the stack on hostile input.
    constexpr int kMaxTakeNesting = 16;
    const Json* value = QRBObjectMapping::lookup(object, key);
    // A value that is not an object counts as absent, and so do takes at the limit: they are
    // dropped without an error. Counting from 0, a clip at level 15 still gets its takes, but
    // their clips, at level 16, get none.
    if (value == nullptr || !value->is_object() || context.takeNesting >= kMaxTakeNesting) return std::nullopt;
    // The context goes on unchanged; the level rises only in TakeClipKind::lenient, so one round
    // of clip, alternatives and take counts once.
    return decodeRecord<QRBClipAlternatives>(*value, context);
}

inline void ClipAlternativesKind::write(ObjectText& object, std::string_view key, const QRBClipAlternatives& value) {
    // Streams into the writer of the enclosing object, with no tree built in between. The lambda
    // captures by reference, so it must run before this call returns.
    object.member(key, [&](const QRBJSONPath& path, int depth) { writeRecordText(object.writer(), value, path, depth); });
}

inline Json ClipAlternativesKind::tree(const QRBClipAlternatives& value) {
    return encodeRecord(value);
}

inline QRBNestedClip TakeClipKind::check(const Json& value, const QRBJSONPath&) {
    return decodeRecord<QRBNestedClip>(value);
}

// A take's clip lies one take deeper than the clip that holds the take; a
// missing clip reads as a clip of defaults.
inline std::optional<QRBNestedClip> TakeClipKind::lenient(const Json& object, std::string_view key,
                                                          const DecodeContext& context) {
    const Json* value = QRBObjectMapping::lookup(object, key);
    if (value == nullptr) return std::nullopt;
    // Without the added one, the limit in ClipAlternativesKind::lenient would never be reached.
    // The alternatives of a clip at level 0 hold clips at level 1.
    return decodeRecord<QRBNestedClip>(*value, {.takeNesting = context.takeNesting + 1});
}

inline void TakeClipKind::write(ObjectText& object, std::string_view key, const QRBNestedClip& value) {
    // The clip's own alternatives come back through ClipAlternativesKind::write. No level is
    // counted here; the recursion ends at a clip without alternatives.
    object.member(key, [&](const QRBJSONPath& path, int depth) { writeRecordText(object.writer(), value, path, depth); });
}

inline Json TakeClipKind::tree(const QRBNestedClip& value) {
    return encodeRecord(value);
}

}  // namespace QRBSerialization::detail
