/*
 * Checks the MIDI content of a parsed session in three stages: a walk of the whole tree for inline
 * MIDI keys, then the records under "midiSources", then the clips on tracks and in their
 * playlists. The path is built up alongside the value, so a failure names its place. Tracks handed
 * over as TracksCheckedApart join in at two fixed points, their walk among the session's keys and
 * their clips at the very end.
 */
#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBMIDIDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

namespace QRBSchemaReader {

using namespace detail;

namespace {

// --- MIDI clips -------------------------------------------------------------

void readMIDIClip(const Json& element, const QRBJSONPath& path) {
    QRBSerialization::detail::checkRecord<QRBMIDIClip, QRBSerialization::detail::SchemaPass::midi>(element, path);
}

// --- Tracks -----------------------------------------------------------------

void checkTrackMIDI(const Json& element, const QRBJSONPath& path) {
    const Json& track = requireObject(element, path);
    readMIDIClipList(member(track, "midiClips"), path / "midiClips");
    readArrayEach(member(track, "midiPlaylists"), path / "midiPlaylists",
                  [](const Json& playlistElement, const QRBJSONPath& playlistPath) {
                      const Json& playlist = requireObject(playlistElement, playlistPath);
                      stringMember(playlist, playlistPath, "name", Presence::required);
                      // A playlist has to hold "clips", so a null from member is a failure here,
                      // while the track's own "midiClips" goes on to readMIDIClipList without that
                      // test.
                      const Json* clips = member(playlist, "clips");
                      const QRBJSONPath clipsPath = playlistPath / "clips";
                      if (clips == nullptr) {
                          failMissing(clipsPath);
                      }
                      readMIDIClipList(clips, clipsPath);
                  });
}

}  // namespace

namespace detail {

namespace {

// Documents nest a few levels deep; the walk refuses hostile nesting instead
// of running out of stack.
constexpr int kMaximumNesting = 256;

// Every key of an object is tested before any member is walked.
void rejectInlineMIDIKeys(const Json& object, const QRBJSONPath& path) {
    for (std::string_view key : {"midiNotes", "midiControllers", "midiLengthTicks", "midiSysex"}) {
        if (member(object, key) != nullptr) {
            failRule(path / key, "inline MIDI payload is not permitted in QRB v2");
        }
    }
}

// The depth counts objects and arrays only, since scalars are never walked. Children of the
// session start at 1, so the "tracks" array is at 1, a track at 2 and its "midiClips" at 3; level
// 256 passes and 257 fails.
void walkForInlineMIDIPayload(const Json& value, const QRBJSONPath& path, int depth) {
    if (depth > kMaximumNesting) {
        failRule(path, "nesting deeper than " + std::to_string(kMaximumNesting) + " levels is not supported");
    }
    if (value.is_object()) {
        rejectInlineMIDIKeys(value, path);
        for (const auto& [key, child] : value.get_ref<const Json::object_t&>()) {
            if (child.is_structured()) {
                walkForInlineMIDIPayload(child, path / std::string_view(key), depth + 1);
            }
        }
    } else if (value.is_array()) {
        std::size_t index = 0;
        for (const Json& child : value) {
            if (child.is_structured()) {
                walkForInlineMIDIPayload(child, path / index, depth + 1);
            }
            // Counts scalar elements too, so the path gives the real position: in [5,
            // {"midiNotes": []}] the failure is at index 1.
            ++index;
        }
    }
}

}  // namespace

void rejectInlineMIDIPayload(const Json& value, const QRBJSONPath& path, int depth) {
    walkForInlineMIDIPayload(value, path, depth);
}

void readMIDIClipList(const Json* value, const QRBJSONPath& path) {
    readArrayEach(value, path, readMIDIClip);
}

void checkTrackMIDIClips(const Json& track, const QRBJSONPath& path) {
    checkTrackMIDI(track, path);
}

}  // namespace detail

void checkMIDISchema(const nlohmann::json& session) {
    checkMIDISchema(session, TracksCheckedApart{});
}

void checkMIDISchema(const nlohmann::json& session, const TracksCheckedApart& tracksApart) {
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    // The walk of the session object, with the tracks checked apart walked
    // where "tracks" falls in the order of the keys.
    rejectInlineMIDIKeys(session, path);
    bool tracksWalked = false;
    // The comparison relies on the map's sorted keys. With "name", "tracks" and "version", the
    // tracks apart are walked after the session's own "tracks" and before "version".
    for (const auto& [key, child] : session.get_ref<const Json::object_t&>()) {
        if (!tracksWalked && key > "tracks") {
            tracksWalked = true;
            tracksApart.runInlineMIDIWalk();
        }
        if (child.is_structured()) {
            rejectInlineMIDIPayload(child, path / std::string_view(key), 1);
        }
    }
    // No key sorted after "tracks", so the loop never made the call; the flag keeps it to one run.
    if (!tracksWalked) {
        tracksApart.runInlineMIDIWalk();
    }
    readArrayEach(member(session, "midiSources"), path / "midiSources", [](const Json& source, const QRBJSONPath& sourcePath) {
        QRBSerialization::detail::checkRecord<QRBMIDISource>(source, sourcePath);
    });
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackMIDI);
    tracksApart.runMIDIClips();
}

}  // namespace QRBSchemaReader
