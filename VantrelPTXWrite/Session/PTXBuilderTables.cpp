/*
 * Supplies the lookup tables and small conversions that turn a session spec into values for a PTX
 * session: channel counts and suffixes, frame rates, fade records, folders and placeholder audio
 * data. One format table feeds both the supported list and the channel counts, so the two cannot
 * disagree. recordLargestPerBaseName fills its map under the same keys that placeholderAudioInfo
 * looks up, and ticksForSamples takes tempo points in the order sortedTempoMap gives. No state is
 * kept between calls apart from constant tables. The failure functions at the end return an error
 * and leave the throwing to the caller.
 */
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"

#include "VantrelPTXWrite/Layout/PTXPathRecords.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilderFailure.h"
#include "VantrelPTXWrite/Spec/PTXSpecTime.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

// A known false positive of GCC 12: std::operator+(const char*, std::string&&) inlined here "may overlap" in memcpy
// (GCC bug 105651).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wrestrict"
#endif

namespace {

struct FormatCount {
    std::string_view format;
    std::int64_t channels;
};

// A count is the sum of the numbers in the name: 7.1.4 has 7 + 1 + 4 = 12 channels. The row order
// is also the order in which supportedChannelFormats lists the names.
constexpr FormatCount kFormatCounts[] = {
    {"mono", 1},   {"stereo", 2}, {"3.0", 3},    {"4.0", 4},    {"5.0", 5},    {"5.1", 6},
    {"7.0", 7},    {"7.1", 8},    {"5.0.2", 7},  {"5.1.2", 8},  {"5.0.4", 9},  {"5.1.4", 10},
    {"7.0.2", 9},  {"7.1.2", 10}, {"7.0.4", 11}, {"7.1.4", 12}, {"7.0.6", 13}, {"7.1.6", 14},
    {"9.0.4", 13}, {"9.1.4", 14}, {"9.0.6", 15}, {"9.1.6", 16},
};

// The table is indexed by channel count, so rows 0 and 1 are empty fillers and a new row must sit
// at its own count. It returns references to static data, which stay valid after the call.
const std::vector<std::string>& namedSuffixes(std::int64_t count, bool source) {
    static const std::vector<std::string> none;
    static const std::vector<std::vector<std::string>> table = {
        {},
        {},
        {".L", ".R"},
        {".L", ".C", ".R"},
        {".L", ".Ls", ".R", ".Rs"},
        {".L", ".C", ".R", ".Ls", ".Rs"},
        {".L", ".C", ".R", ".Ls", ".Rs", ".LFE"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".LFE"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".Lts", ".Rts"},
        {".L", ".C", ".R", ".Lss", ".Rss", ".Lsr", ".Rsr", ".LFE", ".Lts", ".Rts"},
    };
    // Four channels have names for source files only; for other uses the empty list makes
    // channelSuffixes fall back to numbers. The range check also keeps the index inside the 11
    // rows.
    if (count < 2 || count > 10 || (!source && count == 4)) return none;
    return table[static_cast<std::size_t>(count)];
}

// Works on the text alone: "." and ".." are resolved without looking at the disk, and links are
// not followed.
std::string standardised(const std::filesystem::path& path) { return path.lexically_normal().generic_string(); }

// The size check keeps the root "/" from becoming empty.
std::string withoutTrailingSlash(std::string text) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// The trailing slash goes first, since parent_path of "/a/b/" would be "/a/b"; without it the
// result is "/a". For "C:\Audio\a.wav" the result is "C:/Audio".
std::string parentOf(std::string_view path) {
    // A Windows path ("C:\Audio\a.wav") is split at its backslashes too: read as a POSIX
    // name, its folder would be empty.
    std::string text(path);
    if (PTXPathDecomposition::isDrivePath(text)) std::replace(text.begin(), text.end(), '\\', '/');
    const auto folder = withoutTrailingSlash(standardised(std::filesystem::path(text)));
    const auto parent = std::filesystem::path(folder).parent_path().generic_string();
    return parent;
}

// Backslashes count as separators in any path here, whereas parentOf converts them for drive paths
// only. A path ending in a separator gives an empty string.
std::string lastComponent(std::string_view path) {
    std::string text(path);
    std::replace(text.begin(), text.end(), '\\', '/');
    const auto slash = text.find_last_of('/');
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

}  // namespace

// An unknown format counts as one channel and raises no error, so a caller that must refuse it has
// to ask isSupportedChannelFormat first.
std::int64_t channelCountForFormat(std::string_view format) {
    for (const auto& row : kFormatCounts)
        if (row.format == format) return row.channels;
    return 1;
}

namespace PTXSessionBuilder {


// Compared exactly, including case: "MIDI" is accepted and "midi" is not.
const std::vector<std::string>& supportedTrackTypes() {
    static const std::vector<std::string> types = {"audio", "aux", "routing_folder", "video", "MIDI", "Instrument", "folder"};
    return types;
}

const std::vector<std::string>& supportedChannelFormats() {
    // The lambda runs once, on the first call, and later calls share the same list.
    static const std::vector<std::string> formats = [] {
        std::vector<std::string> all;
        for (const auto& row : kFormatCounts) all.emplace_back(row.format);
        return all;
    }();
    return formats;
}

bool isSupportedChannelFormat(std::string_view format) {
    const auto& all = supportedChannelFormats();
    return std::find(all.begin(), all.end(), format) != all.end();
}

// Drop-frame names map to the same rate as their plain forms, because drop-frame changes how
// frames are numbered and not how fast they run. An unknown text gives 24.
double videoFramesPerSecond(std::string_view frameRate) {
    static const std::pair<std::string_view, double> table[] = {{"23.976", 23.976}, {"24", 24},    {"25", 25},
                                                                {"29.97", 29.97},   {"29.97drop", 29.97},
                                                                {"30", 30},         {"30drop", 30}};
    for (const auto& [text, fps] : table)
        if (text == frameRate) return fps;
    return 24;
}

// Yields one suffix per channel, with a single empty one for mono or a count below 1. Six channels
// give .L to .LFE, while 4 and 12 have no names here and give .1 to .4 and .1 to .12.
std::vector<std::string> channelSuffixes(std::int64_t channelCount) {
    if (channelCount <= 1) return {""};
    const auto& named = namedSuffixes(channelCount, false);
    if (!named.empty()) return named;
    std::vector<std::string> numbered;
    for (std::int64_t i = 1; i <= channelCount; ++i) numbered.push_back("." + std::to_string(i));
    return numbered;
}

// Unlike channelSuffixes this never invents numbers: 4 gives .L, .Ls, .R, .Rs, and a count outside
// 2 to 10 gives an empty list.
const std::vector<std::string>& sourceChannelSuffixes(std::int64_t channelCount) { return namedSuffixes(channelCount, true); }

std::int64_t channelCount(std::string_view format) { return channelCountForFormat(format); }

// Returns (name, type) pairs in track order, the form that the unsupportedTrackTypes failure
// takes; an empty result means that no track was refused.
std::vector<std::pair<std::string, std::string>> unsupportedTrackTypes(const PTXSessionSpec& spec) {
    std::vector<std::pair<std::string, std::string>> refused;
    const auto& types = supportedTrackTypes();
    for (const auto& t : spec.tracks)
        if (std::find(types.begin(), types.end(), t.type) == types.end()) refused.emplace_back(t.name, t.type);
    return refused;
}

// Cuts at the last dot of the last component and keeps the folder: "x/Take.3.wav" gives
// "x/Take.3". In "a.b/c" the dot belongs to the folder, so the text is returned whole. Only "/"
// counts as a separator.
std::string baseName(std::string_view fileName) {
    const auto slash = fileName.find_last_of('/');
    const auto lastStart = slash == std::string_view::npos ? 0 : slash + 1;
    const auto dot = fileName.find_last_of('.');
    if (dot == std::string_view::npos || dot < lastStart) return std::string(fileName);
    return std::string(fileName.substr(0, dot));
}

// A value below 1 never creates an entry, so a key in the map means a real length. The values 0,
// 500 and 300 for one name leave 500.
void recordLargestPerBaseName(LargestPerBaseName& map, std::string_view fileName, std::int64_t value) {
    const auto key = baseName(fileName);
    const auto it = map.find(key);
    if (it == map.end()) {
        if (value >= 1) map.emplace(key, value);
    } else if (value > it->second) {
        it->second = value;
    }
}

std::optional<std::size_t> firstMIDIFamilyTrackIndex(const std::vector<PTXTrackSpec>& tracks) {
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].type == "MIDI" || tracks[i].type == "Instrument") return i;
    return std::nullopt;
}

