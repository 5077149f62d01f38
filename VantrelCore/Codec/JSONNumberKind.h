#pragma once

#include <nlohmann/json_fwd.hpp>

// True when a value of the JSON reader came from a JSON true or false, false for
// every number: the reader keeps the two kinds apart, so 1 and true differ here.
bool numberIsBoolean(const nlohmann::json& value);
