#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBBusDescription.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Codec/detail/QRBSessionDescription.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"


namespace QRBSchemaReader {

using namespace detail;

namespace {

// --- Session scalars --------------------------------------------------------

void checkFrameRate(const Json& session, const QRBJSONPath& sessionPath) {
    if (const Json* value = member(session, "frameRate")) {
        QRBSerialization::detail::checkRecord<QRBFrameRate>(*value, sessionPath / "frameRate");
    }
}

void checkSessionPanLaw(const Json& session, const QRBJSONPath& sessionPath) {
    const Json* depth = member(session, "panDepthDB");
    readNumber(depth, sessionPath / "panDepthDB", Presence::optional);
    const Json* panLaw = member(session, "panLaw");
    if (panLaw == nullptr) {
        return;
    }
    const QRBJSONPath path = sessionPath / "panLaw";
    if (depth != nullptr) {
        failRule(path, "must not coexist with panDepthDB");
    }
    requireObject(*panLaw, path);
    const Json* mode = member(*panLaw, "mode");
    const QRBJSONPath modePath = path / "mode";
    readString(mode, modePath, Presence::required);
    if (mode->get_ref<const std::string&>() != "equalPower") {
        failRule(modePath, "must be equalPower");
    }
    if (panLaw->size() != 1) {
        failRule(path, "equalPower must not carry numeric fields");
    }
}

void checkSessionScalars(const Json& session, const QRBJSONPath& path) {
    positiveIntegerMember(session, path, "sampleRate");
    positiveIntegerMember(session, path, "bitDepth");
    checkFrameRate(session, path);
    checkSessionPanLaw(session, path);
    {
        const QRBJSONPath lengthPath = path / "lengthSeconds";
        if (auto length = readNumber(member(session, "lengthSeconds"), lengthPath, Presence::optional);
            length && *length < 0.0) {
            failRule(lengthPath, "must not be negative");
        }
    }
    for (std::string_view key : {"mainTimeScale", "transportTimeScale"}) {
        const QRBJSONPath scalePath = path / key;
        if (auto scale = readInteger(member(session, key), scalePath, Presence::optional)) {
            checkRange(*scale, 0, 4, scalePath);
        }
    }
    booleanMember(session, path, "transportFollowsRuler");
    enumeratedStringMember(session, path, "clipDefaultColorMode", {"none", "trackColor"},
                           "unsupported clip default colour mode");
    readTimebaseMode(member(session, "projectTimebaseMode"), path / "projectTimebaseMode", false);
    readNumber(member(session, "masterVolumeDb"), path / "masterVolumeDb", Presence::optional);
    readNumber(member(session, "startTcSeconds"), path / "startTcSeconds", Presence::optional);
    integerMember(session, path, "barDisplayOffset");
    {
        const QRBJSONPath tempoPath = path / "tempo";
        if (auto tempo = readNumber(member(session, "tempo"), tempoPath, Presence::optional)) {
            requirePositiveNumber(*tempo, tempoPath);
        }
    }
    booleanMember(session, path, "interleaved");
    booleanMember(session, path, "showComments");
    booleanMember(session, path, "hasRoutingData");
}

// --- Session records --------------------------------------------------------

}  // namespace

namespace detail {

void checkBus(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBBus>(element, path);
}

void checkHardwareBus(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBHardwareBus>(element, path);
}

void checkPoolFile(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBPoolFile>(element, path);
}

void checkMarker(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBMarker>(element, path);
}

void checkVideoClip(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBVideoClip>(element, path);
}

}  // namespace detail

void checkSessionSchema(const nlohmann::json& session) {
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    checkSessionScalars(session, path);
    readArrayEach(member(session, "masterInserts"), path / "masterInserts", readInsert);
    readArrayEach(member(session, "tempoMap"), path / "tempoMap", QRBSerialization::detail::checkRecord<QRBTempoPoint>);
    readArrayEach(member(session, "meterMap"), path / "meterMap", QRBSerialization::detail::checkRecord<QRBMeterPoint>);
    readArrayEach(member(session, "buses"), path / "buses", checkBus);
    readArrayEach(member(session, "hardwareBuses"), path / "hardwareBuses", checkHardwareBus);
    readArrayEach(member(session, "poolFiles"), path / "poolFiles", checkPoolFile);
    readArrayEach(member(session, "markers"), path / "markers", checkMarker);
    readArrayEach(member(session, "markerLanes"), path / "markerLanes", QRBSerialization::detail::checkRecord<QRBMarkerLane>);
    readArrayEach(member(session, "groups"), path / "groups", QRBSerialization::detail::checkRecord<QRBGroup>);
    if (const Json* hints = member(session, "ptHints")) {
        QRBSerialization::detail::checkRecord<QRBPTWriterHints>(*hints, path / "ptHints");
    }
    readStringMap(member(session, "audioAbsPaths"), path / "audioAbsPaths");
    readStringMap(member(session, "pathOverrides"), path / "pathOverrides");
    readStringMap(member(session, "mediaPathOverrides"), path / "mediaPathOverrides");
    readArrayEach(member(session, "hardwarePaths"), path / "hardwarePaths",
                  QRBSerialization::detail::checkRecord<QRBHardwarePath>);
    readArrayEach(member(session, "videoClips"), path / "videoClips", checkVideoClip);
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackObject);
}

}  // namespace QRBSchemaReader
