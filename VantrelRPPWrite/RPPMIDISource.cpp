#include "VantrelRPPWrite/RPPMIDISource.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/SHA256Digest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <span>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

RPPMIDIWindowError::RPPMIDIWindowError(std::string sourceID, std::string value)
    : VantrelError("MIDI source '" + sourceID + "' cannot be written to Reaper: " + value +
                   " exceeds the supported integer range."),
      sourceID(std::move(sourceID)),
      value(std::move(value)) {}

namespace RPPMIDISource {
namespace {

// The three bytes of a short message. Every status and data byte the writer
// makes lies in 0...255: statuses 0x80...0xEF, data brought into 0...127.
using ShortMessage = std::array<std::uint8_t, 3>;

ShortMessage shortMessage(int status, int first, int second) {
    return {static_cast<std::uint8_t>(status), static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)};
}

// One event as written: a short message, or the SysEx message of that index.
// Kept small: a large source's events are moved about while they are put in order.
struct Ev {
    std::int64_t tick = 0;
    std::int64_t sequence = 0;
    std::ptrdiff_t sysex = -1;  // index into the source's SysEx list, -1 for a short message
    std::uint8_t priority = 1;  // note-offs (0) first at a tick
    ShortMessage message{};
};

int clampInt(std::int64_t value, int low, int high) {
    return static_cast<int>(std::clamp<std::int64_t>(value, low, high));
}

// Document ticks (960,000 per quarter) to REAPER ticks (960), truncated toward zero.
std::int64_t reaperTick(std::int64_t documentTick) { return documentTick / 1000; }

bool inRange(std::int64_t value, std::int64_t high) { return value >= 0 && value <= high; }

// The message of a controller point; none for a lane on a channel outside 0...15 (it was
// written on channel 15), of a controller number or key outside 0...127, or of an unknown kind.
std::optional<ShortMessage> controllerMessage(const QRBMIDIController& controller, std::int64_t value) {
    if (!inRange(controller.channel, 15)) return std::nullopt;
    const int channel = static_cast<int>(controller.channel);
    switch (controller.ctrlType) {
    case 1: {
        // Saturating: a value far outside the 14-bit range must not overflow.
        const auto bend = value > INT64_MAX - 8192 ? INT64_MAX : value + 8192;
        const int v = clampInt(bend, 0, 16383);
        return shortMessage(0xE0 + channel, v & 0x7F, v >> 7);
    }
    // A controller number or key outside 0...127 names no controller or key: it was
    // written as another one (130 as 2), and is now not written.
    case 2:
        if (!inRange(controller.ctrlNum, 127)) return std::nullopt;
        return shortMessage(0xB0 + channel, static_cast<int>(controller.ctrlNum), clampInt(value, 0, 127));
    case 3: return shortMessage(0xC0 + channel, clampInt(value, 0, 127), 0);
    case 4: return shortMessage(0xD0 + channel, clampInt(value, 0, 127), 0);
    case 5:
        if (!inRange(controller.ctrlNum, 127)) return std::nullopt;
        return shortMessage(0xA0 + channel, static_cast<int>(controller.ctrlNum), clampInt(value, 0, 127));
    default: return std::nullopt;
    }
}

using FittedNote = RPPMIDIFittedSource::Note;

// The places of the notes ordered by channel, key and start, notes of one start in list order. A large source is
// dealt into its keys in one pass; the notes of a key, usually in order already, are sorted only when they are not.
std::vector<std::size_t> notesByKey(const std::vector<FittedNote>& notes) {
    constexpr std::size_t kKeys = 16 * 128;
    std::vector<std::size_t> byKey(notes.size());
    const auto keyOf = [&](std::size_t index) { return static_cast<std::size_t>(notes[index].channel * 128 + notes[index].pitch); };
    const auto earlier = [&](std::size_t a, std::size_t b) { return notes[a].on < notes[b].on; };
    if (notes.size() < 256) {
        for (std::size_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
        std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
            const auto& x = notes[a];
            const auto& y = notes[b];
            if (x.channel != y.channel) return x.channel < y.channel;
            if (x.pitch != y.pitch) return x.pitch < y.pitch;
            return x.on < y.on;
        });
        return byKey;
    }
    std::vector<std::size_t> first(kKeys + 1, 0);
    for (std::size_t i = 0; i < notes.size(); ++i) ++first[keyOf(i) + 1];
    for (std::size_t key = 0; key < kKeys; ++key) first[key + 1] += first[key];
    std::vector<std::size_t> next(first.begin(), first.end() - 1);
    for (std::size_t i = 0; i < notes.size(); ++i) byKey[next[keyOf(i)]++] = i;
    for (std::size_t key = 0; key < kKeys; ++key) {
        const auto begin = byKey.begin() + static_cast<std::ptrdiff_t>(first[key]);
        const auto end = byKey.begin() + static_cast<std::ptrdiff_t>(first[key + 1]);
        if (!std::is_sorted(begin, end, earlier)) std::stable_sort(begin, end, earlier);
    }
    return byKey;
}

