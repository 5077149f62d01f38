/*
 * Checks the JSON shape of tracks, clips and surround pans by handing each to checkRecord with its
 * record type, and checks a panner's source state and the pan law by hand. A source state is
 * walked from the object to its owners, their lanes and the lanes' points, and each level extends
 * the path so that a fault names its exact place. Nothing is kept between calls, and the pan law
 * check alone also returns a mapped value.
 */
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

namespace QRBSchemaReader::detail {

namespace {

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
    // The size is tested before the elements are touched, because indexing a const nlohmann array
    // past its end is undefined. [960, 1] passes; [960] and [960, 1, 0] fail at the point's own
    // path.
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
    // Presence is demanded here, since the spelling check that follows takes no presence argument.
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
    QRBSerialization::detail::checkRecord<QRBTrack>(element, path);
}

void readClip(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBNestedClip>(element, path);
}

void readSurroundPan(const Json* value, const QRBJSONPath& path) {
    // A null pointer stands for an absent panner and passes.
    if (value != nullptr) {
        QRBSerialization::detail::checkRecord<QRBSurroundPan>(*value, path);
    }
}

}  // namespace QRBSchemaReader::detail

namespace QRBSerialization::detail {

namespace S = QRBSchemaReader::detail;

// --- The first pass of the track's own kinds ----------------------------------------

QRBTrackPanLaw TrackPanLawKind::check(const Json& value, const QRBJSONPath& path) {
    const Json& panLaw = S::requireObject(value, path);
    const Json* mode = S::member(panLaw, "mode");
    const QRBJSONPath modePath = path / "mode";
    // The mode is dereferenced next without a test, so this call has to throw for an absent or
    // non-string one.
    S::readString(mode, modePath, Presence::required);
    const auto& text = mode->get_ref<const std::string&>();
    if (text == "inherit") {
        // A depth beside "inherit" is refused rather than ignored, with the fault placed at
        // depthDB, not at mode.
        if (S::member(panLaw, "depthDB") != nullptr) {
            S::failRule(path / "depthDB", "must be absent when mode is inherit");
        }
        return QRBTrackPanLaw::inherit();
    }
    if (text == "depthDB") {
        // The dereference relies on Presence::required: {"mode": "depthDB", "depthDB": -3} gives
        // depth(-3).
        return QRBTrackPanLaw::depth(*S::numberMember(panLaw, path, "depthDB", Presence::required));
    }
    S::failRule(modePath, "must be inherit or depthDB");
}

// The values are read by the mapping: the checks only refuse.
}  // namespace QRBSerialization::detail
