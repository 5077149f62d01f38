/*
 * Passes pool files and video clips to the shared encodeRecord and decodeRecord templates by type;
 * these functions name no field or key and add no checks of their own.
 */
#include "VantrelCore/Codec/QRBPoolFileObject.h"

#include "VantrelCore/Codec/detail/QRBMediaDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBSerialization::detail;

json encodePoolFileObject(const QRBPoolFile& poolFile) {
    return encodeRecord(poolFile);
}

QRBPoolFile decodePoolFileObject(const json& object) {
    return decodeRecord<QRBPoolFile>(object);
}

json encodeVideoClipObject(const QRBVideoClip& clip) {
    return encodeRecord(clip);
}

QRBVideoClip decodeVideoClipObject(const json& object) {
    return decodeRecord<QRBVideoClip>(object);
}
