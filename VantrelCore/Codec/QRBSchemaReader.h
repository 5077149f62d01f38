#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <functional>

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

// The share of the passes in the elements of "tracks", for a reader that checks
// each element as it reads it and leaves "tracks" out of the session it hands
// to the passes. Each function throws the first fault its pass met in the
// tracks, if any; the passes call them where they would reach "tracks".
struct TracksCheckedApart {
    std::function<void()> inlineMIDIWalk;  // the MIDI pass's search for inline payloads
    std::function<void()> midiClips;       // the MIDI pass's MIDI clip lists, after the sources

    void runInlineMIDIWalk() const {
        if (inlineMIDIWalk) inlineMIDIWalk();
    }
    void runMIDIClips() const {
        if (midiClips) midiClips();
    }
};

// checkMIDISchema over a session whose tracks are checked apart.
void checkMIDISchema(const nlohmann::json& session, const TracksCheckedApart& tracksApart);

}  // namespace QRBSchemaReader
