#include "VantrelRPPRead/RPPProjectReader.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PlatformFileIO.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelRPPRead/RPPInputValidation.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

namespace RPPReader {

namespace {

// parseRPPText for a text whose line separators are known.
RPPProject parseLines(std::string_view text, bool lineFeedsOnly, const ConversionCancellationToken* cancellation) {
    RPPProject project;
    detail::LineCursor cursor{.text = text, .lineFeedsOnly = lineFeedsOnly, .cancellation = cancellation};
    std::string_view line;
    while (cursor.next(line)) {
        if (!line.starts_with("<REAPER_PROJECT")) continue;
        project.hasProjectHeader = true;
        const auto tokens = tokenizeRPPLine(line);
        if (tokens.size() >= 3) project.version = std::string(tokens[2]);
        // REAPER writes the whole project; a text that stops inside it was cut off.
        project.truncated = !detail::readProjectChunk(cursor, project);
        project.unsupportedValue = std::move(cursor.unsupportedValue);
        break;
    }
    return project;
}

}  // namespace

RPPProject parseRPPText(std::string_view text, const ConversionCancellationToken* cancellation) {
    return parseLines(text, detail::holdsOnlyLineFeeds(text), cancellation);
}

}  // namespace RPPReader

namespace {

void testCancellation(const ConversionCancellationToken* cancellation) {
    if (cancellation != nullptr) cancellation->throwIfCancelled();
}

// The text of the bytes; `shape` is what one walk over them shows, so that a
// text seen to be ASCII (valid UTF-8 as it is) is not decoded.
std::string_view decodeUTF8(std::span<const std::byte> bytes, const RPPReader::detail::TextShape& shape) {
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (shape.seenASCIIOnly) return text;
    if (auto invalid = UnicodeText::firstInvalidUTF8(text)) {
        const auto [line, column] = RPPReader::detail::textPosition(text, *invalid);
        throw RPPReader::InvalidTextEncoding(*invalid, line, column);
    }
    // A byte-order mark would hide a header on the first line.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    return text;
}

}  // namespace

RPPProject loadRPPProject(const std::filesystem::path& file, const ConversionCancellationToken* cancellation) {
    testCancellation(cancellation);
    const auto bytes = PlatformFileIO::readFileUninitialised(file, cancellation);
    try {
        return loadRPPProjectFromBytes(bytes, cancellation);
    } catch (const RPPInputValidation::UnsupportedValue& error) {
        throw RPPInputValidation::UnsupportedValue(error.value, file.string());
    }
}

RPPProject loadRPPProjectFromBytes(std::span<const std::byte> bytes, const ConversionCancellationToken* cancellation) {
    const auto shape = RPPReader::detail::textShape(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    // Dropping a byte-order mark changes no line separator.
    const std::string_view text = decodeUTF8(bytes, shape);
    testCancellation(cancellation);
    auto project = RPPReader::parseLines(text, shape.lineFeedsOnly, cancellation);
    // Converting a file that is no project (empty, or another kind of text) would
    // "succeed" with an empty session; the user picked the wrong file.
    if (!project.hasProjectHeader)
        throw RPPReadError(RPPReadError::Code::noProject,
                           "The file holds no REAPER project: no line begins with \"<REAPER_PROJECT\".");
    testCancellation(cancellation);
    RPPInputValidation::validate(project, cancellation);
    return project;
}

RPPProject loadRPPProjectFromText(std::string_view text, const ConversionCancellationToken* cancellation) {
    return loadRPPProjectFromBytes(std::as_bytes(std::span(text.data(), text.size())), cancellation);
}

RPPProject parseRPPProject(std::string_view text) { return RPPReader::parseRPPText(text); }
