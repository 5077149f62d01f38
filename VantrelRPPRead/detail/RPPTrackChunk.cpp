/*
 * Reads a TRACK chunk into an RPPTrack, sending plain lines to readTrackKeyword and nested chunks
 * to readTrackSubChunk. Both work on the same track and depend on line order, since a receive's
 * envelopes attach to the receive read last. Each chunk branch has to consume its chunk through
 * the closing ">", or the track loop would take the leftover lines as its own. Automation items of
 * envelopes and FX chains add up in one count on the track.
 */
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <cmath>

namespace RPPReader::detail {
namespace {

// A missing or unreadable token leaves the field as it was, so a short line keeps the earlier
// values.
template <typename T, typename Rule>
void readInto(std::span<const std::string_view> tokens, std::size_t index, T& field, Rule rule) {
    if (index >= tokens.size()) return;
    if (auto value = rule(tokens[index])) field = *value;
}

void readVolPan(std::span<const std::string_view> tokens, RPPTrack& track) {
    readInto(tokens, 1, track.volume, rppNumber);
    readInto(tokens, 2, track.pan, rppNumber);
    if (tokens.size() < 4) return;
    // The sign of this token picks the case: -1 clears the gain and marks the default law, 0.5 is
    // stored as the track's own gain, and 0 or positive infinity changes neither field. Gain and
    // flag are set together so that they never disagree.
    const auto gain = rppNumber(tokens[3]);
    if (!gain) return;
    if (*gain < 0.0) {
        track.panLawGain.reset();
        track.panLawDefault = true;
    } else if (*gain > 0.0 && std::isfinite(*gain)) {
        track.panLawGain = *gain;
        track.panLawDefault = false;
    }
}

// Needs at least one token. The uncut line comes along because parseAuxRecv does its own cutting.
void readTrackKeyword(std::span<const std::string_view> tokens, RPPTrack& track, std::string_view line) {
    const std::string_view keyword = tokens[0];
    if (keyword == "NAME") {
        if (tokens.size() >= 2) track.name = std::string(unquoteRPPToken(tokens[1]));
    } else if (keyword == "BEAT") {
        readInto(tokens, 1, track.beat, rppInteger);
    } else if (keyword == "PEAKCOL") {
        readInto(tokens, 1, track.peakColor, rppInteger);
    } else if (keyword == "VOLPAN") {
        readVolPan(tokens, track);
    } else if (keyword == "WIDTH") {
        readInto(tokens, 1, track.width, rppNumber);
    } else if (keyword == "SHOWINMIX") {
        if (tokens.size() >= 2) {
            // Any nonzero integer means shown; an unreadable one keeps the earlier setting. The
            // track panel's flag is at token 4 and is read only when the line reaches that far.
            if (auto value = rppInteger(tokens[1])) track.showInMixer = *value != 0;
        }
        if (tokens.size() >= 5) {
            if (auto value = rppInteger(tokens[4])) track.showInTrackPanel = *value != 0;
        }
    } else if (keyword == "MUTESOLO") {
        readInto(tokens, 1, track.muteSolo.mute, rppInteger);
        readInto(tokens, 2, track.muteSolo.solo, rppInteger);
        readInto(tokens, 3, track.muteSolo.soloDefeat, rppInteger);
    } else if (keyword == "ISBUS") {
        readInto(tokens, 1, track.isBus, rppInteger);
        readInto(tokens, 2, track.busDepth, rppInteger);
    } else if (keyword == "BUSCOMP") {
        readInto(tokens, 1, track.busComp, rppInteger);
    } else if (keyword == "NCHAN") {
        readInto(tokens, 1, track.nchan, rppInteger);
    } else if (keyword == "PANMODE") {
        readInto(tokens, 1, track.panMode, rppInteger);
    } else if (keyword == "MAINSEND") {
        readInto(tokens, 1, track.mainSend.enabled, rppInteger);
        readInto(tokens, 2, track.mainSend.parentChannel, rppInteger);
    } else if (keyword == "HWOUT") {
        if (auto output = parseHWOutLine(tokens)) track.hwOuts.push_back(*output);
    } else if (keyword == "FREEMODE") {
        readInto(tokens, 1, track.freeMode, rppInteger);
    } else if (keyword == "LANENAME") {
        // Cleared first, so that a second LANENAME line replaces the names instead of adding to
        // them.
        track.laneNames.clear();
        for (std::size_t i = 1; i < tokens.size(); ++i) track.laneNames.emplace_back(unquoteRPPToken(tokens[i]));
    } else if (keyword == "ITEMLANES") {
        readInto(tokens, 1, track.itemLanes, rppInteger);
    } else if (keyword == "LANESOLO") {
        readInto(tokens, 1, track.laneSolo, rppUnsigned);
    } else if (keyword == "AUXRECV") {
        if (auto receive = parseAuxRecv(line)) track.auxRecvs.push_back(std::move(*receive));
    }
}

// Takes over the contents of the chain. A track may have several chains, so the lists are appended
// in reading order, and effects of a later chain follow those of an earlier one.
void mergeFXChain(FXChainParseResult&& chain, RPPTrack& track) {
    const auto append = [](auto& to, auto& from) {
        to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
    };
    append(track.fxNames, chain.names);
    append(track.fxStates, chain.states);
    append(track.fxHeaders, chain.headers);
    append(track.fxBypass, chain.bypass);
    append(track.fxIDs, chain.fxIDs);
    append(track.fxWets, chain.wets);
    append(track.fxPresetNames, chain.presetNames);
    append(track.fxSerializedStates, chain.serializedStates);
    // Keys are positions within the chain just read, so a second chain overwrites the first's.
    for (std::size_t i = 0; i < chain.parmEnvs.size(); ++i) {
        track.fxParmEnvs[static_cast<std::int64_t>(i)] = std::move(chain.parmEnvs[i]);
    }
    for (std::size_t i = 0; i < chain.parmNames.size(); ++i) {
        track.fxParmNames[static_cast<std::int64_t>(i)] = std::move(chain.parmNames[i]);
    }
    track.automationItemCount += chain.automationItemCount;
}

// Reads an envelope chunk, counting its automation items for the track.
RPPEnvelope readEnvelope(LineCursor& cursor, RPPTrack& track) {
    auto read = parseEnvelope(cursor);
    track.automationItemCount += read.automationItemCount;
    // The move is needed because returning a member of a local object would otherwise copy all its
    // points.
    return std::move(read.points);
}

// The member pointer names which envelope of the receive to fill, which lets volume, pan and mute
// share this code. The target is the last receive in the list, so an envelope chunk has to come
// after its AUXRECV.
void readReceiveEnvelope(LineCursor& cursor, RPPTrack& track, RPPEnvelope RPPAuxRecv::*field) {
    // Read before the list is checked: even with no receive to attach to, the chunk must be
    // consumed and its automation items counted.
    auto points = readEnvelope(cursor, track);
    if (!track.auxRecvs.empty()) track.auxRecvs.back().*field = std::move(points);
}

// A frozen track keeps its pre-freeze items and FX in a FREEZE chunk; they are
// not read, only counted, so the adapter can say what it did not convert.
void skipFreezeChunk(LineCursor& cursor, RPPTrack& track) {
    ++track.freezeChunkCount;
    // Depth 1 is the FREEZE chunk itself, so only items directly in it are counted and not those
    // of chunks nested deeper.
    std::size_t depth = 1;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            if (--depth == 0) return;
        } else if (!line.empty() && line.front() == '<') {
            if (depth == 1 && rppChunkName(line) == "ITEM") ++track.frozenItemCount;
            ++depth;
        }
    }
}

