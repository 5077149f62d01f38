/*
 * Builds the dump as a vector of lines, which the last loop joins into one string. The plain-text
 * part comes first: session settings, buses, tracks and pool files, closed by the end marker. The
 * one-line JSON records follow that marker, first audio for each track, then MIDI for tracks that
 * have some. Small render helpers turn one value or one list into text, and the object helpers
 * nest them, so a clip record contains its fade records. Absent values read nil in the plain part
 * and null in the JSON part.
 */
#include "VantrelPTXWrite/Session/PTXSessionSpecDump.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <vector>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

std::string boolText(bool v) { return v ? "true" : "false"; }

std::string orNil(const std::optional<std::string>& v) { return v ? *v : "nil"; }

// Uses the shortest digits that read back as the same double, whatever the locale. That form needs
// far fewer than 64 characters, so the conversion cannot run out of room.
std::string doubleText(double v) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    std::string text(buffer, result.ptr);
    // A whole number gets a decimal part so that it still reads as a floating-point value: -3
    // becomes "-3.0". Text that already has a point or an exponent stays as it is, and so do
    // infinity and NaN, which would make no sense with ".0" behind them.
    if (std::isfinite(v) && text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

std::string escaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        // Puts a backslash before each backslash and double quote, so that neither can end or
        // alter the surrounding quoted text: a"b becomes a\"b. The bytes of multi-byte UTF-8
        // characters never equal these two, so working byte by byte cannot split a character.
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

std::string textList(const std::vector<std::string>& items) {
    std::string out = "[";
    // The opening quote is part of the separator, so two items a and b give ["a", "b"] and an
    // empty list gives [].
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", \"" : "\"") + escaped(items[i]) + "\"";
    return out + "]";
}

std::string integerList(const std::vector<std::int64_t>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + std::to_string(items[i]);
    return out + "]";
}

std::string quoted(std::string_view name) { return "\"" + escaped(name) + "\""; }

// The caller picks the word for a missing value, because the same helper serves the JSON records
// ("null") and the plain-text lines ("nil").
std::string optionalInteger(const std::optional<std::int64_t>& v, const char* absent) {
    return v ? std::to_string(*v) : absent;
}

std::string fadeObject(const PTXFadeSpec& fade) {
    // Any type other than in or out is written as a crossfade, so a new enumerator would need its
    // own case here.
    const char* kind = fade.type == PTXFadeType::in ? "fade_in" : fade.type == PTXFadeType::out ? "fade_out" : "crossfade";
    return "{\"type\":" + quoted(kind) + ",\"dur\":" + std::to_string(fade.length) +
           ",\"zoneStart\":" + optionalInteger(fade.zoneStart, "null") + "}";
}

std::string clipObject(const PTXClipSpec& clip) {
    std::string fades;
    // Empty output marks the first element. This works because fadeObject returns at least its
    // braces, so the text is no longer empty after one fade.
    for (const auto& f : clip.fades) fades += (fades.empty() ? "" : ",") + fadeObject(f);
    return "{\"start\":" + std::to_string(clip.start) + ",\"end\":" + std::to_string(clip.end) +
           ",\"muted\":" + boolText(clip.muted) + ",\"fades\":[" + fades + "]}";
}

std::string midiObject(const PTXMIDIClipSpec& clip) {
    return "{\"name\":" + quoted(clip.name) + ",\"posTick\":" + std::to_string(clip.positionTick) +
           ",\"lenTick\":" + std::to_string(clip.lengthTick) + ",\"posSamp\":" +
           optionalInteger(clip.positionSamples, "null") + ",\"lenSamp\":" + optionalInteger(clip.lengthSamples, "null") +
           ",\"muted\":" + boolText(clip.muted) + "}";
}

// Renders each clip and puts commas between the results, without brackets, which the caller adds.
// The render function must not return empty text for the first clip, since the comma test looks at
// what has been collected so far. No clips give an empty string.
template <typename Clip, typename Render>
std::string joined(const std::vector<Clip>& clips, Render render) {
    std::string out;
    for (const auto& c : clips) out += (out.empty() ? "" : ",") + render(c);
    return out;
}

// The first n characters (code points) of UTF-8 text.
std::string firstCharacters(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    std::size_t count = 0;
    while (i < text.size() && count < n) {
        // Takes one lead byte, and the loop below takes the continuation bytes (10xxxxxx) that
        // belong to it, so a cut never falls inside a character. With n = 1 and the bytes C3 A9
        // 41, i stops at 2 and count at 1.
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
        ++count;
    }
    // Text with fewer than n characters comes back whole, because i then stops at its size.
    return std::string(text.substr(0, i));
}

std::string lastComponent(std::string_view path) {
    // Only a forward slash separates components: "audio/kick.wav" gives "kick.wav", a path without
    // a slash comes back unchanged, and one that ends in a slash gives empty text.
    const auto slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

}  // namespace

