#pragma once

#include "VantrelCore/Model/QRBBus.h"

#include <nlohmann/json_fwd.hpp>

// JSON objects of buses, sub-paths and hardware buses. Decoders never fail: a
// missing key or a value of the wrong kind leaves the field's default, and a
// missing "format" reads as "stereo".

// Returns the bus object; optional keys only when set, "channels" only when not 0.
nlohmann::json encodeBusObject(const QRBBus& bus);

// Returns the bus of a bus object.
QRBBus decodeBusObject(const nlohmann::json& object);

// Returns the sub-path object of a bus's "subPaths" or the Control Room's "crSubPaths".
nlohmann::json encodeSubPathObject(const QRBSubPath& subPath);

// Returns the sub-path of a sub-path object, wherever one is read.
QRBSubPath decodeSubPathObject(const nlohmann::json& object);

// Returns the hardware bus object: all four keys, always.
nlohmann::json encodeHardwareBusObject(const QRBHardwareBus& hardwareBus);

// Returns the hardware bus of a hardware bus object.
QRBHardwareBus decodeHardwareBusObject(const nlohmann::json& object);