// Picks the reader by chunk name. Point envelopes are assigned, so a second chunk of the same name
// replaces the first, while items, receives and FX add to what is there.
void readTrackSubChunk(LineCursor& cursor, std::string_view line, RPPTrack& track, std::size_t expectedItems) {
    const std::string_view name = rppChunkName(line);
    if (name == "ITEM") {
        // Room for the expected items at the first: each growth of the list moves
        // every large item read so far. A track without items takes none.
        if (track.items.empty()) track.items.reserve(expectedItems);
        // Read in place: an item is a large record, and a moved copy would touch it twice.
        parseRPPItemChunk(cursor, track.items.emplace_back());
    } else if (name == "VOLENV2") {
        track.volumeEnvelope = readEnvelope(cursor, track);
    } else if (name == "PANENV2") {
        track.panEnvBalance = readEnvelope(cursor, track);
    } else if (name == "DUALPANENVL2") {
        track.panEnvDualL = readEnvelope(cursor, track);
    } else if (name == "DUALPANENV2") {
        track.panEnvelopeR = readEnvelope(cursor, track);
    } else if (name == "WIDTHENV2" || name == "WIDTHENV") {
        // Only the presence of width points is kept; an envelope without points does not set the
        // flag.
        if (!readEnvelope(cursor, track).empty()) track.hasWidthEnvelope = true;
    } else if (name == "MUTEENV") {
        track.muteEnvelope = readEnvelope(cursor, track);
    } else if (name == "AUXVOLENV") {
        readReceiveEnvelope(cursor, track, &RPPAuxRecv::volEnvelope);
    } else if (name == "AUXPANENV") {
        readReceiveEnvelope(cursor, track, &RPPAuxRecv::panEnvelope);
    } else if (name == "AUXMUTEENV") {
        readReceiveEnvelope(cursor, track, &RPPAuxRecv::muteEnvelope);
    } else if (name == "AUXRECV") {
        // The values stand on the header line itself, so the body is skipped after they are read.
        if (auto receive = parseAuxRecv(line)) track.auxRecvs.push_back(std::move(*receive));
        skipRPPChunk(cursor);
    } else if (name == "FXCHAIN") {
        mergeFXChain(parseFXChain(cursor), track);
    } else if (name == "FREEZE") {
        skipFreezeChunk(cursor, track);
    } else {
        skipRPPChunk(cursor);
    }
}

}  // namespace

