#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <cmath>

namespace RPPReader::detail {
namespace {

// The reading state of one ITEM chunk besides the item itself.
struct ItemState {
    RPPItem& item;
    RPPTake take;                  // the take being read
    bool playing = true;           // the take being read is the playing take
    double runningOffset = 0.0;    // the take's SOFFS plus its source's start offsets
    double volumeMagnitude = 1.0;  // |VOLPAN volume| of the item
};

template <typename T, typename Rule>
void readInto(std::span<const std::string_view> tokens, std::size_t index, T& field, Rule rule) {
    if (index >= tokens.size()) return;
    if (auto value = rule(tokens[index])) field = *value;
}

void startTake(ItemState& state, std::span<const std::string_view> tokens) {
    auto& item = state.item;
    ++item.takeCount;
    item.takes.push_back(std::move(state.take));
    state.take = RPPTake{};
    state.runningOffset = 0.0;
    state.playing = false;
    for (const auto token : tokens) {
        if (token == "SEL") state.playing = true;
    }
    if (!state.playing) return;
    item.activeTakeIndex = static_cast<std::int64_t>(item.takes.size());
    item.name.clear();
    item.sourceFile.clear();
    item.isVideo = false;
    item.audioInVideoSource = false;
    item.soffs = 0.0;
    item.playRate = 1.0;
    item.pitchOffset = 0.0;
    item.chanMode = 0;
    item.hasTakeFX = false;
    item.volume = state.volumeMagnitude;
    item.pan = 0.0;
    item.volumeEnvelope.clear();
    item.reversed = false;
    item.polarityInverted = false;
    item.hasStretchMarkers = false;
}

void applyVolumeProduct(ItemState& state, double product) {
    state.take.volume = std::fabs(product);
    if (product < 0.0) state.take.polarityInverted = true;
    if (!state.playing) return;
    state.item.volume = std::fabs(product);
    if (product < 0.0) state.item.polarityInverted = true;
}

void applyPan(ItemState& state, double pan) {
    state.take.pan = pan;
    if (state.playing) state.item.pan = pan;
}

void readVolPan(ItemState& state, std::span<const std::string_view> tokens) {
    if (tokens.size() >= 2) {
        if (auto volume = rppNumber(tokens[1])) {
            state.volumeMagnitude = std::fabs(*volume);
            double multiplier = 1.0;
            if (tokens.size() >= 4) multiplier = rppNumber(tokens[3]).value_or(1.0);
            applyVolumeProduct(state, *volume * multiplier);
        }
    }
    if (tokens.size() >= 3) {
        if (auto pan = rppNumber(tokens[2])) applyPan(state, *pan);
    }
}

void readTakeVolPan(ItemState& state, std::span<const std::string_view> tokens) {
    if (tokens.size() >= 3) {
        if (auto volume = rppNumber(tokens[2])) applyVolumeProduct(state, *volume * state.volumeMagnitude);
    }
    if (tokens.size() >= 2) {
        if (auto pan = rppNumber(tokens[1])) applyPan(state, *pan);
    }
}

void readFade(std::span<const std::string_view> tokens, RPPFade& fade) {
    readInto(tokens, 1, fade.curveType, rppNumber);
    if (tokens.size() >= 3) {
        if (auto a = rppNumber(tokens[2])) {
            double b = 0.0;
            if (tokens.size() >= 4) b = rppNumber(tokens[3]).value_or(0.0);
            fade.time = b == 0.0 ? *a : b;
        }
    }
    if (tokens.size() >= 7) readInto(tokens, 6, fade.shape, rppNumber);
}

void readLane(std::span<const std::string_view> tokens, RPPItem& item) {
    readInto(tokens, 1, item.ypos, rppNumber);
    if (tokens.size() < 3) return;
    const auto y = rppNumber(tokens[1]);
    const auto h = rppNumber(tokens[2]);
    if (!y || !h || !std::isfinite(*y) || !std::isfinite(*h) || !(*h > 0.0001)) return;
    const double q = *y / *h;
    if (!std::isfinite(q) || q < -9223372036854775808.0 || q >= 9223372036854775808.0) return;
    item.laneIndex = static_cast<std::int64_t>(std::round(q));
}

void readOffsets(ItemState& state, std::span<const std::string_view> tokens) {
    if (tokens.size() >= 2) {
        if (auto offset = rppNumber(tokens[1])) {
            state.runningOffset = *offset;
            state.take.soffs = *offset;
            if (state.playing) state.item.soffs = *offset;
        }
    }
    if (tokens.size() >= 3 && state.playing) readInto(tokens, 2, state.item.midiSoffsQN, rppNumber);
}

void readItemKeyword(ItemState& state, std::span<const std::string_view> tokens) {
    auto& item = state.item;
    const std::string_view keyword = tokens[0];
    if (keyword == "POSITION") {
        readInto(tokens, 1, item.position, rppNumber);
    } else if (keyword == "LENGTH") {
        readInto(tokens, 1, item.length, rppNumber);
    } else if (keyword == "SNAPOFFS") {
        readInto(tokens, 1, item.snapOffs, rppNumber);
    } else if (keyword == "BEAT") {
        readInto(tokens, 1, item.beat, rppInteger);
    } else if (keyword == "LOOP" || keyword == "MUTE") {
        if (tokens.size() < 2) return;
        if (auto value = rppInteger(tokens[1])) (keyword == "LOOP" ? item.loop : item.mute) = *value != 0;
    } else if (keyword == "COLOR") {
        readInto(tokens, 1, item.color, rppInteger);
    } else if (keyword == "IGUID") {
        if (tokens.size() >= 2) item.iguid = std::string(tokens[1]);
    } else if (keyword == "FADEIN") {
        readFade(tokens, item.fadeIn);
    } else if (keyword == "FADEOUT") {
        readFade(tokens, item.fadeOut);
    } else if (keyword == "YPOS") {
        readLane(tokens, item);
    } else if (keyword == "COMP") {
        if (tokens.size() >= 3) readInto(tokens, 2, item.activeTakeIndex, rppInteger);
    } else if (keyword == "TAKE") {
        startTake(state, tokens);
    } else if (keyword == "NAME") {
        if (tokens.size() < 2) return;
        state.take.name = std::string(unquoteRPPToken(tokens[1]));
        if (state.playing) item.name = state.take.name;
    } else if (keyword == "GUID") {
        if (tokens.size() >= 2) state.take.guid = std::string(tokens[1]);
    } else if (keyword == "SOFFS") {
        readOffsets(state, tokens);
    } else if (keyword == "VOLPAN") {
        readVolPan(state, tokens);
    } else if (keyword == "TAKEVOLPAN") {
        readTakeVolPan(state, tokens);
    } else if (keyword == "PLAYRATE") {
        if (!state.playing) return;
        readInto(tokens, 1, item.playRate, rppNumber);
        readInto(tokens, 2, item.preservePitch, rppInteger);
        readInto(tokens, 3, item.pitchOffset, rppNumber);
    } else if (keyword == "CHANMODE") {
        if (tokens.size() < 2) return;
        if (auto mode = rppInteger(tokens[1])) {
            state.take.chanMode = *mode;
            if (state.playing) item.chanMode = *mode;
        }
    } else if (keyword == "SM") {
        if (state.playing) item.hasStretchMarkers = true;
    }
}

void readMIDISource(ItemState& state, LineCursor& cursor, bool pooled) {
    auto data = parseRPPMIDIEvents(cursor);
    if (!state.playing) return;
    cursor.noteUnsupported(std::move(data.unsupportedValue));
    auto& item = state.item;
    item.isMIDI = true;
    item.isPooledMIDI = pooled;
    item.midiTicksPerQN = data.midiTicksPerQN;
    item.midiNotes = std::move(data.midiNotes);
    item.midiCCs = std::move(data.midiCCs);
    item.midiSysEx = std::move(data.midiSysEx);
    item.droppedSysExCount = data.droppedSysExCount;
    item.midiPoolGUID = std::move(data.midiPoolGUID);
    item.midiEndTick = data.midiEndTick;
    item.midiMetaEvents = std::move(data.midiMetaEvents);
    item.midiRetriggeredNoteCount = data.retriggeredNoteCount;
    item.midiDoubledNoteCount = data.doubledNoteCount;
    item.midiUnendedNoteCount = data.unendedNoteCount;
}

void readMediaSource(ItemState& state, LineCursor& cursor, std::string_view line) {
    auto source = parseRPPSourceChunk(cursor, declaredAvailability(line));
    auto& take = state.take;
    take.sourceFile = source.file;
    state.runningOffset += source.startOffset;
    take.soffs = state.runningOffset;
    take.mediaAvailability = source.availability;
    if (source.reversed) take.reversed = true;
    if (!state.playing) return;
    auto& item = state.item;
    item.mediaAvailability = source.availability;
    item.isVideo = isVideoSource(line, source.file) || source.isVideo;
    item.audioInVideoSource = !item.isVideo && (line.starts_with("<SOURCE VIDEO") || source.videoChunk);
    item.sourceFile = std::move(source.file);
    item.soffs += source.startOffset;
    if (source.reversed) item.reversed = true;
}

void readTakeFX(ItemState& state, LineCursor& cursor) {
    auto& item = state.item;
    if (!state.playing) {
        item.hasInactiveTakeData = true;
        skipRPPChunk(cursor);
        return;
    }
    item.hasTakeFX = true;
    auto chain = parseFXChain(cursor);
    item.takeFXNames = std::move(chain.names);
    item.takeFXStates = std::move(chain.states);
    item.takeFXHeaders = std::move(chain.headers);
    item.takeFXBypass = std::move(chain.bypass);
    item.takeFXSerializedStates = std::move(chain.serializedStates);
    item.automationItemCount += chain.automationItemCount;
}

void readItemSubChunk(ItemState& state, LineCursor& cursor, std::string_view line) {
    const std::string_view name = rppChunkName(line);
    if (name == "SOURCE") {
        if (line == "<SOURCE MIDI" || line == "<SOURCE MIDIPOOL") {
            readMIDISource(state, cursor, line == "<SOURCE MIDIPOOL");
        } else {
            readMediaSource(state, cursor, line);
        }
    } else if (name == "VOLENV") {
        auto envelope = parseEnvelope(cursor);
        state.item.automationItemCount += envelope.automationItemCount;
        if (state.playing) {
            state.item.volumeEnvelope = std::move(envelope.points);
        } else if (!envelope.points.empty()) {
            state.item.hasInactiveTakeData = true;
        }
    } else if (name == "TAKEFX" || name == "ITEMFX") {
        readTakeFX(state, cursor);
    } else {
        skipRPPChunk(cursor);
    }
}

}  // namespace

void parseRPPItemChunk(LineCursor& cursor, RPPItem& item) {
    ItemState state{item, RPPTake{}};
    Tokens tokens = lineTokens();
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            item.takes.push_back(std::move(state.take));
            return;
        }
        if (!line.empty() && line.front() == '<') {
            readItemSubChunk(state, cursor, line);
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (!tokens.empty()) readItemKeyword(state, tokens);
    }
    // Cut off by the end of the text: the take being read is not kept.
}

}  // namespace RPPReader::detail
