/*
 * Maps clips, takes and track alternatives to JSON by handing each record type to the encodeRecord
 * and decodeRecord templates. The playback choice goes through AlternativePlaybackKind instead,
 * since its object takes one of two shapes. The functions keep no state, so they can be called in
 * any order.
 */
#include "VantrelCore/Codec/QRBClipObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/detail/QRBAlternativesDescription.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;

json encodeClipObject(const QRBNestedClip& clip) {
    return QRBSerialization::detail::encodeRecord(clip);
}

QRBNestedClip decodeClipObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBNestedClip>(object);
}

json encodeClipAlternativesObject(const QRBClipAlternatives& alternatives) {
    return QRBSerialization::detail::encodeRecord(alternatives);
}

QRBClipAlternatives decodeClipAlternativesObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBClipAlternatives>(object);
}

json encodeTakeObject(const QRBTake& take) {
    return QRBSerialization::detail::encodeRecord(take);
}

QRBTake decodeTakeObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBTake>(object);
}

json encodeAlternativeIdentityObject(const QRBAlternativeIdentity& identity) {
    return QRBSerialization::detail::encodeRecord(identity);
}

// The stored choice decides which key appears: single with index 2 gives {"single": 2}, while a
// lane set gives a "laneSet" array and no index.
json encodeAlternativePlaybackObject(const QRBAlternativePlayback& playback) {
    return QRBSerialization::detail::AlternativePlaybackKind::tree(playback);
}

QRBAlternativePlayback decodeAlternativePlaybackObject(const json& object) {
    return QRBSerialization::detail::AlternativePlaybackKind::decode(object);
}

json encodeTrackAlternativesObject(const QRBTrackAlternatives& alternatives) {
    return QRBSerialization::detail::encodeRecord(alternatives);
}

QRBTrackAlternatives decodeTrackAlternativesObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBTrackAlternatives>(object);
}
