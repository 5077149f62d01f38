#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelRPPRead/RPPReadError.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

namespace RPPReader::detail {

QRBMediaAvailability declaredAvailability(std::string_view headerLine) {
    if (headerLine.starts_with("<SOURCE _OFFLINE_WAVE")) return QRBMediaAvailability::offline;
    if (headerLine.starts_with("<SOURCE WAVE")) return QRBMediaAvailability::online;
    return QRBMediaAvailability::unknown;
}

bool isVideoSource(std::string_view headerLine, std::string_view file) {
    if (!headerLine.starts_with("<SOURCE VIDEO")) return false;
    return !QRBMediaClassifier::audioExtensions().contains(QRBMediaClassifier::fileExtension(file));
}

namespace {

void readNestedSource(LineCursor& cursor, std::string_view line, RPPSourceReadResult& result) {
    if (cursor.sourceDepth >= kMaxSourceNesting) {
        const auto offset = static_cast<std::size_t>(line.data() - cursor.text.data());
        const auto [lineNumber, column] = textPosition(cursor.text, offset);
        throw NestingTooDeep(lineNumber, column, kMaxSourceNesting);
    }
    ++cursor.sourceDepth;
    const auto nested = parseRPPSourceChunk(cursor, declaredAvailability(line));
    --cursor.sourceDepth;
    if (result.file.empty()) result.file = nested.file;
    result.startOffset += nested.startOffset;
    if (nested.reversed) result.reversed = true;
    if (isVideoSource(line, nested.file) || nested.isVideo) result.isVideo = true;
    if (line.starts_with("<SOURCE VIDEO") || nested.videoChunk) result.videoChunk = true;
    if (nested.availability != QRBMediaAvailability::unknown) result.availability = nested.availability;
}

}  // namespace

RPPSourceReadResult parseRPPSourceChunk(LineCursor& cursor, QRBMediaAvailability availability) {
    RPPSourceReadResult result;
    result.availability = availability;
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        if (line.starts_with("<SOURCE")) {
            readNestedSource(cursor, line, result);
            continue;
        }
        if (!line.empty() && line.front() == '<') {
            skipRPPChunk(cursor);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (tokens.size() < 2) continue;
        if (tokens[0] == "FILE") {
            result.file = std::string(unquoteRPPToken(tokens[1]));
        } else if (tokens[0] == "STARTPOS") {
            if (auto offset = rppNumber(tokens[1])) result.startOffset = *offset;
        } else if (tokens[0] == "MODE") {
            if (auto mode = rppInteger(tokens[1]); mode && (*mode & 2) != 0) result.reversed = true;
        }
    }
    return result;
}

}  // namespace RPPReader::detail
