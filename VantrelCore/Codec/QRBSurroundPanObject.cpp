/*
 * Converts a surround panner to a JSON object and back through the shared record functions, and
 * holds the hand-written conversion of its source state. That state is a nest of owners, lanes and
 * points, with one decoder per level above the points. A fault at any depth returns nothing, and
 * each caller passes that on, so a half-read state never reaches the panner. SourceStateKind
 * offers the same conversion to the record functions, with a schema check in front of it in check.
 */
#include "VantrelCore/Codec/QRBSurroundPanObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBSurroundPanDescription.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

// The raw source state is all or nothing, so its numbers must be whole. A
// Boolean counts as the number 0 or 1, as everywhere in the document's trees.
std::optional<std::int64_t> integralValue(const json& value) {
    switch (value.type()) {
    case json::value_t::boolean:
        return value.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
        return value.get<std::int64_t>();
    case json::value_t::number_unsigned: {
        const auto unsignedValue = value.get<std::uint64_t>();
        // The parser stores non-negative integers as unsigned, so ordinary positions arrive in
        // this case. 9223372036854775807 still passes; one more would not fit the signed result
        // and gives nothing.
        if (unsignedValue > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(unsignedValue);
    }
    // 3.0 reads as 3, while 3.5 and 1e19 give nothing. The range test has to precede the cast,
    // which is undefined for a value that does not fit. The bounds differ in kind because -2^63 is
    // a valid result, whereas the largest signed value has no exact double and 2^63 is the nearest
    // one above it.
    case json::value_t::number_float: {
        const double d = value.get<double>();
        // Whole numbers inside the 64-bit range only; 2^63 itself is outside.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    default:
        return std::nullopt;
    }
}

// Empty lists are written as [] at each level, since the decoders refuse an object whose "owners",
// "lanes" or "points" is missing.
json encodeSourceState(const QRBSurroundSourceState& state) {
    json owners = json::array();
    for (const auto& owner : state.owners) {
        json lanes = json::array();
        for (const auto& lane : owner.lanes) {
            json points = json::array();
            for (const auto& point : lane.points) {
                points.push_back(json::array({point.position, point.value}));
            }
            lanes.push_back(json::object({{"index", lane.index}, {"points", std::move(points)}}));
        }
        owners.push_back(json::object({{"side", rawText(owner.side)}, {"lanes", std::move(lanes)}}));
    }
    return json::object({{"destinationFormat", state.destinationFormat}, {"owners", std::move(owners)}});
}

// Takes the enclosing object and a key, not the state itself. With two owners, the second holding
// a lane of index 1.5, integralValue gives nothing, then the lane, the owner and the whole state
// do, and the first owner is discarded with them.
std::optional<QRBSurroundSourceState> decodeSourceState(const json& panObject, std::string_view key) {
    const json* object = lookup(panObject, key);
    if (object == nullptr || !object->is_object()) {
        return std::nullopt;
    }
    auto destinationFormat = readText(*object, "destinationFormat");
    const json* owners = lookup(*object, "owners");
    if (!destinationFormat || owners == nullptr || !owners->is_array()) {
        return std::nullopt;
    }
    QRBSurroundSourceState state{.destinationFormat = std::move(*destinationFormat), .owners = {}};
    for (const json& ownerObject : *owners) {
        // Tested here because decodeSurroundSourceOwner does not check that it was given an
        // object. The lanes are tested the same way before their decoder is called.
        if (!ownerObject.is_object()) {
            return std::nullopt;
        }
        auto owner = decodeSurroundSourceOwner(ownerObject);
        if (!owner) {
            return std::nullopt;
        }
        state.owners.push_back(std::move(*owner));
    }
    return state;
}

}  // namespace

std::optional<QRBSurroundSourceLane> decodeSurroundSourceLane(const json& object) {
    const json* indexValue = lookup(object, "index");
    const json* points = lookup(object, "points");
    if (indexValue == nullptr || points == nullptr || !points->is_array()) {
        return std::nullopt;
    }
    const auto index = integralValue(*indexValue);
    if (!index) {
        return std::nullopt;
    }
    QRBSurroundSourceLane lane{.index = *index, .points = {}};
    for (const json& row : *points) {
        // The size is settled before row[0] and row[1] are read, as indexing a constant array past
        // its end is undefined. A row such as [480, 64, 1] rejects the lane.
        if (!row.is_array() || row.size() != 2) {
            return std::nullopt;
        }
        const auto position = integralValue(row[0]);
        const auto value = integralValue(row[1]);
        if (!position || !value) {
            return std::nullopt;
        }
        // Points keep the order of the document; they are neither sorted nor merged when positions
        // repeat.
        lane.points.push_back({.position = *position, .value = *value});
    }
    return lane;
}

std::optional<QRBSurroundSourceOwner> decodeSurroundSourceOwner(const json& object) {
    const auto sideText = readText(object, "side");
    const auto side = sideText ? surroundSideFromRawText(*sideText) : std::nullopt;
    const json* lanes = lookup(object, "lanes");
    if (!side || lanes == nullptr || !lanes->is_array()) {
        return std::nullopt;
    }
    QRBSurroundSourceOwner owner{.side = *side, .lanes = {}};
    for (const json& laneObject : *lanes) {
        if (!laneObject.is_object()) {
            return std::nullopt;
        }
        auto lane = decodeSurroundSourceLane(laneObject);
        if (!lane) {
            return std::nullopt;
        }
        owner.lanes.push_back(std::move(*lane));
    }
    return owner;
}

json encodeSurroundPanObject(const QRBSurroundPan& pan) {
    return QRBSerialization::detail::encodeRecord(pan);
}

QRBSurroundPan decodeSurroundPanObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBSurroundPan>(object);
}

namespace QRBSerialization::detail {

QRBSurroundSourceState SourceStateKind::check(const Json& value, const QRBJSONPath& path) {
    QRBSchemaReader::detail::checkSurroundSourceState(value, path);
    // The value is wrapped in an object of one key because decodeSourceState looks its input up by
    // key. Should the decoder still refuse a value that passed the schema check, the result is an
    // empty state.
    return decodeSourceState(Json{{"sourceState", value}}, "sourceState").value_or(QRBSurroundSourceState{});
}

std::optional<QRBSurroundSourceState> SourceStateKind::lenient(const Json& object, std::string_view key,
                                                               const DecodeContext&) {
    return decodeSourceState(object, key);
}

Json SourceStateKind::tree(const QRBSurroundSourceState& state) {
    return encodeSourceState(state);
}

}  // namespace QRBSerialization::detail
