#include "VantrelCore/Codec/QRBSchemaReader.h"
#include "VantrelCore/Codec/detail/QRBMIDIDescription.h"
#include "VantrelCore/Codec/detail/QRBSchemaReaders.h"


namespace QRBSchemaReader {

using namespace detail;

namespace {


// --- MIDI clips -------------------------------------------------------------

void readMIDIClip(const Json& element, const QRBJSONPath& path) {
    const Json& clip = requireObject(element, path);
    for (std::string_view key : {"notes", "controllers", "sysex"}) {
        if (member(clip, key) != nullptr) {
            failRule(path / key, "MIDI payload belongs in $.session.midiSources");
        }
    }
    stringMember(clip, path, "sourceID", Presence::required);
    stringMember(clip, path, "name", Presence::required);
    integerMember(clip, path, "positionTick", Presence::required);
    notNegativeIntegerMember(clip, path, "lengthTick", Presence::required);
    integerMember(clip, path, "sourceOffsetTick");
    integerMember(clip, path, "sourceOffsetSamples");
    integerMember(clip, path, "positionSamples");
    notNegativeIntegerMember(clip, path, "lengthSamples");
    booleanMember(clip, path, "muted");
    booleanMember(clip, path, "loop");
    readColor(member(clip, "color"), path / "color");
}

// --- Tracks -----------------------------------------------------------------

void checkTrackMIDI(const Json& element, const QRBJSONPath& path) {
    const Json& track = requireObject(element, path);
    readMIDIClipList(member(track, "midiClips"), path / "midiClips");
    readArrayEach(member(track, "midiPlaylists"), path / "midiPlaylists",
                  [](const Json& playlistElement, const QRBJSONPath& playlistPath) {
                      const Json& playlist = requireObject(playlistElement, playlistPath);
                      stringMember(playlist, playlistPath, "name", Presence::required);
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

void walkForInlineMIDIPayload(const Json& value, const QRBJSONPath& path, int depth) {
    if (depth > kMaximumNesting) {
        failRule(path, "nesting deeper than " + std::to_string(kMaximumNesting) + " levels is not supported");
    }
    if (value.is_object()) {
        // Every key of this object is tested before any member is walked.
        for (std::string_view key : {"midiNotes", "midiControllers", "midiLengthTicks", "midiSysex"}) {
            if (member(value, key) != nullptr) {
                failRule(path / key, "inline MIDI payload is not permitted in QRB v2");
            }
        }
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

void checkTrackClipOfAllPasses(const Json& clip, const QRBJSONPath& path) {
    readClip(clip, path);
    // A clip lies four levels below the session object.
    rejectInlineMIDIPayload(clip, path, 4);
}

}  // namespace detail

void checkTrackOfAllPasses(const nlohmann::json& track, std::size_t index) {
    const QRBJSONPath root;
    const QRBJSONPath session = root / "session";
    const QRBJSONPath tracks = session / "tracks";
    const QRBJSONPath path = tracks / index;
    checkTrackObject(track, path);
    checkInsertPayloadList(member(track, "inserts"), path / "inserts");
    // A track lies two levels below the session object.
    rejectInlineMIDIPayload(track, path, 2);
    checkTrackMIDI(track, path);
}

void checkMIDISchema(const nlohmann::json& session) {
    const QRBJSONPath root;
    const QRBJSONPath path = root / "session";
    rejectInlineMIDIPayload(session, path, 0);
    readArrayEach(member(session, "midiSources"), path / "midiSources", [](const Json& source, const QRBJSONPath& sourcePath) {
        QRBSerialization::detail::checkRecord<QRBMIDISource>(source, sourcePath);
    });
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackMIDI);
}

}  // namespace QRBSchemaReader
