#pragma once

// The descriptions of the session object and of the small records only the
// session holds (see QRBRecordDescription.h). The session's pan law spans two
// keys: "panDepthDB" for a depth, {"mode": "equalPower"} under "panLaw" for
// equal power; the two never stand together.

#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBMIDIDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Model/QRBFrameRate.h"
#include "VantrelCore/Model/QRBSession.h"

#include <array>
#include <map>
#include <string>
#include <tuple>

namespace QRBSerialization::detail {

// Both members are read before either is tested for its range.
template <>
struct QRBDescription<QRBFrameRate> {
    using R = QRBFrameRate;
    static constexpr bool numPositive(const R& rate) { return rate.num > 0; }
    static constexpr bool denPositive(const R& rate) { return rate.den > 0; }

    static constexpr auto fields = std::tuple{
        field<IntegerKind>("num", &R::num).required(),
        field<IntegerKind>("den", &R::den).required(),
        field<BooleanKind>("drop", &R::drop),
    };
    static constexpr std::array<RecordRule<R>, 2> rules{{
        {"num", numPositive, "must be greater than zero", "den"},
        {"den", denPositive, "must be greater than zero", "den"},
    }};
};

// A frame rate; the mapping reads one only when both "num" and "den" read as integers.
struct FrameRateKind : RecordKind<QRBFrameRate> {
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        if (value == nullptr || !IntegerKind::lenient(*value, "num", context) ||
            !IntegerKind::lenient(*value, "den", context)) {
            return std::nullopt;
        }
        return decodeRecord<QRBFrameRate>(*value, context);
    }
};

// "panDepthDB": the depth of a depth pan law, in decibels.
struct PanDepthKind {
    using Value = QRBSessionPanLaw;
    static Value check(const Json& value, const QRBJSONPath& path) {
        return QRBSessionPanLaw::depthOf(NumberKind::check(value, path));
    }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext& context) {
        const std::optional<double> depth = NumberKind::lenient(object, key, context);
        if (!depth) return std::nullopt;
        return QRBSessionPanLaw::depthOf(*depth);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& panLaw) {
        object.floating(key, panLaw.depthDB());
    }
    static Json tree(const Value& panLaw) { return panLaw.depthDB(); }
    static void validate(const Value& panLaw, const QRBJSONPath& path) {
        if (panLaw.depth) NumberKind::validate(*panLaw.depth, path);
    }
};

// "panLaw": {"mode": "equalPower"} and nothing else. The mapping takes any
// object whose mode is "equalPower".
struct EqualPowerPanLawKind {
    using Value = QRBSessionPanLaw;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value&);
    static Json tree(const Value&) { return {{"mode", "equalPower"}}; }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// "none" or "trackColor"; the mapping reads any other text as no mode.
struct ClipDefaultColorModeKind {
    using Value = QRBClipDefaultColorMode;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, Value mode) { object.text(key, rawText(mode)); }
    static Json tree(Value mode) { return rawText(mode); }
    static void validate(Value, const QRBJSONPath&) {}
};

// A timebase mode other than "inherit", which has nothing to inherit from at the session.
struct SessionTimebaseModeKind : TimebaseModeKind {
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readTimebaseMode(&value, path, false);
        return *QRBTimebaseMode::parse(value.get_ref<const std::string&>());
    }
};

// The path relinking found for a pool file, by the file's identity. The
// mapping leaves out entries with an empty path or a key that is no identity,
// and reads a map with a value that is not a text as empty.
struct MediaPathOverridesKind {
    using Value = std::map<QRBMediaIdentity, std::string>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& overrides) {
        object.tree(key, tree(overrides));
    }
    static Json tree(const Value& overrides);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// The tracks, most of a large document: the schema checks each one and keeps
// none of them, and the writer makes room for the text as the tracks written
// so far predict it.
struct SessionTracksKind : RecordListKind<QRBTrack, nullptr> {
    static Value check(const Json& value, const QRBJSONPath& path);
    static void write(ObjectText& object, std::string_view key, const Value& tracks);
};

// "panLaw" must not stand beside "panDepthDB".
void checkPanLawBesideDepth(const Json& session, const QRBJSONPath& path);

template <>
struct QRBDescription<QRBSession> {
    using R = QRBSession;
    static bool hasPanDepth(const R& session) { return session.panLaw && !session.panLaw->isEqualPower(); }
    static bool hasEqualPower(const R& session) { return session.panLaw && session.panLaw->isEqualPower(); }
    // An offset of zero is no offset.
    static bool hasBarOffset(const R& session) { return session.barDisplayOffset.value_or(0) != 0; }
    // Documents of older writers carry a single tempo; the decoder folds it into the tempo map.
    static bool neverWritten(const R&) { return false; }

