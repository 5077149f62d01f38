/*
 * Edits a session description in place: one part makes track and playlist names unique, the other
 * builds a bar display offset into the timeline. Names are compared in normalised form through one
 * shared set, and a renamed track can take its references along. The bar shift works out one tick
 * distance from the meter map and subtracts it from tick positions, with overflow ending in a
 * BuildFailure.
 */
#include "VantrelPTXWrite/Spec/PTXSessionSpecOperations.h"

#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>

namespace {

bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::int64_t checkedSubtract(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t r = 0;
    if (__builtin_sub_overflow(a, b, &r))
        throw BuildFailure::of(BuildFailure::Code::time,
                               "The bar display offset moves " + std::string(what) + " out of the 64-bit range");
    return r;
}

std::int64_t checkedAdd(std::int64_t a, std::int64_t b, std::string_view what) {
    std::int64_t r = 0;
    if (__builtin_add_overflow(a, b, &r))
        throw BuildFailure::of(BuildFailure::Code::time,
                               "The bar display offset moves " + std::string(what) + " out of the 64-bit range");
    return r;
}

void shiftOptional(std::optional<std::int64_t>& tick, std::int64_t shift, std::string_view what) {
    if (tick) *tick = checkedSubtract(*tick, shift, what);
}

void shiftMIDIClips(std::vector<PTXMIDIClipSpec>& clips, std::int64_t shift) {
    for (auto& clip : clips) clip.positionTick = checkedSubtract(clip.positionTick, shift, "a MIDI clip");
}

void shiftClips(std::vector<PTXClipSpec>& clips, std::int64_t shift) {
    for (auto& clip : clips) shiftOptional(clip.tickPosition, shift, "a clip");
}

}  // namespace

// Trims, turns each run of whitespace into one space and lowers the case, so "  Lead   Vox " and
// "lead vox" compare equal; blank text gives an empty string.
std::string normalisedName(std::string_view name) {
    std::string result;
    std::size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && isSpace(name[i])) ++i;
        if (i == name.size()) break;
        if (!result.empty()) result += ' ';
        while (i < name.size() && !isSpace(name[i]))
            result += static_cast<char>(std::tolower(static_cast<unsigned char>(name[i++])));
    }
    return result;
}

// The first holder keeps its name; later ones try .1, .2 and so on until the normalised form is
// new. With "Kick" and "kick.1" taken, "Kick" becomes "Kick.2".
std::string makeUniqueName(const std::string& name, std::set<std::string>& used, std::vector<std::string>& entries) {
    if (used.insert(normalisedName(name)).second) return name;
    for (std::int64_t k = 1;; ++k) {
        auto candidate = name + "." + std::to_string(k);
        if (used.insert(normalisedName(candidate)).second) {
            entries.push_back("'" + name + "' \u2192 '" + candidate + "'");
            return candidate;
        }
    }
}

void renameTrack(PTXSessionSpec& spec, std::size_t index, const std::string& newName) {
    const std::string old = spec.tracks[index].name;
    spec.tracks[index].name = newName;
    // References stay with another track that still has the exact old name. Of "Drums" and
    // "drums", the second becomes "drums.1"; no track is called "drums" any more, so its children
    // entries and inserts follow it.
    for (const auto& t : spec.tracks)
        if (t.name == old) return;
    for (auto& t : spec.tracks)
        std::replace(t.children.begin(), t.children.end(), old, newName);
    if (auto node = spec.insertsByTrack.extract(old)) {
        node.key() = newName;
        spec.insertsByTrack.insert_or_assign(newName, std::move(node.mapped()));
    }
}

