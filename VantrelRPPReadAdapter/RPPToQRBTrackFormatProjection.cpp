/*
 * Works out which channel format, or formats, one REAPER track turns into. project() collects the
 * non-video items with their widths, then picks a single format from the first source that has
 * one: surround panner, first clip with a known width, receive masks, then the track's pan mode
 * and channel count. Clip widths also become a set of format names, and two or more names split a
 * track that is no folder. The same RPPMediaFacts object is handed down to answer questions about
 * the media files.
 */
#include "VantrelRPPReadAdapter/RPPToQRBTrackFormatProjection.h"

#include "VantrelRPPReadAdapter/RPPToQRBSurround.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"

#include "VantrelCore/Model/QRBChannelFormats.h"

#include <algorithm>
#include <array>
#include <set>

using RPPAdapterDetail::isVideoMedia;

namespace RPPToQRBTrackFormatProjection {
namespace {

// The width of one clip: its media's channel count lowered to its channel-mode
// limit, the limit alone when the media gives no count, else nothing.
std::optional<std::int64_t> widthOf(std::optional<std::int64_t> count, std::int64_t chanMode) {
    const auto limit = chanModeChannelLimit(chanMode);
    if (!count) return limit;
    // Six channels in the file and a limit of 1 give 1, while a mono file under a limit of 2 stays
    // at 1: the limit lowers a count but does not raise it.
    return limit ? std::min(*count, *limit) : *count;
}

std::optional<std::int64_t> clipCount(std::string_view sourceFile, std::int64_t chanMode, RPPMediaFacts& media) {
    return widthOf(media.channelCount(sourceFile), chanMode);
}

// The width of an audio item's clip and its media's channel count, each asked of the media once.
struct AudioItem {
    // Points into the track's own item list, so the track must outlive these records and its items
    // must not be moved meanwhile.
    const RPPItem* item = nullptr;
    std::optional<std::int64_t> mediaChannels;
    std::optional<std::int64_t> width;  // clipCount of the item
};

std::vector<AudioItem> audioItems(const RPPTrack& track, RPPMediaFacts& media) {
    std::vector<AudioItem> items;
    for (const auto& item : track.items) {
        if (isVideoMedia(item.isVideo, item.sourceFile)) continue;
        const auto channels = media.channelCount(item.sourceFile);
        items.push_back({.item = &item, .mediaChannels = channels, .width = widthOf(channels, item.chanMode)});
    }
    return items;
}

std::optional<std::int64_t> firstClipChannelCount(const std::vector<AudioItem>& items) {
    for (const auto& each : items) {
        // An item without a source file can still have a width from its channel mode, which is not
        // allowed to set the format of the track.
        if (each.item->sourceFile.empty()) continue;
        if (each.width) return each.width;
    }
    return std::nullopt;
}

// Tests the media's own count and not the width, because a channel mode can supply a width for a
// file that gives no count.
bool hasReadableClipMedia(const std::vector<AudioItem>& items) {
    return std::any_of(items.begin(), items.end(), [](const AudioItem& each) { return each.mediaChannels.has_value(); });
}

// Names are collected, not counts, so clips of 7 and 8 channels both enter as "7.1" and do not
// cause a split. The set sorts them as text, which puts "5.1" before "mono" and "mono" before
// "stereo".
std::set<std::string> clipFormatSet(const std::vector<AudioItem>& items, RPPMediaFacts& media) {
    std::set<std::string> formats;
    // The clips of a track mostly share one width: a width added just before adds nothing.
    std::optional<std::int64_t> added;
    auto add = [&](std::optional<std::int64_t> count) {
        if (!count || count == added) return;
        added = count;
        formats.insert(formatNameForChannelCount(*count));
    };
    for (const auto& each : items) {
        const RPPItem& item = *each.item;
        add(each.width);
        if (item.takes.size() < 2) continue;
        for (const auto& take : item.takes) {
            if (isVideoMedia(item.isVideo, take.sourceFile)) continue;
            add(clipCount(take.sourceFile, take.chanMode, media));
        }
    }
    return formats;
}

std::optional<std::string> formatForReceiveMasks(const RPPTrack& track) {
    std::optional<std::int64_t> shared;
    for (const auto& receive : track.auxRecvs) {
        // The ten bits from bit 10 up code the width: 1 is mono, 0 is stereo, and k from 2 up
        // means 2k channels. The destination's code is used unless it is 0, then the source's. A
        // destination of 0 with a source of 3072 gives k = 3, so 6 channels and "5.1". Receives
        // that disagree on the count give no format at all.
        const std::int64_t w = ((receive.destChannel >> 10) & 1023) != 0 ? receive.destChannel : receive.sourceChannel;
        const std::int64_t k = (w >> 10) & 1023;
        const std::int64_t count = k == 1 ? 1 : k == 0 ? 2 : 2 * k;
        if (shared && *shared != count) return std::nullopt;
        shared = count;
    }
    if (!shared || *shared < 1 || *shared > 16) return std::nullopt;
    return formatNameForChannelCount(*shared);
}

struct FormatSource {
    std::string format;
    bool fromTrack = false;
    bool fromMasks = false;
};

FormatSource fallbackFormat(const RPPTrack& track) {
    if (!track.auxRecvs.empty()) {
        if (auto masks = formatForReceiveMasks(track)) return {*masks, true, true};
    }
    const std::int64_t n = track.nchan;
    const std::int64_t m = track.panMode;
    // Below four channels the pan mode outranks the channel count on a track that is no folder: 3
    // channels with pan mode 5 give "mono", where formatForTrackChannels would give "3.0".
    if (n < 4 && track.isBus != 1) {
        if (m == 3 || m == 5) return {"mono", true, false};
        if (m == 6) return {"stereo", true, false};
    }
    return {formatForTrackChannels(n, m), true, false};
}

FormatSource decideFormat(const RPPTrack& track, const std::vector<AudioItem>& items,
                          std::optional<std::int64_t> pannerCount) {
    if (!items.empty()) {
        const auto first = firstClipChannelCount(items);
        if (pannerCount) return {formatNameForChannelCount(*pannerCount), !first.has_value(), false};
        if (first) return {formatNameForChannelCount(*first), false, false};
        return fallbackFormat(track);
    }
    if (pannerCount) return {formatNameForChannelCount(*pannerCount), true, false};
    return fallbackFormat(track);
}

std::string joined(const std::vector<std::string>& parts, std::string_view separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) text += separator;
        text += parts[i];
    }
    return text;
}

}  // namespace

