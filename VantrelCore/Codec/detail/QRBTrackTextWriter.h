#pragma once

#include "VantrelCore/Codec/QRBJSONPath.h"

struct QRBTrack;

namespace QRBSerialization::detail {

class JSONWriter;

// Writes the track's object exactly as writing encodeTrackObject(track) would,
// without building its tree: the tracks are almost all of a document's text,
// and building and freeing their trees took most of the time of a render.
void writeTrackText(JSONWriter& writer, const QRBTrack& track, const QRBJSONPath& path, int depth);

}  // namespace QRBSerialization::detail
