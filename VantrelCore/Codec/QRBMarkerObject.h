#pragma once

#include "VantrelCore/Model/QRBGroup.h"
#include "VantrelCore/Model/QRBMarker.h"
#include "VantrelCore/Model/QRBTempoPoint.h"

#include <nlohmann/json_fwd.hpp>

// Marker, meter-point and group objects of the session. Decoding never fails:
// unusable keys keep the defaults.

// Point markers are written without "kind"; empty comments are not written.
nlohmann::json encodeMarkerObject(const QRBMarker& marker);
// Reads "selection" and "cycle" kinds as "range"; other kind texts are kept.
QRBMarker decodeMarkerObject(const nlohmann::json& object);

// All four keys "tick", "bar", "num", "denom", always.
nlohmann::json encodeMeterPointObject(const QRBMeterPoint& meter);
// Missing keys read as tick 0, bar 1, 4/4.
QRBMeterPoint decodeMeterPointObject(const nlohmann::json& object);

// "name" and "tracks" always; "isEditGroup" only when false, "isMixGroup" only when true.
nlohmann::json encodeGroupObject(const QRBGroup& group);
// "tracks" with anything but texts reads as no tracks.
QRBGroup decodeGroupObject(const nlohmann::json& object);