std::string formatNameForChannelCount(std::int64_t count) {
    // The layouts a REAPER track widens to: an odd width above 6 takes the LFE
    // layout one channel wider, and anything beyond 16 channels the widest.
    static constexpr std::array<std::string_view, 11> kLadder{"mono", "stereo", "3.0",   "4.0",   "5.0",  "5.1",
                                                              "7.1",  "7.1.2",  "7.1.4", "9.1.4", "9.1.6"};
    // The layout for each width up to the widest, found once by the format
    // table's rule when the program is built: every audio item asks twice.
    static constexpr std::size_t kWidest = 16;
    static constexpr auto kByWidth = [] {
        std::array<std::string_view, kWidest + 1> byWidth{};
        for (std::size_t width = 1; width <= kWidest; ++width)
            byWidth[width] =
                QRBChannelFormats::narrowestHolding(static_cast<std::int64_t>(width), kLadder).value_or("9.1.6");
        return byWidth;
    }();
    static_assert(QRBChannelFormats::channelCountOrOne(kLadder.back()) == kWidest);
    if (count <= 0) return "stereo";
    if (static_cast<std::uint64_t>(count) <= kWidest) return std::string(kByWidth[static_cast<std::size_t>(count)]);
    return std::string(QRBChannelFormats::narrowestHolding(count, kLadder).value_or("9.1.6"));
}

// Up to 2 channels the pan mode chooses between mono and stereo; from 3 to 14 it plays no part,
// and 12 gives "7.1.4". Other values, negative ones included, give "9.1.6".
std::string formatForTrackChannels(std::int64_t nchan, std::int64_t panMode) {
    if (nchan >= 0 && nchan <= 2) return panMode == 3 || panMode == 5 ? "mono" : "stereo";
    if (nchan >= 3 && nchan <= 14) return formatNameForChannelCount(nchan);
    return "9.1.6";
}

// Modes 3 to 66 and 131 to 194 take one channel, 67 to 130 and 195 to 257 a pair. Other modes, 0
// to 2 among them, set no limit. channelsNeededByChanMode uses the same bounds, so the two have to
// change together.
std::optional<std::int64_t> chanModeChannelLimit(std::int64_t m) {
    if (m >= 3 && m <= 66) return 1;
    if (m >= 131 && m <= 194) return 1;
    if (m >= 67 && m <= 130) return 2;
    if (m >= 195 && m <= 257) return 2;
    return std::nullopt;
}