// Alternate playlists count too, so a fade on a playlist other than the track's own clips is
// enough.
bool hasClipFades(const std::vector<PTXTrackSpec>& tracks) {
    const auto anyFade = [](const std::vector<PTXClipSpec>& clips) {
        return std::any_of(clips.begin(), clips.end(), [](const auto& c) { return !c.fades.empty(); });
    };
    for (const auto& t : tracks) {
        if (anyFade(t.clips)) return true;
        for (const auto& p : t.playlists)
            if (anyFade(p.clips)) return true;
    }
    return false;
}

// A target lane takes the start channel and the other lanes get nothing. A one-channel source
// feeds every channel; a wider one maps channel by channel and ends at its width: start 2 and
// count 2 give 2, 3, then nothing. A count below 1 sets no upper limit.
std::optional<std::int64_t> sourceChannelIndex(const PTXClipSpec& clip, std::int64_t channel) {
    if (clip.targetLane) return channel == *clip.targetLane ? std::optional(clip.chanSourceStart) : std::nullopt;
    if (clip.chanSourceCount == 1) return clip.chanSourceStart;
    if (clip.chanSourceCount >= 1 && channel >= clip.chanSourceCount) return std::nullopt;
    return clip.chanSourceStart + channel;
}

std::vector<PTXTempoPointSpec> sortedTempoMap(const std::vector<PTXTempoPointSpec>& tempoMap) {
    auto sorted = tempoMap;
    // The stable sort keeps points on the same tick in their given order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.tick < b.tick; });
    return sorted;
}

