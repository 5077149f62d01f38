#pragma once

#include "VantrelCore/Model/QRBInsert.h"

#include <nlohmann/json_fwd.hpp>

// JSON objects of plug-in inserts and their parameters. Byte fields travel as
// padded standard Base64 text. Decoders never fail: a missing key, a value of
// the wrong kind or a text that is not strict Base64 leaves the field's default.

// Returns the insert object; "slot" always, the rest only when set.
nlohmann::json encodeInsertObject(const QRBInsert& insert);

// Returns the insert of an insert object; {} gives the insert of slot 0.
QRBInsert decodeInsertObject(const nlohmann::json& object);

// Returns the parameter object; "index", "id" and "name" always.
nlohmann::json encodeInsertParamObject(const QRBInsertParam& param);

// Returns the parameter of a parameter object; without "isContinuous" it is continuous.
QRBInsertParam decodeInsertParamObject(const nlohmann::json& object);
