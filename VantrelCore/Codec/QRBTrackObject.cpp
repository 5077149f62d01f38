#include "VantrelCore/Codec/QRBTrackObject.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace QRBObjectMapping;
using QRBSerialization::detail::decodeRecord;
using QRBSerialization::detail::encodeRecord;

namespace {

template <class Record, class Encode>
json encodeArray(const std::vector<Record>& records, Encode&& encode) {
    json array = json::array();
    for (const Record& record : records) array.push_back(encode(record));
    return array;
}

// The texts of an array of texts only; nothing for anything else.
std::optional<std::vector<std::string>> readTextArray(const json& object, std::string_view key) {
    const json* value = lookup(object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    texts.reserve(value->size());
    for (const json& element : *value) {
        if (!element.is_string()) return std::nullopt;
        texts.push_back(element.get<std::string>());
    }
    return texts;
}

std::optional<QRBTimebaseMode> readTimebaseMode(const json& object, std::string_view key) {
    const auto text = readText(object, key);
    return text ? QRBTimebaseMode::parse(*text) : std::nullopt;
}

// A JSON true or false only; numbers do not count here.
std::optional<bool> readStrictBoolean(const json& object, std::string_view key) {
    const json* value = lookup(object, key);
    if (!value || !value->is_boolean()) return std::nullopt;
    return value->get<bool>();
}

json encodePanLaw(const QRBTrackPanLaw& panLaw) {
    if (panLaw.isInherit()) return {{"mode", "inherit"}};
    return {{"mode", "depthDB"}, {"depthDB", *panLaw.depthDB}};
}

std::optional<QRBTrackPanLaw> readPanLaw(const json& object) {
    const json* value = lookup(object, "panLaw");
    if (!value || !value->is_object()) return std::nullopt;
    const auto mode = readText(*value, "mode");
    if (mode == "inherit") return QRBTrackPanLaw::inherit();
    if (mode == "depthDB") {
        if (const auto depth = readDouble(*value, "depthDB")) return QRBTrackPanLaw::depth(*depth);
    }
    return std::nullopt;
}

void writeLanes(const auto& owner, json& object) {
    if (auto points = writeGainPoints(owner.volume)) object["volume"] = std::move(*points);
    if (auto points = writeSwitchPoints(owner.mute)) object["mute"] = std::move(*points);
    if (auto points = writeIntegerPoints(owner.pan)) object["pan"] = std::move(*points);
    if (auto points = writeIntegerPoints(owner.panR)) object["panR"] = std::move(*points);
}

void readLanes(const json& object, auto& owner) {
    owner.volume = readGainPoints(object, "volume");
    owner.mute = readSwitchPoints(object, "mute");
    owner.pan = readIntegerPoints(object, "pan");
    owner.panR = readIntegerPoints(object, "panR");
}

QRBMIDIPlaylist decodeMIDIPlaylistObject(const json& object) {
    return {
        .name = readText(object, "name").value_or(""),
        .clips = readRecords(object, "clips", decodeMIDIClipObject),
        .timebaseMode = readTimebaseMode(object, "timebaseMode"),
    };
}

// The track text writer (detail/QRBTrackTextWriter.cpp) writes this object
// without a tree: a change here must be made there too.
// Name, kind, routing and mixer state.
void writeTrackMixer(const QRBTrack& track, json& object) {
    object["name"] = track.name;
    object["kind"] = track.kind.rawValue();
    object["format"] = track.format;
    if (track.output) object["output"] = *track.output;
    if (track.mainOutputDisconnected) object["mainOutputDisconnected"] = true;
    if (!track.extraOutputs.empty()) object["extraOutputs"] = track.extraOutputs;
    if (!track.outputEdges.empty()) object["outputEdges"] = encodeArray(track.outputEdges, encodeOutputEdgeObject);
    if (track.input) object["input"] = *track.input;
    if (track.color) object["color"] = writeColor(*track.color);
    if (!track.active) object["active"] = false;
    if (track.hidden) object["hidden"] = true;
    if (track.solo) object["solo"] = true;
    if (track.soloSafe) object["soloSafe"] = true;
    if (track.panBalance) object["panBalance"] = true;
    if (track.isTickBased) object["isTickBased"] = true;
    if (track.timebaseMode) object["timebaseMode"] = track.timebaseMode->rawValue();
    if (track.panLaw) object["panLaw"] = encodePanLaw(*track.panLaw);
    writeLanes(track, object);
    if (track.panStaticL) object["panStaticL"] = *track.panStaticL;
    if (track.panStaticR) object["panStaticR"] = *track.panStaticR;
    if (!track.surroundPan.empty()) object["surroundPan"] = encodeArray(track.surroundPan, encodeSurroundPanObject);
    if (!track.sends.empty()) object["sends"] = encodeArray(track.sends, encodeSendObject);
    if (!track.inserts.empty()) object["inserts"] = encodeArray(track.inserts, encodeInsertObject);
}

// Timeline content, folder structure and the source's track-table values.
void writeTrackContent(const QRBTrack& track, json& object) {
    if (!track.playlists.empty()) object["playlists"] = encodeArray(track.playlists, encodePlaylistObject);
    if (track.activePlaylistIndex) object["activePlaylistIndex"] = *track.activePlaylistIndex;
    if (!track.notes.empty()) object["notes"] = track.notes;
    if (!track.children.empty()) object["children"] = track.children;
    if (track.folderOpen) object["folderOpen"] = *track.folderOpen;
    if (!track.clips.empty()) object["clips"] = encodeArray(track.clips, encodeClipObject);
    if (!track.midiClips.empty()) object["midiClips"] = encodeArray(track.midiClips, encodeMIDIClipObject);
    if (track.midiChannel) object["midiChannel"] = *track.midiChannel;
    if (!track.midiPlaylists.empty()) object["midiPlaylists"] = encodeArray(track.midiPlaylists, encodeMIDIPlaylistObject);
    if (!track.playlistTimebase.empty()) {
        json timebases = json::object();
        for (const auto& [playlist, mode] : track.playlistTimebase) timebases[playlist] = mode.rawValue();
        object["playlistTimebase"] = std::move(timebases);
    }
    if (track.typeRaw) object["typeRaw"] = *track.typeRaw;
    if (track.formatRaw) object["formatRaw"] = *track.formatRaw;
    if (track.isTickBasedRaw) object["isTickBasedRaw"] = *track.isTickBasedRaw;
    if (track.fromOrderedTracks) object["fromOrderedTracks"] = true;
    if (track.isRoutingFolder) object["isRoutingFolder"] = true;
    if (track.playlistOrder) object["playlistOrder"] = *track.playlistOrder;
    if (track.alternatives) object["alternatives"] = encodeTrackAlternativesObject(*track.alternatives);
}

void readTrackMixer(const json& object, QRBTrack& track) {
    if (const auto kind = readText(object, "kind")) track.kind = QRBTrackKind::parse(*kind);
    track.format = readText(object, "format").value_or("mono");
    track.output = readText(object, "output");
    track.mainOutputDisconnected = readBoolean(object, "mainOutputDisconnected", false);
    track.extraOutputs = readTextArray(object, "extraOutputs").value_or(std::vector<std::string>{});
    track.outputEdges = readRecords(object, "outputEdges", decodeOutputEdgeObject);
    track.input = readText(object, "input");
    track.color = readColor(object, "color");
    track.active = readBoolean(object, "active", true);
    track.hidden = readBoolean(object, "hidden", false);
    track.solo = readBoolean(object, "solo", false);
    track.soloSafe = readBoolean(object, "soloSafe", false);
    track.panBalance = readBoolean(object, "panBalance", false);
    track.isTickBased = readBoolean(object, "isTickBased", false);
    track.timebaseMode = readTimebaseMode(object, "timebaseMode");
    track.panLaw = readPanLaw(object);
    readLanes(object, track);
    track.panStaticL = readInteger(object, "panStaticL");
    track.panStaticR = readInteger(object, "panStaticR");
    track.surroundPan = readRecords(object, "surroundPan", decodeSurroundPanObject);
    track.sends = readRecords(object, "sends", decodeSendObject);
    track.inserts = readRecords(object, "inserts", decodeInsertObject);
}

std::map<std::string, QRBTimebaseMode> readPlaylistTimebase(const json& object) {
    std::map<std::string, QRBTimebaseMode> timebases;
    const json* value = lookup(object, "playlistTimebase");
    if (!value || !value->is_object()) return timebases;
    for (const auto& [playlist, text] : value->items()) {
        if (!text.is_string()) return {};  // one value of another kind empties the map
        if (const auto mode = QRBTimebaseMode::parse(text.get<std::string>())) timebases.emplace(playlist, *mode);
    }
    return timebases;
}

void readTrackContent(const json& object, QRBTrack& track) {
    track.playlists = readRecords(object, "playlists", decodePlaylistObject);
    track.activePlaylistIndex = readInteger(object, "activePlaylistIndex");
    track.notes = readText(object, "notes").value_or("");
    track.children = readTextArray(object, "children").value_or(std::vector<std::string>{});
    track.folderOpen = readStrictBoolean(object, "folderOpen");
    track.clips = readRecords(object, "clips", decodeClipObject);
    track.midiClips = readRecords(object, "midiClips", decodeMIDIClipObject);
    track.midiChannel = readInteger(object, "midiChannel");
    track.midiPlaylists = readRecords(object, "midiPlaylists", decodeMIDIPlaylistObject);
    track.playlistTimebase = readPlaylistTimebase(object);
    track.typeRaw = readText(object, "typeRaw");
    track.formatRaw = readText(object, "formatRaw");
    if (const json* raw = lookup(object, "isTickBasedRaw"); raw && (raw->is_number() || raw->is_boolean())) {
        track.isTickBasedRaw = readBoolean(object, "isTickBasedRaw", false);
    }
    track.fromOrderedTracks = readBoolean(object, "fromOrderedTracks", false);
    track.isRoutingFolder = readBoolean(object, "isRoutingFolder", false);
    track.playlistOrder = readTextArray(object, "playlistOrder");
    if (const json* alternatives = lookup(object, "alternatives"); alternatives && alternatives->is_object()) {
        track.alternatives = decodeTrackAlternativesObject(*alternatives);
    }
}

}  // namespace

json encodeTrackObject(const QRBTrack& track) {
    json object = json::object();
    writeTrackMixer(track, object);
    writeTrackContent(track, object);
    return object;
}

QRBTrack decodeTrackObject(const json& object) {
    QRBTrack track{.name = readText(object, "name").value_or("")};
    readTrackMixer(object, track);
    readTrackContent(object, track);
    return track;
}

json encodeOutputEdgeObject(const QRBOutputEdge& edge) {
    return encodeRecord(edge);
}

QRBOutputEdge decodeOutputEdgeObject(const json& object) {
    return decodeRecord<QRBOutputEdge>(object);
}

json encodeSendObject(const QRBSend& send) {
    return encodeRecord(send);
}

QRBSend decodeSendObject(const json& object) {
    return decodeRecord<QRBSend>(object);
}

json encodePlaylistObject(const QRBPlaylist& playlist) {
    return encodeRecord(playlist);
}

QRBPlaylist decodePlaylistObject(const json& object) {
    return decodeRecord<QRBPlaylist>(object);
}

json encodeMIDIPlaylistObject(const QRBMIDIPlaylist& playlist) {
    json object = {{"name", playlist.name}};
    object["clips"] = encodeArray(playlist.clips, encodeMIDIClipObject);
    if (playlist.timebaseMode) object["timebaseMode"] = playlist.timebaseMode->rawValue();
    return object;
}
