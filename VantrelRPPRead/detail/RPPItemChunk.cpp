#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <array>
#include <cmath>
#include <span>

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

// The keywords of an item's lines that its reader reads; `other` for the rest.
enum class ItemKeyword : unsigned char {
    other, position, length, snapOffs, beat, loop, mute, color, iguid, fadeIn, fadeOut, ypos, comp, take, name, guid,
    soffs, volPan, takeVolPan, playRate, chanMode, stretchMarkers,
};

// Taken into the reading of a line, as every line of an item asks it.
[[gnu::always_inline]] inline ItemKeyword itemKeywordOf(std::string_view keyword) {
    using enum ItemKeyword;
    switch (keyword.size()) {
        case 2:
            return keyword == "SM" ? stretchMarkers : other;
        case 4:
            if (keyword == "LOOP") return loop;
            if (keyword == "MUTE") return mute;
            if (keyword == "NAME") return name;
            if (keyword == "GUID") return guid;
            if (keyword == "BEAT") return beat;
            if (keyword == "YPOS") return ypos;
            if (keyword == "COMP") return comp;
            if (keyword == "TAKE") return take;
            return other;
        case 5:
            if (keyword == "IGUID") return iguid;
            if (keyword == "SOFFS") return soffs;
            if (keyword == "COLOR") return color;
            return other;
        case 6:
            if (keyword == "LENGTH") return length;
            if (keyword == "FADEIN") return fadeIn;
            if (keyword == "VOLPAN") return volPan;
            return other;
        case 7:
            return keyword == "FADEOUT" ? fadeOut : other;
        case 8:
            if (keyword == "POSITION") return position;
            if (keyword == "PLAYRATE") return playRate;
            if (keyword == "CHANMODE") return chanMode;
            if (keyword == "SNAPOFFS") return snapOffs;
            return other;
        case 10:
            return keyword == "TAKEVOLPAN" ? takeVolPan : other;
        default:
            return other;
    }
}

// The lengths of the keywords itemKeywordOf knows, one bit each.
constexpr std::uint32_t kItemKeywordLengths = 1u << 2 | 1u << 4 | 1u << 5 | 1u << 6 | 1u << 7 | 1u << 8 | 1u << 10;

// The keyword a trimmed item line opens with, told without cutting its first
// token: a keyword holds neither blanks nor quotes, so it is the line's first
// token exactly when a blank or the end of the line follows it, and a first
// token that is a keyword ends at the line's first blank. Only the lengths of
// keywords are looked at, and the first of them that a blank or the end
// follows decides. `readInPlace` is false where a byte beyond ASCII comes just
// after that blank (a blank with a combining mark is no blank): there the
// whole token list decides.
struct LeadingKeyword {
    ItemKeyword keyword = ItemKeyword::other;
    std::size_t length = 0;
    bool readInPlace = true;
};

[[gnu::always_inline]] inline LeadingKeyword leadingItemKeyword(std::string_view line) {
    for (std::size_t length = 2; length <= 10 && length <= line.size(); ++length) {
        if ((kItemKeywordLengths >> length & 1u) == 0) continue;
        if (length < line.size() && kindOf(line[length]) != ByteKind::blank) continue;
        const ItemKeyword keyword = itemKeywordOf(line.substr(0, length));
        if (keyword == ItemKeyword::other) return {};
        const bool beyondASCIIAfterBlank = line.size() - length >= 2 && kindOf(line[length + 1]) == ByteKind::beyondASCII;
        return {.keyword = keyword, .length = length, .readInPlace = !beyondASCIIAfterBlank};
    }
    return {};
}

// How many of a line's first tokens, its keyword included, the keyword's line
// reads; 0 for all of them.
constexpr std::size_t kMaxReadTokens = 7;
std::size_t tokensRead(ItemKeyword keyword) {
    using enum ItemKeyword;
    switch (keyword) {
        case other:
        case stretchMarkers:
            return 1;
        case fadeIn:
        case fadeOut:
            return 7;
        case volPan:
        case playRate:
            return 4;
        case ypos:
        case comp:
        case soffs:
        case takeVolPan:
            return 3;
        case take:
            return 0;
        default:
            return 2;
    }
}

