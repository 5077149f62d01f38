#pragma once

// The descriptions of a plug-in insert and its parameters (see
// QRBRecordDescription.h). The byte strings are Base64 texts that the
// insert-payload pass of the schema checks; the first pass and everything else
// come from here.

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Model/QRBInsert.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace QRBSerialization::detail {

// Bytes as strict Base64 text; the mapping reads text that is not Base64 as none.
struct BytesKind {
    using Value = std::vector<std::byte>;
    static Value check(const Json&, const QRBJSONPath&) { return {}; }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& bytes);
    static Json tree(const Value& bytes);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[a, b], ...]: integer pairs a source keeps with a parameter. The mapping
// takes the first two numbers of rows of two or three.
struct ParameterPointsKind {
    using Value = std::vector<std::pair<std::int64_t, std::int64_t>>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& points);
    static Json tree(const Value& points);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// [[position, value], [position, value, extra], ...]: a parameter's automation,
// values in 0...1; the extra (the source's shape code) is written as a number
// with a fraction. The mapping takes a lane only when every row holds numbers.
struct ParameterLaneKind {
    using Value = std::vector<QRBBreakpoint>;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& lane);
    static Json tree(const Value& lane);
    static void validate(const Value& lane, const QRBJSONPath& path);
};

template <>
struct QRBDescription<QRBInsertParam> {
    using R = QRBInsertParam;
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("index", &R::index).required().in(kNotNegative),
        field<TextKind>("id", &R::id).required(),
        field<TextKind>("name", &R::name).required(),
        field<BooleanKind>("isContinuous", &R::isContinuous),
        field<ParameterPointsKind>("points", &R::points),
        field<ParameterLaneKind>("lane", &R::lane).omittedWhenEmpty(),
        field<BytesKind>("opaqueID", &R::opaqueID).unchecked(),
    };
};

template <>
struct QRBDescription<QRBInsert> {
    using R = QRBInsert;
    static constexpr bool declaredTogether(const R& insert) {
        return insert.declaredInputChannels.has_value() == insert.declaredOutputChannels.has_value();
    }

    static constexpr auto fields = std::tuple{
        field<IntegerKind>("slot", &R::slot).required().in(within(0, 15, "must be in 0...15")),
        field<TextKind>("name", &R::name),
        field<TextKind>("format", &R::format),
        field<TextKind>("identifier", &R::identifier),
        field<TextKind>("makerCode", &R::makerCode),
        field<TextKind>("productCode", &R::productCode),
        field<TextKind>("typeCode", &R::typeCode),
        field<TextKind>("hostLine", &R::hostLine),
        field<TextKind>("hostBody", &R::hostBody),
        field<TextKind>("hostFXID", &R::hostFXID),
        field<TextKind>("presetName", &R::presetName),
        field<BooleanKind>("bypassed", &R::bypassed),
        field<BooleanKind>("offline", &R::offline),
        field<NumberKind>("wet", &R::wet),
        field<IntegerKind>("declaredInputChannels", &R::declaredInputChannels).in(within(0, 255, "must be in 0...255")),
        field<IntegerKind>("declaredOutputChannels", &R::declaredOutputChannels).in(within(0, 255, "must be in 0...255")),
        field<RecordListKind<QRBInsertParam, nullptr>>("params", &R::params),
        field<BytesKind>("state", &R::state).unchecked().omittedWhenEmpty(),
        field<BytesKind>("ptSlotBody", &R::ptSlotBody).unchecked().omittedWhenEmpty(),
        field<BytesKind>("ptMakerRecord", &R::ptMakerRecord).unchecked().omittedWhenEmpty(),
        field<BytesKind>("ptSettingsEntry", &R::ptSettingsEntry).unchecked().omittedWhenEmpty(),
    };
    // Reported at the insert itself.
    static constexpr std::array<RecordRule<R>, 1> rules{{
        {"", declaredTogether, "declared input and output channel counts must occur together",
         "declaredOutputChannels"},
    }};
};

}  // namespace QRBSerialization::detail
