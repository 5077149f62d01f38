#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"

#include <nlohmann/json.hpp>

#include <limits>

// Each writer below mirrors one encoder of the object mapping (QRBTrackObject,
// QRBClipObject, QRBFadeObject, QRBMIDIObject, QRBObjectMapping): the same keys
// under the same conditions, with values of the same JSON kinds, but in key
// order. Rarely used or small members are still encoded as trees by those
// encoders. Tests compare both ways of writing on sessions that set every field.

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

// One row of numbers: [a, b] or [a, b, c].
void writeIntegerRow(JSONWriter& writer, const QRBJSONPath& path, int depth, std::int64_t a, std::int64_t b,
                     std::optional<std::int64_t> c) {
    writer.writeArray(c ? 3 : 2, path, depth, [&](std::size_t i, const QRBJSONPath&, int) {
        writer.writeInteger(i == 0 ? a : i == 1 ? b : *c);
    });
}

// A gain: "-inf" for negative infinity, else the number.
void writeGain(JSONWriter& writer, double gainDB, const QRBJSONPath& path) {
    if (gainDB == -std::numeric_limits<double>::infinity()) {
        writer.writeString("-inf", path);
    } else {
        writer.writeFloating(gainDB);
    }
}

void writeGainPoints(ObjectText& object, std::string_view key, const std::optional<std::vector<QRBBreakpoint>>& points) {
    if (!points) return;
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        JSONWriter& writer = object.writer();
        writeRecords(writer, *points, path, depth,
                     [](JSONWriter& w, const QRBBreakpoint& point, const QRBJSONPath& rowPath, int rowDepth) {
                         w.writeArray(point.extra != 0 ? 3 : 2, rowPath, rowDepth,
                                      [&](std::size_t i, const QRBJSONPath& valuePath, int) {
                                          if (i == 0) {
                                              w.writeInteger(point.position);
                                          } else if (i == 1) {
                                              writeGain(w, point.value, valuePath);
                                          } else {
                                              w.writeInteger(point.extra);
                                          }
                                      });
                     });
    });
}

void writeIntegerPoints(ObjectText& object, std::string_view key,
                        const std::optional<std::vector<QRBIntegerPoint>>& points) {
    if (!points) return;
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        writeRecords(object.writer(), *points, path, depth,
                     [](JSONWriter& w, const QRBIntegerPoint& point, const QRBJSONPath& rowPath, int rowDepth) {
                         writeIntegerRow(w, rowPath, rowDepth, point.position, point.value,
                                         point.extra != 0 ? std::optional<std::int64_t>(point.extra) : std::nullopt);
                     });
    });
}

void writeSwitchPoints(ObjectText& object, std::string_view key,
                       const std::optional<std::vector<QRBSwitchPoint>>& points) {
    if (!points) return;
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        writeRecords(object.writer(), *points, path, depth,
                     [](JSONWriter& w, const QRBSwitchPoint& point, const QRBJSONPath& rowPath, int rowDepth) {
                         writeIntegerRow(w, rowPath, rowDepth, point.position, point.on ? 1 : 0, std::nullopt);
                     });
    });
}

void writeColor(ObjectText& object, std::string_view key, const std::optional<QRBColor>& color) {
    if (!color) return;
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        object.writer().writeArray(3, path, depth, [&](std::size_t i, const QRBJSONPath&, int) {
            object.writer().writeInteger(i == 0 ? color->red : i == 1 ? color->green : color->blue);
        });
    });
}

void writeTimebase(ObjectText& object, const std::optional<QRBTimebaseMode>& mode) {
    if (mode) object.text("timebaseMode", mode->rawValue());
}

void writeFade(JSONWriter& writer, const QRBFade& fade, const QRBJSONPath& path, int depth) {
    ObjectText object(writer, path, depth);
    if (fade.crossfadeForm) object.integer("crossfadeForm", *fade.crossfadeForm);
    if (fade.crossfadeMid) object.floating("crossfadeMid", *fade.crossfadeMid);
    // Zero (negative zero too) means "not set"; NaN is written for the writer to refuse.
    if (fade.curvature != 0.0) object.floating("curvature", fade.curvature);
    if (fade.curveSlope) object.text("curveSlope", *fade.curveSlope);
    object.text("direction", fade.direction);
    object.integer("duration", fade.duration);
    if (fade.exactDurationSamples) object.floating("exactDurationSamples", *fade.exactDurationSamples);
    if (fade.presetType) object.text("presetType", *fade.presetType);
    if (fade.region) object.text("region", *fade.region);
    if (fade.shape != 0.0) object.floating("shape", fade.shape);
    if (fade.sourceIndex != -1) object.integer("sourceIndex", fade.sourceIndex);
    object.integer("start", fade.start);
    object.close();
}