// Taken into the reading of a line in place, which reads nearly every line.
[[gnu::always_inline]] inline void readItemKeyword(ItemState& state, ItemKeyword keyword,
                                                   std::span<const std::string_view> tokens) {
    auto& item = state.item;
    switch (keyword) {
        case ItemKeyword::other:
            return;
        case ItemKeyword::position:
            return readInto(tokens, 1, item.position, rppNumber);
        case ItemKeyword::length:
            return readInto(tokens, 1, item.length, rppNumber);
        case ItemKeyword::snapOffs:
            return readInto(tokens, 1, item.snapOffs, rppNumber);
        case ItemKeyword::beat:
            return readInto(tokens, 1, item.beat, rppInteger);
        case ItemKeyword::loop:
        case ItemKeyword::mute:
            if (tokens.size() < 2) return;
            if (auto value = rppInteger(tokens[1])) (keyword == ItemKeyword::loop ? item.loop : item.mute) = *value != 0;
            return;
        case ItemKeyword::color:
            return readInto(tokens, 1, item.color, rppInteger);
        case ItemKeyword::iguid:
            if (tokens.size() >= 2) item.iguid = tokens[1];
            return;
        case ItemKeyword::fadeIn:
            return readFade(tokens, item.fadeIn);
        case ItemKeyword::fadeOut:
            return readFade(tokens, item.fadeOut);
        case ItemKeyword::ypos:
            return readLane(tokens, item);
        case ItemKeyword::comp:
            if (tokens.size() >= 3) readInto(tokens, 2, item.activeTakeIndex, rppInteger);
            return;
        case ItemKeyword::take:
            return startTake(state, tokens);
        case ItemKeyword::name:
            if (tokens.size() < 2) return;
            state.take.name = unquoteRPPToken(tokens[1]);
            if (state.playing) item.name = state.take.name;
            return;
        case ItemKeyword::guid:
            if (tokens.size() >= 2) state.take.guid = tokens[1];
            return;
        case ItemKeyword::soffs:
            return readOffsets(state, tokens);
        case ItemKeyword::volPan:
            return readVolPan(state, tokens);
        case ItemKeyword::takeVolPan:
            return readTakeVolPan(state, tokens);
        case ItemKeyword::playRate:
            if (!state.playing) return;
            readInto(tokens, 1, item.playRate, rppNumber);
            readInto(tokens, 2, item.preservePitch, rppInteger);
            readInto(tokens, 3, item.pitchOffset, rppNumber);
            return;
        case ItemKeyword::chanMode:
            if (tokens.size() < 2) return;
            if (auto mode = rppInteger(tokens[1])) {
                state.take.chanMode = *mode;
                if (state.playing) item.chanMode = *mode;
            }
            return;
        case ItemKeyword::stretchMarkers:
            if (state.playing) item.hasStretchMarkers = true;
            return;
    }
}

// Reads a line of the item by its whole token list, which takes its room when
// first used: most items have no line that needs it.
void readItemLineByTokens(ItemState& state, std::string_view line, Tokens& tokens) {
    if (tokens.capacity() == 0) tokens = lineTokens();
    tokenizeRPPLine(line, tokens);
    if (!tokens.empty()) readItemKeyword(state, itemKeywordOf(tokens[0]), tokens);
}

void readMIDISource(ItemState& state, LineCursor& cursor, bool pooled) {
    auto data = parseRPPMIDIEvents(cursor);
    if (!state.playing) return;
    cursor.noteUnsupported(std::move(data.unsupportedValue));
    auto& item = state.item;
    item.isMIDI = true;
    auto& midi = item.midi.edit();
    midi = std::move(data.midi);
    midi.pooled = pooled;
}

void readMediaSource(ItemState& state, LineCursor& cursor, std::string_view line, ItemLineReading reading) {
    const auto source = parseRPPSourceChunk(cursor, declaredAvailability(line), reading);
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
    item.sourceFile = source.file;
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
    auto& takeFX = item.takeFX.edit();
    takeFX.names = std::move(chain.names);
    takeFX.states = std::move(chain.states);
    takeFX.headers = std::move(chain.headers);
    takeFX.bypass = std::move(chain.bypass);
    takeFX.serializedStates = std::move(chain.serializedStates);
    item.automationItemCount += chain.automationItemCount;
}

void readItemSubChunk(ItemState& state, LineCursor& cursor, std::string_view line, ItemLineReading reading) {
    const std::string_view name = rppChunkName(line);
    if (name == "SOURCE") {
        if (line == "<SOURCE MIDI" || line == "<SOURCE MIDIPOOL") {
            readMIDISource(state, cursor, line == "<SOURCE MIDIPOOL");
        } else {
            readMediaSource(state, cursor, line, reading);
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

using LeadingTokenViews = std::array<std::string_view, kMaxReadTokens>;

// `leading` is the room for the tokens cut in place, one for all lines of an item.
void readItemLine(ItemState& state, std::string_view line, Tokens& tokens, LeadingTokenViews& leading) {
    // The keyword first, then only the tokens its line reads, cut in place; a
    // line of no keyword read is passed over there. The token list takes the
    // lines whose first tokens are not plain ASCII, and TAKE lines (read whole).
    const LeadingKeyword keywordRead = leadingItemKeyword(line);
    if (keywordRead.keyword == ItemKeyword::other) return;
    if (!keywordRead.readInPlace) return readItemLineByTokens(state, line, tokens);
    const ItemKeyword keyword = keywordRead.keyword;
    const std::size_t wanted = tokensRead(keyword);
    if (wanted == 0) return readItemLineByTokens(state, line, tokens);
    leading[0] = line.substr(0, keywordRead.length);
    const auto valuesRead = leadingTokensASCII(line, keywordRead.length, std::span(leading).first(wanted).subspan(1));
    if (!valuesRead.read) return readItemLineByTokens(state, line, tokens);
    readItemKeyword(state, keyword, std::span<const std::string_view>(leading.data(), 1 + valuesRead.count));
}

}  // namespace

void parseRPPItemChunk(LineCursor& cursor, RPPItem& item, ItemLineReading reading) {
    ItemState state{item, RPPTake{}};
    Tokens tokens;
    LeadingTokenViews leading;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") {
            item.takes.push_back(std::move(state.take));
            return;
        }
        if (!line.empty() && line.front() == '<') {
            readItemSubChunk(state, cursor, line, reading);
            continue;
        }
        if (reading == ItemLineReading::inPlace) {
            readItemLine(state, line, tokens, leading);
        } else {
            readItemLineByTokens(state, line, tokens);
        }
    }
    // Cut off by the end of the text: the take being read is not kept.
}

}  // namespace RPPReader::detail
