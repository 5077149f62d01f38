#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

// The typed schema reader of QRB documents: three passes over the "session"
// object of a parsed document, run by the decoder in this order. Each pass only
// inspects the tree and throws the first fault as a QRBSerialization::QRBError
// whose message names the JSON path of the offending value.
namespace QRBSchemaReader {

// Kinds, shapes and ranges of the session's settings, collections and tracks.
// `session` must be a JSON object.
void checkSessionSchema(const nlohmann::json& session);

// That every insert payload ("state", "ptSlotBody", "ptMakerRecord",
// "ptSettingsEntry", parameter "opaqueID") is strict Base64 text.
void checkInsertPayloads(const nlohmann::json& session);

// No inline MIDI payload anywhere; the MIDI sources with their notes,
// controllers and SysEx; the MIDI clip lists of every track.
void checkMIDISchema(const nlohmann::json& session);

// Every check of the three passes that concerns the element `index` of
// "tracks", for a reader that checks the tracks apart from the rest of the
// session. The checks are those of the passes, but not in their order: when
// one fails, run the passes over the whole session to learn which fault the
// document reports first.
void checkTrackOfAllPasses(const nlohmann::json& track, std::size_t index);

}  // namespace QRBSchemaReader
