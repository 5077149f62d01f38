/*
 * Checks plug-in inserts in two passes. readInsert runs the fields and rules of the insert
 * description, which reach the row checks here through the check of ParameterPointsKind and
 * ParameterLaneKind. The description leaves the byte strings unchecked, so checkInsertPayloads
 * walks the session's master inserts and then each track's inserts to test them as Base64. Both
 * passes hand back no values: a fault ends them with an error at its path.
 */
#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBInsertDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"

namespace QRBSchemaReader::detail {

void checkParameterPoint(const Json& point, const QRBJSONPath& path) {
    requireArray(point, path);
    if (point.size() != 2) {
        failRule(path, "must contain exactly 2 integers");
    }
    // The size test has to come first, as indexing a const nlohmann array does no bounds check.
    readInteger(&point[0], path / 0, Presence::required);
    readInteger(&point[1], path / 1, Presence::required);
}

void checkLanePoint(const Json& point, const QRBJSONPath& path) {
    requireArray(point, path);
    if (point.size() != 2 && point.size() != 3) {
        failRule(path, "must contain exactly 2 or 3 values");
    }
    readIntegralNumber(&point[0], path / 0, Presence::required);
    const QRBJSONPath valuePath = path / 1;
    const double value = *readNumber(&point[1], valuePath, Presence::required);
    // Both ends are allowed: [480, 1.0] passes, while [480, 1.2] is refused at the path of its
    // second element, not of the row.
    if (value < 0.0 || value > 1.0) {
        failRule(valuePath, "must be in 0...1");
    }
    if (point.size() == 3) {
        readIntegralNumber(&point[2], path / 2, Presence::required);
    }
}

namespace {

// A present payload must be strict Base64 text; the decoded bytes are dropped.
void checkBase64Member(const Json& object, const QRBJSONPath& objectPath, std::string_view key) {
    const Json* value = member(object, key);
    if (value == nullptr) {
        return;
    }
    const QRBJSONPath path = objectPath / key;
    // get_ref throws nlohmann's own type error on a value that is not a string, so the kind is
    // tested before the text is decoded.
    if (!value->is_string()) {
        failKind(path, "Base64 string");
    }
    if (!Base64::decode(value->get_ref<const std::string&>())) {
        failRule(path, "invalid Base64");
    }
}

}  // namespace

void readInsert(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBInsert>(element, path);
}

}  // namespace QRBSchemaReader::detail

namespace QRBSchemaReader::detail {

void checkInsertPayloadList(const Json* value, const QRBJSONPath& path) {
    readArrayEach(value, path, checkInsertPayload);
}

void checkTrackInsertPayloads(const Json& element, const QRBJSONPath& path) {
    const Json& track = requireObject(element, path);
    checkInsertPayloadList(member(track, "inserts"), path / "inserts");
}

void checkInsertPayload(const Json& value, const QRBJSONPath& path) {
    const Json& insert = requireObject(value, path);
    // These are the insert's fields of BytesKind, whose check accepts anything. A byte field added
    // to the description needs its key here too, or its text goes unchecked.
    for (std::string_view key : {"state", "ptSlotBody", "ptMakerRecord", "ptSettingsEntry"}) {
        checkBase64Member(insert, path, key);
    }
    // Parameters that are not objects, and a "params" that is not a list, were
    // refused by the session pass already.
    const Json* params = member(insert, "params");
    if (params == nullptr || !params->is_array()) {
        return;
    }
    const QRBJSONPath paramsPath = path / "params";
    std::size_t index = 0;
    for (const Json& parameter : *params) {
        if (parameter.is_object()) {
            checkBase64Member(parameter, paramsPath / index, "opaqueID");
        }
        // Counts skipped elements as well, so the path gives the real position: in [7, {...}] the
        // object is reported at index 1.
        ++index;
    }
}

}  // namespace QRBSchemaReader::detail

namespace QRBSchemaReader {

// `session` is the inner object already, so its name is put into the path by hand.
void checkInsertPayloads(const nlohmann::json& session) {
    using namespace detail;
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    checkInsertPayloadList(member(session, "masterInserts"), path / "masterInserts");
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackInsertPayloads);
}

}  // namespace QRBSchemaReader

namespace QRBSerialization::detail {

// The values are read by the mapping: the checks only refuse.
std::vector<std::pair<std::int64_t, std::int64_t>> ParameterPointsKind::check(const Json& value,
                                                                               const QRBJSONPath& path) {
    // The address of a reference is never null, unlike the member lookups that the payload pass
    // hands to readArrayEach.
    QRBSchemaReader::detail::readArrayEach(&value, path, QRBSchemaReader::detail::checkParameterPoint);
    return {};
}

std::vector<QRBBreakpoint> ParameterLaneKind::check(const Json& value, const QRBJSONPath& path) {
    QRBSchemaReader::detail::readArrayEach(&value, path, QRBSchemaReader::detail::checkLanePoint);
    return {};
}

}  // namespace QRBSerialization::detail
