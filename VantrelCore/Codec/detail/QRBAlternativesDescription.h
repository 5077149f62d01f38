#pragma once

// The descriptions of a track's alternatives: the identities, which of them
// plays and the clips of each alternative by media kind (see
// QRBRecordDescription.h). The schema leaves all of it to the reference
// validation, which checks identities, playback and payloads as a whole.

#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"
#include "VantrelCore/Model/QRBTrackAlternatives.h"

#include <tuple>
#include <variant>

namespace QRBSerialization::detail {

template <>
struct QRBDescription<QRBAlternativeIdentity> {
    using R = QRBAlternativeIdentity;
    static constexpr auto fields = std::tuple{
        field<TextKind>("id", &R::id).written().unchecked(),
        field<TextKind>("name", &R::name).written().unchecked(),
        field<IdentityOriginKind>("origin", &R::origin).written().unchecked(),
        field<TextKind>("sourceToken", &R::sourceToken).unchecked(),
    };
};

template <>
struct QRBDescription<QRBPlaybackSingle> {
    using R = QRBPlaybackSingle;
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("single", &R::index).written().unchecked(),
    };
};

template <>
struct QRBDescription<QRBPlaybackLaneSet> {
    using R = QRBPlaybackLaneSet;
    static constexpr auto fields = std::tuple{
        field<TextListKind>("laneSet", &R::ids).written().unchecked(),
    };
};

// {"single": index} or {"laneSet": [ids]}. The mapping takes a "laneSet" that
// is a list of texts, else the single form, which reads a missing index (or a
// value that is not an object) as 0.
struct AlternativePlaybackKind {
    using Value = QRBAlternativePlayback;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static Value decode(const Json& object) {
        if (TextListKind::lenient(object, "laneSet", {})) return {decodeRecord<QRBPlaybackLaneSet>(object)};
        return {decodeRecord<QRBPlaybackSingle>(object)};
    }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        return decode(value != nullptr ? *value : Json());
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& playback) {
        object.member(key, [&](const QRBJSONPath& path, int depth) {
            std::visit([&](const auto& selection) { writeRecordText(object.writer(), selection, path, depth); },
                       playback.selection);
        });
    }
    static Json tree(const Value& playback) {
        return std::visit([](const auto& selection) { return encodeRecord(selection); }, playback.selection);
    }
    static void validate(const Value&, const QRBJSONPath&) {}
};

template <class Clip>
struct QRBDescription<QRBAlternativePayload<Clip>> {
    using R = QRBAlternativePayload<Clip>;
    static constexpr auto fields = std::tuple{
        field<TextKind>("identityID", &R::identityID).written().unchecked(),
        field<RecordListKind<Clip, nullptr>>("clips", &R::clips).written().unchecked(),
    };
};

template <>
struct QRBDescription<QRBTrackAlternatives> {
    using R = QRBTrackAlternatives;
    static constexpr auto fields = std::tuple{
        field<RecordListKind<QRBAlternativeIdentity, nullptr>>("identities", &R::identities).written().unchecked(),
        field<AlternativePlaybackKind>("playback", &R::playback).written().unchecked(),
        field<RecordListKind<QRBAlternativePayload<QRBNestedClip>, nullptr>>("audio", &R::audio).unchecked(),
        field<RecordListKind<QRBAlternativePayload<QRBMIDIClip>, nullptr>>("midi", &R::midi).unchecked(),
        field<RecordListKind<QRBAlternativePayload<QRBVideoClip>, nullptr>>("video", &R::video).unchecked(),
    };
};

}  // namespace QRBSerialization::detail
