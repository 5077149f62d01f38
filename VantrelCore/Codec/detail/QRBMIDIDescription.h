#pragma once

// The descriptions of a MIDI source and of the controller lanes and SysEx
// events it holds (see QRBRecordDescription.h). The schema checks sources in
// its MIDI pass. Notes and controller points are rows, not objects: their kinds
// read and write them, and the rules that tie a list of sample positions to its
// list of events stay named checks of the object beside the description.

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBMIDI.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace QRBSerialization::detail {

// A map of texts by text; the mapping reads a map with a value that is not a
// text as empty. Keys may need escaping: written as a tree.
struct TextMapKind {
    using Value = std::map<std::string, std::string>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    // An object of texts; of repeated keys the last one counts, as in the tree.
    static bool read(JSONTextReader& text, Value& out, TextScratch&);
    static void write(ObjectText& object, std::string_view key, const Value& map) { object.tree(key, tree(map)); }
    static Json tree(const Value& map) { return map; }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[tick, pitch, lengthTick, velocity(, channel)], ...], the channel only when
// it is not 0. The mapping takes the list only when every row is a list of
// numbers, skips rows shorter than four and reads each note's sample position
// and length from the list "noteSamples" beside it when that has one row per note.
struct MIDINotesKind {
    using Value = std::vector<QRBMIDINote>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& notes);
    static Json tree(const Value& notes);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[positionSamples, lengthSamples], ...], one row per note; read with the
// notes (MIDINotesKind), checked by the source's named check.
struct MIDINoteSamplesKind {
    using Value = std::vector<QRBMIDINote>;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static std::optional<Value> lenient(const Json&, std::string_view, const DecodeContext&) { return std::nullopt; }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& notes);
    static Json tree(const Value& notes);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[tick, value], ...]; the mapping reads them as integer points (short rows
// skipped, extra elements ignored). Checked by the lane's named check, whose
// value range depends on the lane's type.
struct MIDIControllerPointsKind {
    using Value = std::vector<QRBMIDIController::Breakpoint>;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& points);
    static Json tree(const Value& points);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [samples, ...]; the mapping takes the list only when every element is a number.
struct MIDIPointSamplesKind {
    using Value = std::vector<std::int64_t>;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& samples);
    static Json tree(const Value& samples) { return samples; }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// The bytes of a SysEx message as integers in 0...255. The mapping clamps each
// into a byte and completes the message to F0 ... F7; a list with an element
// that is not a number, or none, reads as the empty message F0 F7.
struct SysExDataKind {
    using Value = std::vector<std::uint8_t>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& bytes);
    static Json tree(const Value& bytes);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// "noteSamples" needs "notes" beside it with as many rows; each row holds two
// sample counts that are not negative.
void checkMIDINoteSamples(const Json& source, const QRBJSONPath& path);
// The points of a lane, with values in the range of the lane's type, and
// "breakpointSamples" beside "breakpoints" with as many elements.
void checkMIDIControllerPoints(const Json& lane, const QRBJSONPath& path);

template <>
struct QRBDescription<QRBMIDISysEx> {
    using R = QRBMIDISysEx;
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("tick", &R::tick).required().in(kNotNegative),
        field<IntegerKind>("positionSamples", &R::positionSamples).in(kNotNegative),
        field<SysExDataKind>("data", &R::data).required(),
    };
};

// Type and number are both read before either is tested for its range.
template <>
struct QRBDescription<QRBMIDIController> {
    using R = QRBMIDIController;
    static constexpr bool knownType(const R& lane) { return lane.ctrlType >= 1 && lane.ctrlType <= 5; }
    static constexpr bool sevenBitNumber(const R& lane) { return lane.ctrlNum >= 0 && lane.ctrlNum <= 127; }

    static constexpr auto fields = std::tuple{
        field<IntegerKind>("ctrlType", &R::ctrlType).required(),
        field<IntegerKind>("ctrlNum", &R::ctrlNum).required(),
        field<IntegerKind>("channel", &R::channel).in(within(0, 15, "must be in 0...15")),
        field<MIDIControllerPointsKind>("breakpoints", &R::breakpoints).unchecked(),
        field<MIDIPointSamplesKind>("breakpointSamples", &R::breakpointSamples).unchecked().omittedWhenEmpty(),
    };
    static constexpr std::array<RecordRule<R>, 2> rules{{
        {"ctrlType", knownType, "must be in 1...5", "ctrlNum"},
        {"ctrlNum", sevenBitNumber, "must be in 0...127", "ctrlNum"},
    }};
    static constexpr std::array<ObjectCheck, 1> objectChecks{{
        {"breakpointSamples", checkMIDIControllerPoints},
    }};
};

template <>
struct QRBDescription<QRBMIDISource> {
    using R = QRBMIDISource;
    // Sample rows are written only when every note has both values: a partial
    // list could not be matched back to its notes by index.
    static bool everyNoteHasSamples(const R& source) {
        if (source.notes.empty()) return false;
        for (const QRBMIDINote& note : source.notes) {
            if (!note.positionSamples || !note.lengthSamples) return false;
        }
        return true;
    }

    static constexpr auto fields = std::tuple{
        field<TextKind>("id", &R::id).required(),
        field<TextKind>("name", &R::name),
        field<IntegerKind>("lengthTick", &R::lengthTick).in(kNotNegative),
        field<IntegerKind>("lengthSamples", &R::lengthSamples).in(kNotNegative),
        field<MIDINotesKind>("notes", &R::notes),
        field<MIDINoteSamplesKind>("noteSamples", &R::notes).unchecked().writtenIf(everyNoteHasSamples),
        field<RecordListKind<QRBMIDIController, nullptr>>("controllers", &R::controllers),
        field<RecordListKind<QRBMIDISysEx, nullptr>>("sysex", &R::sysex),
        field<TextMapKind>("provenance", &R::provenance),
    };
    static constexpr std::array<ObjectCheck, 1> objectChecks{{
        {"noteSamples", checkMIDINoteSamples},
    }};
};

}  // namespace QRBSerialization::detail
