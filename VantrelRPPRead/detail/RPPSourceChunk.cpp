/*
 * Reads a SOURCE chunk into one result and folds the sources nested in it into that same result.
 * parseRPPSourceChunk and readNestedSource call each other, with cursor.sourceDepth limiting the
 * recursion. Plain lines are read either in place or through a token list, as the ItemLineReading
 * asks, and both ways end in readSourceValue.
 */
#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelRPPRead/RPPReadError.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <array>

namespace RPPReader::detail {

// Compares header prefixes only. A type that matches neither prefix gives unknown, which
// readNestedSource takes as having nothing to say about availability.
QRBMediaAvailability declaredAvailability(std::string_view headerLine) {
    if (headerLine.starts_with("<SOURCE _OFFLINE_WAVE")) return QRBMediaAvailability::offline;
    if (headerLine.starts_with("<SOURCE WAVE")) return QRBMediaAvailability::online;
    return QRBMediaAvailability::unknown;
}

bool isVideoSource(std::string_view headerLine, std::string_view file) {
    if (!headerLine.starts_with("<SOURCE VIDEO")) return false;
    // Any class other than audio counts as video here, so a VIDEO source is ruled out only by an
    // audio file.
    return QRBMediaClassifier::mediaExtensionOf(file) != QRBMediaClassifier::MediaExtension::audio;
}

namespace {

void readNestedSource(LineCursor& cursor, std::string_view line, ItemLineReading reading, RPPSourceReadResult& result) {
    // The limit is tested before descending, so deeply nested input ends in an error with a text
    // position instead of exhausting the call stack.
    if (cursor.sourceDepth >= kMaxSourceNesting) {
        // This subtraction needs the line to be a view into cursor.text; a copied line would give
        // a meaningless offset.
        const auto offset = static_cast<std::size_t>(line.data() - cursor.text.data());
        const auto [lineNumber, column] = textPosition(cursor.text, offset);
        throw NestingTooDeep(lineNumber, column, kMaxSourceNesting);
    }
    ++cursor.sourceDepth;
    const auto nested = parseRPPSourceChunk(cursor, declaredAvailability(line), reading);
    --cursor.sourceDepth;
    // A file name already read from the outer source wins over the nested one.
    if (result.file.empty()) result.file = nested.file;
    // Offsets of nested sources add up: an outer 1.5 already read and a nested 2.0 give 3.5.
    result.startOffset += nested.startOffset;
    // Reversal does not cancel out: a reversed source inside a reversed one is still reversed.
    if (nested.reversed) result.reversed = true;
    if (isVideoSource(line, nested.file) || nested.isVideo) result.isVideo = true;
    // This flag goes by the header alone, while isVideo also depends on the file; both pass up
    // through every level.
    if (line.starts_with("<SOURCE VIDEO") || nested.videoChunk) result.videoChunk = true;
    if (nested.availability != QRBMediaAvailability::unknown) result.availability = nested.availability;
}

// The keywords of a source's lines that its reader reads; `other` for the rest.
enum class SourceKeyword : unsigned char { other, file, startPosition, mode };

SourceKeyword sourceKeywordOf(std::string_view keyword) {
    if (keyword == "FILE") return SourceKeyword::file;
    if (keyword == "STARTPOS") return SourceKeyword::startPosition;
    if (keyword == "MODE") return SourceKeyword::mode;
    return SourceKeyword::other;
}

// A line of the keyword with its first value; the lines without one are passed over.
void readSourceValue(SourceKeyword keyword, std::string_view value, RPPSourceReadResult& result) {
    switch (keyword) {
        case SourceKeyword::other:
            return;
        case SourceKeyword::file:
            result.file = unquoteRPPToken(value);
            return;
        case SourceKeyword::startPosition:
            if (auto offset = rppNumber(value)) result.startOffset = *offset;
            return;
        case SourceKeyword::mode:
            // Only the bit of value 2 matters: mode 3 sets the flag, mode 1 does not, and no mode
            // clears it.
            if (auto mode = rppInteger(value); mode && (*mode & 2) != 0) result.reversed = true;
            return;
    }
}

// Reads a line by its whole token list, which takes its room when first used:
// nearly every source has no line that needs it.
void readSourceLineByTokens(std::string_view line, Tokens& tokens, RPPSourceReadResult& result) {
    if (tokens.capacity() == 0) tokens = lineTokens();
    tokenizeRPPLine(line, tokens);
    if (tokens.size() >= 2) readSourceValue(sourceKeywordOf(tokens[0]), tokens[1], result);
}

// The keyword first, then its value only where the keyword is read, both cut in
// place where they are plain ASCII; the token list takes the other lines.
void readSourceLine(std::string_view line, Tokens& tokens, RPPSourceReadResult& result) {
    std::array<std::string_view, 1> token;
    const auto keywordRead = leadingTokensASCII(line, 0, token);
    if (!keywordRead.read) return readSourceLineByTokens(line, tokens, result);
    if (keywordRead.count == 0) return;
    // The keyword is turned into an enum value now because the next call reuses the same
    // one-element array for the value.
    const SourceKeyword keyword = sourceKeywordOf(token[0]);
    if (keyword == SourceKeyword::other) return;
    const auto valueRead = leadingTokensASCII(line, keywordRead.end, token);
    // The fallback cuts the whole line again from its start, so nothing read so far needs to be
    // carried over.
    if (!valueRead.read) return readSourceLineByTokens(line, tokens, result);
    if (valueRead.count == 1) readSourceValue(keyword, token[0], result);
}

}  // namespace

RPPSourceReadResult parseRPPSourceChunk(LineCursor& cursor, QRBMediaAvailability availability, ItemLineReading reading) {
    RPPSourceReadResult result;
    result.availability = availability;
    Tokens tokens;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        // Has to come before the general "<" test, which would skip nested sources unread.
        if (line.starts_with("<SOURCE")) {
            readNestedSource(cursor, line, reading, result);
            continue;
        }
        if (!line.empty() && line.front() == '<') {
            skipRPPChunk(cursor);
            continue;
        }
        if (reading == ItemLineReading::inPlace) {
            readSourceLine(line, tokens, result);
        } else {
            readSourceLineByTokens(line, tokens, result);
        }
    }
    return result;
}

}  // namespace RPPReader::detail
