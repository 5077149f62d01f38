#pragma once

// The description of a surround panner (a track's "surroundPan", a send's
// "surround"; see QRBRecordDescription.h).

#include "VantrelCore/Codec/detail/QRBRecordDescription.h"
#include "VantrelCore/Codec/detail/QRBValidatorRules.h"
#include "VantrelCore/Model/QRBSurroundPan.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace QRBSerialization::detail {

// Writes rows of integers: [a, b], or [a, b, c] when the row has a third.
template <class Point, class Row>
void writeIntegerRows(ObjectText& object, std::string_view key, const std::vector<Point>& points, Row&& row) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writer.writeIntegerRows(points.size(), path, depth, [&](std::size_t k, std::int64_t* integers) {
            // Named without a structured binding: clang before 16 cannot capture one in a lambda.
            const auto values = row(points[k]);
            const auto& c = std::get<2>(values);
            integers[0] = std::get<0>(values);
            integers[1] = std::get<1>(values);
            integers[2] = c.value_or(0);
            return std::size_t{c ? 3u : 2u};
        });
    });
}

// [[position, value], [position, value, extra], ...], each value in Lower...Upper.
template <std::int64_t Lower, std::int64_t Upper>
struct IntegerPointsKind {
    using Value = std::vector<QRBIntegerPoint>;
    static Value check(const Json& value, const QRBJSONPath& path) {
        QRBSchemaReader::detail::readIntegerPoints(&value, path, Lower, Upper);
        return *QRBObjectMapping::readIntegerPoints(Json{{"points", value}}, "points");
    }
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&) {
        return QRBObjectMapping::readIntegerPoints(object, key);
    }
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& points) {
        writeIntegerRows(object, key, points, [](const QRBIntegerPoint& point) {
            return std::tuple{point.position, point.value,
                              point.extra != 0 ? std::optional<std::int64_t>(point.extra) : std::nullopt};
        });
    }
    static Json tree(const Value& points) { return *QRBObjectMapping::writeIntegerPoints(points); }
    static void validate(const Value& points, const QRBJSONPath& path) {
        for (std::size_t k = 0; k < points.size(); ++k) {
            if (points[k].value >= Lower && points[k].value <= Upper) continue;
            const QRBJSONPath pointPath = path / k;
            QRBSemanticValidator::detail::fail(pointPath / 1, "must be in " + std::to_string(Lower) + "..." +
                                                                  std::to_string(Upper));
        }
    }
};

using PanPointsKind = IntegerPointsKind<-100, 100>;
using PercentPointsKind = IntegerPointsKind<0, 100>;

// The raw lanes of the source's panner, all or nothing: the mapping drops a
// state with any malformed part as a whole. Checked against the panner's other
// fields by the panner's validation (QRBDescription<QRBSurroundPan>::checks).
struct SourceStateKind {
    using Value = QRBSurroundSourceState;
    static Value check(const Json& value, const QRBJSONPath& path);
    static std::optional<Value> lenient(const Json& object, std::string_view key, const DecodeContext&);
    static bool read(JSONTextReader&, Value&, TextScratch&) { return false; }
    static void write(ObjectText& object, std::string_view key, const Value& state) { object.tree(key, tree(state)); }
    static Json tree(const Value& state);
    static void validate(const Value&, const QRBJSONPath&) {}
};

// Pan lanes (frontPan, rearPan, frontRear and their R forms) run -100...100,
// the other integer lanes are percentages, lfe lanes decibels.
template <>
struct QRBDescription<QRBSurroundPan> {
    using R = QRBSurroundPan;
    static constexpr auto fields = std::tuple{
        field<IntegerKind>("sourceFXSlot", &R::sourceFXSlot).in(kNotNegative),
        field<SourceStateKind>("sourceState", &R::sourceState),
        field<BooleanKind>("isStereo", &R::isStereo),
        field<NumberKind>("panDepthDB", &R::panDepthDB),
        field<PanPointsKind>("frontPan", &R::frontPan),
        field<PanPointsKind>("rearPan", &R::rearPan),
        field<PanPointsKind>("frontRear", &R::frontRear),
        field<PanPointsKind>("frontPanR", &R::frontPanR),
        field<PanPointsKind>("rearPanR", &R::rearPanR),
        field<PanPointsKind>("frontRearR", &R::frontRearR),
        field<PercentPointsKind>("divergenceFront", &R::divergenceFront),
        field<PercentPointsKind>("divergenceRear", &R::divergenceRear),
        field<PercentPointsKind>("divergenceFR", &R::divergenceFR),
        field<PercentPointsKind>("centerPercent", &R::centerPercent),
        field<PercentPointsKind>("divergenceFrontR", &R::divergenceFrontR),
        field<PercentPointsKind>("divergenceRearR", &R::divergenceRearR),
        field<PercentPointsKind>("divergenceFRR", &R::divergenceFRR),
        field<PercentPointsKind>("centerPercentR", &R::centerPercentR),
        field<PercentPointsKind>("sidePercent", &R::sidePercent),
        field<PercentPointsKind>("sidePercentR", &R::sidePercentR),
        field<PercentPointsKind>("size", &R::size),
        field<PercentPointsKind>("sizeR", &R::sizeR),
        field<PercentPointsKind>("heightL", &R::heightL),
        field<PercentPointsKind>("heightR", &R::heightR),
        field<GainPointsKind>("lfe", &R::lfe),
        field<GainPointsKind>("lfeR", &R::lfeR),
    };
    // The owners a source state must hold depend on isStereo.
    static constexpr std::array<RecordCheck<R>, 1> checks{{
        {"sourceState", QRBSemanticValidator::detail::validateSurroundSourceState},
    }};
};

}  // namespace QRBSerialization::detail