// For a pair the result is its upper channel: mode 67 gives 2 and mode 68 gives 3. In the
// one-channel ranges, modes 3 and 131 both give 1.
std::int64_t channelsNeededByChanMode(std::int64_t m) {
    if (m >= 3 && m <= 66) return m - 2;
    if (m >= 131 && m <= 194) return m - 130;
    if (m >= 67 && m <= 130) return m - 65;
    if (m >= 195 && m <= 257) return m - 193;
    return 0;
}

std::optional<std::int64_t> mediaFileChannelCount(const RPPItem& item, RPPMediaFacts& media) {
    return mediaFileChannelCount(media.fileOf(item.sourceFile), media);
}

std::optional<std::int64_t> mediaFileChannelCount(RPPMediaFacts::File file, RPPMediaFacts& media) {
    return media.channelCount(file);
}

std::optional<std::int64_t> itemChannelCount(const RPPItem& item, RPPMediaFacts& media) {
    return itemChannelCount(item, media.fileOf(item.sourceFile), media);
}

std::optional<std::int64_t> itemChannelCount(const RPPItem& item, RPPMediaFacts::File file, RPPMediaFacts& media) {
    return widthOf(media.channelCount(file), item.chanMode);
}

TrackFormatResult project(const RPPTrack& track, std::string_view uniqueName,
                          const std::optional<std::string>& projectFolder) {
    RPPMediaFacts media(projectFolder);
    return project(track, uniqueName, media);
}

TrackFormatResult project(const RPPTrack& track, std::string_view uniqueName, RPPMediaFacts& media) {
    TrackFormatResult result;
    result.pannerChannelCount = RPPToQRBSurround::pannerInputChannelCount(track);
    const auto items = audioItems(track, media);
    // A surround panner fixes the format, so the clip formats are left empty and the track is not
    // split, whatever its clips hold.
    const auto clipFormats = result.pannerChannelCount ? std::set<std::string>{} : clipFormatSet(items, media);
    const FormatSource source = decideFormat(track, items, result.pannerChannelCount);
    result.format = source.format;

    // Needs at least one audio item, as an empty track has no offline media to tell of. One
    // readable file is enough to drop the notice.
    if (!items.empty() && !hasReadableClipMedia(items)) {
        const std::string reason = source.fromMasks  ? "send/receive channel masks"
                                   : source.fromTrack ? "track channel count"
                                                      : "clip channel modes";
        result.diagnostics.push_back({false, "Track format derived without media",
                                      "Source audio is offline \u2014 PT format " + result.format + " derived from " +
                                          reason + ". Relink the media and re-convert if the width looks wrong."});
    }

    std::int64_t widest = 0;
    for (const auto& each : items) {
        if (each.width) widest = std::max(widest, *each.width);
    }
    const auto panner = result.pannerChannelCount;
    // Ten is the channel count of 7.1.2. The track's own count matters when there is neither a
    // panner nor a known clip width, so 16 track channels with stereo clips give no warning.
    if ((panner && *panner > 10) || widest > 10 || (!panner && widest == 0 && track.nchan > 10)) {
        const std::int64_t count = panner ? *panner : widest > 10 ? widest : track.nchan;
        result.diagnostics.push_back({true, "Channel count > 7.1.2",
                                      "Track has " + std::to_string(count) +
                                          " channels \u2014 converter currently supports max 7.1.2."});
    }

    const auto s = static_cast<std::int64_t>(clipFormats.size());
    if (s < 2) {
        result.formats = {result.format};
    } else if (track.isBus == 1) {
        result.formats = {result.format};
        result.diagnostics.push_back({true, "Mixed-format folder",
                                      "Folder track contains clips of " + std::to_string(s) +
                                          " formats \u2014 split skipped (folder semantics). Track uses " +
                                          result.format + "; extra channels truncated."});
    } else {
        // The formats come in the set's text order, while result.format follows the first clip: a
        // stereo clip followed by a 5.1 one gives the format "stereo" and the formats "5.1",
        // "stereo".
        result.formats.assign(clipFormats.begin(), clipFormats.end());
        result.isSplit = true;
        result.diagnostics.push_back({false, "Mixed-format track",
                                      "Track has clips in " + std::to_string(s) + " formats (" +
                                          joined(result.formats, ", ") + ") \u2014 splitting into " +
                                          std::to_string(s) + " tracks ('" + std::string(uniqueName) + " (" +
                                          result.formats.front() + ")' \u2026)."});
    }
    return result;
}

}  // namespace RPPToQRBTrackFormatProjection
