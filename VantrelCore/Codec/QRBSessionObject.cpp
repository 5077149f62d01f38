#include "VantrelCore/Codec/QRBSessionObject.h"

#include "VantrelCore/Codec/QRBBusObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBMarkerObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBPoolFileObject.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;
using QRBSerialization::detail::decodeRecord;
using QRBSerialization::detail::encodeRecord;

namespace {

template <class Record, class Encode>
void putArray(json& object, std::string_view key, const std::vector<Record>& records, Encode&& encode) {
    if (records.empty()) return;
    json array = json::array();
    for (const Record& record : records) array.push_back(encode(record));
    object[std::string(key)] = std::move(array);
}

template <class Value>
void putOptional(json& object, std::string_view key, const std::optional<Value>& value) {
    if (value) object[std::string(key)] = *value;
}

// --- Objects that only the session holds ---

// A map of texts only; one value of another kind gives nothing.
std::optional<std::map<std::string, std::string>> readTextMap(const json& session, std::string_view key) {
    const json* object = lookup(session, key);
    if (!object || !object->is_object()) return std::nullopt;
    std::map<std::string, std::string> map;
    for (const auto& [entryKey, value] : object->items()) {
        if (!value.is_string()) return std::nullopt;
        map.emplace(entryKey, value.get<std::string>());
    }
    return map;
}

std::map<QRBMediaIdentity, std::string> readMediaPathOverrides(const json& session) {
    std::map<QRBMediaIdentity, std::string> overrides;
    for (auto& [key, path] : readTextMap(session, "mediaPathOverrides").value_or(std::map<std::string, std::string>{})) {
        // An override needs an identity and a location; empty texts give neither.
        if (path.empty()) continue;
        if (auto identity = QRBMediaIdentity::make(key)) overrides.emplace(std::move(*identity), std::move(path));
    }
    return overrides;
}

// The equal-power object wins; otherwise a readable depth sets a depth pan law.
std::optional<QRBSessionPanLaw> readPanLaw(const json& session) {
    if (const json* panLaw = lookup(session, "panLaw"); panLaw && panLaw->is_object()) {
        if (readText(*panLaw, "mode") == "equalPower") return QRBSessionPanLaw::equalPower();
    }
    if (const auto depth = readDouble(session, "panDepthDB")) return QRBSessionPanLaw::depthOf(*depth);
    return std::nullopt;
}

// --- The session object, in groups of keys ---

void writeSettings(const QRBSession& session, json& object) {
    putOptional(object, "sourceApp", session.sourceApp);
    putOptional(object, "sourceContainer", session.sourceContainer);
    putOptional(object, "sourceFormat", session.sourceFormat);
    object["sampleRate"] = session.sampleRate;
    putOptional(object, "bitDepth", session.bitDepth);
    if (session.frameRate) object["frameRate"] = encodeRecord(*session.frameRate);
    if (session.panLaw) {
        if (session.panLaw->isEqualPower()) {
            object["panLaw"] = {{"mode", "equalPower"}};
        } else {
            object["panDepthDB"] = session.panLaw->depthDB();
        }
    }
    if (session.interleaved) object["interleaved"] = true;
    putOptional(object, "lengthSeconds", session.lengthSeconds);
    putOptional(object, "mainTimeScale", session.mainTimeScale);
    putOptional(object, "transportTimeScale", session.transportTimeScale);
    if (session.transportFollowsRuler) object["transportFollowsRuler"] = true;
    if (session.clipDefaultColorMode) object["clipDefaultColorMode"] = rawText(*session.clipDefaultColorMode);
    if (session.projectTimebaseMode) object["projectTimebaseMode"] = session.projectTimebaseMode->rawValue();
    if (!session.showComments) object["showComments"] = false;
    putOptional(object, "masterVolumeDb", session.masterVolumeDb);
    putOptional(object, "startTcSeconds", session.startTcSeconds);
    if (session.barDisplayOffset && *session.barDisplayOffset != 0) object["barDisplayOffset"] = *session.barDisplayOffset;
    putOptional(object, "ptVersion", session.ptVersion);
    putOptional(object, "ptProduct", session.ptProduct);
    putOptional(object, "ptPlatform", session.ptPlatform);
    if (session.originIsProTools) object["originIsProTools"] = true;
    if (session.hasRoutingData) object["hasRoutingData"] = true;
    if (json hints = encodePTWriterHints(session.ptHints); !hints.empty()) object["ptHints"] = std::move(hints);
}

void writeArrays(const QRBSession& session, json& object) {
    putArray(object, "buses", session.buses, encodeBusObject);
    putArray(object, "masterInserts", session.masterInserts, encodeInsertObject);
    putArray(object, "hardwareBuses", session.hardwareBuses, encodeHardwareBusObject);
    putArray(object, "poolFiles", session.poolFiles, encodePoolFileObject);
    putArray(object, "midiSources", session.midiSources, encodeMIDISourceObject);
    putArray(object, "tracks", session.tracks, encodeTrackObject);
    putArray(object, "tempoMap", session.tempoMap, encodeRecord<QRBTempoPoint>);
    putArray(object, "meterMap", session.meterMap, encodeMeterPointObject);
    putArray(object, "markers", session.markers, encodeMarkerObject);
    putArray(object, "markerLanes", session.markerLanes, encodeRecord<QRBMarkerLane>);
    putArray(object, "groups", session.groups, encodeGroupObject);
    putArray(object, "hardwarePaths", session.hardwarePaths, encodeRecord<QRBHardwarePath>);
    putArray(object, "videoClips", session.videoClips, encodeVideoClipObject);
}

void writeTextMaps(const QRBSession& session, json& object) {
    if (!session.audioAbsPaths.empty()) object["audioAbsPaths"] = session.audioAbsPaths;
    if (!session.pathOverrides.empty()) object["pathOverrides"] = session.pathOverrides;
    if (!session.mediaPathOverrides.empty()) {
        json overrides = json::object();
        for (const auto& [identity, path] : session.mediaPathOverrides) overrides[identity.rawValue()] = path;
        object["mediaPathOverrides"] = std::move(overrides);
    }
}

void readSettings(const json& object, QRBSession& session) {
    session.sourceApp = readText(object, "sourceApp");
    session.sourceContainer = readText(object, "sourceContainer");
    session.sourceFormat = readText(object, "sourceFormat");
    session.sampleRate = readInteger(object, "sampleRate").value_or(48000);
    session.bitDepth = readInteger(object, "bitDepth");
    session.frameRate = QRBSerialization::detail::FrameRateKind::lenient(object, "frameRate", {});
    session.panLaw = readPanLaw(object);
    session.interleaved = readBoolean(object, "interleaved", false);
    session.lengthSeconds = readDouble(object, "lengthSeconds");
    session.mainTimeScale = readInteger(object, "mainTimeScale");
    session.transportTimeScale = readInteger(object, "transportTimeScale");
    session.transportFollowsRuler = readBoolean(object, "transportFollowsRuler", false);
    if (const auto text = readText(object, "clipDefaultColorMode")) {
        session.clipDefaultColorMode = clipDefaultColorModeFromRawText(*text);
    }
    if (const auto text = readText(object, "projectTimebaseMode")) {
        session.projectTimebaseMode = QRBTimebaseMode::parse(*text);
    }
    session.showComments = readBoolean(object, "showComments", true);
    session.masterVolumeDb = readDouble(object, "masterVolumeDb");
    session.tempo = readDouble(object, "tempo");
    session.startTcSeconds = readDouble(object, "startTcSeconds");
    session.barDisplayOffset = readInteger(object, "barDisplayOffset");
    session.ptVersion = readText(object, "ptVersion");
    session.ptProduct = readText(object, "ptProduct");
    session.ptPlatform = readText(object, "ptPlatform");
    session.originIsProTools = readBoolean(object, "originIsProTools", false);
    session.hasRoutingData = readBoolean(object, "hasRoutingData", false);
    if (const json* hints = lookup(object, "ptHints"); hints && hints->is_object()) {
        session.ptHints = decodePTWriterHints(*hints);
    }
}

void readTextMaps(const json& object, QRBSession& session) {
    session.audioAbsPaths = readTextMap(object, "audioAbsPaths").value_or(std::map<std::string, std::string>{});
    session.pathOverrides = readTextMap(object, "pathOverrides").value_or(std::map<std::string, std::string>{});
    session.mediaPathOverrides = readMediaPathOverrides(object);
}

// One reader per array key; shared by the whole-object read and the one-element read.
struct ArrayReader {
    std::string_view key;
    void (*append)(const json& element, QRBSession& session);
};

constexpr ArrayReader kArrayReaders[] = {
    {"buses", [](const json& e, QRBSession& s) { s.buses.push_back(decodeBusObject(e)); }},
    {"masterInserts", [](const json& e, QRBSession& s) { s.masterInserts.push_back(decodeInsertObject(e)); }},
    {"hardwareBuses", [](const json& e, QRBSession& s) { s.hardwareBuses.push_back(decodeHardwareBusObject(e)); }},
    {"poolFiles", [](const json& e, QRBSession& s) { s.poolFiles.push_back(decodePoolFileObject(e)); }},
    {"midiSources", [](const json& e, QRBSession& s) { s.midiSources.push_back(decodeMIDISourceObject(e)); }},
    {"tracks", [](const json& e, QRBSession& s) { s.tracks.push_back(decodeTrackObject(e)); }},
    {"tempoMap", [](const json& e, QRBSession& s) { s.tempoMap.push_back(decodeRecord<QRBTempoPoint>(e)); }},
    {"meterMap", [](const json& e, QRBSession& s) { s.meterMap.push_back(decodeMeterPointObject(e)); }},
    {"markers", [](const json& e, QRBSession& s) { s.markers.push_back(decodeMarkerObject(e)); }},
    {"markerLanes", [](const json& e, QRBSession& s) { s.markerLanes.push_back(decodeRecord<QRBMarkerLane>(e)); }},
    {"groups", [](const json& e, QRBSession& s) { s.groups.push_back(decodeGroupObject(e)); }},
    {"hardwarePaths", [](const json& e, QRBSession& s) { s.hardwarePaths.push_back(decodeRecord<QRBHardwarePath>(e)); }},
    {"videoClips", [](const json& e, QRBSession& s) { s.videoClips.push_back(decodeVideoClipObject(e)); }},
};

}  // namespace

json encodeSessionObject(const QRBSession& session) {
    json object = json::object();
    writeSettings(session, object);
    writeArrays(session, object);
    writeTextMaps(session, object);
    return object;
}

QRBSession decodeSessionObject(const json& object) {
    QRBSession session;
    readSettings(object, session);
    for (const ArrayReader& reader : kArrayReaders) {
        // An array with any element that is not an object reads as empty as a whole.
        for (const json* element : readObjectArray(object, reader.key)) reader.append(*element, session);
    }
    readTextMaps(object, session);
    return session;
}

void decodeSessionArrays(std::string_view key, const json& element, QRBSession& session) {
    if (!element.is_object()) return;
    for (const ArrayReader& reader : kArrayReaders) {
        if (reader.key == key) {
            reader.append(element, session);
            return;
        }
    }
}

json encodePTWriterHints(const QRBPTWriterHints& hints) {
    return encodeRecord(hints);
}

QRBPTWriterHints decodePTWriterHints(const json& object) {
    return decodeRecord<QRBPTWriterHints>(object);
}
