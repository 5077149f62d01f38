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

// A track is written from its description (QRBTrackDescription.h); its
// inserts are written as trees.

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

}  // namespace QRBSerialization::detail