namespace PTXSessionSpecDump {

std::string dump(const PTXSessionSpec& spec, std::string_view label) {
    std::vector<std::string> lines;
    const auto add = [&](std::string line) { lines.push_back(std::move(line)); };
    add("===== SPEC DUMP: " + std::string(label) + " =====");
    add("[session]");
    add("  sampleRate    = " + std::to_string(spec.sampleRate));
    add("  bitDepth      = " + std::to_string(spec.bitDepth));
    add("  frameRate     = " + spec.frameRate);
    add("  panDepth      = " + doubleText(spec.panDepth));
    add("  interleaved   = " + boolText(spec.interleaved));
    add("  sessionStart  = " + std::to_string(spec.sessionStart));
    add("  sessionLength = " + spec.sessionLength);
    add("  crFormat            = " + orNil(spec.crFormat));
    add("  removeCRSubPaths    = " + boolText(spec.removeCRSubPaths));
    add("  emitBusSubPaths     = " + boolText(spec.emitBusSubPaths));
    add("  showComments        = " + boolText(spec.showComments));
    add("  tempoMap.count      = " + std::to_string(spec.tempoMap.size()));
    add("  meterMap.count      = " + std::to_string(spec.meterMap.size()));
    add("  markers.count       = " + std::to_string(spec.markers.size()));
    add("  poolFiles.count     = " + std::to_string(spec.poolFiles.size()));
    add("[buses] count=" + std::to_string(spec.buses.size()));
    for (std::size_t b = 0; b < spec.buses.size(); ++b) {
        const auto& bus = spec.buses[b];
        add("  bus[" + std::to_string(b) + "] name=\"" + bus.name + "\" format=" + bus.format + " color=(" +
            std::to_string(bus.color.first) + "," + std::to_string(bus.color.second) +
            ") subPaths=" + std::to_string(bus.subPaths.size()));
        for (std::size_t s = 0; s < bus.subPaths.size(); ++s)
            add("    subPath[" + std::to_string(s) + "] name=\"" + bus.subPaths[s].name + "\" format=" +
                bus.subPaths[s].format + " channels=" + integerList(bus.subPaths[s].channels));
    }
    add("[tracks] count=" + std::to_string(spec.tracks.size()));
    for (std::size_t t = 0; t < spec.tracks.size(); ++t) {
        const auto& track = spec.tracks[t];
        add("  track[" + std::to_string(t) + "] name=\"" + track.name + "\" type=" + track.type + " format=" + track.format);
        add("    output=" + orNil(track.output) + " input=" + orNil(track.input));
        add("    active=" + boolText(track.active) + " hidden=" + boolText(track.hidden) + " solo=" +
            boolText(track.solo) + " soloSafe=" + boolText(track.soloSafe));
        add("    children=" + textList(track.children) + " clips.count=" + std::to_string(track.clips.size()) +
            " playlists.count=" + std::to_string(track.playlists.size()));
        std::vector<std::string> sends;
        // Each send becomes one item, the slot, an arrow and the bus name, in the order in which
        // the container yields them.
        for (const auto& [slot, send] : track.sends) sends.push_back(slot + "\u2192" + send.bus);
        add("    sends=" + textList(sends));
        add("    hasVolumeAuto=" + boolText(track.volumeAutomation.has_value()) +
            " hasMuteAuto=" + boolText(track.muteAutomation.has_value()) +
            " hasPanAuto=" + boolText(track.panAutomation.has_value()) +
            " hasSurroundPan=" + boolText(track.surroundPan.has_value()));
        // The flags above are printed for every track, but only volume automation also gets its
        // points listed, each as position:value:auxiliary. Automation that is present but has no
        // points prints volume=[].
        if (track.volumeAutomation) {
            std::vector<std::string> points;
            for (const auto& p : *track.volumeAutomation)
                points.push_back(std::to_string(p.position) + ":" + std::to_string(p.value) + ":" + std::to_string(p.auxiliary));
            add("    volume=" + textList(points));
        }
        // Notes are cut to 60 characters, not bytes, so the excerpt stays valid UTF-8 when the
        // notes are.
        if (!track.notes.empty()) add("    notes=\"" + firstCharacters(track.notes, 60) + "\"");
    }
    add("[poolFiles] count=" + std::to_string(spec.poolFiles.size()) + " (showing first 5)");
    // The count above is the full number of files; this loop stops at five or at the end of a
    // shorter list.
    for (std::size_t p = 0; p < spec.poolFiles.size() && p < 5; ++p) {
        const auto& file = spec.poolFiles[p];
        // A file without a name of its own is shown under the last component of its path.
        add("  pool[" + std::to_string(p) + "] name=\"" + (file.name ? *file.name : lastComponent(file.path)) +
            "\" path=" + file.path + " channelsHint=" + optionalInteger(file.channelsHint, "nil") +
            " isVideo=" + boolText(file.isVideo));
    }
    add("===== END SPEC DUMP =====");
    // The clips held directly by the track go under the fixed playlist name <main>, and its other
    // playlists follow under their own names. A track without clips still gets its main line, with
    // "clips":[], so each track shows up here at least once.
    for (const auto& track : spec.tracks) {
        add("SPECJSON {\"track\":" + quoted(track.name) + ",\"playlist\":\"<main>\",\"clips\":[" +
            joined(track.clips, clipObject) + "]}");
        for (const auto& playlist : track.playlists)
            add("SPECJSON {\"track\":" + quoted(track.name) + ",\"playlist\":" + quoted(playlist.name) + ",\"clips\":[" +
                joined(playlist.clips, clipObject) + "]}");
    }
    for (const auto& track : spec.tracks) {
        // Unlike the audio records, a track with neither MIDI clips nor MIDI playlists is left
        // out. One that has only playlists still gets a <main> line with an empty clip list.
        if (track.midiClips.empty() && track.midiPlaylists.empty()) continue;
        add("MIDIJSON {\"track\":" + quoted(track.name) + ",\"playlist\":\"<main>\",\"clips\":[" +
            joined(track.midiClips, midiObject) + "]}");
        for (const auto& playlist : track.midiPlaylists)
            add("MIDIJSON {\"track\":" + quoted(track.name) + ",\"playlist\":" + quoted(playlist.name) + ",\"clips\":[" +
                joined(playlist.clips, midiObject) + "]}");
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) text += (i ? "\n" : "") + lines[i];
    return text;
}

}  // namespace PTXSessionSpecDump
