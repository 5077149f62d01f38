#include "VantrelCore/Codec/QRBClipObject.h"

#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBPoolFileObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

// The value under `key` when it is an object, else the empty object (whose
// fields all read as defaults). Never copies the value.
const json& objectOrEmpty(const json& object, std::string_view key) {
    static const json kEmpty = json::object();
    const json* value = lookup(object, key);
    return value && value->is_object() ? *value : kEmpty;
}

QRBIdentityOrigin readOrigin(const json& object) {
    return readText(object, "origin") == "native" ? QRBIdentityOrigin::native : QRBIdentityOrigin::synthesized;
}

// Nested objects are moved into place: a JSON initializer list would copy them.
template <class Record, class Encode>
json encodeArray(const std::vector<Record>& records, Encode&& encode) {
    json array = json::array();
    for (const Record& record : records) array.push_back(encode(record));
    return array;
}

template <class Clip, class Encode>
json encodePayloads(const std::vector<QRBAlternativePayload<Clip>>& payloads, Encode&& encodeClip) {
    json array = json::array();
    for (const auto& payload : payloads) {
        json element = json::object();
        element["identityID"] = payload.identityID;
        element["clips"] = encodeArray(payload.clips, encodeClip);
        array.push_back(std::move(element));
    }
    return array;
}

template <class Decode>
auto decodePayloads(const json& object, std::string_view key, Decode&& decodeClip) {
    using Clip = std::decay_t<decltype(decodeClip(object))>;
    return readRecords(object, key, [&](const json& payload) {
        return QRBAlternativePayload<Clip>{
            .identityID = readText(payload, "identityID").value_or(""),
            .clips = readRecords(payload, "clips", decodeClip),
        };
    });
}

}  // namespace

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
    json object = {{"id", identity.id}, {"name", identity.name}, {"origin", rawText(identity.origin)}};
    if (identity.sourceToken) object["sourceToken"] = *identity.sourceToken;
    return object;
}

json encodeAlternativePlaybackObject(const QRBAlternativePlayback& playback) {
    if (const auto* laneSet = std::get_if<QRBPlaybackLaneSet>(&playback.selection)) {
        return {{"laneSet", laneSet->ids}};
    }
    return {{"single", std::get<QRBPlaybackSingle>(playback.selection).index}};
}

QRBAlternativePlayback decodeAlternativePlaybackObject(const json& object) {
    if (const json* laneSet = lookup(object, "laneSet"); laneSet && laneSet->is_array()) {
        std::vector<std::string> ids;
        bool allTexts = true;
        for (const json& id : *laneSet) {
            if (!id.is_string()) {
                allTexts = false;
                break;
            }
            ids.push_back(id.get<std::string>());
        }
        if (allTexts) return QRBAlternativePlayback::laneSet(std::move(ids));
    }
    return QRBAlternativePlayback::single(readInteger(object, "single").value_or(0));
}

json encodeTrackAlternativesObject(const QRBTrackAlternatives& alternatives) {
    json object = json::object();
    object["identities"] = encodeArray(alternatives.identities, encodeAlternativeIdentityObject);
    object["playback"] = encodeAlternativePlaybackObject(alternatives.playback);
    if (!alternatives.audio.empty()) object["audio"] = encodePayloads(alternatives.audio, encodeClipObject);
    if (!alternatives.midi.empty()) object["midi"] = encodePayloads(alternatives.midi, encodeMIDIClipObject);
    if (!alternatives.video.empty()) object["video"] = encodePayloads(alternatives.video, encodeVideoClipObject);
    return object;
}

QRBTrackAlternatives decodeTrackAlternativesObject(const json& object) {
    QRBTrackAlternatives alternatives;
    alternatives.identities = readRecords(object, "identities", [](const json& identity) {
        return QRBAlternativeIdentity{
            .id = readText(identity, "id").value_or(""),
            .name = readText(identity, "name").value_or(""),
            .origin = readOrigin(identity),
            .sourceToken = readText(identity, "sourceToken"),
        };
    });
    alternatives.playback = decodeAlternativePlaybackObject(objectOrEmpty(object, "playback"));
    alternatives.audio = decodePayloads(object, "audio", decodeClipObject);
    alternatives.midi = decodePayloads(object, "midi", decodeMIDIClipObject);
    alternatives.video = decodePayloads(object, "video", decodeVideoClipObject);
    return alternatives;
}
