/*
 * Converts tracks, output edges, sends and playlists to JSON trees and back by way of the shared
 * record functions. The track's pan law and its playlist timebases have their own conversions
 * below, in which lenient reads a value without reporting faults and tree builds the one to be
 * written. The two treat bad input differently: an unreadable pan law gives no value, unreadable
 * timebases give an empty map.
 */
#include "VantrelCore/Codec/QRBTrackObject.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBMIDIObject.h"
#include "VantrelCore/Codec/QRBObjectMapping.h"
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <nlohmann/json.hpp>

#include <cmath>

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

}  // namespace

json encodeTrackObject(const QRBTrack& track) {
    return encodeRecord(track);
}

QRBTrack decodeTrackObject(const json& object) {
    return decodeRecord<QRBTrack>(object);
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
    return encodeRecord(playlist);
}

namespace QRBSerialization::detail {

// --- The mapping of the track's own kinds -------------------------------------------

std::optional<QRBTrackPanLaw> TrackPanLawKind::lenient(const Json& object, std::string_view key, const DecodeContext&) {
    const json* value = lookup(object, key);
    if (!value || !value->is_object()) return std::nullopt;
    const auto mode = readText(*value, "mode");
    if (mode == "inherit") return QRBTrackPanLaw::inherit();
    if (mode == "depthDB") {
        // {"mode": "depthDB", "depthDB": -3} gives a depth of -3. Without a readable number the
        // code falls through to no value, as it does for an unknown mode. With "inherit", a depth
        // beside the mode is ignored.
        if (const auto depth = readDouble(*value, "depthDB")) return QRBTrackPanLaw::depth(*depth);
    }
    return std::nullopt;
}

Json TrackPanLawKind::tree(const QRBTrackPanLaw& panLaw) {
    if (panLaw.isInherit()) return {{"mode", "inherit"}};
    // The dereference relies on each law that is not inherit holding a depth.
    return {{"mode", "depthDB"}, {"depthDB", *panLaw.depthDB}};
}

void TrackPanLawKind::validate(const QRBTrackPanLaw& panLaw, const QRBJSONPath& path) {
    // JSON has no number for NaN or infinity, and the library would print either as null, so the
    // depth must be finite. A law without a depth has nothing to test.
    if (panLaw.depthDB && !std::isfinite(*panLaw.depthDB)) {
        QRBSemanticValidator::detail::fail(path / "depthDB", "must be finite");
    }
}

std::optional<std::map<std::string, QRBTimebaseMode>> PlaylistTimebaseKind::lenient(const Json& object,
                                                                                     std::string_view key,
                                                                                     const DecodeContext&) {
    std::map<std::string, QRBTimebaseMode> timebases;
    const json* value = lookup(object, key);
    if (!value || !value->is_object()) return timebases;
    for (const auto& [playlist, text] : value->items()) {
        if (!text.is_string()) return std::map<std::string, QRBTimebaseMode>{};  // one value of another kind empties the map
        // A text that names no mode costs just its own entry: of three playlists with one unknown
        // text, two remain. If that value were a number instead, none would.
        if (const auto mode = QRBTimebaseMode::parse(text.get<std::string>())) timebases.emplace(playlist, *mode);
    }
    return timebases;
}

Json PlaylistTimebaseKind::tree(const std::map<std::string, QRBTimebaseMode>& timebases) {
    // Starts as an object, not as a default json, which is null, so that an empty map gives {}.
    json object = json::object();
    for (const auto& [playlist, mode] : timebases) object[playlist] = mode.rawValue();
    return object;
}

}  // namespace QRBSerialization::detail
