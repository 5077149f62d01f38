#include "VantrelCore/Codec/QRBInsertObject.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

using Bytes = std::vector<std::byte>;

std::optional<Bytes> readBytes(const json& object, std::string_view key) {
    const auto text = readText(object, key);
    return text ? Base64::decode(*text) : std::nullopt;
}

// "points" keeps the first two numbers of each row of an integer point list.
std::vector<std::pair<std::int64_t, std::int64_t>> readPairs(const json& object) {
    std::vector<std::pair<std::int64_t, std::int64_t>> pairs;
    for (const QRBIntegerPoint& row : readIntegerPoints(object, "points").value_or(std::vector<QRBIntegerPoint>{})) {
        pairs.emplace_back(row.position, row.value);
    }
    return pairs;
}

// "lane" is used only when every row is an array of numbers (the integer point
// list's condition); its rows then read as gain points: position, double value, extra.
std::optional<std::vector<QRBBreakpoint>> readLane(const json& object) {
    if (!readIntegerPoints(object, "lane")) {
        return std::nullopt;
    }
    return readGainPoints(object, "lane");
}

}  // namespace

json encodeInsertParamObject(const QRBInsertParam& param) {
    json object = {{"index", param.index}, {"id", param.id}, {"name", param.name}};
    if (param.opaqueID) {
        object["opaqueID"] = Base64::encode(*param.opaqueID);
    }
    if (!param.isContinuous) {
        object["isContinuous"] = false;
    }
    if (!param.points.empty()) {
        json points = json::array();
        for (const auto& [first, second] : param.points) {
            points.push_back(json::array({first, second}));
        }
        object["points"] = std::move(points);
    }
    if (param.lane && !param.lane->empty()) {
        json lane = json::array();
        for (const QRBBreakpoint& point : *param.lane) {
            json row = json::array({json(point.position), json(point.value)});
            if (point.extra != 0) {
                row.push_back(static_cast<double>(point.extra));
            }
            lane.push_back(std::move(row));
        }
        object["lane"] = std::move(lane);
    }
    return object;
}

QRBInsertParam decodeInsertParamObject(const json& object) {
    return {
        .index = readInteger(object, "index").value_or(0),
        .id = readText(object, "id").value_or(""),
        .opaqueID = readBytes(object, "opaqueID"),
        .name = readText(object, "name").value_or(""),
        .isContinuous = readBoolean(object, "isContinuous", true),
        .points = readPairs(object),
        .lane = readLane(object),
    };
}

json encodeInsertObject(const QRBInsert& insert) {
    json object = {{"slot", insert.slot}};
    const auto putText = [&](const char* key, const std::string& text) {
        if (!text.empty()) {
            object[key] = text;
        }
    };
    const auto putOptional = [&](const char* key, const auto& value) {
        if (value) {
            object[key] = *value;
        }
    };
    const auto putBytes = [&](const char* key, const std::optional<Bytes>& bytes) {
        if (bytes && !bytes->empty()) {
            object[key] = Base64::encode(*bytes);
        }
    };

    putText("name", insert.name);
    putText("format", insert.format);
    putText("identifier", insert.identifier);
    if (insert.bypassed) {
        object["bypassed"] = true;
    }
    putOptional("declaredInputChannels", insert.declaredInputChannels);
    putOptional("declaredOutputChannels", insert.declaredOutputChannels);
    putOptional("makerCode", insert.makerCode);
    putOptional("productCode", insert.productCode);
    putOptional("typeCode", insert.typeCode);
    putBytes("state", insert.state);
    putText("hostLine", insert.hostLine);
    putText("hostBody", insert.hostBody);
    putText("hostFXID", insert.hostFXID);
    putText("presetName", insert.presetName);
    putOptional("wet", insert.wet);
    if (insert.offline) {
        object["offline"] = true;
    }
    putBytes("ptSlotBody", insert.ptSlotBody);
    putBytes("ptMakerRecord", insert.ptMakerRecord);
    putBytes("ptSettingsEntry", insert.ptSettingsEntry);
    if (!insert.params.empty()) {
        json params = json::array();
        for (const auto& param : insert.params) {
            params.push_back(encodeInsertParamObject(param));
        }
        object["params"] = std::move(params);
    }
    return object;
}

QRBInsert decodeInsertObject(const json& object) {
    QRBInsert insert;
    insert.slot = readInteger(object, "slot").value_or(0);
    insert.name = readText(object, "name").value_or("");
    insert.format = readText(object, "format").value_or("");
    insert.identifier = readText(object, "identifier").value_or("");
    insert.bypassed = readBoolean(object, "bypassed", false);
    insert.declaredInputChannels = readInteger(object, "declaredInputChannels");
    insert.declaredOutputChannels = readInteger(object, "declaredOutputChannels");
    insert.makerCode = readText(object, "makerCode");
    insert.productCode = readText(object, "productCode");
    insert.typeCode = readText(object, "typeCode");
    insert.state = readBytes(object, "state");
    insert.hostLine = readText(object, "hostLine").value_or("");
    insert.hostBody = readText(object, "hostBody").value_or("");
    insert.hostFXID = readText(object, "hostFXID").value_or("");
    insert.presetName = readText(object, "presetName").value_or("");
    insert.wet = readDouble(object, "wet");
    insert.offline = readBoolean(object, "offline", false);
    insert.ptSlotBody = readBytes(object, "ptSlotBody");
    insert.ptMakerRecord = readBytes(object, "ptMakerRecord");
    insert.ptSettingsEntry = readBytes(object, "ptSettingsEntry");
    insert.params = readRecords(object, "params", decodeInsertParamObject);
    return insert;
}
