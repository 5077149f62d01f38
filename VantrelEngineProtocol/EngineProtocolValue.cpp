/*
 * Compares values by kind first and content second, and finds object members without building a
 * std::string for the key.
 */
#include "VantrelEngineProtocol/EngineProtocolValue.h"

namespace VantrelEngineProtocol {

bool operator==(const Value& a, const Value& b) {
    return a.storage == b.storage;
}

const Value* member(const Object& object, std::string_view key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->second;
}

}  // namespace VantrelEngineProtocol
