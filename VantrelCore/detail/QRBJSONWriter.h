#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace QRBSerialization::detail {

// Writes a JSON tree as text: object members in key order (the tree keeps them
// sorted by bytes), compact, or indented by two blanks per level when
// `prettyPrinted`. Integers as written; floating-point numbers in their shortest
// form that reads back to the same value, with ".0" added to a whole number so
// that it stays a floating-point number. The same tree always gives the same bytes.
// Throws QRBError::nonFiniteNumber for a NaN or an infinity, and JSONError naming
// the JSON path of a text or key that is not UTF-8.
std::string writeJSON(const nlohmann::json& tree, bool prettyPrinted);

}  // namespace QRBSerialization::detail
