#include "VantrelCore/Codec/QRBBusObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

// Buses, sub-paths and hardware buses written without a format are stereo.
constexpr const char* kDefaultFormat = "stereo";

}  // namespace

json encodeSubPathObject(const QRBSubPath& subPath) {
    json object = {
        {"name", subPath.name},
        {"format", subPath.format},
        {"channels", subPath.channels},
    };
    if (!subPath.heightChannels.empty()) {
        object["heightChannels"] = subPath.heightChannels;
    }
    if (subPath.isRouted) {
        object["isRouted"] = true;
    }
    return object;
}

QRBSubPath decodeSubPathObject(const json& object) {
    return {
        .name = readText(object, "name").value_or(""),
        .format = readText(object, "format").value_or(kDefaultFormat),
        .channels = readIntegerArray(object, "channels"),
        .heightChannels = readIntegerArray(object, "heightChannels"),
        .isRouted = readBoolean(object, "isRouted", false),
    };
}

json encodeBusObject(const QRBBus& bus) {
    json object = {{"name", bus.name}, {"format", bus.format}};
    if (bus.color) {
        object["color"] = writeColor(*bus.color);
    }
    if (!bus.subPaths.empty()) {
        json subPaths = json::array();
        for (const auto& subPath : bus.subPaths) {
            subPaths.push_back(encodeSubPathObject(subPath));
        }
        object["subPaths"] = std::move(subPaths);
    }
    if (bus.id) {
        object["id"] = *bus.id;
    }
    if (bus.parentBusId) {
        object["parentBusId"] = *bus.parentBusId;
    }
    if (bus.channels != 0) {
        object["channels"] = bus.channels;
    }
    if (bus.isPhysicalOutput) {
        object["isPhysicalOutput"] = true;
    }
    if (bus.isDefaultMonitor) {
        object["isDefaultMonitor"] = true;
    }
    if (bus.hwPathIndex) {
        object["hwPathIndex"] = *bus.hwPathIndex;
    }
    if (bus.hwBindingName) {
        object["hwBindingName"] = *bus.hwBindingName;
    }
    if (!bus.deviceSlots.empty()) {
        object["deviceSlots"] = bus.deviceSlots;
    }
    return object;
}

QRBBus decodeBusObject(const json& object) {
    return {
        .name = readText(object, "name").value_or(""),
        .format = readText(object, "format").value_or(kDefaultFormat),
        .color = readColor(object, "color"),
        .subPaths = readRecords(object, "subPaths", decodeSubPathObject),
        .id = readInteger(object, "id"),
        .parentBusId = readInteger(object, "parentBusId"),
        .channels = readInteger(object, "channels").value_or(0),
        .isPhysicalOutput = readBoolean(object, "isPhysicalOutput", false),
        .isDefaultMonitor = readBoolean(object, "isDefaultMonitor", false),
        .hwPathIndex = readInteger(object, "hwPathIndex"),
        .hwBindingName = readText(object, "hwBindingName"),
        .deviceSlots = readIntegerArray(object, "deviceSlots"),
    };
}

json encodeHardwareBusObject(const QRBHardwareBus& hardwareBus) {
    return {
        {"name", hardwareBus.name},
        {"format", hardwareBus.format},
        {"channels", hardwareBus.channels},
        {"outputName", hardwareBus.outputName},
    };
}

QRBHardwareBus decodeHardwareBusObject(const json& object) {
    return {
        .name = readText(object, "name").value_or(""),
        .format = readText(object, "format").value_or(kDefaultFormat),
        .channels = readIntegerArray(object, "channels"),
        .outputName = readText(object, "outputName").value_or(""),
    };
}
