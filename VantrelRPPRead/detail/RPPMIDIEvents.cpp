#include "VantrelCore/Platform/Base64.h"
#include "VantrelRPPRead/RPPTextSyntax.h"
#include "VantrelRPPRead/detail/RPPChunkReaders.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <optional>
#include <string>
#include <tuple>

namespace RPPReader::detail {
namespace {

struct PendingNote {
    std::int64_t key = 0;
    std::int64_t tick = 0;
    std::int64_t velocity = 0;
    bool endedAnother = false;  // its note-on ended a sounding note of the key
};

// Note numbers and channels checked by dataByteFault make 2,048 keys.
constexpr std::size_t kNoteKeys = 128 * 16;

// The running state of one MIDI source chunk.
struct MIDIState {
    RPPMIDIEventData data;
    std::int64_t tick = 0;
    // The notes sounding, at most one per key, in no particular order, and the
    // place of each key's note in that list plus one (0: none). A hash map would
    // allocate a node per note; the table is made at the first note-on.
    std::vector<PendingNote> pending;
    std::vector<std::uint16_t> pendingPlace;
};

// The key of a checked note number (0 to 127) on a channel.
std::int64_t noteKey(std::int64_t note, std::int64_t channel) {
    assert(note >= 0 && note < 128 && channel >= 0 && channel < 16);
    return note | (channel << 7);
}

// Lists a note that sounded from `on` to the running tick (at least one tick long).
void endNote(MIDIState& state, const PendingNote& on) {
    std::int64_t length = 0;
    if (__builtin_sub_overflow(state.tick, on.tick, &length)) {
        length = state.tick > on.tick ? INT64_MAX : 1;
    }
    state.data.midi.notes.push_back(RPPMIDINote{.start = on.tick,
                                               .length = length < 1 ? 1 : length,
                                               .pitch = on.key & 127,
                                               .velocity = on.velocity,
                                               .channel = on.key >> 7});
}

// A note-on of a key already sounding ends the sounding note there (a key
// sounds once on a channel), and the new note takes its place; one in the
// instant the sounding note began is that note again (REAPER writes notes of a
// key that start together as one), which keeps the louder velocity.
void noteOn(MIDIState& state, std::int64_t key, std::int64_t velocity) {
    if (state.pendingPlace.empty()) state.pendingPlace.assign(kNoteKeys, 0);
    PendingNote note{.key = key, .tick = state.tick, .velocity = velocity};
    auto& place = state.pendingPlace[static_cast<std::size_t>(key)];
    if (place != 0 && state.pending[place - 1].tick == state.tick) {
        auto& sounding = state.pending[place - 1];
        sounding.velocity = std::max(sounding.velocity, velocity);
        ++state.data.midi.doubledNoteCount;
        return;
    }
    if (place != 0) {
        endNote(state, state.pending[place - 1]);
        ++state.data.midi.retriggeredNoteCount;
        note.endedAnother = true;
        state.pending[place - 1] = note;
        return;
    }
    state.pending.push_back(note);
    place = static_cast<std::uint16_t>(state.pending.size());
}

// Removes the key's note from the sounding ones and returns it.
std::optional<PendingNote> takePending(MIDIState& state, std::int64_t key) {
    if (state.pendingPlace.empty()) return std::nullopt;
    auto& place = state.pendingPlace[static_cast<std::size_t>(key)];
    if (place == 0) return std::nullopt;
    const PendingNote note = state.pending[place - 1];
    // The last note fills the gap, and its place follows it.
    state.pending[place - 1] = state.pending.back();
    state.pendingPlace[static_cast<std::size_t>(state.pending.back().key)] = place;
    state.pending.pop_back();
    place = 0;
    return note;
}

// Moves the clock by a delta; false (clock unchanged) when the sum leaves the 64-bit range.
bool advanceClock(MIDIState& state, std::int64_t delta) {
    std::int64_t next = 0;
    if (__builtin_add_overflow(state.tick, delta, &next)) return false;
    state.tick = next;
    state.data.midi.endTick = next;
    return true;
}

// A note-off ends its key's sounding note; but one at the very tick a note-on
// ended an earlier note of the key ("on, on, off" in one instant, as REAPER
// writes a note that ends where the next begins) is the earlier note's own, and
// the new note sounds on.
void noteOff(MIDIState& state, std::int64_t key) {
    if (state.pendingPlace.empty()) return;
    if (const auto place = state.pendingPlace[static_cast<std::size_t>(key)]; place != 0) {
        auto& sounding = state.pending[place - 1];
        if (sounding.endedAnother && sounding.tick == state.tick) {
            sounding.endedAnother = false;
            return;
        }
    }
    if (const auto taken = takePending(state, key)) endNote(state, *taken);
}

// The notes still sounding when the source's events end there, in the order they began.
void endSoundingNotes(MIDIState& state) {
    if (state.pending.empty()) return;
    std::sort(state.pending.begin(), state.pending.end(),
              [](const PendingNote& a, const PendingNote& b) { return std::tie(a.tick, a.key) < std::tie(b.tick, b.key); });
    for (const auto& on : state.pending) endNote(state, on);
    state.data.midi.unendedNoteCount += static_cast<std::int64_t>(state.pending.size());
    state.pending.clear();
}

void controller(MIDIState& state, std::int64_t type, std::int64_t d1, std::int64_t d2, std::int64_t channel) {
    RPPMIDICC event{.tick = state.tick, .number = 0, .channel = channel};
    switch (type) {
        case 14: {
            // d2 * 128 + d1 - 8192; out-of-range data cannot be a pitch bend.
            std::int64_t value = 0;
            if (__builtin_mul_overflow(d2, 128, &value) || __builtin_add_overflow(value, d1, &value) ||
                __builtin_sub_overflow(value, 8192, &value)) {
                return;
            }
            event.kind = static_cast<std::int64_t>(RPPMIDIControllerKind::pitchBend);
            event.value = value;
            break;
        }
        case 11:
            if (d1 == 123) return;  // "all notes off" is playback housekeeping, not content
            event.kind = static_cast<std::int64_t>(RPPMIDIControllerKind::controlChange);
            event.number = d1;
            event.value = d2;
            break;
        case 12:
            event.kind = static_cast<std::int64_t>(RPPMIDIControllerKind::programChange);
            event.value = d1;
            break;
        case 13:
            event.kind = static_cast<std::int64_t>(RPPMIDIControllerKind::channelPressure);
            event.value = d1;
            break;
        default:  // 10
            event.kind = static_cast<std::int64_t>(RPPMIDIControllerKind::polyPressure);
            event.number = d1;
            event.value = d2;
            break;
    }
    state.data.midi.ccs.push_back(event);
}

const char* dataByteName(std::int64_t type, bool first) {
    switch (type) {
        case 8:
        case 9: return first ? "note number" : "note velocity";
        case 10: return first ? "note number" : "pressure";
        case 11: return first ? "controller number" : "controller value";
        case 12: return "program number";
        case 13: return "pressure";
        default: return "pitch bend byte";
    }
}

// Returns the reason when a data byte that the conversion carries is not 7-bit:
// MIDI data bytes are 0 to 127, and the document holds nothing else. A release
// velocity and the unused byte of a program change or channel pressure are not carried.
std::optional<std::string> dataByteFault(std::int64_t type, std::int64_t d1, std::int64_t d2) {
    if (type < 8 || type > 14) return std::nullopt;
    const bool secondCarried = (type == 9 && d2 != 0) || type == 10 || type == 11 || type == 14;
    for (const bool first : {true, false}) {
        const std::int64_t value = first ? d1 : d2;
        if ((value >= 0 && value <= 127) || (!first && !secondCarried)) continue;
        return std::string("MIDI ") + dataByteName(type, first) + " " + std::to_string(value) +
               "; MIDI data values are 0 to 127";
    }
    return std::nullopt;
}

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A status or data byte as REAPER writes it, two hex digits, read at once; any
// other token as rppHexInteger reads it.
std::optional<std::int64_t> eventByteValue(std::string_view token) {
    if (token.size() == 2) {
        const int high = hexDigitValue(token[0]);
        const int low = hexDigitValue(token[1]);
        if (high >= 0 && low >= 0) return high * 16 + low;
    }
    return rppHexInteger(token);
}

// Returns the reason when the event cannot be carried (the event is then dropped).
// Taken into the loop over a source's lines, which nearly all are events.
[[gnu::always_inline]] inline std::optional<std::string> eventValues(MIDIState& state, const PlainEventValues& event) {
    if (!advanceClock(state, event.delta)) return std::nullopt;
    const std::int64_t type = event.status >> 4;
    const std::int64_t channel = event.status & 15;
    // Data bytes of 0 to 127, as nearly every event holds, are carried whatever the message.
    if (((event.data1 | event.data2) & ~std::int64_t{127}) != 0) {
        if (auto fault = dataByteFault(type, event.data1, event.data2)) return fault;
    }
    // Only a channel message's data bytes are checked: the key is made for notes alone.
    if (type == 9 && event.data2 > 0) {
        noteOn(state, noteKey(event.data1, channel), event.data2);
    } else if (type == 8 || type == 9) {
        noteOff(state, noteKey(event.data1, channel));
    } else if (type >= 10 && type <= 14) {
        controller(state, type, event.data1, event.data2, channel);
    }
    return std::nullopt;
}

// The same for an event line cut into tokens; nothing when a value does not read.
std::optional<std::string> eventLine(MIDIState& state, std::span<const std::string_view> tokens) {
    if (tokens.size() < 5) return std::nullopt;
    const auto delta = rppInteger(tokens[1]);
    const auto status = eventByteValue(tokens[2]);
    const auto d1 = eventByteValue(tokens[3]);
    const auto d2 = eventByteValue(tokens[4]);
    if (!delta || !status || !d1 || !d2) return std::nullopt;
    return eventValues(state, {.delta = *delta, .status = *status, .data1 = *d1, .data2 = *d2});
}

bool isEventBlank(char c) { return c == ' ' || c == '\t'; }

// The byte two hexadecimal digits at `at` spell; -1 when either is no digit.
int hexPairValue(const char* at) {
    const unsigned high = kRPPDigitValues[static_cast<unsigned char>(at[0])];
    const unsigned low = kRPPDigitValues[static_cast<unsigned char>(at[1])];
    return (high | low) > 15 ? -1 : static_cast<int>(high * 16 + low);
}

// readPlainEventLine, taken into the loop over a source's lines.
[[gnu::always_inline]] inline bool plainEventLine(std::string_view line, PlainEventValues& values) {
    const char* at = line.data();
    const char* const end = at + line.size();
    if (line.size() < 2 || (at[0] != 'E' && at[0] != 'e') || !isEventBlank(at[1])) return false;
    at += 2;
    while (at < end && isEventBlank(*at)) ++at;
    // The delta: digits only, few enough that no sum overflows (as rppInteger reads them).
    constexpr std::ptrdiff_t kMaxDeltaDigits = 18;
    const char* const deltaStart = at;
    std::uint64_t delta = 0;  // wraps harmlessly past the digits it takes
    while (at < end && static_cast<unsigned char>(*at - '0') < 10) delta = delta * 10 + static_cast<unsigned>(*at++ - '0');
    if (at == deltaStart || at - deltaStart > kMaxDeltaDigits || (at < end && !isEventBlank(*at))) return false;
    // As REAPER writes the bytes: one space before each pair, nothing after the last.
    if (end - at == 9 && at[0] == ' ' && at[3] == ' ' && at[6] == ' ') {
        const int status = hexPairValue(at + 1);
        const int data1 = hexPairValue(at + 4);
        const int data2 = hexPairValue(at + 7);
        if ((status | data1 | data2) >= 0) {
            values = {.delta = static_cast<std::int64_t>(delta), .status = status, .data1 = data1, .data2 = data2};
            return true;
        }
    }
    int bytes[3] = {};
    for (int b = 0; b < 3; ++b) {
        while (at < end && isEventBlank(*at)) ++at;
        if (end - at < 2) return false;
        bytes[b] = hexPairValue(at);
        at += 2;
        if (bytes[b] < 0 || (at < end && !isEventBlank(*at))) return false;
    }
    // What follows is not read, but a byte beyond ASCII there may join a blank to a
    // combining mark, which the line's tokenizer would read as part of the last byte.
    for (; at < end; ++at) {
        if (static_cast<unsigned char>(*at) >= 0x80) return false;
    }
    values = {.delta = static_cast<std::int64_t>(delta), .status = bytes[0], .data1 = bytes[1], .data2 = bytes[2]};
    return true;
}

}  // namespace

bool readPlainEventLine(std::string_view line, PlainEventValues& values) { return plainEventLine(line, values); }

namespace {

// An "X" block: a base64 payload that holds a SysEx message (F0 ... F7) or,
// as REAPER also stores them, a meta event (FF, type, data).
void dataBlock(MIDIState& state, LineCursor& cursor, std::span<const std::string_view> header) {
    bool bad = true;
    if (header.size() >= 2) {
        if (auto delta = rppInteger(header[1]); delta && *delta >= 0) bad = !advanceClock(state, *delta);
    }
    bool nested = false;
    const std::string payload = joinBlockLines(cursor, &nested);
    bad = bad || nested;
    const bool flagsClear = header.size() >= 3 && rppInteger(header[2]) == 0;
    // Decoded even from a damaged block: a meta event is no SysEx whatever the
    // block's delta or nesting, so it is kept (at the running tick) and never
    // counted as a dropped SysEx.
    const auto decoded = Base64::decode(payload);
    if (decoded && !decoded->empty()) {
        const auto first = static_cast<std::uint8_t>(decoded->front());
        const auto last = static_cast<std::uint8_t>(decoded->back());
        std::vector<std::uint8_t> bytes(decoded->size());
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>((*decoded)[i]);
        if (first == 0xFF) {
            state.data.midi.metaEvents.push_back(RPPMIDIMetaEvent{.tick = state.tick, .bytes = std::move(bytes)});
            return;
        }
        if (!bad && flagsClear && first == 0xF0 && last == 0xF7) {
            state.data.midi.sysEx.push_back(RPPMIDISysEx{.tick = state.tick, .bytes = std::move(bytes)});
            return;
        }
    }
    ++state.data.midi.droppedSysExCount;
}

}  // namespace

RPPMIDIEventData parseRPPMIDIEvents(LineCursor& cursor) {
    MIDIState state;
    Tokens tokens = lineTokens();
    PlainEventValues event;
    std::string_view line;
    while (cursor.next(line)) {
        if (line == ">") break;
        if (plainEventLine(line, event)) {
            if (auto fault = eventValues(state, event); fault && !state.data.unsupportedValue) {
                state.data.unsupportedValue = unsupportedValueAt(cursor.position, line, std::move(*fault));
            }
            continue;
        }
        tokenizeRPPLine(line, tokens);
        if (!line.empty() && line.front() == '<') {
            if (tokens[0] == "<X" || tokens[0] == "<x") {
                dataBlock(state, cursor, tokens);
            } else {
                skipRPPChunk(cursor);
            }
            continue;
        }
        if (tokens.empty()) continue;
        const std::string_view keyword = tokens[0];
        if (keyword == "E" || keyword == "e") {
            if (auto fault = eventLine(state, tokens); fault && !state.data.unsupportedValue) {
                state.data.unsupportedValue = unsupportedValueAt(cursor.position, line, std::move(*fault));
            }
        } else if (keyword == "HASDATA") {
            if (tokens.size() >= 3) {
                if (auto resolution = rppInteger(tokens[2])) state.data.midi.ticksPerQN = *resolution;
            }
        } else if (keyword == "POOLEDEVTS") {
            if (tokens.size() >= 2) state.data.midi.poolGUID = std::string(tokens[1]);
        }
    }
    endSoundingNotes(state);
    // Grown by doubling as the lines came: the events keep only their own room.
    state.data.midi.notes.shrink_to_fit();
    state.data.midi.ccs.shrink_to_fit();
    return std::move(state.data);
}

}  // namespace RPPReader::detail
