#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"

#include "VantrelCore/Platform/ByteCursor.h"
#include "VantrelCore/Platform/ByteSink.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelPTXRead/Format/PTXContentType.h"
#include "VantrelPTXRead/Format/PTXStructureIndex.h"
#include "VantrelPTXWrite/Blocks/BuildConsole.h"
#include "VantrelPTXWrite/Blocks/BuildFailure.h"
#include "VantrelPTXWrite/Blocks/PTXBlocks.h"
#include "VantrelPTXWrite/Blocks/PTXExpandFailure.h"
#include "VantrelPTXWrite/Clips/PTXClipGainWriter.h"
#include "VantrelPTXWrite/Clips/PTXClipWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolLayouts.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"
#include "VantrelPTXWrite/Session/PTXClipOperations.h"
#include "VantrelPTXWrite/Session/PTXTimelineLayout.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <variant>

namespace {

using Bytes = std::vector<std::byte>;

[[noreturn]] void refuse(const std::string& what) {
    throw BuildFailure::message("PTX write refused: " + what + " cannot be written yet by this build.");
}

std::optional<PTXStructureIndex::Entry> timelineOwner(std::span<const std::byte> session) {
    PTXStructureIndex index;
    try {
        index = PTXStructureIndex::build(session, PTXStructureIndex::rootOffset);
    } catch (const PTXStructureIndex::Fault& e) {
        throw PTXExpandFailure::invalidTemplate(std::string("timeline owner: ") + e.what());
    }
    for (const auto& e : index.entries)
        if (e.contentType == PTXContentType::timelineOwner) return e;
    return std::nullopt;
}

PTXTimelineLayout timelineLayout(std::span<const std::byte> session) {
    const auto owner = timelineOwner(session);
    if (!owner) throw PTXExpandFailure::requiredBlock(PTXContentType::timelineOwner);
    return PTXTimelineLayout::parse(session, owner->offset, owner->size, owner->end);
}


// What the session description holds that this writer does not write: refused by name.
// Video clips are left to the build's video steps and MIDI clips to its MIDI step when it has them;
// the clips of further playlists are written when the build has given the tracks those playlists.
void refuseUnwritten(const PTXSessionSpec& spec, bool videoStep, bool midiStep, bool playlistStep) {
    if (!midiStep && !spec.midiSources.empty()) refuse("MIDI clips");
    for (const auto& t : spec.tracks) {
        if (videoStep && t.type == "video") continue;
        if (!midiStep && (!t.midiClips.empty() || !t.midiPlaylists.empty())) refuse("MIDI clips (track '" + t.name + "')");
        const bool playlistClips = std::any_of(t.playlists.begin(), t.playlists.end(), [](const auto& p) { return !p.clips.empty(); });
        if (playlistClips && !playlistStep) refuse("clips of alternate playlists (track '" + t.name + "')");
        if ((!t.clips.empty() || playlistClips) && t.type != "audio")
            refuse("clips of " + t.type + " tracks (track '" + t.name + "')");
    }
}

PTXFadeWriter::Kind kindOf(const PTXFadeType& type) {
    switch (type.value) {
        case PTXFadeType::in: return PTXFadeWriter::Kind::fadeIn;
        case PTXFadeType::out: return PTXFadeWriter::Kind::fadeOut;
        case PTXFadeType::crossfade: return PTXFadeWriter::Kind::crossfade;
    }
    return PTXFadeWriter::Kind::fadeIn;
}

PTXFadeWriter::Curve curveOf(const PTXFadeCurve& curve) {
    switch (curve.value) {
        case PTXFadeCurve::standard: return PTXFadeWriter::Curve::standard;
        case PTXFadeCurve::equalPower: return PTXFadeWriter::Curve::equalPower;
        case PTXFadeCurve::equalGain: return PTXFadeWriter::Curve::equalGain;
        case PTXFadeCurve::sCurve: return PTXFadeWriter::Curve::sCurve;
    }
    return PTXFadeWriter::Curve::standard;
}

// The settings a fade's block carries: a fade of the session description or one
// the clip pipeline places (both name their fields alike).
template <typename Fade>
PTXFadeWriter::Settings settingsOf(const Fade& fade) {
    return {.kind = kindOf(fade.type), .length = fade.length, .curve = curveOf(fade.curve), .shape = fade.shape, .slope = fade.curvature};
}

PTXClipGainWriter::EncodedGain encodedGain(const PTXClipGain& gain) {
    if (const auto* constant = std::get_if<PTXClipGainConstant>(&gain)) return PTXClipGainWriter::staticRecord(constant->gainDb);
    std::vector<PTXClipGainWriter::Breakpoint> points;
    for (const auto& p : std::get<PTXClipGainEnvelope>(gain).points) points.push_back({.position = p.position, .gain = p.gainDb});
    return PTXClipGainWriter::envelopeRecord(points);
}

// The pool identity of each path: that of the first pool file of the path that
// has one, gathered once for every clip that names its file by path.
std::unordered_map<std::string, std::string> poolIDByPath(const PTXSessionSpec& spec) {
    std::unordered_map<std::string, std::string> ids;
    ids.reserve(spec.poolFiles.size());
    for (const auto& f : spec.poolFiles)
        if (f.id) ids.try_emplace(f.path, *f.id);
    return ids;
}

// The pool index of the file a clip plays: by its pool identity, else by its path.
std::optional<std::int64_t> poolIndexOf(const PTXClipSpec& clip, const std::unordered_map<std::string, std::string>& idByPath,
                                        const std::map<std::string, std::int64_t>& poolIndexByID) {
    std::optional<std::string> id = clip.sourcePoolID;
    if (!id && !clip.sourceFile.empty())
        if (const auto byPath = idByPath.find(clip.sourceFile); byPath != idByPath.end()) id = byPath->second;
    if (!id) return std::nullopt;
    const auto found = poolIndexByID.find(*id);
    if (found == poolIndexByID.end()) return std::nullopt;
    return found->second;
}

// One item bound for a row, in the row's order: by position, a clip's item before a fade's.
struct PendingItem {
    std::int64_t position = 0;
    bool fade = false;
    Bytes bytes;
};

// Room for what the step puts into the session, reserved before the rows and
// items are built: a region row and an item for every clip on every row it
// plays and an item for each of its fades, each counted at the largest source
// row and more (a row's name and fields, the fade settings, the clip gains take
// far less). A session that grows past its buffer is copied once, while it is
// alone, instead of beside the rows and items (at 100,000 clips some 70 MB); the
// room the step does not fill is never touched, and the MIDI step takes it.
template <typename Lanes>
void reserveForClips(Bytes& session, const Lanes& lanes,
                     const std::map<std::pair<std::int64_t, std::int64_t>, Bytes>& sourceRows,
                     PTXClipWriter::ItemForm form) {
    constexpr std::size_t kRowFields = 256;
    std::size_t largestRow = 0;
    for (const auto& [key, row] : sourceRows) largestRow = std::max(largestRow, row.size());
    const auto item = PTXClipWriter::makeTimelineItem({.regionIndex = 0, .samplePosition = 0});
    const std::size_t itemBytes = std::max(PTXClipWriter::wholeItem(item, false, form).size(),
                                           PTXClipWriter::wholeItem(item, true, form).size());
    std::size_t room = 0;
    for (const auto& lane : lanes) {
        const auto channels = static_cast<std::size_t>(PTXSessionBuilder::channelCount(lane.track->format));
        for (const auto& clip : *lane.clips)
            room += channels * (largestRow + kRowFields + itemBytes * (1 + clip.fades.size()));
    }
    if (session.size() + room > session.capacity()) session.reserve(session.size() + room);
}

}  // namespace

