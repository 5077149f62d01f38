/*
 * Binds JSON keys to members of the model records in constexpr tuples, and supplies two value
 * kinds that those tuples use. A kind takes a value in by one of two routes: check is strict and
 * reports the path of a bad value, while lenient gives an empty result for input it cannot use. On
 * the way out, write streams text, tree builds a JSON value and validate looks at the model value
 * itself. Conditions that compare several members of a marker stand apart from its fields, as
 * predicates over the whole record. The code here is static or constexpr and keeps no state
 * between calls.
 */
#pragma once

// The descriptions of the session's timeline records: tempo and meter points,
// markers and marker lanes, and track groups (see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBGroup.h"
#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBTempoPoint.h"

#include <array>
#include <string>
#include <string_view>
#include <tuple>

namespace QRBSerialization::detail {

// A list of texts.
struct TextListKind {
    using Value = std::vector<std::string>;
    static Value check(const Json& value, const QRBJSONPath& path) {
        // Goes first because it knows the path: the conversion below throws the JSON library's own
        // type error, which does not name the place in the document.
        QRBSchemaReader::detail::readStringArray(&value, path);
        return value.get<Value>();
    }
    // Nothing unless every element is a text.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        const Json* value = QRBObjectMapping::lookup(object, key);
        if (value == nullptr || !value->is_array()) return std::nullopt;
        // An empty array passes the loop and gives an empty list, which differs from the absent
        // result for a missing key. ["a", 1] gives nothing at all, not ["a"].
        for (const Json& element : *value) {
            if (!element.is_string()) return std::nullopt;
        }
        return value->get<Value>();
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& texts) {
        object.member(key, [&](const QRBJSONPath& path, int depth) {
            JSONWriter& writer = object.writer();
            writer.writeArray(texts.size(), path, depth, [&](std::size_t i, const QRBJSONPath& elementPath, int) {
                writer.writeString(texts[i], elementPath);
            });
        });
    }
    static Json tree(const Value& texts) { return texts; }
    static void validate(const Value&, const QRBJSONPath&) {}
};

// "marker" or "range"; documents of older writers call a range "selection" or
// "cycle", which read as "range" although the message names only the two
// current kinds.
struct MarkerKindKind {
    using Value = std::string;
    static constexpr std::string_view kMessage = "must be marker or range";
    // Matches exactly, case included: "cycle" becomes "range", while "Range" gives nothing. The
    // callers treat that empty result differently: check refuses the text, lenient keeps it.
    static std::optional<Value> normalized(std::string_view text) {
        if (text == "marker" || text == "range") return std::string(text);
        if (text == "selection" || text == "cycle") return std::string("range");
        return std::nullopt;
    }
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readString(&value, path, Presence::required);
        // get_ref throws unless the value holds a string, so readString has to come before it.
        std::optional<Value> kind = normalized(value.get_ref<const std::string&>());
        // The dereference below relies on failRule not returning.
        if (!kind) QRBSchemaReader::detail::failRule(path, kMessage);
        return *kind;
    }
    // Any other text is kept, for the validation to refuse when it is written.
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        std::optional<Value> text = QRBObjectMapping::readText(object, key);
        if (!text) return std::nullopt;
        // The move is only a cast until value_or uses it, which happens when normalized found
        // nothing; the text is therefore still intact while normalized reads it.
        return normalized(*text).value_or(std::move(*text));
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& value) { object.text(key, value); }
    static Json tree(const Value& value) { return value; }
    // Does not normalize: a "selection" put straight into the model is refused here, though the
    // same text in a document reads as "range".
    static void validate(const Value& value, const QRBJSONPath& path) {
        if (value != "marker" && value != "range") QRBSemanticValidator::detail::fail(path, kMessage);
    }
};

template <>
struct QRBDescription<QRBTempoPoint> {
    using R = QRBTempoPoint;
    // Tick 0 is accepted but a bpm of 0 is not. The order of points in a list is not looked at
    // here.
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("tick", &R::tick).required().in(kNotNegative),
        field<NumberKind>("bpm", &R::bpm).required().in(kPositive),
        field<BooleanKind>("linear", &R::linear),
    };
};

