#include "VantrelCore/Codec/QRBMarkerObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

#include <algorithm>

using nlohmann::json;
namespace M = QRBObjectMapping;

namespace {

// Some sources call a range a selection or a cycle; the document knows only ranges.
std::string normalizedMarkerKind(std::string kind) {
    if (kind == "selection" || kind == "cycle") {
        return "range";
    }
    return kind;
}

std::vector<std::string> readTextArray(const json& object, std::string_view key) {
    const json* value = M::lookup(object, key);
    if (value == nullptr || !value->is_array()
        || !std::all_of(value->begin(), value->end(), [](const json& element) { return element.is_string(); })) {
        return {};
    }
    return value->get<std::vector<std::string>>();
}

}  // namespace

json encodeMarkerObject(const QRBMarker& marker) {
    json object = json::object();
    object["name"] = marker.name;
    object["position"] = marker.position;
    if (marker.comments && !marker.comments->empty()) {
        object["comments"] = *marker.comments;
    }
    if (marker.color) {
        object["color"] = M::writeColor(*marker.color);
    }
    if (marker.number) {
        object["number"] = *marker.number;
    }
    if (marker.tickPosition) {
        object["tickPosition"] = *marker.tickPosition;
    }
    if (marker.endTickPosition) {
        object["endTickPosition"] = *marker.endTickPosition;
    }
    if (marker.kind != "marker") {
        object["kind"] = marker.kind;
    }
    if (marker.end) {
        object["end"] = *marker.end;
    }
    return object;
}

QRBMarker decodeMarkerObject(const json& object) {
    QRBMarker marker;
    marker.name = M::readText(object, "name").value_or("");
    marker.position = M::readInteger(object, "position").value_or(0);
    marker.comments = M::readText(object, "comments");
    marker.color = M::readColor(object, "color");
    marker.number = M::readInteger(object, "number");
    marker.tickPosition = M::readInteger(object, "tickPosition");
    marker.endTickPosition = M::readInteger(object, "endTickPosition");
    marker.kind = normalizedMarkerKind(M::readText(object, "kind").value_or(marker.kind));
    marker.end = M::readInteger(object, "end");
    return marker;
}

json encodeMeterPointObject(const QRBMeterPoint& meter) {
    return json{{"tick", meter.tick}, {"bar", meter.bar}, {"num", meter.num}, {"denom", meter.denom}};
}

QRBMeterPoint decodeMeterPointObject(const json& object) {
    QRBMeterPoint meter;
    meter.tick = M::readInteger(object, "tick").value_or(meter.tick);
    meter.bar = M::readInteger(object, "bar").value_or(meter.bar);
    meter.num = M::readInteger(object, "num").value_or(meter.num);
    meter.denom = M::readInteger(object, "denom").value_or(meter.denom);
    return meter;
}

json encodeGroupObject(const QRBGroup& group) {
    json object = json::object();
    object["name"] = group.name;
    object["tracks"] = group.tracks;
    if (!group.isEditGroup) {
        object["isEditGroup"] = false;
    }
    if (group.isMixGroup) {
        object["isMixGroup"] = true;
    }
    return object;
}

QRBGroup decodeGroupObject(const json& object) {
    QRBGroup group;
    group.name = M::readText(object, "name").value_or("");
    group.tracks = readTextArray(object, "tracks");
    group.isEditGroup = M::readBoolean(object, "isEditGroup", true);
    group.isMixGroup = M::readBoolean(object, "isMixGroup", false);
    return group;
}