// The shift is in seconds and is taken off before the conversion: 96000 samples at 48000 with a
// shift of 0.5 are 1.5 seconds. A rate of zero or less is replaced by 1 to avoid dividing by it.
std::int64_t ticksForSamples(std::int64_t samples, const PTXSessionSpec& spec, double barOffsetShift,
                             const std::vector<PTXTempoPointSpec>& sortedTempo) {
    const double rate = spec.sampleRate > 0 ? static_cast<double>(spec.sampleRate) : 1.0;
    const double seconds = static_cast<double>(samples) / rate - barOffsetShift;
    return convertSecondsToTicks(seconds, sortedTempo);
}

// A crossfade with a known zone belongs to this clip only if the zone ends within 2000 of the
// clip's end, limits included. A zone from 10000 with length 4000 ends at 14000, so clip ends from
// 12000 to 16000 are accepted. Other fades pass.
bool isPlacedFade(const PTXClipSpec& clip, const PTXFadeSpec& fade) {
    if (fade.type != PTXFadeType::crossfade || !fade.zoneStart) return true;
    const auto zoneEnd = *fade.zoneStart + fade.length;
    return clip.end >= zoneEnd - 2000 && zoneEnd + 2000 >= clip.end;
}

// Appends to records without clearing it, so calls for several clips can share one list. Fades
// that isPlacedFade turns down leave no record.
void collectClipFadeRecords(const std::string& playlistName, const PTXClipSpec& clip, const PTXSessionSpec& spec,
                            double barOffsetShift, const std::vector<PTXTempoPointSpec>& sortedTempo,
                            std::vector<FadeRecord>& records) {
    for (const auto& fade : clip.fades) {
        if (!isPlacedFade(clip, fade)) continue;
        std::int64_t anchor = clip.start;
        if (fade.type == PTXFadeType::out)
            anchor = clip.end;
        else if (fade.type == PTXFadeType::crossfade)
            anchor = clip.end;  // the crossfade lies before it (its settings say how far)
        // A source channel count of 1 is recorded as 0; other counts are kept as they are.
        FadeRecord record{.playlistName = playlistName,
                          .type = fade.type,
                          .anchor = anchor,
                          .length = fade.length,
                          .curve = fade.curve,
                          .shape = fade.shape,
                          .curvature = fade.curvature,
                          .clipStart = clip.start,
                          .sourceChannelCount = clip.chanSourceCount == 1 ? 0 : clip.chanSourceCount};
        // Ticks are filled in only for clips that carry a tick position. A fade-in starts where
        // the clip does and reuses that position exactly; the other fades sit at the clip's end,
        // whose tick must be worked out from samples.
        if (clip.tickPosition) {
            record.ticksAbsent = false;
            if (fade.type == PTXFadeType::in)
                record.ticks = *clip.tickPosition;
            else
                record.ticks = ticksForSamples(anchor, spec, barOffsetShift, sortedTempo);
        }
        records.push_back(std::move(record));
    }
}

