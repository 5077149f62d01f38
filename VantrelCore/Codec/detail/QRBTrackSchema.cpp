#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

namespace QRBSchemaReader::detail {

namespace {

// --- Track members ----------------------------------------------------------

void checkTrackPanLaw(const Json& track, const QRBJSONPath& trackPath) {
    const Json* value = member(track, "panLaw");
    if (value == nullptr) {
        return;
    }
    const QRBJSONPath path = trackPath / "panLaw";
    const Json& panLaw = requireObject(*value, path);
    const Json* mode = member(panLaw, "mode");
    const QRBJSONPath modePath = path / "mode";
    readString(mode, modePath, Presence::required);
    const auto& text = mode->get_ref<const std::string&>();
    if (text == "inherit") {
        if (member(panLaw, "depthDB") != nullptr) {
            failRule(path / "depthDB", "must be absent when mode is inherit");
        }
    } else if (text == "depthDB") {
        numberMember(panLaw, path, "depthDB", Presence::required);
    } else {
        failRule(modePath, "must be inherit or depthDB");
    }
}

void checkMIDIPlaylist(const Json& element, const QRBJSONPath& path) {
    const Json& playlist = requireObject(element, path);
    stringMember(playlist, path, "name");
    readMIDIClipColorsAndTimebase(member(playlist, "clips"), path / "clips");
}

// --- Surround source state --------------------------------------------------

// The lists of a source state must be there: an absent one is refused like a
// value of the wrong kind, not as a missing field.
template <class Check>
void readRequiredList(const Json& object, const QRBJSONPath& objectPath, std::string_view key, Check&& check) {
    const Json* value = member(object, key);
    const QRBJSONPath path = objectPath / key;
    if (value == nullptr) {
        failKind(path, "array");
    }
    readArrayEach(value, path, check);
}

void checkSourceStatePoint(const Json& point, const QRBJSONPath& path) {
    requireArray(point, path);
    if (point.size() != 2) {
        failRule(path, "must contain position and value");
    }
    readInteger(&point[0], path / 0, Presence::required);
    readInteger(&point[1], path / 1, Presence::required);
}

void checkSourceStateLane(const Json& element, const QRBJSONPath& path) {
    const Json& lane = requireObject(element, path);
    integerMember(lane, path, "index", Presence::required);
    readRequiredList(lane, path, "points", checkSourceStatePoint);
}

void checkSourceStateOwner(const Json& element, const QRBJSONPath& path) {
    const Json& owner = requireObject(element, path);
    stringMember(owner, path, "side", Presence::required);
    enumeratedStringMember(owner, path, "side", {"left", "right"}, "must be left or right");
    readRequiredList(owner, path, "lanes", checkSourceStateLane);
}

}  // namespace

void checkSurroundSourceState(const Json& value, const QRBJSONPath& path) {
    const Json& state = requireObject(value, path);
    stringMember(state, path, "destinationFormat", Presence::required);
    readRequiredList(state, path, "owners", checkSourceStateOwner);
}

void checkTrackObject(const Json& element, const QRBJSONPath& path) {
    const Json& track = requireObject(element, path);
    readColor(member(track, "color"), path / "color");
    readTimebaseMode(member(track, "timebaseMode"), path / "timebaseMode", true);
    checkTrackPanLaw(track, path);
    for (std::string_view key : {"active", "hidden", "solo", "soloSafe", "isTickBased", "mainOutputDisconnected",
                                 "isTickBasedRaw", "fromOrderedTracks", "isRoutingFolder", "folderOpen",
                                 "panBalance"}) {
        booleanMember(track, path, key);
    }
    for (std::string_view key : {"extraOutputs", "children", "playlistOrder"}) {
        readStringArray(member(track, key), path / key);
    }
    readArrayEach(member(track, "outputEdges"), path / "outputEdges", QRBSerialization::detail::checkRecord<QRBOutputEdge>);
    readGainPoints(member(track, "volume"), path / "volume");
    readSwitchPoints(member(track, "mute"), path / "mute");
    readIntegerPoints(member(track, "pan"), path / "pan", -100, 100);
    readIntegerPoints(member(track, "panR"), path / "panR", -100, 100);
    rangedIntegerMember(track, path, "panStaticL", -100, 100);
    rangedIntegerMember(track, path, "panStaticR", -100, 100);
    rangedIntegerMember(track, path, "midiChannel", 1, 16);
    readArrayEach(member(track, "inserts"), path / "inserts", readInsert);
    readArrayEach(member(track, "clips"), path / "clips", readClip);
    readMIDIClipColorsAndTimebase(member(track, "midiClips"), path / "midiClips");
    notNegativeIntegerMember(track, path, "activePlaylistIndex");
    readArrayEach(member(track, "playlists"), path / "playlists", QRBSerialization::detail::checkRecord<QRBPlaylist>);
    readArrayEach(member(track, "midiPlaylists"), path / "midiPlaylists", checkMIDIPlaylist);
    readArrayEach(member(track, "sends"), path / "sends", QRBSerialization::detail::checkRecord<QRBSend>);
    readArrayEach(member(track, "surroundPan"), path / "surroundPan",
                  [](const Json& panner, const QRBJSONPath& pannerPath) { readSurroundPan(&panner, pannerPath); });
}

void readMIDIClipColorsAndTimebase(const Json* value, const QRBJSONPath& path) {
    readArrayEach(value, path, [](const Json& element, const QRBJSONPath& clipPath) {
        const Json& clip = requireObject(element, clipPath);
        readColor(member(clip, "color"), clipPath / "color");
        readTimebaseMode(member(clip, "timebaseMode"), clipPath / "timebaseMode", true);
    });
}

void readClip(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBNestedClip>(element, path);
}

void readSurroundPan(const Json* value, const QRBJSONPath& path) {
    if (value != nullptr) {
        QRBSerialization::detail::checkRecord<QRBSurroundPan>(*value, path);
    }
}

}  // namespace QRBSchemaReader::detail