    // In the order of the schema's checks; "tracks" is the last one checked (the
    // document reader checks tracks apart and reports their fault there). MIDI
    // sources are checked by the MIDI pass.
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("sampleRate", &R::sampleRate).in(kPositive).written(),
        field<IntegerKind>("bitDepth", &R::bitDepth).in(kPositive),
        field<FrameRateKind>("frameRate", &R::frameRate),
        field<PanDepthKind>("panDepthDB", &R::panLaw).writtenIf(hasPanDepth),
        field<EqualPowerPanLawKind>("panLaw", &R::panLaw).writtenIf(hasEqualPower),
        field<NumberKind>("lengthSeconds", &R::lengthSeconds).in(kNotNegative),
        field<IntegerKind>("mainTimeScale", &R::mainTimeScale).in(within(0, 4, "must be in 0...4")),
        field<IntegerKind>("transportTimeScale", &R::transportTimeScale).in(within(0, 4, "must be in 0...4")),
        field<BooleanKind>("transportFollowsRuler", &R::transportFollowsRuler),
        field<ClipDefaultColorModeKind>("clipDefaultColorMode", &R::clipDefaultColorMode),
        field<SessionTimebaseModeKind>("projectTimebaseMode", &R::projectTimebaseMode),
        field<NumberKind>("masterVolumeDb", &R::masterVolumeDb),
        field<NumberKind>("startTcSeconds", &R::startTcSeconds),
        field<IntegerKind>("barDisplayOffset", &R::barDisplayOffset).writtenIf(hasBarOffset),
        field<NumberKind>("tempo", &R::tempo).in(kPositive).writtenIf(neverWritten),
        field<BooleanKind>("interleaved", &R::interleaved),
        field<BooleanKind>("showComments", &R::showComments),
        field<BooleanKind>("hasRoutingData", &R::hasRoutingData),
        field<RecordListKind<QRBInsert, nullptr>>("masterInserts", &R::masterInserts),
        field<RecordListKind<QRBTempoPoint, nullptr>>("tempoMap", &R::tempoMap),
        field<RecordListKind<QRBMeterPoint, nullptr>>("meterMap", &R::meterMap),
        field<RecordListKind<QRBBus, nullptr>>("buses", &R::buses),
        field<RecordListKind<QRBHardwareBus, nullptr>>("hardwareBuses", &R::hardwareBuses),
        field<RecordListKind<QRBPoolFile, nullptr>>("poolFiles", &R::poolFiles),
        field<RecordListKind<QRBMarker, nullptr>>("markers", &R::markers),
        // Markers of lanes are passed on as documents hold them: the rules a
        // marker of the session must meet before it is written do not apply.
        field<RecordListKind<QRBMarkerLane, nullptr>>("markerLanes", &R::markerLanes).unvalidated(),
        field<RecordListKind<QRBGroup, nullptr>>("groups", &R::groups),
        field<RecordKind<QRBPTWriterHints>>("ptHints", &R::ptHints),
        field<TextMapKind>("audioAbsPaths", &R::audioAbsPaths),
        field<TextMapKind>("pathOverrides", &R::pathOverrides),
        field<MediaPathOverridesKind>("mediaPathOverrides", &R::mediaPathOverrides),
        field<RecordListKind<QRBHardwarePath, nullptr>>("hardwarePaths", &R::hardwarePaths),
        field<RecordListKind<QRBVideoClip, nullptr>>("videoClips", &R::videoClips),
        field<SessionTracksKind>("tracks", &R::tracks),
        field<RecordListKind<QRBMIDISource, nullptr>>("midiSources", &R::midiSources).unchecked(),
        field<TextKind>("sourceApp", &R::sourceApp).unchecked(),
        field<TextKind>("sourceContainer", &R::sourceContainer).unchecked(),
        field<TextKind>("sourceFormat", &R::sourceFormat).unchecked(),
        field<TextKind>("ptVersion", &R::ptVersion).unchecked(),
        field<TextKind>("ptProduct", &R::ptProduct).unchecked(),
        field<TextKind>("ptPlatform", &R::ptPlatform).unchecked(),
        field<BooleanKind>("originIsProTools", &R::originIsProTools).unchecked(),
    };
    static constexpr std::array<ObjectCheck, 1> objectChecks{{
        {"panDepthDB", checkPanLawBesideDepth},
    }};
    // Found by a reader for a frame-rate code it does not know; kept for its diagnostics.
    static constexpr auto unwritten = std::tuple{Unwritten{"unknownFrameRateCode", &R::unknownFrameRateCode}};
};

}  // namespace QRBSerialization::detail