// The source's notes as REAPER reads them back: one sounding note per key, each at least
// one tick long (a shorter note would put its note-off before its note-on).
std::vector<FittedNote> fittedNotes(const QRBMIDISource& source, RPPMIDIFit& counted) {
    std::vector<FittedNote> notes;
    notes.reserve(source.notes.size());
    for (const auto& note : source.notes) {
        std::int64_t end = 0;
        if (__builtin_add_overflow(note.tick, note.lengthTick, &end)) throw RPPMIDIWindowError(source.id, "note end");
        // A pitch or channel outside MIDI's names no key: it was written as another (200 as
        // 127, channel 20 as 15). The velocity is a value and is brought into range.
        if (!inRange(note.pitch, 127) || !inRange(note.channel, 15)) {
            ++counted.notesDropped;
            continue;
        }
        // A source's events start at its start: a note before it starts there.
        const auto on = std::max<std::int64_t>(reaperTick(note.tick), 0);
        notes.push_back({.on = on, .off = std::max(reaperTick(end), on + 1), .pitch = static_cast<int>(note.pitch),
                         .velocity = clampInt(note.velocity, 1, 127), .channel = static_cast<int>(note.channel),
                         .order = notes.size()});
    }
    const auto byKey = notesByKey(notes);
    std::vector<bool> dropped(notes.size(), false);
    std::size_t sounding = notes.size();  // the last kept note of the current key
    for (const auto index : byKey) {
        auto& note = notes[index];
        if (sounding != notes.size()) {
            auto& before = notes[sounding];
            if (before.channel == note.channel && before.pitch == note.pitch && note.on < before.off) {
                if (note.on == before.on) {
                    before.off = std::max(before.off, note.off);
                    before.velocity = std::max(before.velocity, note.velocity);
                    dropped[index] = true;
                    ++counted.stacked;
                    continue;
                }
                before.off = note.on;
                ++counted.shortened;
            }
        }
        sounding = index;
    }
    std::erase_if(notes, [&](const FittedNote& note) { return dropped[note.order]; });
    return notes;
}

bool earlierEvent(const Ev& a, const Ev& b) {
    if (a.tick != b.tick) return a.tick < b.tick;
    if (a.priority != b.priority) return a.priority < b.priority;
    return a.sequence < b.sequence;
}

