#pragma once

#include "VantrelPTXWrite/Blocks/BuildFailure.h"

#include <cstdint>
#include <cstdio>
#include <string>

// The template-expansion failures of the Pro Tools writers (code `expand`): a
// template site, block or entry that is not as the writer expects.
namespace PTXExpandFailure {

inline BuildFailure invalidTemplate(const std::string& text, std::optional<std::uint64_t> offset = std::nullopt) {
    return {BuildFailure::Code::expand, BuildFailure::Kind::invalidTemplate, "Invalid template: " + text, offset};
}
inline BuildFailure requiredBlock(std::uint16_t contentType) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", contentType);
    return {BuildFailure::Code::expand, BuildFailure::Kind::requiredBlock,
            std::string("Required block 0x") + hex + " not found"};
}
inline BuildFailure missingTemplate(const std::string& id) {
    return {BuildFailure::Code::expand, BuildFailure::Kind::missingTemplate, "Missing template: " + id};
}
inline BuildFailure missingEntry(const std::string& text) {
    return {BuildFailure::Code::expand, BuildFailure::Kind::missingEntry, "Missing entry: " + text};
}
inline BuildFailure missingFooter(const std::string& text) {
    return {BuildFailure::Code::expand, BuildFailure::Kind::missingFooter, "Missing footer in " + text};
}
// The byte sink's refusals: an invalid template, carrying the field's position.
[[noreturn]] inline void fromSink(std::string message, std::uint64_t offset) { throw invalidTemplate(message, offset); }

}  // namespace PTXExpandFailure
