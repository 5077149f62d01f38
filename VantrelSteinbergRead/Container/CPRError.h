#pragma once

#include "VantrelCore/Platform/VantrelError.h"

#include <cstdint>
#include <optional>
#include <string>

// The one error of the Steinberg reader and writer. A malformed file carries the
// decoder's fixed text followed by " at byte N", N being the absolute offset in
// the file where the decoder stopped; the container and read-only texts stand alone.
struct CPRError : VantrelError {
    enum class Kind { notCPRContainer, readOnlyContainer, malformed };

    CPRError(Kind kind, const std::string& message, std::optional<std::int64_t> offset = std::nullopt)
        : VantrelError(message), kind(kind), offset(offset) {}

    Kind kind;
    std::optional<std::int64_t> offset;  // absolute byte offset of the fault, when the text names one

    // "CPR/NPR: <text> at byte <offset>".
    static CPRError malformed(const std::string& text, std::int64_t offset);
    // A malformed file whose text already names its position (attribute trees).
    static CPRError malformedAt(const std::string& messageWithPosition, std::int64_t offset);
    // A project the writer cannot build from its templates or bricks: the text, and
    // " at byte N" after it when the fault has a position (no "CPR/NPR: " prefix:
    // the fault is in what the writer was given, not in a file the user chose).
    static CPRError unbuildable(const std::string& text, std::optional<std::int64_t> offset = std::nullopt);
    // The byte writer's thrower for the writer: a field outside the bytes it
    // patches, the sink's message (which names the field and position) unchanged.
    [[noreturn]] static void fromSink(std::string message, std::uint64_t offset);
    static CPRError notContainer();
    static CPRError readOnly(const std::string& stepName);
};

// Text of a file that is neither a RIFF nor a RIF2 project container.
inline constexpr const char* kCPRNotContainerMessage = "Not a CPR/NPR file (RIFF/RIF2 + NUND header missing)";
