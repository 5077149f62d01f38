#pragma once

// Template part of QRBSchemaReaders.h; needs the full JSON header, so only the
// schema reader's own sources include it.

#include <nlohmann/json.hpp>

namespace QRBSchemaReader::detail {

template <class Check>
void readArrayEach(const Json* value, const QRBJSONPath& path, Check&& check) {
    if (value == nullptr) {
        return;
    }
    const Json& array = requireArray(*value, path);
    std::size_t index = 0;
    for (const Json& element : array) {
        check(element, path / index);
        ++index;
    }
}

}  // namespace QRBSchemaReader::detail