// The events in the order they are written: by tick, note-offs first at a tick,
// then as listed (each note's on and off, the controllers' points, the SysEx
// messages). Each kind is collected as a run of its own, which usually comes in
// order already: the runs are then merged, else the whole is sorted. Both give
// the one order, as no two events share a place in the list.
std::vector<Ev> collectEvents(const QRBMIDISource& source, std::span<const FittedNote> notes) {
    std::size_t count = 2 * notes.size() + source.sysex.size();
    for (const auto& controller : source.controllers) count += controller.breakpoints.size();
    std::vector<Ev> events;
    events.reserve(count);
    std::vector<std::size_t> runEnds;
    // Note-ons, then note-offs, each keeping the place it has in the list.
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& note = notes[i];
        events.push_back({.tick = note.on, .sequence = static_cast<std::int64_t>(2 * i), .priority = 1,
                          .message = shortMessage(0x90 + note.channel, note.pitch, note.velocity)});
    }
    runEnds.push_back(events.size());
    for (std::size_t i = 0; i < notes.size(); ++i) {
        const auto& note = notes[i];
        events.push_back({.tick = note.off, .sequence = static_cast<std::int64_t>(2 * i + 1), .priority = 0,
                          .message = shortMessage(0x80 + note.channel, note.pitch, 0)});
    }
    runEnds.push_back(events.size());
    auto sequence = static_cast<std::int64_t>(events.size());
    for (const auto& controller : source.controllers) {
        for (const auto& point : controller.breakpoints) {
            if (auto message = controllerMessage(controller, point.value)) {
                events.push_back({.tick = reaperTick(point.tick), .sequence = sequence++, .priority = 1, .message = *message});
            }
        }
        runEnds.push_back(events.size());
    }
    for (std::size_t i = 0; i < source.sysex.size(); ++i) {
        events.push_back({.tick = reaperTick(source.sysex[i].tick), .sequence = sequence++,
                          .sysex = static_cast<std::ptrdiff_t>(i), .priority = 1});
    }
    runEnds.push_back(events.size());

    std::vector<std::pair<std::size_t, std::size_t>> runs;
    std::size_t start = 0;
    for (const auto end : runEnds) {
        if (end == start) continue;
        if (!std::is_sorted(events.begin() + static_cast<std::ptrdiff_t>(start),
                            events.begin() + static_cast<std::ptrdiff_t>(end), earlierEvent)) {
            std::sort(events.begin(), events.end(), earlierEvent);
            return events;
        }
        runs.emplace_back(start, end);
        start = end;
    }
    // Neighbouring runs merged pairwise until one is left.
    std::vector<Ev> merged(events.size());
    while (runs.size() > 1) {
        std::vector<std::pair<std::size_t, std::size_t>> next;
        for (std::size_t i = 0; i < runs.size(); i += 2) {
            const auto [first, middle] = runs[i];
            const auto last = i + 1 < runs.size() ? runs[i + 1].second : middle;
            const auto at = [&](std::size_t place) { return events.begin() + static_cast<std::ptrdiff_t>(place); };
            std::merge(at(first), at(middle), at(middle), at(last), merged.begin() + static_cast<std::ptrdiff_t>(first),
                       earlierEvent);
            next.emplace_back(first, last);
        }
        events.swap(merged);
        runs = std::move(next);
    }
    return events;
}

// "E <delta> <b0> <b1> <b2>", each byte in lower-case hexadecimal of at least
// two digits (as "%02x" prints it). Written by hand: a large project has
// millions of these lines, and the formatted print took most of its rendering.
// Returns the end of the text written into `text` (64 bytes).
char* shortEventLine(char* text, std::int64_t delta, const ShortMessage& message) {
    static constexpr char kHex[] = "0123456789abcdef";
    text[0] = 'E';
    text[1] = ' ';
    char* end = text + 2;
    // Most deltas have up to three digits (a note's length, the next note's start).
    if (delta >= 0 && delta < 1000) {
        if (delta >= 100) *end++ = static_cast<char>('0' + delta / 100);
        if (delta >= 10) *end++ = static_cast<char>('0' + delta / 10 % 10);
        *end++ = static_cast<char>('0' + delta % 10);
    } else {
        end = std::to_chars(end, text + 24, delta).ptr;
    }
    for (const std::uint8_t byte : message) {
        *end++ = ' ';
        *end++ = kHex[byte >> 4];
        *end++ = kHex[byte & 0xF];
    }
    return end;
}

// The event lines of a source, gathered in blocks that go into the chunk whole
// (after its first line). Lines indented past a few levels go in one by one.
class EventLines {
public:
    explicit EventLines(RPPChunkText& chunk) : chunk_(chunk), indent_(chunk.lineIndent()) {}