// Expects the header line to be already consumed and reads to the track's closing ">" or the last
// line. The expected item count is only a hint for reserving room: too low or too high, it does
// not change what is read.
void parseTrack(LineCursor& cursor, RPPTrack& track, std::size_t expectedItems) {
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        if (!line.empty() && line.front() == '<') {
            readTrackSubChunk(cursor, line, track, expectedItems);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (!tokens.empty()) readTrackKeyword(tokens, track, line);
    }
    // The items grew by doubling as they were read, or fewer came than expected;
    // a large session's tracks would keep up to as much spare room again (a
    // fifth of the parsed project). A list read to its expected size stays where it is.
    track.items.shrink_to_fit();
}

std::optional<RPPAuxRecv> parseAuxRecv(std::string_view line) {
    // The first character is dropped so that a "<AUXRECV" header and a plain "AUXRECV" line both
    // work. The plain line loses its "A", which does no harm because the keyword is never looked
    // at here: "AUXRECV 3 0 1 0" still has 3 at token 1.
    const auto tokens = tokenizeRPPLine(line.empty() ? line : line.substr(1));
    if (tokens.size() < 5) return std::nullopt;
    const auto source = rppInteger(tokens[1]);
    const auto mode = rppInteger(tokens[2]);
    const auto volume = rppNumber(tokens[3]);
    const auto pan = rppNumber(tokens[4]);
    // Source, mode, volume and pan are all required; one unreadable value drops the whole receive.
    if (!source || !mode || !volume || !pan) return std::nullopt;
    RPPAuxRecv receive;
    receive.sourceTrackIndex = *source;
    receive.mode = *mode;
    receive.volume = *volume;
    receive.pan = *pan;
    // Only a readable 1 means muted; any other value does not.
    if (tokens.size() >= 6) receive.muted = rppInteger(tokens[5]) == 1;
    // The channels stand at tokens 8 and 9. A line that ends before them keeps the struct's own
    // defaults, while an unreadable channel becomes 0.
    if (tokens.size() >= 9) receive.sourceChannel = rppInteger(tokens[8]).value_or(0);
    if (tokens.size() >= 10) receive.destChannel = rppInteger(tokens[9]).value_or(0);
    return receive;
}

}  // namespace RPPReader::detail

// Picks the one pan envelope to use for a track. The result refers into the track unless it is the
// shared empty one, so the track has to outlive it and must not be changed while it is in use.
const RPPEnvelope& effectivePanEnvelope(const RPPTrack& track) {
    // Static because the function returns a reference, and a local object would be gone by the
    // time the caller reads it.
    static const RPPEnvelope kEmpty;
    // In mode 6 the left envelope comes first, then the right one, and the balance envelope is
    // left out even when it has points.
    if (track.panMode == 6) {
        if (!track.panEnvDualL.empty()) return track.panEnvDualL;
        if (!track.panEnvelopeR.empty()) return track.panEnvelopeR;
        return kEmpty;
    }
    // In other modes the first envelope with points wins, balance before left before right.
    for (const auto* envelope : {&track.panEnvBalance, &track.panEnvDualL, &track.panEnvelopeR}) {
        if (!envelope->empty()) return *envelope;
    }
    return kEmpty;
}
