#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Codec/detail/QRBTimelineDescription.h"

#include <limits>

namespace QRBSchemaReader {

using namespace detail;

namespace {

constexpr std::int64_t kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr IntegerBounds kPositive{1, kInt64Max};

// --- Session scalars --------------------------------------------------------

void checkFrameRate(const Json& session, const QRBJSONPath& sessionPath) {
    const Json* value = member(session, "frameRate");
    if (value == nullptr) {
        return;
    }
    const QRBJSONPath path = sessionPath / "frameRate";
    const Json& frameRate = requireObject(*value, path);
    // Both members are read before either is range-tested.
    const QRBJSONPath numPath = path / "num";
    const QRBJSONPath denPath = path / "den";
    const std::int64_t num = *readInteger(member(frameRate, "num"), numPath, Presence::required);
    const std::int64_t den = *readInteger(member(frameRate, "den"), denPath, Presence::required);
    requirePositiveInteger(num, numPath);
    requirePositiveInteger(den, denPath);
    booleanMember(frameRate, path, "drop");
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

void checkWriterHints(const Json* value, const QRBJSONPath& path) {
    if (value == nullptr) {
        return;
    }
    const Json& hints = requireObject(*value, path);
    booleanMember(hints, path, "removeCRSubPaths");
    booleanMember(hints, path, "emitBusSubPaths");
    booleanMember(hints, path, "removeControlRoom");
    stringMember(hints, path, "crFormat");
    readArrayEach(member(hints, "crSubPaths"), path / "crSubPaths", readSubPath);
}

void checkHardwarePath(const Json& element, const QRBJSONPath& path) {
    const Json& hardwarePath = requireObject(element, path);
    stringMember(hardwarePath, path, "name", Presence::required);
    readIntegerArray(member(hardwarePath, "channels"), path / "channels", kPositive, Presence::required);
}

}  // namespace

namespace detail {

void checkBus(const Json& element, const QRBJSONPath& path) {
    const Json& bus = requireObject(element, path);
    stringMember(bus, path, "name", Presence::required);
    stringMember(bus, path, "format", Presence::required);
    readColor(member(bus, "color"), path / "color");
    readArrayEach(member(bus, "subPaths"), path / "subPaths", readSubPath);
    positiveIntegerMember(bus, path, "id");
    positiveIntegerMember(bus, path, "parentBusId");
    notNegativeIntegerMember(bus, path, "channels");
    booleanMember(bus, path, "isPhysicalOutput");
    booleanMember(bus, path, "isDefaultMonitor");
    notNegativeIntegerMember(bus, path, "hwPathIndex");
    stringMember(bus, path, "hwBindingName");
    readIntegerArray(member(bus, "deviceSlots"), path / "deviceSlots", kPositive, Presence::optional);
}

void checkHardwareBus(const Json& element, const QRBJSONPath& path) {
    const Json& bus = requireObject(element, path);
    stringMember(bus, path, "name", Presence::required);
    stringMember(bus, path, "format", Presence::required);
    stringMember(bus, path, "outputName", Presence::required);
    readIntegerArray(member(bus, "channels"), path / "channels", kPositive, Presence::required);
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
    checkWriterHints(member(session, "ptHints"), path / "ptHints");
    readStringMap(member(session, "audioAbsPaths"), path / "audioAbsPaths");
    readStringMap(member(session, "pathOverrides"), path / "pathOverrides");
    readStringMap(member(session, "mediaPathOverrides"), path / "mediaPathOverrides");
    readArrayEach(member(session, "hardwarePaths"), path / "hardwarePaths", checkHardwarePath);
    readArrayEach(member(session, "videoClips"), path / "videoClips", checkVideoClip);
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackObject);
}

}  // namespace QRBSchemaReader
