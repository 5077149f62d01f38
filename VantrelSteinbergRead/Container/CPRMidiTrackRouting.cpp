/*
 * Reads the routing at the head of a MIDI track's channel object and finds the byte holding its
 * mute state. The routing reader walks the fields in stored order through one bounded cursor and
 * gives up at the first form word, text or length that disagrees. The state search goes by name
 * over the whole track's bytes and does not depend on the routing.
 */
#include "VantrelSteinbergRead/Container/CPRMidiTrackRouting.h"

#include "VantrelSteinbergRead/Container/CPRGeometry.h"

#include "VantrelCore/Platform/ByteCursor.h"

#include <string_view>

namespace CPRMidiTrackRoutings {

namespace {

// The form words every saved routing shows: before the output (3, or 2 for a track
// whose output is not connected), before the input, and between the input's driver and
// device.
constexpr std::uint16_t kOutputForm = 3;
constexpr std::uint16_t kNoOutputForm = 2;
constexpr std::uint16_t kInputForm = 3;
constexpr std::uint16_t kInputDeviceForm = 0;

// A text of the routing: a u32 length counting the NUL, then the bytes; none without the NUL.
std::optional<std::string> text(ByteCursor& cursor, std::string_view what) {
    const auto length = cursor.u32be(what);
    // Length 0 is an empty text with no NUL stored; length 1 is the NUL alone and gives an empty
    // text too. Past this line there is at least one byte for back() to read.
    if (length == 0) return std::string();
    auto bytes = cursor.text(length, what);
    if (bytes.back() != '\0') return std::nullopt;
    bytes.pop_back();
    return bytes;
}

}  // namespace

std::optional<CPRMidiTrackRouting> read(std::span<const std::byte> bytes, std::int64_t contentStart,
                                        std::int64_t contentEnd) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    if (contentStart < 0 || contentEnd < contentStart || contentEnd > size) return std::nullopt;
    // The cursor ends at contentEnd but counts from contentStart, so no field runs into the next
    // object and channelPosition is an offset into `bytes`, not into the content.
    ByteCursor cursor(bytes.subspan(static_cast<std::size_t>(contentStart), static_cast<std::size_t>(contentEnd - contentStart)),
                      static_cast<std::uint64_t>(contentStart));
    try {
        CPRMidiTrackRouting routing;
        const auto form = cursor.u16be("MIDI output form");
        std::optional<std::string> device;
        std::optional<std::string> port;
        if (form == kOutputForm) {
            device = text(cursor, "MIDI output device");
            cursor.skip(4, "MIDI output word");
            port = text(cursor, "MIDI output port");
        } else if (form == kNoOutputForm) {
            // Saved as eight zero bytes, the only form of it a project shows.
            if (cursor.u64be("MIDI output (none)") != 0) return std::nullopt;
            device = port = std::string();
        }
        // An unknown output form leaves both texts unset and is turned down here.
        if (!device || !port || cursor.u16be("MIDI input form") != kInputForm) return std::nullopt;
        const auto driver = text(cursor, "MIDI input driver");
        if (!driver || cursor.u16be("MIDI input device form") != kInputDeviceForm) return std::nullopt;
        const auto input = text(cursor, "MIDI input device");
        if (!input) return std::nullopt;
        routing.outputDevice = *device;
        routing.outputPort = *port;
        routing.inputDriver = *driver;
        routing.inputDevice = *input;
        routing.channelPosition = static_cast<std::int64_t>(cursor.offset());
        routing.channel = cursor.i32be("MIDI output channel");
        routing.switches = cursor.u32be("MIDI track switches");
        return routing;
    } catch (const ByteCursorError&) {
        return std::nullopt;
    }
}

std::optional<std::int64_t> findChannelStateFlags(std::span<const std::byte> track) {
    static constexpr std::string_view kName = "MidiChannel";
    const auto name = std::span(reinterpret_cast<const std::byte*>(kName.data()), kName.size());
    const auto size = static_cast<std::int64_t>(track.size());
    const std::byte nul[] = {std::byte{0}};
    std::optional<std::int64_t> candidate;
    int candidates = 0;
    for (auto at = findBytes(track, name, 0, size); at >= 0; at = findBytes(track, name, at + 1, size)) {
        if (at < 2) continue;
        const auto end = findBytes(track, nul, at, size);
        if (end < 0 || end + 8 >= size) continue;
        // The length word tells a whole name from the same letters inside other data. For
        // "MidiChannel 2" at 100 the NUL is at 113, the u16 at 98 must be 14, and the result is
        // 121, the last of the eight bytes after the NUL.
        if (readUInt16BE(track, at - 2) != static_cast<std::uint16_t>(end - at + 1)) continue;
        candidate = end + 8;
        ++candidates;
    }
    // With two matches nothing tells which is the track's own, so neither is returned.
    return candidates == 1 ? candidate : std::nullopt;
}

std::optional<std::int64_t> oneBasedChannel(std::int32_t stored) {
    if (stored < 0 || stored > 15) return std::nullopt;
    return static_cast<std::int64_t>(stored) + 1;
}

}  // namespace CPRMidiTrackRoutings