    void add(std::int64_t delta, const ShortMessage& message) {
        if (indent_ > kMaxIndent) {
            char text[64];
            chunk_.raw(std::string_view(text, shortEventLine(text, delta, message)));
            return;
        }
        if (used_ + 1 + indent_ + 64 > sizeof block_) flush();
        block_[used_++] = '\n';
        std::fill_n(block_ + used_, indent_, ' ');
        used_ += indent_;
        used_ = static_cast<std::size_t>(shortEventLine(block_ + used_, delta, message) - block_);
    }
    // Writes what is gathered into the chunk.
    void flush() {
        chunk_.lines(std::string_view(block_, used_));
        used_ = 0;
    }

private:
    static constexpr std::size_t kMaxIndent = 256;
    RPPChunkText& chunk_;
    std::size_t indent_;
    std::size_t used_ = 0;
    char block_[16384];
};

}  // namespace

std::string midiPoolGUID(const QRBMIDISource& source) {
    if (const auto kept = source.provenance.find("rppPoolGUID"); kept != source.provenance.end() && !kept->second.empty()) {
        return kept->second;
    }
    auto digits = SHA256Digest::hex(source.id).substr(0, 32);
    std::transform(digits.begin(), digits.end(), digits.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return "{" + digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20, 12) + "}";
}

RPPMIDIFittedSource fitSource(const QRBMIDISource& source) {
    RPPMIDIFittedSource fitted;
    fitted.notes = fittedNotes(source, fitted.fit);
    for (const auto& controller : source.controllers)
        for (const auto& point : controller.breakpoints)
            if (!controllerMessage(controller, point.value)) ++fitted.fit.pointsDropped;
    return fitted;
}

RPPMIDIFit sourceFit(const QRBMIDISource& source) { return fitSource(source).fit; }

void writeMIDISource(RPPChunkText& chunk, const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                     bool includeEvents, std::int64_t windowEndTick) {
    if (!includeEvents) {
        writeMIDISource(chunk, source, poolGUID, nullptr, windowEndTick);
        return;
    }
    const auto fitted = fitSource(source);
    writeMIDISource(chunk, source, poolGUID, &fitted, windowEndTick);
}

void writeMIDISource(RPPChunkText& chunk, const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                     const RPPMIDIFittedSource* fitted, std::int64_t windowEndTick) {
    chunk.open("SOURCE", poolGUID ? "MIDIPOOL" : "MIDI");
    chunk.raw("HASDATA 1 960 QN");
    if (poolGUID) chunk.raw("POOLEDEVTS ", *poolGUID);
    if (!fitted) {
        chunk.close();
        return;
    }

    const auto events = collectEvents(source, fitted->notes);
    std::int64_t previous = 0;
    std::int64_t lastTick = 0;
    char text[64];
    {
        EventLines lines(chunk);
        for (const auto& event : events) {
            // An event before the source's start is written at its start, the later ones at their own ticks.
            const auto tick = std::max<std::int64_t>(event.tick, 0);
            const auto delta = tick - previous;
            previous = tick;
            lastTick = std::max(lastTick, tick);
            if (event.sysex < 0) {
                lines.add(delta, event.message);
            } else {
                lines.flush();
                const auto& bytes = source.sysex[static_cast<std::size_t>(event.sysex)].data;
                chunk.open("X", std::string_view(text, std::to_chars(text, text + sizeof text, delta).ptr), "0");
                chunk.raw(Base64::encode(std::as_bytes(std::span(bytes))));
                chunk.close();
            }
        }
        lines.flush();
    }
    const std::int64_t sourceEnd =
        source.lengthTick ? std::max(*source.lengthTick, windowEndTick) : std::max<std::int64_t>(windowEndTick, 0);
    std::int64_t endTick = 0;
    if (!events.empty()) {
        endTick = std::max(sourceEnd / 1000, lastTick);
    } else if (sourceEnd >= 1000) {
        endTick = sourceEnd / 1000;
    }
    const auto rest = std::max<std::int64_t>(0, endTick - previous);
    chunk.raw("E ", std::string_view(text, std::to_chars(text, text + sizeof text, rest).ptr), " b0 7b 00");
    chunk.close();
}

}  // namespace RPPMIDISource
