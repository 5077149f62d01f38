// The ITEM elements of an audio track: clip groups in writing order, each with
// the values that depend on its media (source type and path, channel mode),
// its options (gain, mute, colour, fades) and its takes.
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelRPPWrite/QRBToRPPClipGroupingPolicy.h"
#include "VantrelRPPWrite/QRBToRPPItemProjection.h"
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"
#include "VantrelRPPWrite/RPPAutomationEnvelopes.h"
#include "VantrelRPPWrite/RPPClipGroupOrdering.h"
#include "VantrelRPPWrite/RPPWriterValueTables.h"
#include "VantrelRPPWrite/detail/RPPRenderContext.h"
#include "VantrelRPPWrite/detail/RPPWriterOutput.h"

#include <algorithm>
#include <cmath>

namespace RPPWriterDetail {
namespace {

using QRBToRPPClipGroupingPolicy::Group;
namespace Items = QRBToRPPItemProjection;

// The channel count of a track format as item sources count it (others: 2).
std::int64_t itemTrackChannelCount(const std::string& format) {
    // Built on the first call and kept for later ones. Apart from the two words, a count is the
    // sum of the name's digits: "7.1.4" gives 12. A layout missing here, such as "6.1", counts as
    // 2.
    static const std::map<std::string, std::int64_t, std::less<>> kCounts{
        {"mono", 1},   {"stereo", 2},  {"3.0", 3},    {"4.0", 4},    {"5.0", 5},    {"5.1", 6},
        {"7.0", 7},    {"5.0.2", 7},   {"7.1", 8},    {"5.1.2", 8},  {"5.0.4", 9},  {"7.0.2", 9},
        {"5.1.4", 10}, {"7.1.2", 10},  {"7.0.4", 11}, {"7.1.4", 12}, {"7.0.6", 13}, {"9.0.4", 13},
        {"7.1.6", 14}, {"9.1.4", 14},  {"9.0.6", 15}, {"9.1.6", 16}};
    const auto found = kCounts.find(format);
    return found == kCounts.end() ? 2 : found->second;
}

// What both item writers need for one group. It holds references, so the context and the group
// must outlive it; the lane is set only on tracks with fixed lanes.
struct ItemInputs {
    RenderContext& context;
    const Group& group;
    double position = 0;  // seconds
    double length = 0;
    bool beatsFlag = false;
    std::optional<Items::LanePlace> lane{};
};

// Items are written at a track's child level.
constexpr int kItemWidth = 2;
// Has to match the place where the text is inserted, since the indentation is already part of it:
// a line directly inside the item starts with 2 × (2 + 1) = 6 blanks.
constexpr int kItemLevel = 2;

// The group's own timebase wins over the track's flag. With `inherit` no value comes back even on
// a tick-based track; the flag counts only when the group has no mode at all.
std::optional<std::int64_t> beatCode(const Group& group, bool beatsFlag) {
    if (group.timebaseMode) {
        if (*group.timebaseMode == QRBTimebaseMode::inherit) return std::nullopt;
        return group.timebaseMode->rppCode();
    }
    return beatsFlag ? std::optional<std::int64_t>(2) : std::nullopt;
}

// The media of a group's source: its pool file, found once for the item's
// look-ups, and its channel count, read when first asked for.
class GroupMedia {
public:
    // Keeps references to the adapter and the group, so it must not outlive either. The pool file
    // is looked up here, once, whether or not the channel count is ever needed.
    GroupMedia(QRBToRPPAdapter& adapter, const Group& group)
        : adapter_(adapter), group_(group), pool_(adapter.itemPoolFile(group.sourceFile, group.sourcePoolID)) {}

