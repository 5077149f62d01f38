#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <nlohmann/json.hpp>

// Clips, fades, audio playlists, sends and output connections are written from
// their descriptions (QRBClipDescription.h, QRBTrackPartsDescription.h).
// Each other writer below mirrors one encoder of the object mapping
// (QRBTrackObject, QRBMIDIObject, QRBObjectMapping): the same keys under the
// same conditions, with values of the same JSON kinds, but in key order. Rarely
// used or small members are still encoded as trees by those encoders. Tests
// compare both ways of writing on sessions that set every field.

namespace QRBSerialization::detail {

namespace {

template <class Record, class WriteRecord>
void writeRecords(JSONWriter& writer, const std::vector<Record>& records, const QRBJSONPath& path, int depth,
                  WriteRecord&& writeRecord) {
    writer.writeArray(records.size(), path, depth, [&](std::size_t i, const QRBJSONPath& elementPath, int elementDepth) {
        writeRecord(writer, records[i], elementPath, elementDepth);
    });
}

template <class Record, class Encode>
void writeTrees(JSONWriter& writer, const std::vector<Record>& records, const QRBJSONPath& path, int depth,
                Encode&& encode) {
    writeRecords(writer, records, path, depth,
                 [&](JSONWriter& w, const Record& record, const QRBJSONPath& elementPath, int elementDepth) {
                     w.write(encode(record), elementPath, elementDepth);
                 });
}

void writeTexts(JSONWriter& writer, const std::vector<std::string>& texts, const QRBJSONPath& path, int depth) {
    writeRecords(writer, texts, path, depth,
                 [](JSONWriter& w, const std::string& text, const QRBJSONPath& elementPath, int) {
                     w.writeString(text, elementPath);
                 });
}

void writeGainPoints(ObjectText& object, std::string_view key, const std::optional<std::vector<QRBBreakpoint>>& points) {
    if (points) GainPointsKind::write(object, key, *points);
}

void writeIntegerPoints(ObjectText& object, std::string_view key,
                        const std::optional<std::vector<QRBIntegerPoint>>& points) {
    if (points) PanPointsKind::write(object, key, *points);
}

void writeSwitchPoints(ObjectText& object, std::string_view key,
                       const std::optional<std::vector<QRBSwitchPoint>>& points) {
    if (points) SwitchPointsKind::write(object, key, *points);
}

void writeColor(ObjectText& object, std::string_view key, const std::optional<QRBColor>& color) {
    if (color) ColorKind::write(object, key, *color);
}

void writeTimebase(ObjectText& object, const std::optional<QRBTimebaseMode>& mode) {
    if (mode) object.text("timebaseMode", mode->rawValue());
}

void writeClip(JSONWriter& writer, const QRBNestedClip& clip, const QRBJSONPath& path, int depth) {
    writeRecordText(writer, clip, path, depth);
}

void writeMIDIClip(JSONWriter& writer, const QRBMIDIClip& clip, const QRBJSONPath& path, int depth) {
    ObjectText object(writer, path, depth);
    writeColor(object, "color", clip.color);
    if (clip.lengthSamples) object.integer("lengthSamples", *clip.lengthSamples);
    object.integer("lengthTick", clip.lengthTick);
    if (clip.loop) object.boolean("loop", true);
    if (clip.muted) object.boolean("muted", true);
    object.text("name", clip.name);
    if (clip.positionSamples) object.integer("positionSamples", *clip.positionSamples);
    object.integer("positionTick", clip.positionTick);
    object.text("sourceID", clip.sourceID);
    if (clip.sourceOffsetSamples) object.integer("sourceOffsetSamples", *clip.sourceOffsetSamples);
    if (clip.sourceOffsetTick != 0) object.integer("sourceOffsetTick", clip.sourceOffsetTick);
    writeTimebase(object, clip.timebaseMode);
    object.close();
}

// A playlist of audio or MIDI clips: name, clips and an optional timebase.
template <class Playlist, class WriteClip>
void writePlaylist(JSONWriter& writer, const Playlist& playlist, const QRBJSONPath& path, int depth,
                   WriteClip&& writeClipOf) {
    ObjectText object(writer, path, depth);
    object.member("clips", [&](const QRBJSONPath& clipsPath, int clipsDepth) {
        writeRecords(writer, playlist.clips, clipsPath, clipsDepth, writeClipOf);
    });
    object.text("name", playlist.name);
    writeTimebase(object, playlist.timebaseMode);
    object.close();
}

void writePanLaw(ObjectText& object, const std::optional<QRBTrackPanLaw>& panLaw) {
    if (!panLaw) return;
    object.member("panLaw", [&](const QRBJSONPath& path, int depth) {
        ObjectText law(object.writer(), path, depth);
        if (panLaw->isInherit()) {
            law.text("mode", "inherit");
        } else {
            law.floating("depthDB", *panLaw->depthDB);
            law.text("mode", "depthDB");
        }
        law.close();
    });
}

void writeBoolean(ObjectText& object, std::string_view key, const std::optional<bool>& value) {
    if (value) object.boolean(key, *value);
}

}  // namespace

void writeTrackText(JSONWriter& writer, const QRBTrack& track, const QRBJSONPath& path, int depth) {
    ObjectText object(writer, path, depth);
    if (!track.active) object.boolean("active", false);
    if (track.activePlaylistIndex) object.integer("activePlaylistIndex", *track.activePlaylistIndex);
    if (track.alternatives) object.tree("alternatives", encodeTrackAlternativesObject(*track.alternatives));
    if (!track.children.empty()) {
        object.member("children", [&](const QRBJSONPath& p, int d) { writeTexts(writer, track.children, p, d); });
    }
    if (!track.clips.empty()) {
        object.member("clips", [&](const QRBJSONPath& p, int d) { writeRecords(writer, track.clips, p, d, writeClip); });
    }
    writeColor(object, "color", track.color);
    if (!track.extraOutputs.empty()) {
        object.member("extraOutputs", [&](const QRBJSONPath& p, int d) { writeTexts(writer, track.extraOutputs, p, d); });
    }
    writeBoolean(object, "folderOpen", track.folderOpen);
    object.text("format", track.format);
    if (track.formatRaw) object.text("formatRaw", *track.formatRaw);
    if (track.fromOrderedTracks) object.boolean("fromOrderedTracks", true);
    if (track.hidden) object.boolean("hidden", true);
    if (track.input) object.text("input", *track.input);
    if (!track.inserts.empty()) {
        object.member("inserts", [&](const QRBJSONPath& p, int d) { writeTrees(writer, track.inserts, p, d, encodeInsertObject); });
    }
    if (track.isRoutingFolder) object.boolean("isRoutingFolder", true);
    if (track.isTickBased) object.boolean("isTickBased", true);
    writeBoolean(object, "isTickBasedRaw", track.isTickBasedRaw);
    object.text("kind", track.kind.rawValue());
    if (track.mainOutputDisconnected) object.boolean("mainOutputDisconnected", true);
    if (track.midiChannel) object.integer("midiChannel", *track.midiChannel);
    if (!track.midiClips.empty()) {
        object.member("midiClips", [&](const QRBJSONPath& p, int d) { writeRecords(writer, track.midiClips, p, d, writeMIDIClip); });
    }
    if (!track.midiPlaylists.empty()) {
        object.member("midiPlaylists", [&](const QRBJSONPath& p, int d) {
            writeRecords(writer, track.midiPlaylists, p, d,
                         [](JSONWriter& w, const QRBMIDIPlaylist& playlist, const QRBJSONPath& pp, int pd) {
                             writePlaylist(w, playlist, pp, pd, writeMIDIClip);
                         });
        });
    }
    writeSwitchPoints(object, "mute", track.mute);
    object.text("name", track.name);
    if (!track.notes.empty()) object.text("notes", track.notes);
    if (track.output) object.text("output", *track.output);
    if (!track.outputEdges.empty()) {
        RecordListKind<QRBOutputEdge, nullptr>::write(object, "outputEdges", track.outputEdges);
    }
    writeIntegerPoints(object, "pan", track.pan);
    if (track.panBalance) object.boolean("panBalance", true);
    writePanLaw(object, track.panLaw);
    writeIntegerPoints(object, "panR", track.panR);
    if (track.panStaticL) object.integer("panStaticL", *track.panStaticL);
    if (track.panStaticR) object.integer("panStaticR", *track.panStaticR);
    if (track.playlistOrder) {
        object.member("playlistOrder", [&](const QRBJSONPath& p, int d) { writeTexts(writer, *track.playlistOrder, p, d); });
    }
    if (!track.playlistTimebase.empty()) {
        // Playlist names are the keys here: written as a tree, which escapes them.
        nlohmann::json timebases = nlohmann::json::object();
        for (const auto& [playlist, mode] : track.playlistTimebase) timebases[playlist] = mode.rawValue();
        object.tree("playlistTimebase", timebases);
    }
    if (!track.playlists.empty()) RecordListKind<QRBPlaylist, nullptr>::write(object, "playlists", track.playlists);
    if (!track.sends.empty()) RecordListKind<QRBSend, nullptr>::write(object, "sends", track.sends);
    if (track.solo) object.boolean("solo", true);
    if (track.soloSafe) object.boolean("soloSafe", true);
    if (!track.surroundPan.empty()) {
        RecordListKind<QRBSurroundPan, nullptr>::write(object, "surroundPan", track.surroundPan);
    }
    writeTimebase(object, track.timebaseMode);
    if (track.typeRaw) object.text("typeRaw", *track.typeRaw);
    writeGainPoints(object, "volume", track.volume);
    object.close();
}

}  // namespace QRBSerialization::detail
