/*
 * Answers from the type the parsed value already stores, converting nothing.
 */
#include "VantrelCore/Codec/JSONNumberKind.h"

#include <nlohmann/json.hpp>

bool numberIsBoolean(const nlohmann::json& value) { return value.is_boolean(); }