template <>
struct QRBDescription<QRBMeterPoint> {
    using R = QRBMeterPoint;
    // Ticks count from 0 but bars from 1. The denominator need only be positive, so 3 passes as
    // well as 4.
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("tick", &R::tick).required().in(kNotNegative),
        field<IntegerKind>("bar", &R::bar).required().in(kPositive),
        field<IntegerKind>("num", &R::num).required().in(kPositive),
        field<IntegerKind>("denom", &R::denom).required().in(kPositive),
    };
};

template <>
struct QRBDescription<QRBMarker> {
    using R = QRBMarker;
    static constexpr bool endOnlyForRange(const R& marker) { return marker.kind == "range" || !marker.end; }
    static constexpr bool rangeHasEnd(const R& marker) { return marker.kind != "range" || marker.end; }
    // Passes when the end is missing, leaving that case to rangeHasEnd, so one mistake gives one
    // message. The comparison is strict: a range from 100 to 100 fails, 100 to 101 passes.
    static constexpr bool rangeEndFollowsStart(const R& marker) {
        return marker.kind != "range" || !marker.end || marker.position < *marker.end;
    }
    // Tests presence, not value, so a tickPosition of 0 counts as a start. Neither tick rule looks
    // at the kind.
    static constexpr bool endTickHasStart(const R& marker) { return !marker.endTickPosition || marker.tickPosition; }
    static constexpr bool endTickFollowsStart(const R& marker) {
        return !marker.endTickPosition || !marker.tickPosition || *marker.tickPosition < *marker.endTickPosition;
    }

    // Positions and ticks carry no range here, so negative ones pass; number must be at least 1.
    // timebaseMode has a key and a kind but no member of the record bound to it.
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).required(),
        field<IntegerKind>("position", &R::position).required(),
        field<ColorKind>("color", &R::color),
        field<IntegerKind>("number", &R::number).in(kPositive),
        field<IntegerKind>("tickPosition", &R::tickPosition),
        field<IntegerKind>("endTickPosition", &R::endTickPosition),
        keyOnly<TimebaseModeKind, R>("timebaseMode"),
        field<MarkerKindKind>("kind", &R::kind),
        field<IntegerKind>("end", &R::end),
        field<TextKind>("comments", &R::comments).unchecked().omittedWhenEmpty(),
    };
    // Documents of older writers break these; only a marker about to be written must hold them.
    static constexpr std::array<RecordRule<R>, 5> rules{{
        {"end", rangeHasEnd, "is required for a range marker", {}, true, true},
        {"end", endOnlyForRange, "is only valid for a range marker kind", {}, true, true},
        {"end", rangeEndFollowsStart, "must follow the range start", {}, true, true},
        {"endTickPosition", endTickHasStart, "requires tickPosition", {}, true, true},
        {"endTickPosition", endTickFollowsStart, "must follow tickPosition", {}, true, true},
    }};
};

template <>
struct QRBDescription<QRBMarkerLane> {
    using R = QRBMarkerLane;
    static constexpr auto fields = std::tuple{
        // A lane read without a name is the "Markers" lane.
        field<TextOrKind<"Markers">>("name", &R::name).written(),
        field<BooleanKind>("linear", &R::linear).written(),
        field<RecordListKind<QRBMarker, nullptr>>("markers", &R::markers).written().absentAs("array"),
    };
};

template <>
struct QRBDescription<QRBGroup> {
    using R = QRBGroup;
    // Tracks are held as plain texts, and TextListKind validates nothing: duplicates, an empty
    // list and names that match no track pass at this level.
    static constexpr auto fields = std::tuple{
        field<TextKind>("name", &R::name).written(),
        field<TextListKind>("tracks", &R::tracks).written(),
        field<BooleanKind>("isEditGroup", &R::isEditGroup),
        field<BooleanKind>("isMixGroup", &R::isMixGroup),
    };
};

}  // namespace QRBSerialization::detail
