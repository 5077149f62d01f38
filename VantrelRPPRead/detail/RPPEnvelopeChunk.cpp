/*
 * Collects an envelope chunk's points and counts its automation items, in one loop behind two
 * entry points that differ only in whether an ACT line can empty the point list.
 */
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

namespace RPPReader::detail {
namespace {

RPPEnvelopeReadResult readEnvelope(LineCursor& cursor, bool honourActiveFlag) {
    RPPEnvelopeReadResult result;
    bool active = true;
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        // A nested chunk is passed over whole, as its own ">" would otherwise end this loop early.
        if (!line.empty() && line.front() == '<') {
            skipRPPChunk(cursor);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (tokens.empty()) continue;
        if (tokens[0] == "PT") {
            if (tokens.size() < 3) continue;
            const auto position = rppNumber(tokens[1]);
            const auto value = rppNumber(tokens[2]);
            if (!position || !value) continue;
            // A missing or unreadable shape becomes 0, while a PT line lacking its position or
            // value is dropped.
            const std::int64_t shape = tokens.size() >= 4 ? rppInteger(tokens[3]).value_or(0) : 0;
            result.points.push_back(RPPEnvPoint{.position = *position, .value = *value, .shape = shape});
        } else if (tokens[0] == "ACT") {
            // Compared as text: "0.0" leaves the envelope on.
            if (honourActiveFlag && tokens.size() >= 2 && tokens[1] == "0") active = false;
        } else if (tokens[0] == "POOLEDENVINST") {
            ++result.automationItemCount;
        }
    }
    // Done after the loop, so ACT takes effect wherever it stands among the PT lines; the
    // automation item count stays.
    if (!active) result.points.clear();
    return result;
}

}  // namespace

RPPEnvelopeReadResult parseEnvelope(LineCursor& cursor) { return readEnvelope(cursor, true); }

RPPEnvelopeReadResult parseParmEnvelope(LineCursor& cursor) { return readEnvelope(cursor, false); }

}  // namespace RPPReader::detail