const PTXTimelineLayout::Row* PTXClipSessionWriter::findRow(const PTXTimelineLayout& layout, const std::string& label,
                                                             std::int64_t channel) {
    std::int64_t seen = 0;
    for (const auto& row : layout.rows)
        if (row.label == label && seen++ == channel) return &row;
    return nullptr;
}

PTXClipSessionWriter::TimelineRows::TimelineRows(const PTXTimelineLayout& layout) {
    byLabel_.reserve(layout.rows.size());
    for (const auto& row : layout.rows) byLabel_[row.label].push_back(&row);
}

const PTXTimelineLayout::Row* PTXClipSessionWriter::TimelineRows::find(const std::string& label, std::int64_t channel) const {
    const auto rows = byLabel_.find(label);
    if (rows == byLabel_.end() || channel < 0 || channel >= static_cast<std::int64_t>(rows->second.size())) return nullptr;
    return rows->second[static_cast<std::size_t>(channel)];
}

void PTXClipSessionWriter::insertTimelineItems(Bytes& session, std::span<const RowItems> rows) {
    const auto layout = timelineLayout(session);
    const TimelineRows byLabel(layout);
    struct Target {
        const PTXTimelineLayout::Row* row = nullptr;
        std::vector<const RowItems*> items;  // in the order given
        std::int64_t bytes = 0;
        std::int64_t count = 0;
    };
    std::map<std::int64_t, Target> targets;  // by row offset
    std::int64_t growth = 0;
    for (const auto& r : rows) {
        if (r.items.empty()) continue;
        const auto* row = byLabel.find(r.label, r.channel);
        if (!row)
            throw PTXExpandFailure::invalidTemplate("timeline row " + std::to_string(r.channel) + " of '" + r.label +
                                                    "' is not in the session's timeline owner");
        auto& t = targets[row->offset];
        t.row = row;
        t.items.push_back(&r);
        for (const auto& item : r.items) t.bytes += static_cast<std::int64_t>(item.size());
        t.count += static_cast<std::int64_t>(r.items.size());
    }
    if (targets.empty()) return;
    for (const auto& [offset, t] : targets) {
        const auto count =
            static_cast<std::int64_t>(ByteCursor::at(session, t.row->itemCountOffset).u32le("clip session field")) +
            t.count;
        if (count >= 1'000'000 || t.row->size + t.bytes > 0xFFFF'FFFFll)
            throw PTXExpandFailure::invalidTemplate("timeline row '" + t.row->label + "' cannot hold " +
                                                    std::to_string(count) + " items");
        growth += t.bytes;
    }
    if (layout.owner.size + growth > 0xFFFF'FFFFll) throw PTXExpandFailure::invalidTemplate("timeline owner size");
    // The items go in where the session lies: the bytes behind each row move
    // once, from the last row to the first, instead of a second session of the
    // final size beside the first (at 100,000 clips some 75 MB each). The rows'
    // counts are read before any byte moves.
    std::vector<std::int64_t> counts;
    for (const auto& [offset, t] : targets)
        counts.push_back(
            static_cast<std::int64_t>(ByteCursor::at(session, t.row->itemCountOffset).u32le("clip session field")) +
            t.count);
    // A session that must grow past its buffer takes one of twice its size (as
    // a growing insert would): the MIDI step after this one then grows it where
    // it lies, and the room it does not fill is never touched.
    const auto oldSize = static_cast<std::int64_t>(session.size());
    if (static_cast<std::size_t>(oldSize + growth) > session.capacity())
        session.reserve(std::max(static_cast<std::size_t>(oldSize + growth), 2 * session.size()));
    session.resize(static_cast<std::size_t>(oldSize + growth));
    std::vector<PTXRegistry::Insertion> insertions;
    std::int64_t end = oldSize;   // of the bytes behind the row, before the move
    std::int64_t shift = growth;  // the room the rows up to this one take
    std::size_t index = targets.size();
    for (auto it = targets.rbegin(); it != targets.rend(); ++it) {
        const auto& t = it->second;
        const auto at = t.row->end - 2;  // before the row's two closing bytes
        std::copy_backward(session.begin() + at, session.begin() + end, session.begin() + end + shift);
        shift -= t.bytes;
        auto to = session.begin() + at + shift;
        for (const auto* r : t.items)
            for (const auto& item : r->items) to = std::copy(item.begin(), item.end(), to);
        // The row's head lies before the room made for it, among bytes that move
        // with the row before it (if any), so it is patched where it lies now.
        const auto rowStart = t.row->offset;
        PTXBlocks::patchSize(session, rowStart, static_cast<std::uint64_t>(t.row->size + t.bytes), "clip session field",
                             &BuildFailure::fromSink);
        ByteSink::patchU32le(session, rowStart + (t.row->itemCountOffset - t.row->offset),
                             static_cast<std::uint64_t>(counts[--index]), "clip session field", &BuildFailure::fromSink);
        end = at;
    }
    for (const auto& [offset, t] : targets) insertions.push_back({t.row->end - 2, t.bytes});
    PTXBlocks::patchSize(session, layout.owner.offset, static_cast<std::uint64_t>(layout.owner.size + growth),
                         "clip session field", &BuildFailure::fromSink);
    PTXPoolWriter::repairRegistryAddresses(session, insertions);
}

PTXFadeWriter::SitePlan PTXClipSessionWriter::fadeSitePlan(const TemplatePack& pack) {
    const auto fail = [](const std::string& detail) { return PTXFadeFailure::settingsContainerNotFound(detail); };
    const auto* entry = TemplatePacks::findAvailable(pack, PTXTemplateCatalog::kSessionEmpty);
    if (!entry) throw fail("the pack holds no " + std::string(PTXTemplateCatalog::kSessionEmpty));
    const auto sites = entry->sites.find("fadeSites");
    const auto pattern = entry->patterns.find("fadeSignature");
    if (sites == entry->sites.end() || sites->second.size() != 2)
        throw fail(std::string(PTXTemplateCatalog::kSessionEmpty) + " has no site list fadeSites of two values");
    if (pattern == entry->patterns.end() || pattern->second.empty())
        throw fail(std::string(PTXTemplateCatalog::kSessionEmpty) + " has no pattern fadeSignature");
    return {.registryRow = pattern->second, .addressField = sites->second[1]};
}

std::int64_t PTXClipSessionWriter::fadeSettingsCount(const PTXSessionSpec& spec) {
    PTXFadeWriter::SettingsTable distinct;
    const auto add = [&](const std::vector<PTXClipSpec>& clips) {
        for (const auto& clip : clips)
            for (const auto& fade : clip.fades) {
                if (!PTXSessionBuilder::isPlacedFade(clip, fade)) continue;
                // A length no block holds is refused by the write with its own message.
                if (fade.length < 0 || fade.length >= PTXFadeWriter::kMaxFadeLength) continue;
                (void)PTXFadeWriter::settingsIndex(distinct, PTXFadeWriter::makeFadeSettingsBlock(settingsOf(fade)));
            }
    };
    for (const auto& track : spec.tracks) {
        if (track.type != "audio") continue;
        add(track.clips);
        for (const auto& playlist : track.playlists) add(playlist.clips);
    }
    return static_cast<std::int64_t>(distinct.blocks.size());
}

std::optional<std::string> PTXClipSessionWriter::fadeSettingsRefusal(const PTXSessionSpec& spec) {
    const auto count = fadeSettingsCount(spec);
    if (count <= PTXFadeWriter::kMaxFadeSettings) return std::nullopt;
    return PTXFadeWriter::fadeSettingsLimitMessage(count);
}

void PTXClipSessionWriter::write(const PTXClipStep& state, PTXRandomSource& random, const TemplatePack& pack,
                                 const std::set<std::filesystem::path>& createdFiles, const PTXPoolPreparation::Media& media) {
    const PTXSessionSpec& spec = state.spec;
    refuseUnwritten(spec, state.videoStep, state.midiStep, state.playlistStep);
    const auto pool = PTXPoolPreparation::prepareAudio(spec, media, createdFiles, {state.sessionFolder});

    // The pool's whole-file rows, by the descriptor and the channel they play
    // (a multichannel file has one per channel, the others one for all).
    const std::uint16_t regionTypes[] = {PTXContentType::audioRegionOwner};
    const auto regions = PTXPoolRegionLayout::parse(
        state.session,
        PTXPoolRootLayout::parse(state.session, regionTypes).requireSlot(PTXContentType::audioRegionOwner));
    std::map<std::pair<std::int64_t, std::int64_t>, Bytes> sourceRows;
    for (const auto& row : regions.rows) {
        if (row.regionEnd + 8 > row.end) continue;
        const auto descriptor =
            static_cast<std::int64_t>(ByteCursor::at(state.session, row.regionEnd).u32le("clip session field"));
        const auto channel =
            static_cast<std::int64_t>(ByteCursor::at(state.session, row.regionEnd + 4).u32le("clip session field"));
        sourceRows.try_emplace({descriptor, channel}, state.session.begin() + row.offset, state.session.begin() + row.offset + row.size);
    }
    const auto existingRows = static_cast<std::int64_t>(regions.rows.size());
    const auto timeline = timelineLayout(state.session);
    const TimelineRows timelineRows(timeline);
    const auto itemForm = PTXClipWriter::itemFormOf(state.session);

    std::vector<PTXPoolWriter::NewRow> newRows;
    std::vector<PTXClipGainWriter::EncodedGain> gains;
    std::size_t fadeItems = 0;
    PTXFadeWriter::SettingsTable fadeSettings;
    std::map<std::pair<std::string, std::int64_t>, std::vector<PendingItem>> pending;
    const auto sortedTempo = PTXSessionBuilder::sortedTempoMap(spec.tempoMap);

    // Each playlist of a track, the one it plays and its further ones, holds its
    // clips on its own timeline rows, labelled with the playlist's name.
    struct Lane {
        const PTXTrackSpec* track = nullptr;
        std::string label;
        std::vector<PTXClipSpec>* clips = nullptr;
    };
    std::vector<Lane> lanes;
    for (auto& track : state.spec.tracks) {
        if (track.type != "audio") continue;
        if (!track.clips.empty()) lanes.push_back({&track, track.activePlaylistName.value_or(track.name), &track.clips});
        for (auto& playlist : track.playlists)
            if (!playlist.clips.empty()) lanes.push_back({&track, playlist.name, &playlist.clips});
    }
    reserveForClips(state.session, lanes, sourceRows, itemForm);
    const auto idByPath = poolIDByPath(spec);
    for (const auto& lane : lanes) {
        const auto& track = *lane.track;
        const auto& label = lane.label;
        const auto channels = PTXSessionBuilder::channelCount(track.format);
        const auto suffixes = PTXSessionBuilder::channelSuffixes(channels);
        // A clip kept as one clip per row (split-mono files) is one clip: its
        // rows share the clip's name and number, each with its row's suffix.
        // A clip naming a row the track lacks plays on every row (the lane's list is
        // copied only then).
        const auto outsideTheTrack = [&](const PTXClipSpec& clip) {
            return clip.targetLane && (*clip.targetLane < 0 || *clip.targetLane >= channels);
        };
        std::vector<PTXClipSpec> ownRows;
        if (std::any_of(lane.clips->begin(), lane.clips->end(), outsideTheTrack)) {
            ownRows = *lane.clips;
            for (auto& clip : ownRows)
                if (outsideTheTrack(clip)) {
                    state.notes.push_back("Clip '" + clip.name.value_or(clip.sourceFile) + "' on track '" + track.name +
                                          "' names channel row " + std::to_string(*clip.targetLane) + " of a track of " +
                                          std::to_string(channels) + " row(s); it is written on every row.");
                    clip.targetLane.reset();
                }
        }
        const auto& clips = ownRows.empty() ? *lane.clips : ownRows;
        const auto baseNames = PTXClipOperations::derivativeBaseNames(clips);
        for (std::int64_t c = 0; c < channels; ++c) {
            const auto* row = timelineRows.find(label, c);
            if (!row)
                throw PTXExpandFailure::invalidTemplate(
                    "timeline row " + std::to_string(c) + " of track '" + track.name + "'" +
                    (label == track.activePlaylistName.value_or(track.name) ? std::string()
                                                                            : " (playlist '" + label + "')") +
                    " is not in the session's timeline owner");
            auto& items = pending[{label, c}];
            for (std::size_t k = 0; k < clips.size(); ++k) {
                const auto& clip = clips[k];
                const auto source = PTXSessionBuilder::sourceChannelIndex(clip, c);
                if (!source) continue;
                // The first row the clip plays on carries its notes.
                const bool firstRow = c == clip.targetLane.value_or(0);
                const auto name = baseNames[k] + PTXClipOperations::channelSuffix(suffixes, c);
                const auto descriptor = poolIndexOf(clip, idByPath, pool.poolIndexByID);
                if (!descriptor)
                    throw BuildFailure::message("Clip '" + name + "' on track '" + track.name + "' plays '" + clip.sourceFile +
                                                "', which is not in the session's pool; the session is not written without it.");
                // A file without the channel (a mono file on a stereo track) plays its one channel.
                auto source_ = sourceRows.find({*descriptor, *source});
                std::int64_t sourceChannel = *source;
                if (source_ == sourceRows.end()) {
                    source_ = sourceRows.find({*descriptor, 0});
                    sourceChannel = 0;
                }
                if (source_ == sourceRows.end())
                    throw PTXExpandFailure::invalidTemplate("audio-region row of pool file " +
                                                            std::to_string(*descriptor));
                std::optional<std::int64_t> gainRow;
                if (clip.clipGain) {
                    gainRow = static_cast<std::int64_t>(gains.size());
                    gains.push_back(encodedGain(*clip.clipGain));
                }
                const auto timelinePosition = clip.start + clip.syncOffset.value_or(0);
                // Every audio row of a session Pro Tools saves places its items at
                // samples, a tick-based track's too (its timebase is the track's
                // display state): the rows keep their closing bytes and the items
                // their sample positions.
                // The region's time stamp: the file's, moved by the offset into it.
                std::optional<std::int64_t> timeStamp;
                const auto fileStamp = *descriptor < static_cast<std::int64_t>(pool.descriptors.size())
                                           ? PTXPoolWriter::timeStampOf(pool.descriptors[static_cast<std::size_t>(*descriptor)].info)
                                           : std::nullopt;
                if (fileStamp && *fileStamp + clip.sourceIn >= 0 && *fileStamp + clip.sourceIn <= 0xFFFF'FFFFll)
                    timeStamp = *fileStamp + clip.sourceIn;
                else if (fileStamp && firstRow)
                    state.notes.push_back("Clip '" + name + "' on track '" + track.name +
                                          "' is written without a time stamp: its file's time stamp plus the offset into "
                                          "the file reaches 2^32 samples.");
                PTXClipWriter::DerivativeRow derivative{.name = name,
                                                         .sourceOffset = clip.sourceIn,
                                                         .length = clip.end - clip.start,
                                                         .timeStamp = timeStamp,
                                                         .syncOffset = clip.syncOffset,
                                                         .channel = sourceChannel,
                                                         .rowIncrement = static_cast<std::int64_t>(newRows.size()),
                                                         .clipGainRow = gainRow};
                random.fill(derivative.identifier);
                const auto regionIndex = existingRows + static_cast<std::int64_t>(newRows.size());
                newRows.push_back({PTXClipWriter::buildDerivativeRegionRow(source_->second, derivative), *descriptor});
                std::optional<std::uint16_t> colour;
                if (clip.color) colour = static_cast<std::uint16_t>(clip.color->first | clip.color->second << 8);
                const auto item = PTXClipWriter::makeTimelineItem({.regionIndex = regionIndex,
                                                                   .samplePosition = timelinePosition,
                                                                   .colour = colour,
                                                                   .muted = clip.muted,
                                                                   .tickPosition = std::nullopt});
                items.push_back({timelinePosition, false, PTXClipWriter::wholeItem(item, false, itemForm)});

                std::vector<PTXSessionBuilder::FadeRecord> fades;
                PTXSessionBuilder::collectClipFadeRecords(label, clip, spec, state.barOffsetShift, sortedTempo, fades);
                if (firstRow && fades.size() < clip.fades.size())
                    state.notes.push_back("Clip '" + name + "' on track '" + track.name + "': " +
                                          std::to_string(clip.fades.size() - fades.size()) +
                                          " crossfade(s) whose zone does not end at the clip's end are not written.");
                for (const auto& f : fades) {
                    const auto index = PTXFadeWriter::settingsIndex(fadeSettings, PTXFadeWriter::makeFadeSettingsBlock(settingsOf(f)));
                    items.push_back({f.anchor, true,
                                     PTXClipWriter::wholeItem(PTXFadeWriter::makeFadeItem(index, f.anchor, std::nullopt), true, itemForm)});
                    ++fadeItems;
                }
            }
        }
        // The lane's rows and items are built: its clips are read no more, and their
        // room serves the rows and items of the lanes after it (at 100,000 clips the
        // clips take some 45 MB).
        std::vector<PTXClipSpec>().swap(*lane.clips);
    }
    BuildConsole::logUnifiedClips(newRows.size(), fadeItems, gains.size());
    if (newRows.empty()) return;
    // Refused before any byte changes: fades a session cannot number.
    const auto& fadeBlocks = fadeSettings.blocks;
    if (static_cast<std::int64_t>(fadeBlocks.size()) > PTXFadeWriter::kMaxFadeSettings)
        throw BuildFailure::message(PTXFadeWriter::fadeSettingsLimitMessage(static_cast<std::int64_t>(fadeBlocks.size())));

    PTXPoolWriter::appendAudioRegionRows(state.session, newRows);
    // The rows are in the session; their copies go before the items are put in
    // (at 100,000 clips some 40 MB).
    std::vector<PTXPoolWriter::NewRow>().swap(newRows);
    sourceRows.clear();
    // Their pages go back to the system before the items move into the session,
    // whose growth would not reuse them (at 100,000 clips some 40 MB).
    PlatformMemory::returnFreedHeapPages();
    if (!fadeBlocks.empty()) PTXFadeWriter::writeFadeOwner(state.session, fadeBlocks, fadeSitePlan(pack));
    std::vector<RowItems> rows;
    for (auto& [key, items] : pending) {
        std::stable_sort(items.begin(), items.end(), [](const PendingItem& a, const PendingItem& b) {
            return std::tie(a.position, a.fade) < std::tie(b.position, b.fade);
        });
        RowItems row{.label = key.first, .channel = key.second};
        for (auto& item : items) row.items.push_back(std::move(item.bytes));
        rows.push_back(std::move(row));
        std::vector<PendingItem>().swap(items);
    }
    insertTimelineItems(state.session, rows);
    if (!gains.empty()) PTXClipGainWriter::write(state.session, gains);
}