    const QRBToRPPAdapter::ItemPoolFile& pool() const { return pool_; }
    // The first call asks the adapter and stores the answer, which is why this method is not
    // const. Callers test their cheaper conditions first, so that many items never ask.
    std::int64_t channelCount() {
        if (!channels_) channels_ = adapter_.sourceChannelCount(group_.sourceFile, group_.sourcePoolID, pool_);
        return *channels_;
    }

private:
    QRBToRPPAdapter& adapter_;
    const Group& group_;
    QRBToRPPAdapter::ItemPoolFile pool_;
    std::optional<std::int64_t> channels_;
};

// A merged source counts as split without a look at its media. For other groups the channel count
// is read only when a source channel is set, and a one-channel file then keeps the group's name.
std::string itemName(const Group& group, GroupMedia& media) {
    const bool split = group.usesMergedSource || (group.sourceChannel && media.channelCount() >= 2);
    return split ? QRBToRPPMediaPreparation::splitMonoFamilyName(group.name) : group.name;
}

// Needs only the pool file, not the channel count. The offline mark goes in front of the type
// found from the path, so the type itself stays readable after it.
std::string sourceType(const Group& group, const GroupMedia& media) {
    const QRBPoolFile* pool = media.pool().file;
    // The pool's path names the file when the clip only names its take.
    const auto type = RPPWriterValueTables::rppSourceType(pool && !pool->path.empty() ? pool->path : group.sourceFile);
    return pool && pool->availability == QRBMediaAvailability::offline ? "_OFFLINE_" + type : type;
}

// A path that already starts with "Media/" is written as it stands, without asking the adapter to
// place it. A null `pool` means that the pool file is not known here, and the adapter is called
// without one.
std::string sourceFileText(QRBToRPPAdapter& adapter, const std::string& path, const std::optional<std::string>& poolID,
                           const QRBToRPPAdapter::ItemPoolFile* pool) {
    if (path.starts_with("Media/")) return path;
    return pool ? adapter.placeItemMedia(path, poolID, *pool) : adapter.placeItemMedia(path, poolID);
}

// The result is a linear factor, not decibels: 1.0 leaves the level unchanged, and stands both for
// a missing gain and for clip gain being switched off.
double volumeOf(const TrackDataOptions& options, std::optional<double> gainDB) {
    if (!options.clipGain || !gainDB) return 1.0;
    return RPPAutomationEnvelopes::amplitudeFromDecibels(*gainDB);
}

// Red takes the lowest byte, green the next and blue the third, with bit 24 always set: red 255,
// green 128, blue 0 gives 16777216 + 255 + 32768 = 16810239. That bit marks the colour as set, so
// black is 16777216 and not 0.
std::optional<std::int64_t> colorNumber(const TrackDataOptions& options, const std::optional<QRBColor>& color) {
    if (!options.clipColors || !color) return std::nullopt;
    return 0x1000000 + color->red + 256 * color->green + 65536 * color->blue;
}

// The exact offset comes first because it can hold a fraction of a sample. Both forms are divided
// as doubles: 24000 samples at 48000 give 0.5 seconds, where integers would give 0.
std::optional<double> snapOffset(const Group& group, std::int64_t sampleRate) {
    if (group.exactSyncOffsetSamples) return *group.exactSyncOffsetSamples / static_cast<double>(sampleRate);
    if (group.syncOffsetSamples) return static_cast<double>(*group.syncOffsetSamples) / static_cast<double>(sampleRate);
    return std::nullopt;
}

// REAPER's curve code of an equal-gain fade with a whole slope of 1 or 2: the
// shape table alone writes every equal-gain fade as code 0, which loses the
// curve REAPER's own fades carry (codes 1 to 4 read back as these slopes).
std::optional<std::int64_t> slopedFadeCode(const QRBReadFade& fade, bool isFadeIn) {
    // A fade-out's shape is negated, so that one table serves both directions: shape 1 gives code
    // 2 on a fade-in and code 1 on a fade-out. The comparisons are exact; a slope of 1.5 gets no
    // code and the shape from the table stays.
    if (fade.curveSlope != "equal_gain") return std::nullopt;
    const double slope = isFadeIn ? fade.shape : -fade.shape;
    if (slope == -1.0) return 1;
    if (slope == 1.0) return 2;
    if (slope == -2.0) return 3;
    if (slope == 2.0) return 4;
    return std::nullopt;
}

std::optional<Items::FadeLine> fadeLine(const QRBReadFade& fade, bool isFadeIn, std::int64_t rate) {
    auto line = Items::fadeLineFor(fade, isFadeIn, rate);
    if (const auto code = slopedFadeCode(fade, isFadeIn)) line.shape = *code;
    // Readers turn seconds back into samples by truncation: 30 / 44100 s reads
    // back as 29 samples. The smallest time that reads back whole is written instead.
    const auto samples = static_cast<double>(fade.resolvedDuration());
    const auto rateValue = static_cast<double>(rate);
    // Each step moves to the next larger double, which only makes up for rounding in the division.
    // The limit of four ends the loop even when the length is short by more than that.
    for (int step = 0; step < 4 && std::trunc(line.length * rateValue) < samples; ++step) {
        line.length = std::nextafter(line.length, INFINITY);
    }
    return line;
}

// Leaves both lines empty when fades are switched off, and one of them empty when the group has no
// fade on that side.
void fillFades(const ItemInputs& in, std::optional<Items::FadeLine>& fadeIn, std::optional<Items::FadeLine>& fadeOut) {
    if (!in.context.trackData.fadeSettings) return;
    const auto rate = in.context.adapter.session.sampleRate;
    if (in.group.fadeIn) fadeIn = fadeLine(*in.group.fadeIn, true, rate);
    if (in.group.fadeOut) fadeOut = fadeLine(*in.group.fadeOut, false, rate);
}

// Collects all values in one description first and writes the chunk in a single call at the end.
// The media is looked up before the description, since name and type both depend on it.
void writeSingleTakeItem(const ItemInputs& in, const std::string& format, RPPChunkText& chunk) {
    auto& adapter = in.context.adapter;
    const auto& options = in.context.trackData;
    const auto& group = in.group;
    const auto rate = adapter.session.sampleRate;
    GroupMedia media(adapter, group);
    Items::SingleTake item{.position = in.position,
                           .length = in.length,
                           .sourceOffset = static_cast<double>(group.sourceIn) / static_cast<double>(rate),
                           .snapOffset = snapOffset(group, rate),
                           .beat = beatCode(group, in.beatsFlag),
                           .muted = options.clipMute && group.muted,
                           .colorNumber = colorNumber(options, group.color),
                           .name = itemName(group, media),
                           .sourceType = sourceType(group, media),
                           .playRate = group.playRate,
                           .preservePitch = group.preservePitch,
                           .pitchSemitones = group.pitchSemis,
                           .lane = in.lane};
    // Gain is written either as an envelope or as one volume, not both. Fewer than two points make
    // no envelope, so the group's single gain is used. The function kept in `extraChild` refers to
    // the group's own points and must not be called after the group is gone.
    if (options.clipGain && group.gainBreakpoints && group.gainBreakpoints->size() >= 2) {
        item.extraChild = [&points = *group.gainBreakpoints, rate](RPPChunkText& chunk) {
            RPPAutomationEnvelopes::writeClipGainEnvelope(chunk, points, rate);
        };
    } else {
        item.volume = volumeOf(options, group.gainDB);
    }
    // A channel is picked only when the file has more channels than the track: a two-channel file
    // on a mono track needs it, on a stereo track it does not. Source channel 1 gives mode 3, or
    // 67 when the group stands for two channel clips.
    if (!group.usesMergedSource && group.sourceChannel &&
        itemTrackChannelCount(format) < media.channelCount()) {
        item.channelMode = *group.sourceChannel + (group.channelClipCount == 2 ? 66 : 2);
    }
    // A channel file of a split stereo pair that was not merged into one file plays on
    // its own side, as in the source: a one-channel item on a stereo track plays on both.
    if (!group.usesMergedSource && group.channelLane && format == "stereo" && *group.channelLane <= 1)
        item.pan = *group.channelLane == 0 ? -1.0 : 1.0;
    fillFades(in, item.fadeIn, item.fadeOut);
    // A merged file's path is written unchanged; other paths go through sourceFileText, with the
    // pool file found above.
    item.file = group.usesMergedSource ? group.sourceFile
                                       : sourceFileText(adapter, group.sourceFile, group.sourcePoolID, &media.pool());
    Items::writeSingleTakeItem(chunk, item);
}

// The group must have alternatives with at least one take: they are read without a check, and the
// clamp below needs an upper bound of 0 or more. writeAudioTrackItems calls this only for two
// takes or more.
void writeMultiTakeItem(const ItemInputs& in, RPPChunkText& chunk) {
    auto& adapter = in.context.adapter;
    const auto& options = in.context.trackData;
    const auto& group = in.group;
    const auto rate = adapter.session.sampleRate;
    const auto& alternatives = *group.alternatives;
    const auto takeCount = static_cast<std::int64_t>(alternatives.takes.size());
    // Exactly one take ends up selected, whatever the stored index: with three takes, 5 selects
    // the last one and -1 the first.
    const auto active = std::clamp<std::int64_t>(std::max<std::int64_t>(alternatives.activeTakeIndex, 0), 0, takeCount - 1);
    Items::MultiTake item{.position = in.position,
                          .length = in.length,
                          .snapOffset = snapOffset(group, rate),
                          .beat = beatCode(group, in.beatsFlag),
                          .muted = options.clipMute && group.muted,
                          .colorNumber = colorNumber(options, group.color),
                          .lane = in.lane};
    fillFades(in, item.fadeIn, item.fadeOut);
    GroupMedia media(adapter, group);
    const auto type = sourceType(group, media);
    const auto name = itemName(group, media);
    for (std::int64_t i = 0; i < takeCount; ++i) {
        const auto& take = alternatives.takes[static_cast<std::size_t>(i)];
        // A take without a file of its own plays the group's. The group's pool ID is passed on for
        // the first take only; later takes are placed by their path alone.
        const auto path = take.clip.sourceFile.value_or(group.sourceFile);
        const auto poolID = i == 0 ? group.sourcePoolID : std::nullopt;
        // The first take plays the group's own source, whose pool file is known.
        const bool groupSource = i == 0 && path == group.sourceFile;
        // Only a token in braces is kept as the take's GUID; any other token, or none, gets a new
        // one.
        const bool braced = take.sourceToken && take.sourceToken->starts_with("{");
        item.takes.push_back({.isFirst = i == 0,
                              .selected = i == active,
                              .name = take.clip.name.value_or(name),
                              .volume = volumeOf(options, take.clip.gainDB),
                              .pan = take.clip.clipPan,
                              .sourceOffset = static_cast<double>(take.clip.sourceIn) / static_cast<double>(rate),
                              .colorNumber = colorNumber(options, take.clip.color),
                              .guid = braced ? *take.sourceToken : newGUID(),
                              .sourceType = type,
                              .file = sourceFileText(adapter, path, poolID, groupSource ? &media.pool() : nullptr)});
    }
    Items::writeMultiTakeItem(chunk, item);
}

}  // namespace

// Clips become groups, groups are rebuilt and put in order, and each is handed to `add` as
// finished text. Warnings are printed, while notes go to the adapter under the track's name. With
// `fixedLanes` set, `lanes` must hold at least one name, since the lane height is divided by their
// number.
void writeAudioTrackItems(RenderContext& context, const QRBTrack& track, const std::string& format,
                          const std::vector<QRBNestedClip>& clips, const FadeMatches& fades,
                          const std::vector<std::string>& lanes, bool fixedLanes, const RPPElement::ChildTextSink& add) {
    auto& adapter = context.adapter;
    auto grouped = QRBToRPPClipGroupingPolicy::groupClips(clips, fades.fadeIns, fades.fadeOuts, adapter.mergedMediaPaths);
    for (const auto& line : grouped.warnings) printLine(line);
    auto rebuilt = QRBToRPPClipGroupingPolicy::reconstructGroups(std::move(grouped.groups));
    for (const auto& note : rebuilt.notes) adapter.notes.push_back(track.name + ": " + note);
    const auto& groups = rebuilt.groups;
    // The result holds indices into the groups, which stay where they are, so the references taken
    // in the loop below remain valid.
    const auto order = RPPClipGroupOrdering::orderClipGroups<Group>(
        rebuilt.groups, [](const Group& g) { return g.start; }, [](const Group& g) { return g.end; },
        [](const Group& g) { return g.alternatives.has_value(); });

    // A clip read from a time-based source keeps its position between samples;
    // writing that exact position keeps two clips that overlap by less than a
    // sample from reading back as a crossfade.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<double, double>> exactSpans;
    for (const auto& clip : clips) {
        // An exact span counts only while it still rounds to the clip's whole samples: 100.4
        // belongs to a start of 100, 100.6 does not. Of several clips with the same span, the
        // first one's values are kept.
        if (clip.exactStartSamples && clip.exactEndSamples && std::llround(*clip.exactStartSamples) == clip.start &&
            std::llround(*clip.exactEndSamples) == clip.end) {
            exactSpans.try_emplace({clip.start, clip.end}, *clip.exactStartSamples, *clip.exactEndSamples);
        }
    }
    const double rate = static_cast<double>(adapter.session.sampleRate);
    // One buffer serves every item of the track.
    RPPChunkText item(kItemWidth, kItemLevel);
    for (const auto index : order) {
        const auto& group = groups[index];
        auto start = static_cast<double>(group.start);
        auto end = static_cast<double>(group.end);
        // Found by the group's own start and end, so a group whose span matches no such clip keeps
        // its whole samples.
        if (const auto exact = exactSpans.find({group.start, group.end}); exact != exactSpans.end()) {
            std::tie(start, end) = exact->second;
        }
        // The timeline offset moves the position but not the length: at 44100, samples 44100 to
        // 66150 with an offset of 44100 give position 2.0 and length 0.5.
        ItemInputs in{.context = context,
                      .group = group,
                      .position = (start + static_cast<double>(adapter.timelineOffset)) / rate,
                      .length = (end - start) / rate,
                      .beatsFlag = track.isTickBased};
        // The lane is found by playlist name, or by the track's name for a group without one. A
        // name not in the list falls back to the active playlist's index, held within the list.
        if (fixedLanes) {
            const auto laneName = group.playlistName.value_or(track.name);
            auto found = std::find(lanes.begin(), lanes.end(), laneName);
            const auto count = static_cast<std::int64_t>(lanes.size());
            std::int64_t index = found != lanes.end()
                                     ? static_cast<std::int64_t>(found - lanes.begin())
                                     : std::clamp<std::int64_t>(std::max<std::int64_t>(track.activePlaylistIndex.value_or(0), 0), 0, count - 1);
            // Lanes share the item area equally as fractions of 1: with four lanes, index 2 gets
            // top 0.5 and height 0.25.
            const double height = 1.0 / static_cast<double>(count);
            in.lane = Items::LanePlace{.top = static_cast<double>(index) * height, .height = height};
        }
        // Alternatives with fewer than two takes are written as an ordinary single-take item.
        const bool takes = group.alternatives && group.alternatives->takes.size() >= 2;
        if (takes) {
            writeMultiTakeItem(in, item);
        } else {
            writeSingleTakeItem(in, format, item);
        }
        // The text is a view into the shared buffer, so `add` must be done with it before it
        // returns: the next line empties the buffer for the following item.
        add(item.text());
        item.clear();
    }
}

// Works from the fades listed on the clip itself, not from matched ones, and appends to an item
// built as a tree. Fade-in comes before fade-out, and only the first fade of each direction is
// used. The lengths pass through fadeLine and so get the same rounding care as grouped items.
void appendOwnFades(const RenderContext& context, const QRBTrack& track, const QRBNestedClip& clip, RPPElement& item) {
    if (!context.trackData.fadeSettings) return;
    const auto rate = context.adapter.session.sampleRate;
    for (const char* direction : {"fade_in", "fade_out"}) {
        const bool isFadeIn = direction == std::string_view("fade_in");
        const auto fade = std::find_if(clip.fades.begin(), clip.fades.end(),
                                       [&](const QRBFade& candidate) { return candidate.direction == direction; });
        if (fade == clip.fades.end()) continue;
        if (const auto line = fadeLine(QRBSessionLookups::readFade(track, clip, *fade), isFadeIn, rate)) {
            Items::appendFadeLine(*line, item);
        }
    }
}

}  // namespace RPPWriterDetail
