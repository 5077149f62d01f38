#pragma once

// The description of a track (see QRBRecordDescription.h). Insert payloads and
// MIDI clips have checks of their own in the insert-payload and MIDI passes of
// the schema; the first pass and everything else come from here. Rules across a
// track's connections and effect slots are named checks of the validation.

#include "VantrelCore/Codec/detail/QRBAlternativesDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <array>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace QRBSerialization::detail {

// The kind's raw text; any text reads as a kind (an unknown one as custom).
struct TrackKindKind {
    using Value = QRBTrackKind;
    static Value check(const Json& value, const QRBJSONPath&) { return QRBTrackKind::parse(value.get<std::string>()); }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        const std::optional<std::string> text = QRBObjectMapping::readText(object, key);
        if (!text) return std::nullopt;
        return QRBTrackKind::parse(*text);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& kind) { object.text(key, kind.rawValue()); }
    static Json tree(const Value& kind) { return kind.rawValue(); }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// A Boolean that the mapping takes only as true or false, not as a number.
struct StrictBooleanKind : BooleanKind {
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        if (value == nullptr || !value->is_boolean()) return std::nullopt;
        return value->get<bool>();
    }
};

// {"mode": "inherit"} or {"mode": "depthDB", "depthDB": decibels}.
struct TrackPanLawKind {
    using Value = QRBTrackPanLaw;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& panLaw);
    static Json tree(const Value& panLaw);
    static void validate(const Value& panLaw, const QRBJSONPath& path);
};

// The timebase of each playlist by its name; left to the mapping, which reads a
// map with a value that is not a text as empty and leaves out texts naming no mode.
struct PlaylistTimebaseKind {
    using Value = std::map<std::string, QRBTimebaseMode>;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    // Playlist names are keys here: written as a tree, which escapes them.
    static void write(ObjectText& object, std::string_view key, const Value& timebases) {
        object.tree(key, tree(timebases));
    }
    static Json tree(const Value& timebases);
    static void validate(const Value&, const QRBJSONPath&) {}
};

template <>
struct QRBDescription<QRBTrack> {
    using R = QRBTrack;
    static constexpr bool outputOrDisconnected(const R& track) {
        return !(track.output && track.mainOutputDisconnected);
    }

    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).written().unchecked(),
        field<TrackKindKind>("kind", &R::kind).written().unchecked(),
        field<TextKind>("format", &R::format).written().unchecked(),
        field<TextKind>("output", &R::output).unchecked(),
        field<TextKind>("input", &R::input).unchecked(),
        field<ColorKind>("color", &R::color),
        field<TimebaseModeKind>("timebaseMode", &R::timebaseMode),
        field<TrackPanLawKind>("panLaw", &R::panLaw),
        field<BooleanKind>("active", &R::active),
        field<BooleanKind>("hidden", &R::hidden),
        field<BooleanKind>("solo", &R::solo),
        field<BooleanKind>("soloSafe", &R::soloSafe),
        field<BooleanKind>("isTickBased", &R::isTickBased),
        field<BooleanKind>("mainOutputDisconnected", &R::mainOutputDisconnected),
        field<BooleanKind>("isTickBasedRaw", &R::isTickBasedRaw),
        field<BooleanKind>("fromOrderedTracks", &R::fromOrderedTracks),
        field<BooleanKind>("isRoutingFolder", &R::isRoutingFolder),
        field<StrictBooleanKind>("folderOpen", &R::folderOpen),
        field<BooleanKind>("panBalance", &R::panBalance),
        field<TextListKind>("extraOutputs", &R::extraOutputs),
        field<TextListKind>("children", &R::children),
        field<TextListKind>("playlistOrder", &R::playlistOrder),
        field<RecordListKind<QRBOutputEdge, nullptr>>("outputEdges", &R::outputEdges),
        field<GainPointsKind>("volume", &R::volume),
        field<SwitchPointsKind>("mute", &R::mute),
        field<PanPointsKind>("pan", &R::pan),
        field<PanPointsKind>("panR", &R::panR),
        field<IntegerKind>("panStaticL", &R::panStaticL).in(within(-100, 100, "must be in -100...100")),
        field<IntegerKind>("panStaticR", &R::panStaticR).in(within(-100, 100, "must be in -100...100")),
        field<IntegerKind>("midiChannel", &R::midiChannel).in(within(1, 16, "must be in 1...16")),
        field<RecordListKind<QRBInsert, nullptr>>("inserts", &R::inserts),
        field<RecordListKind<QRBNestedClip, nullptr>>("clips", &R::clips),
        field<RecordListKind<QRBMIDIClip, &TextScratch::midiClips>>("midiClips", &R::midiClips),
        field<IntegerKind>("activePlaylistIndex", &R::activePlaylistIndex).in(kNotNegative),
        field<RecordListKind<QRBPlaylist, nullptr>>("playlists", &R::playlists),
        field<RecordListKind<QRBMIDIPlaylist, nullptr>>("midiPlaylists", &R::midiPlaylists),
        field<RecordListKind<QRBSend, nullptr>>("sends", &R::sends),
        field<RecordListKind<QRBSurroundPan, nullptr>>("surroundPan", &R::surroundPan),
        field<TextKind>("notes", &R::notes).unchecked(),
        field<PlaylistTimebaseKind>("playlistTimebase", &R::playlistTimebase).unchecked(),
        field<TextKind>("typeRaw", &R::typeRaw).unchecked(),
        field<TextKind>("formatRaw", &R::formatRaw).unchecked(),
        field<RecordKind<QRBTrackAlternatives>>("alternatives", &R::alternatives).unchecked(),
    };
    // Documents of older writers name an output beside a disconnected main output.
    static constexpr std::array<RecordRule<R>, 1> rules{{
        {"mainOutputDisconnected", outputOrDisconnected, "cannot be true when output is assigned", {}, true},
    }};
    static constexpr std::array<RecordCheck<R>, 2> checks{{
        {"", QRBSemanticValidator::detail::validateFXSlotOwnership},
        {"", QRBSemanticValidator::detail::validateOutputEdges},
    }};
};

}  // namespace QRBSerialization::detail
