/*
 * Converts inserts and their parameters through the shared record templates and supplies the value
 * kinds that need their own JSON form: Base64 text for bytes, integer pairs for parameter points,
 * number rows for parameter lanes. The two array kinds write the very tree they build, and the
 * byte kind encodes the same way in both, so written text and tree agree.
 */
#include "VantrelCore/Codec/QRBInsertObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Platform/Base64.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

json encodeInsertParamObject(const QRBInsertParam& param) {
    return QRBSerialization::detail::encodeRecord(param);
}

QRBInsertParam decodeInsertParamObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBInsertParam>(object);
}

json encodeInsertObject(const QRBInsert& insert) {
    return QRBSerialization::detail::encodeRecord(insert);
}

QRBInsert decodeInsertObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBInsert>(object);
}

namespace QRBSerialization::detail {

std::optional<std::vector<std::byte>> BytesKind::lenient(const Json& object, std::string_view key,
                                                         const DecodeContext&) {
    const auto text = readText(object, key);
    // Text that is absent and text that Base64::decode does not accept both end as nullopt.
    return text ? Base64::decode(*text) : std::nullopt;
}

void BytesKind::write(ObjectText& object, std::string_view key, const std::vector<std::byte>& bytes) {
    object.text(key, Base64::encode(bytes));
}

Json BytesKind::tree(const std::vector<std::byte>& bytes) {
    return Base64::encode(bytes);
}

std::optional<std::vector<std::pair<std::int64_t, std::int64_t>>> ParameterPointsKind::lenient(
    const Json& object, std::string_view key, const DecodeContext&) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    // Unreadable points give an empty list rather than nullopt, unlike the lane reader below.
    // value_or returns by value, so the loop keeps the vector alive while it runs.
    for (const QRBIntegerPoint& row : readIntegerPoints(object, key).value_or(std::vector<QRBIntegerPoint>{})) {
        pairs.emplace_back(row.position, row.value);
    }
    return pairs;
}

void ParameterPointsKind::write(ObjectText& object, std::string_view key,
                                const std::vector<std::pair<std::int64_t, std::int64_t>>& points) {
    object.tree(key, tree(points));
}

Json ParameterPointsKind::tree(const std::vector<std::pair<std::int64_t, std::int64_t>>& points) {
    json rows = json::array();
    for (const auto& [first, second] : points) {
        rows.push_back(json::array({first, second}));
    }
    return rows;
}

std::optional<std::vector<QRBBreakpoint>> ParameterLaneKind::lenient(const Json& object, std::string_view key,
                                                                     const DecodeContext&) {
    // This read is only a test of the rows and its result is dropped; the returned points come
    // from readGainPoints.
    if (!readIntegerPoints(object, key)) {
        return std::nullopt;
    }
    return readGainPoints(object, key);
}

void ParameterLaneKind::write(ObjectText& object, std::string_view key, const std::vector<QRBBreakpoint>& lane) {
    object.tree(key, tree(lane));
}

Json ParameterLaneKind::tree(const std::vector<QRBBreakpoint>& lane) {
    json rows = json::array();
    for (const QRBBreakpoint& point : lane) {
        json row = json::array({json(point.position), json(point.value)});
        // A point with extra 0 becomes a row of two elements, and one with extra 2 a row of three
        // ending in 2.0. The third element must stay last, because rows are read by position.
        if (point.extra != 0) {
            row.push_back(static_cast<double>(point.extra));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace QRBSerialization::detail
