// Clip placements and fades of the Pro Tools import as the flat records the
// track assembler takes.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"

#include <algorithm>
#include <bit>
#include <charconv>

namespace PTXToQRBAdapter {
namespace {

template <class Map, class Key>
auto lookup(const Map& map, const Key& key) -> std::optional<typename Map::mapped_type> {
    const auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The suffixes in the table's order as views, so that a search walks an array
// rather than the map's nodes.
const std::vector<std::pair<std::string_view, std::int64_t>>& suffixList() {
    static const auto list = [] {
        std::vector<std::pair<std::string_view, std::int64_t>> out;
        for (const auto& [suffix, channel] : channelSuffixTable()) out.emplace_back(suffix, channel);
        return out;
    }();
    return list;
}

// A split mono file names its channel before the extension (Vox.L.wav): its
// clips' names tell nothing more.
bool namesSplitChannel(std::string_view fileName) { return channelSuffixesIn(fileName, '.', false) != 0; }

std::optional<std::int64_t> suffixChannel(std::string_view clipName) {
    const ChannelSuffixMask held = channelSuffixesIn(clipName, '-', true);
    if (held == 0) return std::nullopt;
    return suffixList()[static_cast<std::size_t>(std::countr_zero(held))].second;
}

}  // namespace

RegionValues sourceStartByRegion(std::span<const PTXRegion> regions) {
    RegionValues table;
    table.reserve(regions.size());
    for (const PTXRegion& region : regions) table[region.index] = region.sourceOffset;
    return table;
}

RegionValues channelByRegion(std::span<const PTXRegion> regions) {
    RegionValues table;
    table.reserve(regions.size());
    for (const PTXRegion& region : regions)
        if (region.childIndex) table[region.index] = *region.childIndex;
    return table;
}

std::optional<std::int64_t> lastANumber(std::string_view name) {
    std::optional<std::int64_t> last;
    std::size_t from = 0;
    while (true) {
        const std::size_t at = name.find(".A", from);
        if (at == std::string_view::npos) break;
        std::size_t digitsEnd = at + 2;
        while (digitsEnd < name.size() && name[digitsEnd] >= '0' && name[digitsEnd] <= '9') ++digitsEnd;
        if (digitsEnd == at + 2) {
            from = at + 1;
            continue;
        }
        std::int64_t value = 0;
        const auto [end, error] = std::from_chars(name.data() + at + 2, name.data() + digitsEnd, value);
        if (error == std::errc{} && end == name.data() + digitsEnd) last = value;
        from = digitsEnd;
    }
    return last;
}

bool holdsFollowedBy(std::string_view text, std::string_view part, char next) {
    // Every clip of a read session asks this of its name and its file's name for
    // each channel suffix; joining the suffix and the character first made a
    // string for every question.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1))
        if (at + part.size() < text.size() && text[at + part.size()] == next) return true;
    return false;
}

ChannelSuffixMask channelSuffixesInPlainly(std::string_view text, char next, bool orAtEnd) {
    ChannelSuffixMask held = 0;
    std::size_t bit = 0;
    for (const auto& [suffix, channel] : channelSuffixTable()) {
        if ((orAtEnd && text.ends_with(suffix)) || holdsFollowedBy(text, suffix, next)) held |= ChannelSuffixMask{1} << bit;
        ++bit;
    }
    return held;
}

ChannelSuffixMask channelSuffixesIn(std::string_view text, char next, bool orAtEnd) {
    // Every suffix begins with a dot, so it can only be held where the text
    // has one: each dot is tried against the suffixes, instead of a search of
    // the whole text for each suffix (eight searches of every clip's name and
    // file name).
    ChannelSuffixMask held = 0;
    const auto& suffixes = suffixList();
    for (auto at = text.find('.'); at != std::string_view::npos; at = text.find('.', at + 1)) {
        const std::string_view rest = text.substr(at);
        for (std::size_t bit = 0; bit < suffixes.size(); ++bit) {
            const std::string_view suffix = suffixes[bit].first;
            // The dot is matched already: the letter after it is compared first,
            // where most suffixes fail, and the rest only then.
            if (suffix.size() > rest.size() || (suffix.size() > 1 && suffix[1] != rest[1]) ||
                !std::equal(suffix.begin() + 1, suffix.end(), rest.begin() + 1))
                continue;
            if (rest.size() == suffix.size() ? orAtEnd : rest[suffix.size()] == next) held |= ChannelSuffixMask{1} << bit;
        }
    }
    return held;
}

std::optional<std::int64_t> inferSourceChannel(const PTXClipPlacement& placement, const ClipConversionTables& tables) {
    const std::string& file = placement.sourceFile;
    const auto metadata = tables.polyFileMetadata.find(file);
    const bool hasMetadata = metadata != tables.polyFileMetadata.end();
    const auto regionChannel = lookup(tables.channelByRegion, placement.regionIndex);
    if (!hasMetadata && regionChannel) return *regionChannel + 1;

    if (const auto n = lastANumber(placement.regionName); n && *n >= 1) {
        if (!hasMetadata) return *n;
        if (const auto mapped = lookup(metadata->second, *n)) return *mapped;
    }
    if (!file.empty() && !namesSplitChannel(file)) {
        if (const auto channel = suffixChannel(placement.regionName)) {
            if (hasMetadata)
                if (const auto mapped = lookup(metadata->second, *channel)) return *mapped;
            return *channel;
        }
    }
    if (regionChannel) return *regionChannel + 1;
    return std::nullopt;
}

const std::string& clipTrack(const PTXClipPlacement& placement, const ClipConversionTables& tables) {
    const auto owner = tables.playlistOwners.find(placement.trackName);
    return owner == tables.playlistOwners.end() ? placement.trackName : owner->second;
}

QRBReadClip convertPlacement(PTXClipPlacement placement, const ClipConversionTables& tables) {
    QRBReadClip clip;
    // The channel is read from the names before they move into the clip.
    clip.sourceFileChannel = inferSourceChannel(placement, tables);
    if (const auto owner = tables.playlistOwners.find(placement.trackName); owner != tables.playlistOwners.end()) {
        clip.track = owner->second;
        clip.playlistName = std::move(placement.trackName);
    } else {
        clip.track = std::move(placement.trackName);
    }
    clip.region = std::move(placement.regionName);
    clip.start = placement.start;
    clip.duration = placement.length;
    clip.end = detail::saturatingAdd(placement.start, placement.length);
    clip.channelIndex = placement.channelIndex;
    clip.sourceFile = std::move(placement.sourceFile);
    clip.sourceIn = lookup(tables.sourceStartByRegion, placement.regionIndex).value_or(0);

    // Clip gain: the placement's own envelope, else its region's; a clip with
    // an envelope carries no static gain.
    std::optional<std::vector<ClipGainBreakpoint>> breakpoints;
    if (placement.extraPoints) {
        auto& points = breakpoints.emplace();
        for (const auto& [position, db] : *placement.extraPoints) points.push_back({.positionSamples = position, .db = db});
    } else {
        breakpoints = lookup(tables.clipGainByRegion, placement.regionIndex);
    }
    if (breakpoints && !breakpoints->empty()) {
        clip.clipGainBreakpoints = std::move(breakpoints);
    } else {
        clip.clipGainDB = placement.gain;
        clip.clipGainBreakpoints = std::move(breakpoints);
    }

    if (placement.isMuted) clip.muted = true;
    if (placement.colour) {
        clip.clipColorR = placement.colour->red;
        clip.clipColorG = placement.colour->green;
        clip.clipColorB = placement.colour->blue;
    }
    if (!placement.hasColourBytes && !placement.colour) clip.colorIntent = QRBClipColorIntent::sourceDefault;
    if (const auto entry = lookup(tables.poolEntryByRegion, placement.regionIndex))
        clip.sourcePoolID = tables.poolIDs[static_cast<std::size_t>(*entry)];
    clip.tickPosition = placement.startTicks;
    // The region's sync offset: the reader has placed the clip at the item's
    // position less it, and the clip keeps it as its sync point.
    if (placement.regionStartOffset && *placement.regionStartOffset > 0) {
        clip.syncOffsetSamples = placement.regionStartOffset;
        clip.exactSyncOffsetSamples = static_cast<double>(*placement.regionStartOffset);
    }
    return clip;
}

QRBReadFade convertFade(const PTXFade& fade, const std::map<std::string, std::string>& playlistOwners) {
    QRBReadFade converted;
    converted.track = lookup(playlistOwners, fade.trackName).value_or(fade.trackName);
    converted.region = fade.note;
    converted.duration = fade.settingsLength;
    converted.direction = fade.kind;
    if (fade.kind == "fade_out") {
        // The record sits at its clip's end, where the fade-out ends (so every
        // fade-out of the real sessions); anchored there, it finds its clip by
        // the clip's end.
        converted.start = fade.start;
    } else {
        converted.start = fade.start;
        converted.end = detail::saturatingAdd(fade.start, fade.settingsLength);
    }
    converted.curveSlope = fade.shape == "s_curve" ? std::string("s_curve") : fade.curve;
    converted.shape = fade.shapeParameter;
    converted.curvature = 0;
    return converted;
}

void shiftClipTicks(std::vector<QRBReadClip>& clips, std::int64_t origin) {
    for (QRBReadClip& clip : clips)
        if (clip.tickPosition) clip.tickPosition = detail::saturatingSubtract(*clip.tickPosition, origin);
}

}  // namespace PTXToQRBAdapter
