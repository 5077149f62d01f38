#pragma once

// The descriptions of the records a track holds besides its clips: output
// connections, sends and audio playlists (see QRBRecordDescription.h). The
// rules across a track's connections stay with the track's validation.

#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Codec/detail/QRBSurroundPanDescription.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBOutputEdge.h"
#include "VantrelCore/Model/QRBPlaylist.h"
#include "VantrelCore/Model/QRBSend.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace QRBSerialization::detail {

// [[position, 0 or 1], ...]: muted from each point on.
struct SwitchPointsKind {
    using Value = std::vector<QRBSwitchPoint>;
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readSwitchPoints(&value, path);
        return *QRBObjectMapping::readSwitchPoints(Json{{"points", value}}, "points");
    }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readSwitchPoints(object, key);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& points) {
        writeIntegerRows(object, key, points, [](const QRBSwitchPoint& point) {
            return std::tuple{point.position, std::int64_t{point.on ? 1 : 0}, std::optional<std::int64_t>()};
        });
    }
    static Json tree(const Value& points) { return *QRBObjectMapping::writeSwitchPoints(points); }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// Every member is written. The track's validation checks connections as a
// whole (one main connection, channel ranges, tap points).
template <>
struct QRBDescription<QRBOutputEdge> {
    using R = QRBOutputEdge;
    static constexpr auto fields = std::tuple{
        field<TextKind>("bus", &R::bus).required(),
        field<BooleanKind>("isMain", &R::isMain).written(),
        field<BooleanKind>("muted", &R::muted).written(),
        field<BooleanKind>("preFader", &R::preFader).written(),
        field<BooleanKind>("preFX", &R::preFX).written(),
        field<BooleanKind>("polarityInverted", &R::polarityInverted).written(),
        field<NumberKind>("gain", &R::gain).required(),
        field<NumberKind>("pan", &R::pan).required(),
        field<IntegerKind>("sourceStart", &R::sourceStart).required(),
        field<IntegerKind>("sourceWidth", &R::sourceWidth).required(),
        field<IntegerKind>("destinationStart", &R::destinationStart).required(),
        field<IntegerKind>("destinationWidth", &R::destinationWidth).required(),
    };
};

// A send visits its mute lane before its volume lane; a track the other way round.
template <>
struct QRBDescription<QRBSend> {
    using R = QRBSend;
    static constexpr auto fields = std::tuple{
        field<TextKind>("bus", &R::bus).required(),
        field<IntegerKind>("slot", &R::slot).in(within(0, 9, "must be in 0...9")),
        field<BooleanKind>("preFader", &R::preFader),
        field<BooleanKind>("preFX", &R::preFX),
        field<BooleanKind>("active", &R::active),
        field<BooleanKind>("muted", &R::muted),
        field<BooleanKind>("panBalance", &R::panBalance),
        field<SwitchPointsKind>("mute", &R::mute),
        field<GainPointsKind>("volume", &R::volume),
        field<PanPointsKind>("pan", &R::pan),
        field<PanPointsKind>("panR", &R::panR),
        field<RecordKind<QRBSurroundPan>>("surround", &R::surround),
    };
};

// The schema leaves a playlist's timebase to the mapping, which reads a text
// that names no mode as none.
template <>
struct QRBDescription<QRBPlaylist> {
    using R = QRBPlaylist;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<RecordListKind<QRBNestedClip, nullptr>>("clips", &R::clips).written(),
        field<TimebaseModeKind>("timebaseMode", &R::timebaseMode).unchecked(),
    };
};

// "notes", "controllers" and "sysex" belong to the clip's source, not to the clip.
void rejectMIDIPayloadInClip(const Json& clip, const QRBJSONPath& path);

// The first pass of the schema checks a MIDI clip's colour and timebase; the
// MIDI pass checks the rest.
template <>
struct QRBDescription<QRBMIDIClip> {
    using R = QRBMIDIClip;
    static constexpr auto fields = std::tuple{
        field<ColorKind>("color", &R::color),
        field<TimebaseModeKind>("timebaseMode", &R::timebaseMode),
        field<TextKind>("sourceID", &R::sourceID).required().checkedBy(SchemaPass::midi),
        field<TextKind>("name", &R::name).required().checkedBy(SchemaPass::midi),
        field<IntegerKind>("positionTick", &R::positionTick).required().checkedBy(SchemaPass::midi),
        field<IntegerKind>("lengthTick", &R::lengthTick).required().in(kNotNegative).checkedBy(SchemaPass::midi),
        field<IntegerKind>("sourceOffsetTick", &R::sourceOffsetTick).checkedBy(SchemaPass::midi),
        field<IntegerKind>("sourceOffsetSamples", &R::sourceOffsetSamples).checkedBy(SchemaPass::midi),
        field<IntegerKind>("positionSamples", &R::positionSamples).checkedBy(SchemaPass::midi),
        field<IntegerKind>("lengthSamples", &R::lengthSamples).in(kNotNegative).checkedBy(SchemaPass::midi),
        field<BooleanKind>("muted", &R::muted).checkedBy(SchemaPass::midi),
        field<BooleanKind>("loop", &R::loop).checkedBy(SchemaPass::midi),
    };
    static constexpr std::array<ObjectCheck, 1> objectChecks{{
        {"", rejectMIDIPayloadInClip, SchemaPass::midi, true},
    }};
};

template <>
struct QRBDescription<QRBMIDIPlaylist> {
    using R = QRBMIDIPlaylist;
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).written(),
        field<RecordListKind<QRBMIDIClip, nullptr>>("clips", &R::clips).written(),
        field<TimebaseModeKind>("timebaseMode", &R::timebaseMode).unchecked(),
    };
};

}  // namespace QRBSerialization::detail
