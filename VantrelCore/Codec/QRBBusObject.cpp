/*
 * Forwards each conversion to the shared encodeRecord and decodeRecord templates, selected by
 * record type. Encoders deduce that type from their argument; decoders must name it, because a
 * JSON argument says nothing about the record wanted.
 */
#include "VantrelCore/Codec/QRBBusObject.h"

#include "VantrelCore/Codec/detail/QRBBusDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBSerialization::detail;

json encodeSubPathObject(const QRBSubPath& subPath) {
    return encodeRecord(subPath);
}

QRBSubPath decodeSubPathObject(const json& object) {
    return decodeRecord<QRBSubPath>(object);
}

json encodeBusObject(const QRBBus& bus) {
    return encodeRecord(bus);
}

QRBBus decodeBusObject(const json& object) {
    return decodeRecord<QRBBus>(object);
}

json encodeHardwareBusObject(const QRBHardwareBus& hardwareBus) {
    return encodeRecord(hardwareBus);
}

QRBHardwareBus decodeHardwareBusObject(const json& object) {
    return decodeRecord<QRBHardwareBus>(object);
}
