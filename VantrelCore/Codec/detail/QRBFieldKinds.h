#pragma once

// The kinds of document values that record descriptions are made of
// (QRBRecordDescription.h). A kind says, once for every field of that kind, how
// a value is
//   check    checked by the schema, returning the value or throwing a QRBError at `path`;
//   lenient  mapped from a tree leniently (nothing when absent or unusable);
//   read     read straight from text: true with the value when the text holds
//            it in a form the schema accepts and the mapping gives that value;
//   write    streamed to text, and tree written as a tree value;
//   validate checked as a value about to be written (non-finite numbers).
// Kinds see one value; presence, ranges and rules across fields are the
// description's business.

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBJSONTextReader.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace QRBSerialization::detail {

using Json = nlohmann::json;
using QRBSchemaReader::detail::Presence;

// What the lenient mapping of a nested value needs to know about where it is.
struct DecodeContext {
    int takeNesting = 0;  // takes above this clip
};

// Lists kept from one record to the next by the quick reader, so that each
// record's list is allocated once at its exact size.
struct TextScratch {
    std::vector<QRBFade> fades;
    std::vector<QRBBreakpoint> points;
    std::vector<QRBPoolFileRegion> regions;
    std::vector<QRBMIDIClip> midiClips;
};

// Hands the list collected in `buffer` to `out` at its exact size. A buffer
// that is exactly full becomes the list itself, and makes room for as many
// elements for the next list (most lists of a kind have the same length: a
// clip's two fades); any other buffer is moved from and kept.
template <class T>
void takeCollected(std::vector<T>& buffer, std::vector<T>& out) {
    if (buffer.size() == buffer.capacity()) {
        out.swap(buffer);
        buffer.clear();
        buffer.reserve(out.size());
    } else {
        out.assign(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
    }
}

// --- Shared text pieces -----------------------------------------------------------

inline bool startsNumber(char c) {
    return c == '-' || (c >= '0' && c <= '9');
}

// readIntegerText for a literal that readShortInteger leaves (a long one, or
// none): out of line, as few of a document's integers come here.
bool readOtherIntegerText(JSONTextReader& text, std::int64_t& out);

// An integer literal within the signed 64-bit range. Inlined into each field's
// reading: most of a record's numbers are integers of a few digits, which the
// word reading of readShortInteger takes without a call.
[[gnu::always_inline]] inline bool readIntegerText(JSONTextReader& text, std::int64_t& out) {
    return text.readShortInteger(out) || readOtherIntegerText(text, out);
}

// Any number literal, as the parsed tree gives it as a double.
inline bool readNumberText(JSONTextReader& text, double& out) {
    if (!startsNumber(text.peek())) return false;
    out = text.readNumber().asDouble();
    return true;
}

// A number, or the text "-inf" for silence.
bool readGainText(JSONTextReader& text, double& gain);

// A gain: "-inf" for negative infinity, else the number.
void writeGainValue(JSONWriter& writer, double gainDB, const QRBJSONPath& path);

// --- Kinds ----------------------------------------------------------------------

struct TextKind {
    using Value = std::string;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readText(object, key);
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch&) {
        if (text.peek() != '"') return false;
        out.assign(text.readString());
        return true;
    }
    // The same for an optional member, the text made in place. Both leave
    // the member as it was unless they return true, so the quick reader reads
    // a text straight into its member, with no value moved in after it: texts
    // are many of a clip's, a fade's and a pool file's members.
    static bool read(JSONTextReader& text, std::optional<Value>& out, TextScratch&) {
        if (text.peek() != '"') return false;
        out.emplace(text.readString());
        return true;
    }
    // `key` is the key, or its head (ObjectText::text).
    template <class Key>
    static void write(ObjectText& object, const Key& key, const Value& value) { object.text(key, value); }
    static Json tree(const Value& value) { return value; }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// A text given as a template argument.
template <std::size_t N>
struct FixedText {
    char text[N]{};
    constexpr FixedText(const char (&literal)[N]) {
        for (std::size_t i = 0; i < N; ++i) text[i] = literal[i];
    }
    constexpr std::string_view view() const { return std::string_view(text, N - 1); }
};

// A text that the mapping reads as `Absent` when it is missing or not a text.
template <FixedText Absent>
struct TextOrKind : TextKind {
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readText(object, key).value_or(std::string(Absent.view()));
    }
};

// An integer literal in the signed 64-bit range.
struct IntegerKind {
    using Value = std::int64_t;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readInteger(object, key);
    }
    [[gnu::always_inline]] static bool read(JSONTextReader& text, Value& out, TextScratch&) {
        return readIntegerText(text, out);
    }
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.integer(key, value); }
    static Json tree(Value value) { return value; }
    static void validate(Value, const QRBJSONPath&) {}
};

// Any finite number; written as a floating-point number.
struct NumberKind {
    using Value = double;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readDouble(object, key);
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch&) { return readNumberText(text, out); }
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.floating(key, value); }
    static Json tree(Value value) { return value; }
    // Inlined for the finite number; the fault is raised out of line.
    static void validate(Value value, const QRBJSONPath& path) {
        if (!std::isfinite(value)) [[unlikely]] failNotFinite(path);
    }

private:
    [[noreturn]] static void failNotFinite(const QRBJSONPath& path);
};

struct BooleanKind {
    using Value = bool;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader& text, Value& out, TextScratch&) {
        const char c = text.peek();
        if (c != 't' && c != 'f') return false;
        out = text.readBoolean();
        return true;
    }
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.boolean(key, value); }
    static Json tree(Value value) { return value; }
    static void validate(Value, const QRBJSONPath&) {}
};

// Decibels: a finite number, or the text "-inf" for silence.
struct GainKind {
    using Value = double;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readGain(object, key);
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch&) { return readGainText(text, out); }
    static void write(ObjectText& object, std::string_view key, Value value);
    static Json tree(Value value) { return QRBObjectMapping::writeGain(value); }
    static void validate(Value value, const QRBJSONPath& path);
};

// [red, green, blue], each an integer in 0...255.
struct ColorKind {
    using Value = QRBColor;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readColor(object, key);
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch&);
    static void write(ObjectText& object, std::string_view key, const Value& value);
    static Json tree(const Value& value) { return QRBObjectMapping::writeColor(value); }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[position, gain], [position, gain, shape], ...]; a gain is a number or "-inf".
struct GainPointsKind {
    using Value = std::vector<QRBBreakpoint>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readGainPoints(object, key);
    }
    static bool read(JSONTextReader& text, Value& out, TextScratch& scratch);
    static void write(ObjectText& object, std::string_view key, const Value& value);
    static Json tree(const Value& value);
    static void validate(const Value& value, const QRBJSONPath& path);
};

// "inherit", "time", "beatsPositionLengthRate" or "beatsPositionOnly"; the
// mapping reads any other text as no mode.
struct TimebaseModeKind {
    using Value = QRBTimebaseMode;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    // A text that names no mode is left to the tree.
    static bool read(JSONTextReader& text, Value& out, TextScratch&);
    template <class Key>
    static void write(ObjectText& object, const Key& key, const Value& value) {
        object.text(key, value.rawValue());
    }
    static Json tree(const Value& value) { return value.rawValue(); }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// "sourceDefault", the one intent there is.
struct ColorIntentKind {
    using Value = QRBClipColorIntent;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader& text, Value& out, TextScratch&);
    template <class Key>
    static void write(ObjectText& object, const Key& key, Value value) { object.text(key, rawText(value)); }
    static Json tree(Value value) { return rawText(value); }
    static void validate(Value, const QRBJSONPath&) {}
};

}  // namespace QRBSerialization::detail
