#pragma once

// The quick way through a QRB document: the elements of $.session.tracks are
// checked and mapped as they are read, their clips straight from the text into
// records, and the rest of the document becomes a tree as usual.

#include "VantrelCore/Model/QRBTrack.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>
#include <vector>

namespace QRBSerialization::detail {

// Reads `text` into `document`, a tree of everything but the elements of
// $.session.tracks (an empty list stands in their place), and `tracks`, those
// elements, each already checked by every schema pass and mapped. Returns false
// for text this reader leaves to the full parser: anything that is not a JSON
// object in plain form, a second "session" or "tracks", a track that is not an
// object, a "tracks" that is not a list. Throws the QRBError of a fault in a
// track. On false or a throw, the caller must read the document in order to
// learn which fault it reports first.
bool readTracksApart(std::string_view text, nlohmann::json& document, std::vector<QRBTrack>& tracks);

}  // namespace QRBSerialization::detail
