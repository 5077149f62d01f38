/*
 * Reads an FX chain into parallel lists with one entry per plug-in, in the order of the lines. A
 * single loop hands plug-in chunks, parameter envelopes and plain keyword lines to helpers that
 * fill the same result. What follows a plug-in chunk is stored in the last entry, except BYPASS,
 * which is held back for the next plug-in to take.
 */
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

namespace RPPReader::detail {
namespace {

bool isPluginChunk(std::string_view name) { return name == "VST" || name == "JS" || name == "DX" || name == "AU"; }

// Each per-plug-in list grows by one here, so an index means the same plug-in in all of them, and
// back() is valid on each once names is not empty.
void readPlugin(LineCursor& cursor, std::string_view line, FXChainParseResult& chain,
                std::optional<RPPFXBypass>& pendingBypass) {
    const std::string_view header = line.substr(1);
    const auto tokens = tokenizeRPPLine(header);
    chain.names.emplace_back(tokens.size() >= 2 ? unquoteRPPToken(tokens[1]) : std::string_view("<unknown>"));
    chain.parmEnvs.emplace_back();
    chain.parmNames.emplace_back();
    chain.headers.emplace_back(header);
    chain.bypass.push_back(pendingBypass.value_or(RPPFXBypass{}));
    chain.fxIDs.emplace_back();
    chain.presetNames.emplace_back();
    chain.wets.emplace_back();
    chain.serializedStates.emplace_back();
    // Used up by this plug-in: the next one gets the default bypass unless a BYPASS line of its
    // own comes first.
    pendingBypass.reset();
    chain.states.push_back(readPluginState(cursor));
}

void readParameterEnvelope(LineCursor& cursor, std::string_view line, FXChainParseResult& chain) {
    const auto tokens = tokenizeRPPLine(line.substr(1));
    const std::int64_t index = parmEnvelopeIndex(tokens);
    // Read before the index is checked, since the cursor has to leave the chunk and its automation
    // items count even when the points have no plug-in or index to go to.
    auto envelope = parseParmEnvelope(cursor);
    chain.automationItemCount += envelope.automationItemCount;
    if (index < 0 || chain.names.empty()) return;
    chain.parmEnvs.back()[index] = std::move(envelope.points);
    std::optional<std::string_view> name;
    // With six or more tokens, a last token that opens with a double quote or holds "/" is the
    // name. Otherwise the name is what follows the first colon of the second token: "3:wet" gives
    // index 3 and name "wet".
    if (tokens.size() >= 6 && (tokens.back().starts_with('"') || tokens.back().find('/') != std::string_view::npos)) {
        name = unquoteRPPToken(tokens.back());
    } else if (tokens.size() >= 2) {
        if (const auto colon = tokens[1].find(':'); colon != std::string_view::npos) name = tokens[1].substr(colon + 1);
    }
    if (name) chain.parmNames.back()[index] = std::string(*name);
}

void readChainKeyword(std::span<const std::string_view> tokens, FXChainParseResult& chain,
                      std::optional<RPPFXBypass>& pendingBypass) {
    const std::string_view keyword = tokens[0];
    if (keyword == "BYPASS") {
        RPPFXBypass bypass;
        if (tokens.size() >= 2) bypass.bypassed = rppInteger(tokens[1]).value_or(0) != 0;
        if (tokens.size() >= 3) bypass.offline = rppInteger(tokens[2]).value_or(0) != 0;
        pendingBypass = bypass;
        return;
    }
    // Ahead of the first plug-in there is no entry to write to, and back() on an empty list would
    // be undefined.
    if (tokens.size() < 2 || chain.names.empty()) return;
    if (keyword == "FXID") {
        chain.fxIDs.back() = std::string(tokens[1]);
    } else if (keyword == "WET") {
        if (auto wet = rppNumber(tokens[1])) chain.wets.back() = *wet;
    } else if (keyword == "PRESETNAME") {
        chain.presetNames.back() = std::string(unquoteRPPToken(tokens[1]));
    }
}

}  // namespace

FXChainParseResult parseFXChain(LineCursor& cursor) {
    FXChainParseResult chain;
    std::optional<RPPFXBypass> pendingBypass;
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        if (!line.empty() && line.front() == '<') {
            const std::string_view name = rppChunkName(line);
            if (isPluginChunk(name)) {
                readPlugin(cursor, line, chain, pendingBypass);
            } else if (name == "PARMENV") {
                readParameterEnvelope(cursor, line, chain);
            } else if (name == "JS_SER" && !chain.names.empty()) {
                // The serialized state of the JS plug-in read last before it.
                chain.serializedStates.back() = joinBlockLines(cursor);
            } else {
                skipRPPChunk(cursor);
            }
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (!tokens.empty()) readChainKeyword(tokens, chain, pendingBypass);
    }
    return chain;
}

std::string readPluginState(LineCursor& cursor) { return joinBlockLines(cursor); }

// Returns -1 when the token is missing or its piece is no integer. Empty pieces are skipped: in
// ":7:x" the first piece is empty, so the search moves past the colon and reads 7.
std::int64_t parmEnvelopeIndex(std::span<const std::string_view> tokens) {
    if (tokens.size() < 2) return -1;
    const std::string_view token = tokens[1];
    std::string_view first = token;
    // The first non-empty piece between colons; the whole token when there is none.
    std::size_t start = 0;
    while (start < token.size()) {
        const auto colon = token.find(':', start);
        const auto end = colon == std::string_view::npos ? token.size() : colon;
        if (end > start) {
            first = token.substr(start, end - start);
            break;
        }
        start = end + 1;
    }
    return rppInteger(first).value_or(-1);
}

}  // namespace RPPReader::detail
