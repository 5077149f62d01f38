/*
 * Streams a track as JSON text straight from its record description, with the pan law written by
 * its own kind as a nested object. The bytes have to match those of the tree encoding, so member
 * order matters here.
 */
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

// A track is written from its description (QRBTrackDescription.h).

namespace QRBSerialization::detail {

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
            // depthDB precedes mode because nlohmann's default object keeps its keys sorted;
            // swapping the two would change the text. The dereference needs a depth to be set
            // whenever the law is not inherit.
            law.floating("depthDB", *panLaw.depthDB);
            law.text("mode", "depthDB");
        }
        law.close();
    });
}

}  // namespace QRBSerialization::detail
