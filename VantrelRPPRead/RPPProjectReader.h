#pragma once

#include "VantrelRPPRead/RPPProject.h"
#include "VantrelRPPRead/RPPReadError.h"

#include <cstddef>
#include <filesystem>
#include <span>
#include <string_view>

class ConversionCancellationToken;

namespace RPPReader {

// Parses the text of a project without validating it. A text without a
// "<REAPER_PROJECT" line gives the default project. Throws only
// ConversionCancellationError (tested every 256 lines) and NestingTooDeep.
RPPProject parseRPPText(std::string_view text, const ConversionCancellationToken* cancellation = nullptr);

}  // namespace RPPReader

// Reads, decodes, parses and validates a project file. Throws
// ConversionCancellationError, PlatformFileIO::Failure, InvalidTextEncoding,
// NestingTooDeep, RPPInputValidation::UnsupportedValue (naming the file) or
// RPPInputValidation::InvalidNumber; never returns a partial project.
RPPProject loadRPPProject(const std::filesystem::path& file, const ConversionCancellationToken* cancellation = nullptr);

// The same for the bytes of a file already in memory (a UTF-8 byte-order mark is dropped).
RPPProject loadRPPProjectFromBytes(std::span<const std::byte> bytes,
                                   const ConversionCancellationToken* cancellation = nullptr);

// The same for text already in memory; the text must still be UTF-8.
RPPProject loadRPPProjectFromText(std::string_view text, const ConversionCancellationToken* cancellation = nullptr);

// Parses without cancellation tests and without validation.
RPPProject parseRPPProject(std::string_view text);
