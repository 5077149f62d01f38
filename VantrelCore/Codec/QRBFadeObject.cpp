/*
 * Converts a single fade each way through the shared record templates, with QRBFade as the record
 * type.
 */
#include "VantrelCore/Codec/QRBFadeObject.h"

#include "VantrelCore/Codec/detail/QRBClipDescription.h"

using nlohmann::json;

json encodeFadeObject(const QRBFade& fade) {
    return QRBSerialization::detail::encodeRecord(fade);
}

QRBFade decodeFadeObject(const json& object) {
    return QRBSerialization::detail::decodeRecord<QRBFade>(object);
}