std::string poolFolderPath(const PTXPoolFileSpec& file) { return parentOf(file.path); }

// Goes up two levels, past the folder holding the video: "/S/Video/a.mov" gives "/S".
std::string videoRootFolder(const PTXPoolFileSpec& file, const std::string& fallback) {
    if (file.path.empty()) return fallback;
    return parentOf(parentOf(file.path));
}

// Gives the parent of the working directory: for "/x/y" the result is "/x". If the working
// directory cannot be read, the root is used, and its parent is the root again.
std::string defaultSessionFolder() {
    std::error_code error;
    auto here = std::filesystem::absolute(".", error);
    if (error) here = std::filesystem::path("/");
    return parentOf(withoutTrailingSlash(standardised(here)));
}

AudioFileInfo placeholderAudioInfo(const PTXPoolFileSpec& file, const LargestPerBaseName& clipExtents,
                                   const PTXSessionSpec& spec) {
    const auto last = lastComponent(file.path);
    AudioFileInfo info;
    // Pro Tools finds a missing file again by the name its record holds: that is the
    // file's own name, extension and all ("Take 3.wav"), never a display name ("Take 3").
    info.fileName = !last.empty() ? last : file.name.value_or("");
    // The length must reach as far as the clips do: a stated duration of 48000 with a clip extent
    // of 60000 gives 60000. The extent is looked up by base name, from the display name if there
    // is one and otherwise from the path.
    std::int64_t length = file.durationSamples.value_or(0);
    if (const auto it = clipExtents.find(baseName(file.name ? *file.name : last)); it != clipExtents.end())
        length = std::max(length, it->second);
    info.frameCount = length;
    // A missing hint, or one below 2, counts as mono.
    info.channels = file.channelsHint && *file.channelsHint >= 2 ? *file.channelsHint : 1;
    info.sampleRate = spec.sampleRate;
    info.bitDepth = spec.bitDepth;
    return info;
}

// Works on its own copy of the bus and only ever sets the flag; a path already routed stays so
// even when its name is not listed.
PTXBusSpec markListedEntries(PTXBusSpec bus, const std::set<std::string>& names) {
    for (auto& path : bus.subPaths)
        if (names.contains(path.name)) path.isRouted = true;
    return bus;
}

}  // namespace PTXSessionBuilder

// Joins the tracks as 'Name' (type) with commas between them, so one message reports all the
// refused tracks at once.
BuildFailure PTXSessionBuilderFailure::unsupportedTrackTypes(
    const std::vector<std::pair<std::string, std::string>>& tracks) {
    std::string items;
    for (const auto& [name, type] : tracks) items += (items.empty() ? "" : ", ") + ("'" + name + "' (" + type + ")");
    return {BuildFailure::Code::sessionBuilder, BuildFailure::Kind::unsupportedTrackTypes,
            "PTX write refused: unsupported track type(s) " + items +
                ". No output was created; converting them as Audio would corrupt track semantics."};
}

// Both the source value and the limit go into the text, so the reader can see how far the value is
// out of range.
BuildFailure PTXSessionBuilderFailure::frameLimit(const std::string& track, const std::string& field,
                                                  std::int64_t value, std::int64_t limit) {
    return {BuildFailure::Code::sessionBuilder, BuildFailure::Kind::frameLimit,
            "Video track '" + track + "' cannot be written to PTX: " + field +
                " is outside the representable range (source value " + std::to_string(value) +
                "; encoded frame limit " + std::to_string(limit) + ")."};
}

BuildFailure PTXSessionBuilderFailure::emptyTemplateMissing() {
    return {BuildFailure::Code::sessionBuilder, BuildFailure::Kind::emptyTemplateMissing, "0-track template not found"};
}

BuildFailure PTXSessionBuilderFailure::invalidSetting(const std::string& setting, const std::string& value,
                                                      const std::string& allowed) {
    return {BuildFailure::Code::sessionBuilder, BuildFailure::Kind::invalidSetting,
            "PTX write refused: the session " + setting + " " + value + " cannot be written (Pro Tools sessions take " +
                allowed + ")."};
}

BuildFailure PTXSessionBuilderFailure::unknownSessionProfile(const std::string& detail) {
    return {BuildFailure::Code::sessionBuilder, BuildFailure::Kind::unknownSessionProfile,
            "PTX write refused: the session template has a layout this writer does not know (" + detail + ")."};
}
