#include "VantrelCore/Codec/detail/QRBTrackTextWriter.h"

#include "VantrelCore/Codec/QRBClipObject.h"
#include "VantrelCore/Codec/QRBInsertObject.h"
#include "VantrelCore/Codec/QRBSurroundPanObject.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Codec/QRBTrackObject.h"
#include "VantrelCore/Codec/detail/QRBClipDescription.h"
#include "VantrelCore/Codec/detail/QRBJSONWriter.h"
#include "VantrelCore/Codec/detail/QRBTrackDescription.h"
#include "VantrelCore/Codec/detail/QRBTrackPartsDescription.h"

#include <nlohmann/json.hpp>

// A track is written from its description (QRBTrackDescription.h). The MIDI
// clips and playlists below mirror their encoders (QRBMIDIObject,
// QRBTrackObject): the same keys under the same conditions, with values of the
// same JSON kinds, but in key order; inserts are written as trees. Tests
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

void writeColor(ObjectText& object, std::string_view key, const std::optional<QRBColor>& color) {
    if (color) ColorKind::write(object, key, *color);
}

void writeTimebase(ObjectText& object, const std::optional<QRBTimebaseMode>& mode) {
    if (mode) object.text("timebaseMode", mode->rawValue());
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

// A MIDI playlist: name, clips and an optional timebase.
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

}  // namespace

void writeTrackText(JSONWriter& writer, const QRBTrack& track, const QRBJSONPath& path, int depth) {
    writeRecordText(writer, track, path, depth);
}

// --- The streaming of the track's own kinds -------------------------------------

void TrackPanLawKind::write(ObjectText& object, std::string_view key, const QRBTrackPanLaw& panLaw) {
    object.member(key, [&](const QRBJSONPath& path, int depth) {
        ObjectText law(object.writer(), path, depth);
        if (panLaw.isInherit()) {
            law.text("mode", "inherit");
        } else {
            law.floating("depthDB", *panLaw.depthDB);
            law.text("mode", "depthDB");
        }
        law.close();
    });
}

void InsertListKind::write(ObjectText& object, std::string_view key, const std::vector<QRBInsert>& inserts) {
    object.member(key, [&](const QRBJSONPath& p, int d) { writeTrees(object.writer(), inserts, p, d, encodeInsertObject); });
}

void MIDIClipListKind::write(ObjectText& object, std::string_view key, const std::vector<QRBMIDIClip>& clips) {
    object.member(key, [&](const QRBJSONPath& p, int d) { writeRecords(object.writer(), clips, p, d, writeMIDIClip); });
}

void MIDIPlaylistListKind::write(ObjectText& object, std::string_view key,
                                 const std::vector<QRBMIDIPlaylist>& playlists) {
    object.member(key, [&](const QRBJSONPath& p, int d) {
        writeRecords(object.writer(), playlists, p, d,
                     [](JSONWriter& w, const QRBMIDIPlaylist& playlist, const QRBJSONPath& pp, int pd) {
                         writePlaylist(w, playlist, pp, pd, writeMIDIClip);
                     });
    });
}

}  // namespace QRBSerialization::detail
