#include "VantrelCore/Codec/QRBClipObject.h"

#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBPoolFileObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

QRBClipAlternatives decodeAlternatives(const json& object, int nesting);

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

QRBNestedClip decodeClip(const json& object, int nesting) {
    return QRBSerialization::detail::decodeRecord<QRBNestedClip>(object, {.takeNesting = nesting});
}

QRBTake decodeTake(const json& object, int nesting) {
    QRBTake take{
        .id = readText(object, "id").value_or(""),
        .name = readText(object, "name"),
        .origin = readOrigin(object),
        .sourceToken = readText(object, "sourceToken"),
        .sourceLane = readInteger(object, "sourceLane"),
    };
    take.clip = decodeClip(objectOrEmpty(object, "clip"), nesting + 1);
    return take;
}

QRBClipAlternatives decodeAlternatives(const json& object, int nesting) {
    return {
        .takes = readRecords(object, "takes", [nesting](const json& take) { return decodeTake(take, nesting); }),
        .activeTakeIndex = readInteger(object, "activeTakeIndex").value_or(0),
    };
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
    return decodeClip(object, 0);
}

json encodeClipAlternativesObject(const QRBClipAlternatives& alternatives) {
    json object = json::object();
    object["takes"] = encodeArray(alternatives.takes, encodeTakeObject);
    object["activeTakeIndex"] = alternatives.activeTakeIndex;
    return object;
}

QRBClipAlternatives decodeClipAlternativesObject(const json& object) {
    return decodeAlternatives(object, 0);
}

QRBClipAlternatives QRBSerialization::detail::decodeClipAlternatives(const json& object, int takeNesting) {
    return decodeAlternatives(object, takeNesting);
}

json encodeTakeObject(const QRBTake& take) {
    json object = {{"id", take.id}, {"origin", rawText(take.origin)}};
    object["clip"] = encodeClipObject(take.clip);
    if (take.name) object["name"] = *take.name;
    if (take.sourceToken) object["sourceToken"] = *take.sourceToken;
    if (take.sourceLane) object["sourceLane"] = *take.sourceLane;
    return object;
}

QRBTake decodeTakeObject(const json& object) {
    return decodeTake(object, 0);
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
