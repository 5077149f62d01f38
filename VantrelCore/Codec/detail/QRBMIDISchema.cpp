#include "VantrelCore/Codec/QRBSchemaReader.h"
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

// --- MIDI sources -------------------------------------------------------------

void checkNote(const Json& element, const QRBJSONPath& path) {
    const Json& note = requireArray(element, path);
    if (note.size() != 4 && note.size() != 5) {
        failRule(path, "must contain exactly 4 or 5 integers");
    }
    // All four are read before any is tested.
    std::int64_t values[4];
    for (std::size_t i = 0; i < 4; ++i) {
        values[i] = *readInteger(&note[i], path / i, Presence::required);
    }
    checkNotNegative(values[0], path / 0);
    checkRange(values[1], 0, 127, path / 1);
    checkNotNegative(values[2], path / 2);
    checkRange(values[3], 1, 127, path / 3);
    if (note.size() == 5) {
        const QRBJSONPath channelPath = path / 4;
        checkRange(*readInteger(&note[4], channelPath, Presence::required), 0, 15, channelPath);
    }
}

void checkNoteSamples(const Json& source, const QRBJSONPath& sourcePath) {
    const Json* samples = member(source, "noteSamples");
    if (samples == nullptr) {
        return;
    }
    const QRBJSONPath samplesPath = sourcePath / "noteSamples";
    const Json* notes = member(source, "notes");
    if (notes == nullptr) {
        failRule(samplesPath, "requires a matching notes array");
    }
    requireArray(*notes, sourcePath / "notes");
    requireArray(*samples, samplesPath);
    if (samples->size() != notes->size()) {
        failRule(samplesPath, "must match notes count");
    }
    readArrayEach(samples, samplesPath, [](const Json& pair, const QRBJSONPath& pairPath) {
        requireArray(pair, pairPath);
        if (pair.size() != 2) {
            failRule(pairPath, "must contain exactly 2 integers");
        }
        for (std::size_t j = 0; j < 2; ++j) {
            const QRBJSONPath elementPath = pairPath / j;
            checkNotNegative(*readInteger(&pair[j], elementPath, Presence::required), elementPath);
        }
    });
}

void checkController(const Json& element, const QRBJSONPath& path) {
    const Json& lane = requireObject(element, path);
    const QRBJSONPath typePath = path / "ctrlType";
    const QRBJSONPath numberPath = path / "ctrlNum";
    const std::int64_t type = *readInteger(member(lane, "ctrlType"), typePath, Presence::required);
    const std::int64_t number = *readInteger(member(lane, "ctrlNum"), numberPath, Presence::required);
    checkRange(type, 1, 5, typePath);
    checkRange(number, 0, 127, numberPath);
    rangedIntegerMember(lane, path, "channel", 0, 15);
    // Pitch bend (type 1) is a signed 14-bit value; the other types are 7-bit.
    const std::int64_t lower = type == 1 ? -8192 : 0;
    const std::int64_t upper = type == 1 ? 8191 : 127;
    const Json* breakpoints = member(lane, "breakpoints");
    const QRBJSONPath breakpointsPath = path / "breakpoints";
    readArrayEach(breakpoints, breakpointsPath, [&](const Json& point, const QRBJSONPath& pointPath) {
        requireArray(point, pointPath);
        if (point.size() != 2) {
            failRule(pointPath, "must contain exactly 2 integers");
        }
        const QRBJSONPath positionPath = pointPath / 0;
        const QRBJSONPath valuePath = pointPath / 1;
        const std::int64_t position = *readInteger(&point[0], positionPath, Presence::required);
        const std::int64_t value = *readInteger(&point[1], valuePath, Presence::required);
        checkNotNegative(position, positionPath);
        checkRange(value, lower, upper, valuePath);
    });
    const Json* samples = member(lane, "breakpointSamples");
    if (samples == nullptr) {
        return;
    }
    const QRBJSONPath samplesPath = path / "breakpointSamples";
    requireArray(*samples, samplesPath);
    if (breakpoints == nullptr || !breakpoints->is_array()) {
        failKind(breakpointsPath, "array");
    }
    if (samples->size() != breakpoints->size()) {
        failRule(samplesPath, "must match breakpoints count");
    }
    readArrayEach(samples, samplesPath, [](const Json& sample, const QRBJSONPath& samplePath) {
        checkNotNegative(*readInteger(&sample, samplePath, Presence::required), samplePath);
    });
}

void checkSysex(const Json& element, const QRBJSONPath& path) {
    const Json& event = requireObject(element, path);
    notNegativeIntegerMember(event, path, "tick", Presence::required);
    notNegativeIntegerMember(event, path, "positionSamples");
    readIntegerArray(member(event, "data"), path / "data", IntegerBounds{0, 255}, Presence::required);
}

void checkMIDISource(const Json& element, const QRBJSONPath& path) {
    const Json& source = requireObject(element, path);
    stringMember(source, path, "id", Presence::required);
    stringMember(source, path, "name");
    notNegativeIntegerMember(source, path, "lengthTick");
    notNegativeIntegerMember(source, path, "lengthSamples");
    readArrayEach(member(source, "notes"), path / "notes", checkNote);
    checkNoteSamples(source, path);
    readArrayEach(member(source, "controllers"), path / "controllers", checkController);
    readArrayEach(member(source, "sysex"), path / "sysex", checkSysex);
    readStringMap(member(source, "provenance"), path / "provenance");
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
    readArrayEach(member(session, "midiSources"), path / "midiSources", checkMIDISource);
    readArrayEach(member(session, "tracks"), path / "tracks", checkTrackMIDI);
}

}  // namespace QRBSchemaReader
