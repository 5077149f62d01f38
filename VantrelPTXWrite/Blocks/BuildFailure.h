#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <optional>
#include <string>

// The Pro Tools writer's general failure. Its message is the whole user-facing text:
//   emptyValue        "<name> must not be empty"
//   message           the text itself
//   blockNotFound     "Block 0x%04X not found" (four upper-case digits)
//   templateNotFound  "Template not found: <id>"
//   siteNotFound      "Template '<id>': <site> not found at byte <offset>: <detail>"
//                     (a site or offset that a check of a template cannot find)
struct BuildFailure : VantrelError {
    enum class Kind { emptyValue, message, blockNotFound, templateNotFound, siteNotFound };
    BuildFailure(Kind kind, std::string text, std::optional<std::uint64_t> offset = std::nullopt)
        : VantrelError(std::move(text)), kind(kind), offset(offset) {}
    Kind kind;
    std::optional<std::uint64_t> offset;  // where in the bytes being built the fault lies, when one is known

    static BuildFailure emptyValue(const std::string& name);
    static BuildFailure message(const std::string& text);
    static BuildFailure blockNotFound(std::uint16_t contentType);
    static BuildFailure templateNotFound(const std::string& id);
    // The byte writer's thrower: a field that does not lie inside the bytes is a
    // message case carrying the field's position.
    [[noreturn]] static void fromSink(std::string message, std::uint64_t offset);
    static BuildFailure siteNotFound(const std::string& templateId, const std::string& site, std::int64_t offset,
                                     const std::string& detail);
};
