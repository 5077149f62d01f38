#include "VantrelCore/Codec/QRBClipObject.h"

#include "VantrelCore/Codec/QRBFadeObject.h"
#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBPoolFileObject.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;

namespace {

// A valid document nests takes one level deep. Deeper nesting is invalid and is
// refused by validation at its first extra level; the decoder stops reading
// takes well below any depth that could exhaust the stack on hostile input.
constexpr int kMaxTakeNesting = 16;

QRBNestedClip decodeClip(const json& object, int nesting);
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

// The track text writer (detail/QRBTrackTextWriter.cpp) writes this object
// without a tree: a change here must be made there too.
void writeClipPlacement(const QRBNestedClip& clip, json& object) {
    if (clip.name) object["name"] = *clip.name;
    if (clip.sourceFile) object["sourceFile"] = *clip.sourceFile;
    if (clip.sourcePoolID) object["sourcePoolID"] = *clip.sourcePoolID;
    object["start"] = clip.start;
    object["end"] = clip.end;
    if (clip.sourceIn != 0) object["sourceIn"] = clip.sourceIn;
    if (clip.exactStartSamples) object["exactStartSamples"] = *clip.exactStartSamples;
    if (clip.exactEndSamples) object["exactEndSamples"] = *clip.exactEndSamples;
    if (clip.exactSourceInSamples) object["exactSourceInSamples"] = *clip.exactSourceInSamples;
    if (clip.syncOffsetSamples) object["syncOffsetSamples"] = *clip.syncOffsetSamples;
    if (clip.exactSyncOffsetSamples) object["exactSyncOffsetSamples"] = *clip.exactSyncOffsetSamples;
    if (clip.tickPosition) object["tickPosition"] = *clip.tickPosition;
    if (clip.timebaseMode) object["timebaseMode"] = clip.timebaseMode->rawValue();
}

void writeClipAppearance(const QRBNestedClip& clip, json& object) {
    if (clip.muted) object["muted"] = true;
    if (clip.loop) object["loop"] = true;
    if (clip.color) object["color"] = writeColor(*clip.color);
    if (clip.colorIntent) object["colorIntent"] = rawText(*clip.colorIntent);
    if (clip.chanTargetLane) object["chanTargetLane"] = *clip.chanTargetLane;
    if (clip.chanSourceStart) object["chanSourceStart"] = *clip.chanSourceStart;
    if (clip.chanSourceCount) object["chanSourceCount"] = *clip.chanSourceCount;
    if (clip.gainDB) object["gainDB"] = writeGain(*clip.gainDB);
    if (auto points = writeGainPoints(clip.gainBreakpoints)) object["gainBreakpoints"] = std::move(*points);
    if (!clip.fades.empty()) object["fades"] = encodeArray(clip.fades, encodeFadeObject);
    if (clip.playlistName) object["playlistName"] = *clip.playlistName;
    // Numeric comparisons: a NaN counts as different and is written, for the
    // document encoder to refuse.
    if (!(clip.playRate == 1.0)) object["playRate"] = clip.playRate;
    if (clip.preservePitch) object["preservePitch"] = true;
    if (!(clip.pitchSemis == 0.0)) object["pitchSemis"] = clip.pitchSemis;
    if (!(clip.clipPan == 0.0)) object["clipPan"] = clip.clipPan;
    if (clip.alternatives) object["alternatives"] = encodeClipAlternativesObject(*clip.alternatives);
    if (clip.sourceLane) object["sourceLane"] = *clip.sourceLane;
    if (clip.compFreshness) object["compFreshness"] = *clip.compFreshness;
}

// The quick track reader (detail/QRBTrackReader.cpp) repeats this mapping for
// the clips it reads straight from the text: a change here must be made there too.
void readClipPlacement(const json& object, QRBNestedClip& clip) {
    clip.name = readText(object, "name");
    clip.sourceFile = readText(object, "sourceFile");
    clip.sourcePoolID = readText(object, "sourcePoolID");
    clip.start = readInteger(object, "start").value_or(0);
    clip.end = readInteger(object, "end").value_or(0);
    clip.sourceIn = readInteger(object, "sourceIn").value_or(0);
    clip.exactStartSamples = readDouble(object, "exactStartSamples");
    clip.exactEndSamples = readDouble(object, "exactEndSamples");
    clip.exactSourceInSamples = readDouble(object, "exactSourceInSamples");
    clip.syncOffsetSamples = readInteger(object, "syncOffsetSamples");
    clip.exactSyncOffsetSamples = readDouble(object, "exactSyncOffsetSamples");
    clip.tickPosition = readInteger(object, "tickPosition");
    if (const auto text = readText(object, "timebaseMode")) clip.timebaseMode = QRBTimebaseMode::parse(*text);
}

void readClipAppearance(const json& object, int nesting, QRBNestedClip& clip) {
    clip.muted = readBoolean(object, "muted", false);
    clip.loop = readBoolean(object, "loop", false);
    clip.color = readColor(object, "color");
    if (const auto text = readText(object, "colorIntent")) clip.colorIntent = clipColorIntentFromRawText(*text);
    clip.chanTargetLane = readInteger(object, "chanTargetLane");
    clip.chanSourceStart = readInteger(object, "chanSourceStart");
    clip.chanSourceCount = readInteger(object, "chanSourceCount");
    clip.gainDB = readGain(object, "gainDB");
    clip.gainBreakpoints = readGainPoints(object, "gainBreakpoints");
    clip.fades = readRecords(object, "fades", decodeFadeObject);
    clip.playlistName = readText(object, "playlistName");
    clip.playRate = readDouble(object, "playRate").value_or(1.0);
    clip.preservePitch = readBoolean(object, "preservePitch", false);
    clip.pitchSemis = readDouble(object, "pitchSemis").value_or(0.0);
    clip.clipPan = readDouble(object, "clipPan").value_or(0.0);
    if (const json* alternatives = lookup(object, "alternatives");
        alternatives && alternatives->is_object() && nesting < kMaxTakeNesting) {
        clip.alternatives = decodeAlternatives(*alternatives, nesting);
    }
    clip.sourceLane = readInteger(object, "sourceLane");
    clip.compFreshness = readInteger(object, "compFreshness");
}

QRBNestedClip decodeClip(const json& object, int nesting) {
    QRBNestedClip clip;
    readClipPlacement(object, clip);
    readClipAppearance(object, nesting, clip);
    return clip;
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
    json object = json::object();
    writeClipPlacement(clip, object);
    writeClipAppearance(clip, object);
    return object;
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
