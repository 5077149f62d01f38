#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBMediaDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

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

void checkTempoPoint(const Json& element, const QRBJSONPath& path) {
    const Json& point = requireObject(element, path);
    notNegativeIntegerMember(point, path, "tick", Presence::required);
    const QRBJSONPath bpmPath = path / "bpm";
    requirePositiveNumber(*readNumber(member(point, "bpm"), bpmPath, Presence::required), bpmPath);
    booleanMember(point, path, "linear");
}

void checkMeterPoint(const Json& element, const QRBJSONPath& path) {
    const Json& point = requireObject(element, path);
    notNegativeIntegerMember(point, path, "tick", Presence::required);
    positiveIntegerMember(point, path, "bar", Presence::required);
    positiveIntegerMember(point, path, "num", Presence::required);
    positiveIntegerMember(point, path, "denom", Presence::required);
}

void checkMarkerLane(const Json& element, const QRBJSONPath& path) {
    const Json& lane = requireObject(element, path);
    stringMember(lane, path, "name");
    booleanMember(lane, path, "linear");
    const QRBJSONPath markersPath = path / "markers";
    const Json* markers = member(lane, "markers");
    // An absent list is refused as a list of the wrong kind, not as a missing field.
    if (markers == nullptr) {
        failKind(markersPath, "array");
    }
    readArrayEach(markers, markersPath, checkMarker);
}

void checkGroup(const Json& element, const QRBJSONPath& path) {
    const Json& group = requireObject(element, path);
    stringMember(group, path, "name");
    readStringArray(member(group, "tracks"), path / "tracks");
    booleanMember(group, path, "isEditGroup");
    booleanMember(group, path, "isMixGroup");
}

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
    const Json& marker = requireObject(element, path);
    stringMember(marker, path, "name", Presence::required);
    integerMember(marker, path, "position", Presence::required);
    readColor(member(marker, "color"), path / "color");
    positiveIntegerMember(marker, path, "number");
    integerMember(marker, path, "tickPosition");
    integerMember(marker, path, "endTickPosition");
    readTimebaseMode(member(marker, "timebaseMode"), path / "timebaseMode", true);
    // "selection" and "cycle" are older names of a range and pass, although the
    // message names only the two current kinds.
    enumeratedStringMember(marker, path, "kind", {"marker", "range", "selection", "cycle"}, "must be marker or range");
    integerMember(marker, path, "end");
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
    readArrayEach(member(session, "tempoMap"), path / "tempoMap", checkTempoPoint);
    readArrayEach(member(session, "meterMap"), path / "meterMap", checkMeterPoint);
    readArrayEach(member(session, "buses"), path / "buses", checkBus);
    readArrayEach(member(session, "hardwareBuses"), path / "hardwareBuses", checkHardwareBus);
    readArrayEach(member(session, "poolFiles"), path / "poolFiles", checkPoolFile);
    readArrayEach(member(session, "markers"), path / "markers", checkMarker);
    readArrayEach(member(session, "markerLanes"), path / "markerLanes", checkMarkerLane);
    readArrayEach(member(session, "groups"), path / "groups", checkGroup);
    checkWriterHints(member(session, "ptHints"), path / "ptHints");
    readStringMap(member(session, "audioAbsPaths"), path / "audioAbsPaths");
    readStringMap(member(session, "pathOverrides"), path / "pathOverrides");
    readStringMap(member(session, "mediaPathOverrides"), path / "mediaPathOverrides");
    readArrayEach(member(session, "hardwarePaths"), path / "hardwarePaths", checkHardwarePath);
    readArrayEach(member(session, "videoClips"), path / "videoClips", checkVideoClip);
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackObject);
}

}  // namespace QRBSchemaReader
