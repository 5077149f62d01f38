#include "VantrelRPPWrite/RPPMIDISource.h"

#include "VantrelCore/Platform/Base64.h"
#include "VantrelCore/Platform/SHA256Digest.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <variant>

// A known false positive of GCC 12: a std::variant holding a std::vector "may be used uninitialized" when it is moved
// (-O3 inlining of the variant's move).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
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

using ShortMessage = std::array<int, 3>;
using SysExMessage = std::vector<std::uint8_t>;

struct Ev {
    std::int64_t tick = 0;
    std::variant<ShortMessage, SysExMessage> message;
    std::int64_t priority = 1;  // note-offs (0) first at a tick
    std::int64_t sequence = 0;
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
        return ShortMessage{0xE0 + channel, v & 0x7F, v >> 7};
    }
    // A controller number or key outside 0...127 names no controller or key: it was
    // written as another one (130 as 2), and is now not written.
    case 2:
        if (!inRange(controller.ctrlNum, 127)) return std::nullopt;
        return ShortMessage{0xB0 + channel, static_cast<int>(controller.ctrlNum), clampInt(value, 0, 127)};
    case 3: return ShortMessage{0xC0 + channel, clampInt(value, 0, 127), 0};
    case 4: return ShortMessage{0xD0 + channel, clampInt(value, 0, 127), 0};
    case 5:
        if (!inRange(controller.ctrlNum, 127)) return std::nullopt;
        return ShortMessage{0xA0 + channel, static_cast<int>(controller.ctrlNum), clampInt(value, 0, 127)};
    default: return std::nullopt;
    }
}

// A note as written: REAPER ticks of its note-on and note-off.
struct FittedNote {
    std::int64_t on = 0;
    std::int64_t off = 0;
    int pitch = 0;
    int velocity = 0;
    int channel = 0;
    std::size_t order = 0;  // its place in the source's list
};

// The source's notes as REAPER reads them back: one sounding note per key, each at least
// one tick long (a shorter note would put its note-off before its note-on).
std::vector<FittedNote> fittedNotes(const QRBMIDISource& source, RPPMIDIFit* fit) {
    std::vector<FittedNote> notes;
    notes.reserve(source.notes.size());
    RPPMIDIFit counted;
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
    std::vector<std::size_t> byKey(notes.size());
    for (std::size_t i = 0; i < byKey.size(); ++i) byKey[i] = i;
    std::stable_sort(byKey.begin(), byKey.end(), [&](std::size_t a, std::size_t b) {
        const auto& x = notes[a];
        const auto& y = notes[b];
        if (x.channel != y.channel) return x.channel < y.channel;
        if (x.pitch != y.pitch) return x.pitch < y.pitch;
        return x.on < y.on;
    });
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
    if (fit) *fit = counted;
    std::erase_if(notes, [&](const FittedNote& note) { return dropped[note.order]; });
    return notes;
}

std::vector<Ev> collectEvents(const QRBMIDISource& source) {
    std::vector<Ev> events;
    auto add = [&](std::int64_t tick, std::variant<ShortMessage, SysExMessage> message, std::int64_t priority) {
        events.push_back({tick, std::move(message), priority, static_cast<std::int64_t>(events.size())});
    };
    for (const auto& note : fittedNotes(source, nullptr)) {
        add(note.on, ShortMessage{0x90 + note.channel, note.pitch, note.velocity}, 1);
        add(note.off, ShortMessage{0x80 + note.channel, note.pitch, 0}, 0);
    }
    for (const auto& controller : source.controllers) {
        for (const auto& point : controller.breakpoints) {
            if (auto message = controllerMessage(controller, point.value)) {
                add(reaperTick(point.tick), *message, 1);
            }
        }
    }
    for (const auto& sysex : source.sysex) add(reaperTick(sysex.tick), sysex.data, 1);
    std::sort(events.begin(), events.end(), [](const Ev& a, const Ev& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        if (a.priority != b.priority) return a.priority < b.priority;
        return a.sequence < b.sequence;
    });
    return events;
}

// "E <delta> <b0> <b1> <b2>", each byte in lower-case hexadecimal of at least
// two digits (as "%02x" prints it). Written by hand: a large project has
// millions of these lines, and the formatted print took most of its rendering.
std::string shortEventLine(std::int64_t delta, const ShortMessage& message) {
    char text[64] = {'E', ' '};
    char* end = std::to_chars(text + 2, text + 24, delta).ptr;
    for (const int byte : message) {
        *end++ = ' ';
        const auto value = static_cast<unsigned>(byte);
        if (value < 0x10) *end++ = '0';
        end = std::to_chars(end, text + sizeof text, value, 16).ptr;
    }
    return std::string(text, end);
}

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

RPPMIDIFit sourceFit(const QRBMIDISource& source) {
    RPPMIDIFit fit;
    (void)fittedNotes(source, &fit);
    for (const auto& controller : source.controllers)
        for (const auto& point : controller.breakpoints)
            if (!controllerMessage(controller, point.value)) ++fit.pointsDropped;
    return fit;
}

RPPElementRef midiSourceElement(const QRBMIDISource& source, const std::optional<std::string>& poolGUID,
                                bool includeEvents, std::int64_t windowEndTick) {
    auto element = RPPElement::create("SOURCE", {poolGUID ? "MIDIPOOL" : "MIDI"});
    element->addRaw("HASDATA 1 960 QN");
    if (poolGUID) element->addRaw("POOLEDEVTS " + *poolGUID);
    if (!includeEvents) return element;

    const auto events = collectEvents(source);
    std::int64_t previous = 0;
    std::int64_t lastTick = 0;
    for (const auto& event : events) {
        // An event before the source's start is written at its start, the later ones at their own ticks.
        const auto tick = std::max<std::int64_t>(event.tick, 0);
        const auto delta = tick - previous;
        previous = tick;
        lastTick = std::max(lastTick, tick);
        if (const auto* message = std::get_if<ShortMessage>(&event.message)) {
            element->addRaw(shortEventLine(delta, *message));
        } else {
            const auto& bytes = std::get<SysExMessage>(event.message);
            auto sysex = RPPElement::create("X", {std::to_string(delta), "0"});
            sysex->addRaw(Base64::encode(std::as_bytes(std::span(bytes))));
            element->addChild(sysex);
        }
    }
    const std::int64_t sourceEnd =
        source.lengthTick ? std::max(*source.lengthTick, windowEndTick) : std::max<std::int64_t>(windowEndTick, 0);
    std::int64_t endTick = 0;
    if (!events.empty()) {
        endTick = std::max(sourceEnd / 1000, lastTick);
    } else if (sourceEnd >= 1000) {
        endTick = sourceEnd / 1000;
    }
    element->addRaw("E " + std::to_string(std::max<std::int64_t>(0, endTick - previous)) + " b0 7b 00");
    return element;
}

}  // namespace RPPMIDISource
