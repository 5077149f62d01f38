/*
 * Forwards marker, meter-point and group values to the shared encodeRecord and decodeRecord
 * templates, selected by record type. These functions decide no key, default or omission
 * themselves, so a change of format does not belong in their bodies.
 */
#include "VantrelCore/Codec/QRBMarkerObject.h"

#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBSerialization::detail;

json encodeMarkerObject(const QRBMarker& marker) {
    return encodeRecord(marker);
}

QRBMarker decodeMarkerObject(const json& object) {
    return decodeRecord<QRBMarker>(object);
}

json encodeMeterPointObject(const QRBMeterPoint& meter) {
    return encodeRecord(meter);
}

QRBMeterPoint decodeMeterPointObject(const json& object) {
    return decodeRecord<QRBMeterPoint>(object);
}

json encodeGroupObject(const QRBGroup& group) {
    return encodeRecord(group);
}

QRBGroup decodeGroupObject(const json& object) {
    return decodeRecord<QRBGroup>(object);
}
