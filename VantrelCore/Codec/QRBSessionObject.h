#pragma once

#include "VantrelCore/Codec/QRBJSONPath.h"
#include "VantrelCore/Model/QRBSession.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

// The "session" object of a QRB document and the small objects only the session
// holds (frame rate, pan law, writer hints, tempo points, marker lanes, hardware
// paths, the text maps). Decoders never fail: an absent key or a value of the
// wrong kind leaves the field's default. The default session encodes to
// {"sampleRate": 48000}.

// The session object; "tempo" and unknownFrameRateCode are never written.
nlohmann::json encodeSessionObject(const QRBSession& session);

// The session of a session object, starting from the default session.
QRBSession decodeSessionObject(const nlohmann::json& object);

// Appends one element of the session array named `key` ("tracks", "poolFiles",
// ...) to `session`, read as decodeSessionObject reads an element of that
// array. An element that is not an object, or an unknown key, changes nothing.
void decodeSessionArrays(std::string_view key, const nlohmann::json& element, QRBSession& session);

namespace QRBSerialization::detail {
class JSONWriter;
// Streams the session object, tracks and all, with the bytes of encodeSessionObject's tree.
void writeSessionText(JSONWriter& writer, const QRBSession& session, const QRBJSONPath& path, int depth);
}  // namespace QRBSerialization::detail

// The hints object; empty when every hint is at its default.
nlohmann::json encodePTWriterHints(const QRBPTWriterHints& hints);
QRBPTWriterHints decodePTWriterHints(const nlohmann::json& object);
