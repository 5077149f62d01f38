/*
 * Builds the errors with their fixed wording; the factories return the error for the caller to
 * throw, except fromSink, which throws it itself.
 */
#include "VantrelSteinbergRead/Container/CPRError.h"

CPRError CPRError::malformed(const std::string& text, std::int64_t offset) {
    return CPRError(Kind::malformed, "CPR/NPR: " + text + " at byte " + std::to_string(offset), offset);
}

CPRError CPRError::malformedAt(const std::string& messageWithPosition, std::int64_t offset) {
    return CPRError(Kind::malformed, "CPR/NPR: " + messageWithPosition, offset);
}

CPRError CPRError::unbuildable(const std::string& text, std::optional<std::int64_t> offset) {
    // Without an offset, neither the text nor the `offset` field carries a position.
    return CPRError(Kind::malformed, offset ? text + " at byte " + std::to_string(*offset) : text, offset);
}

void CPRError::fromSink(std::string message, std::uint64_t offset) {
    throw CPRError(Kind::malformed, message, static_cast<std::int64_t>(offset));
}

CPRError CPRError::notContainer() {
    // No offset is passed, so `offset` stays empty here and in readOnly.
    return CPRError(Kind::notCPRContainer, kCPRNotContainerMessage);
}

CPRError CPRError::readOnly(const std::string& stepName) {
    // The escaped bytes in the text are an em dash in UTF-8.
    return CPRError(Kind::readOnlyContainer,
                    stepName +
                        ": RIF2 (native Nuendo .npr) containers are read-only; build a new RIFF session instead "
                        "\xE2\x80\x94 Nuendo opens RIFF .npr files.");
}