void writeClip(JSONWriter& writer, const QRBNestedClip& clip, const QRBJSONPath& path, int depth) {
    ObjectText object(writer, path, depth);
    if (clip.alternatives) object.tree("alternatives", encodeClipAlternativesObject(*clip.alternatives));
    if (clip.chanSourceCount) object.integer("chanSourceCount", *clip.chanSourceCount);
    if (clip.chanSourceStart) object.integer("chanSourceStart", *clip.chanSourceStart);
    if (clip.chanTargetLane) object.integer("chanTargetLane", *clip.chanTargetLane);
    // Numeric comparisons: a NaN counts as different and is written, for the writer to refuse.
    if (!(clip.clipPan == 0.0)) object.floating("clipPan", clip.clipPan);
    writeColor(object, "color", clip.color);
    if (clip.colorIntent) object.text("colorIntent", rawText(*clip.colorIntent));
    if (clip.compFreshness) object.integer("compFreshness", *clip.compFreshness);
    object.integer("end", clip.end);
    if (clip.exactEndSamples) object.floating("exactEndSamples", *clip.exactEndSamples);
    if (clip.exactSourceInSamples) object.floating("exactSourceInSamples", *clip.exactSourceInSamples);
    if (clip.exactStartSamples) object.floating("exactStartSamples", *clip.exactStartSamples);
    if (clip.exactSyncOffsetSamples) object.floating("exactSyncOffsetSamples", *clip.exactSyncOffsetSamples);
    if (!clip.fades.empty()) {
        object.member("fades", [&](const QRBJSONPath& fadesPath, int fadesDepth) {
            writeRecords(writer, clip.fades, fadesPath, fadesDepth, writeFade);
        });
    }
    writeGainPoints(object, "gainBreakpoints", clip.gainBreakpoints);
    if (clip.gainDB) {
        object.member("gainDB", [&](const QRBJSONPath& gainPath, int) { writeGain(writer, *clip.gainDB, gainPath); });
    }
    if (clip.loop) object.boolean("loop", true);
    if (clip.muted) object.boolean("muted", true);
    if (clip.name) object.text("name", *clip.name);
    if (!(clip.pitchSemis == 0.0)) object.floating("pitchSemis", clip.pitchSemis);
    if (!(clip.playRate == 1.0)) object.floating("playRate", clip.playRate);
    if (clip.playlistName) object.text("playlistName", *clip.playlistName);
    if (clip.preservePitch) object.boolean("preservePitch", true);
    if (clip.sourceFile) object.text("sourceFile", *clip.sourceFile);
    if (clip.sourceIn != 0) object.integer("sourceIn", clip.sourceIn);
    if (clip.sourceLane) object.integer("sourceLane", *clip.sourceLane);
    if (clip.sourcePoolID) object.text("sourcePoolID", *clip.sourcePoolID);
    object.integer("start", clip.start);
    if (clip.syncOffsetSamples) object.integer("syncOffsetSamples", *clip.syncOffsetSamples);
    if (clip.tickPosition) object.integer("tickPosition", *clip.tickPosition);
    writeTimebase(object, clip.timebaseMode);
    object.close();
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
        object.member("outputEdges", [&](const QRBJSONPath& p, int d) {
            writeTrees(writer, track.outputEdges, p, d, encodeOutputEdgeObject);
        });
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
    if (!track.playlists.empty()) {
        object.member("playlists", [&](const QRBJSONPath& p, int d) {
            writeRecords(writer, track.playlists, p, d,
                         [](JSONWriter& w, const QRBPlaylist& playlist, const QRBJSONPath& pp, int pd) {
                             writePlaylist(w, playlist, pp, pd, writeClip);
                         });
        });
    }
    if (!track.sends.empty()) {
        object.member("sends", [&](const QRBJSONPath& p, int d) { writeTrees(writer, track.sends, p, d, encodeSendObject); });
    }
    if (track.solo) object.boolean("solo", true);
    if (track.soloSafe) object.boolean("soloSafe", true);
    if (!track.surroundPan.empty()) {
        object.member("surroundPan", [&](const QRBJSONPath& p, int d) {
            writeTrees(writer, track.surroundPan, p, d, encodeSurroundPanObject);
        });
    }
    writeTimebase(object, track.timebaseMode);
    if (track.typeRaw) object.text("typeRaw", *track.typeRaw);
    writeGainPoints(object, "volume", track.volume);
    object.close();
}

}  // namespace QRBSerialization::detail