std::vector<std::string> resolveNameCollisions(PTXSessionSpec& spec) {
    std::set<std::string> used;
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < spec.tracks.size(); ++i) {
        auto& track = spec.tracks[i];
        const std::string key = track.activePlaylistName ? *track.activePlaylistName : track.name;
        const auto unique = makeUniqueName(key, used, entries);
        if (unique != key) {
            if (track.activePlaylistName)
                track.activePlaylistName = unique;
            else
                renameTrack(spec, i, unique);
        }
        // A track shown under its playlist name still reserves its own name, so names handled
        // later avoid it.
        if (spec.tracks[i].activePlaylistName) used.insert(normalisedName(spec.tracks[i].name));
    }
    for (auto& track : spec.tracks) {
        std::map<std::string, std::string> renamed;
        for (auto& playlist : track.playlists) {
            const std::string old = playlist.name;
            playlist.name = makeUniqueName(old, used, entries);
            renamed.try_emplace(old, playlist.name);
        }
        for (auto& playlist : track.midiPlaylists) {
            // A MIDI playlist named like an audio playlist of the same track takes that one's new
            // name instead of getting another suffix.
            if (const auto it = renamed.find(playlist.name); it != renamed.end())
                playlist.name = it->second;
            else
                playlist.name = makeUniqueName(playlist.name, used, entries);
        }
    }
    return entries;
}

namespace PTXBarOffsetPrep {

double apply(PTXSessionSpec& spec) {
    const std::int64_t offset = spec.barDisplayOffset;
    if (offset == 0 || spec.meterMap.empty()) return 0.0;
    // A positive offset only raises the bar numbers; no position moves, so the result is zero
    // seconds.
    if (offset > 0) {
        for (auto& point : spec.meterMap) point.bar = checkedAdd(point.bar, offset, "a bar number");
        return 0.0;
    }
    // The bar that will read as bar 1: offset -2 gives 3. In 4/4 with bar 1 at tick 0, a bar is
    // 3,840,000 ticks and the shift is 7,680,000.
    const std::int64_t target = checkedSubtract(1, offset, "the first bar");
    std::vector<PTXMeterPointSpec> ordered = spec.meterMap;
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    // The last point in tick order whose bar is not past the target sets the bar length; if none
    // qualifies, the first point serves.
    const PTXMeterPointSpec* anchor = &ordered.front();
    for (const auto& point : ordered)
        if (point.bar <= target) anchor = &point;
    const double barTicks = static_cast<double>(anchor->num) * 3840000.0 / static_cast<double>(std::max<std::int64_t>(anchor->denom, 1));
    const double exact = static_cast<double>(anchor->tick) + static_cast<double>(target - anchor->bar) * barTicks;
    const double roundedShift = std::round(exact);
    // The upper limit is 2 to the power 63, one more than the integer can hold, hence >=; casting
    // such a value would be undefined.
    if (!std::isfinite(roundedShift) || roundedShift >= 9.2233720368547758e18 || roundedShift < -9.2233720368547758e18)
        throw BuildFailure::of(BuildFailure::Code::time, "The bar display offset " + std::to_string(offset) +
                                                             " moves the timeline out of the 64-bit range");
    const auto shift = static_cast<std::int64_t>(roundedShift);
    if (shift == 0) return 0.0;
    // Must run before the tempo points move, since the shift is measured on the old map.
    const double seconds = convertTicksToSeconds(shift, spec.tempoMap);
    for (auto& point : spec.tempoMap) point.tick = checkedSubtract(point.tick, shift, "a tempo point");
    for (auto& point : spec.meterMap) {
        point.tick = checkedSubtract(point.tick, shift, "a meter point");
        point.bar = checkedAdd(point.bar, offset, "a bar number");
    }
    for (auto& marker : spec.markers) {
        shiftOptional(marker.tickPosition, shift, "a marker");
        shiftOptional(marker.endTickPosition, shift, "a marker");
    }
    for (auto& track : spec.tracks) {
        shiftClips(track.clips, shift);
        for (auto& playlist : track.playlists) shiftClips(playlist.clips, shift);
        // Only the timeline position moves; sourceOffsetTick counts inside the source and stays.
        shiftMIDIClips(track.midiClips, shift);
        for (auto& playlist : track.midiPlaylists) shiftMIDIClips(playlist.clips, shift);
    }
    return seconds;
}

}  // namespace PTXBarOffsetPrep
