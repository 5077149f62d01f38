#pragma once

#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <nlohmann/json_fwd.hpp>

// JSON objects of pool files (with their regions) and of video clips. Decoders
// never fail: a missing key or a value of the wrong kind leaves the default.

// Returns the pool-file object. The probed audioInfo has no key: it is not written.
nlohmann::json encodePoolFileObject(const QRBPoolFile& poolFile);

// Returns the pool file of a pool-file object; "mediaKind" and "availability"
// other than the exact texts of a known case read as unknown.
QRBPoolFile decodePoolFileObject(const nlohmann::json& object);

// Returns the video-clip object; the two names and six numbers always.
nlohmann::json encodeVideoClipObject(const QRBVideoClip& clip);

// Returns the video clip of a video-clip object.
QRBVideoClip decodeVideoClipObject(const nlohmann::json& object);
