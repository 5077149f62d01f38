#pragma once

#include "VantrelCore/Model/QRBSurroundPan.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

// JSON object of a surround panner (a track's "surroundPan", a send's
// "surround"). Lanes are point lists: absent lanes are left out, empty lanes
// are kept as []. Decoders never fail; a malformed source state is dropped as
// a whole without touching the other keys.

// Returns the panner object; the panner without fields gives {}.
nlohmann::json encodeSurroundPanObject(const QRBSurroundPan& pan);

// Returns the panner of a panner object.
QRBSurroundPan decodeSurroundPanObject(const nlohmann::json& object);

// Returns the owner of an owner object, or nothing when "side" is not exactly
// "left" or "right", "lanes" is not an array of objects, or any lane is malformed.
std::optional<QRBSurroundSourceOwner> decodeSurroundSourceOwner(const nlohmann::json& object);

// Returns the lane of a lane object, or nothing unless "index" is an integral
// number and "points" an array of [position, value] pairs of integral numbers.
std::optional<QRBSurroundSourceLane> decodeSurroundSourceLane(const nlohmann::json& object);
