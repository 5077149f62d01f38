/*
 * Turns the MIDI items of one REAPER track into a single QRB MIDI track. `project` writes the
 * track's settings, timebase, colour, notes and mute lane, then either spreads the items over
 * playlists by lane or puts them all into one clip list. Both routes build their clips through
 * `midiClips`, so timing and source identifiers follow the same rules in each. The track and tick
 * converter pointers of the input must be set; `sourceIDs` may be null.
 */
#include "VantrelRPPReadAdapter/RPPToQRBMIDITrackProjection.h"

#include "VantrelRPPReadAdapter/RPPToQRBAlternativeProjection.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"
#include "VantrelRPPReadAdapter/detail/RPPTrackColor.h"

#include "VantrelCore/Model/QRBTicks.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>

using namespace RPPAdapterDetail;

namespace RPPToQRBMIDITrackProjection {
namespace {

// An absent beat is looked up as -1, and a code that `fromRPPCode` does not map gives the
// default-constructed mode.
QRBTimebaseMode timebaseOf(std::optional<std::int64_t> beat) {
    return QRBTimebaseMode::fromRPPCode(beat.value_or(-1)).value_or(QRBTimebaseMode{});
}

// Snaps a colour to the PTX palette; 0 means no colour. The palette index packs two bytes, low
// byte first in the call: an index of 0x0203 is looked up as (3, 2).
std::optional<QRBColor> paletteColor(std::int64_t color) {
    if (color == 0) return std::nullopt;
    const auto rgb = QRBColorMap::rgbFromRGBValue(color);
    if (!rgb) return std::nullopt;
    const int index = QRBColorMap::ptxPaletteIndex(rgb->red, rgb->green, rgb->blue);
    return QRBColorMap::rgbForPTXPaletteIndex(static_cast<std::uint8_t>(index & 0xFF),
                                              static_cast<std::uint8_t>((index >> 8) & 0xFF));
}

// Tests whole grapheme clusters, not bytes. The empty check is needed because `all_of` is true for
// an empty range.
bool allNumeric(const std::string& label) {
    const auto characters = UnicodeText::graphemeClusters(label);
    return !characters.empty() && std::all_of(characters.begin(), characters.end(), [](std::string_view c) {
        return UnicodeText::isNumericCharacter(c);
    });
}

// Lays the lanes out twice: as playlists, where one lane is active, and as alternatives, which
// keep every lane and can have several playing.
void layOutLanes(const Input& input, std::int64_t laneCount, QRBTrack& track) {
    const RPPTrack& rpp = *input.track;
    std::int64_t active = 0;
    // The lowest set bit of `laneSolo` picks the active lane: 6 (binary 110) gives lane 1, and no
    // set bit leaves lane 0. Only the first 32 lanes are tested.
    for (std::int64_t k = 0; k < std::min<std::int64_t>(laneCount, 32); ++k) {
        if ((rpp.laneSolo >> k) & 1u) {
            active = k;
            break;
        }
    }
    track.activePlaylistIndex = active;
    // A lane beyond the stored names is labelled with its 1-based number. Purely numeric labels
    // get the track name in front, so the unnamed third lane of "Keys" becomes "Keys.3". A stored
    // empty name stays empty.
    auto label = [&](std::int64_t j) {
        std::string text = j < static_cast<std::int64_t>(rpp.laneNames.size()) ? rpp.laneNames[static_cast<std::size_t>(j)]
                                                                             : std::to_string(j + 1);
        if (!text.empty() && allNumeric(text)) text = input.name + "." + text;
        return text;
    };
    std::vector<std::string> order;
    for (std::int64_t j = 0; j < laneCount; ++j) order.push_back(label(j));
    track.playlistOrder = order;

    const auto lanes = itemsByLane(input.items);
    auto clipsOfLane = [&](std::int64_t lane) {
        const auto found = lanes.find(lane);
        return found == lanes.end() ? std::vector<QRBMIDIClip>{} : midiClips(found->second, *input.ticks, input.sampleRate, input.sourceIDs);
    };
    track.midiClips = clipsOfLane(active);
    // Visits only lanes that hold items, in ascending order, so an empty lane appears in
    // `playlistOrder` but gets no playlist. The range test also keeps the index into `order`
    // within bounds.
    for (const auto& [lane, items] : lanes) {
        if (lane == active || lane < 0 || lane >= laneCount) continue;
        track.midiPlaylists.push_back({order[static_cast<std::size_t>(lane)], clipsOfLane(lane), std::nullopt});
    }

    QRBTrackAlternatives alternatives;
    std::vector<std::string> playing;
    for (std::int64_t j = 0; j < laneCount; ++j) {
        // This id ties the identity, the clips and the playback set of a lane together, so all
        // three must use the same string. The identity keeps the stored lane name, not the label
        // made for the playlist.
        const std::string id = rpp.guid + "/lane" + std::to_string(j);
        alternatives.identities.push_back(
            {id, j < static_cast<std::int64_t>(rpp.laneNames.size()) ? rpp.laneNames[static_cast<std::size_t>(j)] : "",
             QRBIdentityOrigin::synthesized, rpp.guid});
        // Every set bit counts here, unlike the active playlist: a `laneSolo` of 6 plays lanes 1
        // and 2. The limit of 32 matches the search for the active lane.
        if (j < 32 && ((rpp.laneSolo >> j) & 1u)) playing.push_back(id);
        alternatives.midi.push_back({id, clipsOfLane(j)});
    }
    alternatives.playback = QRBAlternativePlayback::laneSet(std::move(playing));
    track.alternatives = std::move(alternatives);
}

}  // namespace

std::map<std::int64_t, std::vector<const RPPItem*>> itemsByLane(const std::vector<const RPPItem*>& items) {
    std::map<std::int64_t, std::vector<const RPPItem*>> lanes;
    for (const auto* item : items) lanes[item->laneIndex].push_back(item);
    return lanes;
}

std::vector<QRBMIDIClip> midiClips(const std::vector<const RPPItem*>& items, const RPPTickConverter& ticks,
                                   std::int64_t sampleRate, const RPPMIDISourceIDs* sourceIDs) {
    std::vector<QRBMIDIClip> clips;
    const auto rate = static_cast<double>(sampleRate);
    for (const auto* item : items) {
        QRBMIDIClip clip;
        // An item without an entry keeps the clip's initial source identifier; the clip is still
        // made.
        if (sourceIDs) {
            if (const auto found = sourceIDs->find(item); found != sourceIDs->end()) clip.sourceID = found->second;
        }
        clip.name = item->name.empty() ? "MIDI" : item->name;
        clip.positionTick = ticks.ticksAt(item->position);
        // The length is the distance between the converted start and end, so start plus length
        // lands on the tick of the item's end. It never goes below 0.
        clip.lengthTick = std::max<std::int64_t>(0, ticks.ticksAt(item->position + item->length) - clip.positionTick);
        clip.sourceOffsetTick = roundHalfAway(item->midiSoffsQN * kQRBTicksPerQuarterNote);
        clip.positionSamples = roundHalfAway(item->position * rate);
        clip.lengthSamples = roundHalfAway(item->length * rate);
        clip.timebaseMode = timebaseOf(item->beat);
        clip.muted = item->mute;
        clip.loop = item->loop;
        clip.color = paletteColor(item->color);
        clips.push_back(std::move(clip));
    }
    return clips;
}

Result project(const Input& input) {
    const RPPTrack& rpp = *input.track;
    Result result;
    QRBTrack& track = result.track;
    track.name = input.name;
    track.kind = QRBTrackKind::parse("MIDI");
    track.format = "mono";
    track.panLaw = RPPToQRBTrackRecords::trackPanLaw(rpp);

    // A negative or absent beat means the track follows the project default. `effective` then
    // holds the mode that the items are compared with.
    const bool ownBeat = rpp.beat && *rpp.beat >= 0;
    const std::int64_t effective = ownBeat ? *rpp.beat : input.defaultTimebase;
    track.isTickBased = ownBeat ? *rpp.beat != 0 : input.defaultTimebase > 0;
    track.timebaseMode = timebaseOf(rpp.beat);
    // Items with no beat or -1 inherit and are not counted. With an effective mode of 1, an item
    // set to 0 counts and one set to 1 does not.
    const auto overriding = std::count_if(input.items.begin(), input.items.end(), [&](const RPPItem* item) {
        return item->beat && *item->beat != -1 && *item->beat != effective;
    });
    if (overriding > 0) {
        result.diagnostics.push_back({"Mixed item timebase",
                                      std::to_string(overriding) +
                                          " MIDI item(s) override the track timebase. QRB/RPP retain the exact item "
                                          "mode; PTX/CPR/NPR normalize it to the effective track mode."});
    }
    if (auto color = RPPAdapterDetail::customTrackColor(rpp.peakColor)) track.color = color;
    if (input.notes && !input.notes->empty()) track.notes = *input.notes;

    if (!rpp.muteEnvelope.empty()) {
        std::vector<QRBSwitchPoint> points;
        // Mute lanes count samples on every track, MIDI tracks included.
        for (const auto& point : rpp.muteEnvelope) {
            // Points without a usable sample position are skipped. The switch is on while muted,
            // so an envelope value of 0 gives on and 1 gives off.
            const auto position = envelopeSamplePosition(point.position, input.sampleRate);
            if (position) appendCollapsing(points, QRBSwitchPoint{*position, point.value < 0.5});
        }
        // A lane that never mutes is not written.
        if (std::any_of(points.begin(), points.end(), [](const QRBSwitchPoint& p) { return p.on; })) track.mute = points;
    }

    // The stated lane count wins; the number of lane names stands in when there is none.
    const std::int64_t laneCount = RPPToQRBAlternativeProjection::boundedLaneCount(
        rpp, rpp.itemLanes ? *rpp.itemLanes : static_cast<std::int64_t>(rpp.laneNames.size())).count;
    if (rpp.freeMode == 2 && input.lanesCarried && laneCount >= 2) {
        layOutLanes(input, laneCount, track);
    } else {
        // Without a lane layout, all items go into one list, whatever their lane index.
        track.midiClips = midiClips(input.items, *input.ticks, input.sampleRate, input.sourceIDs);
    }
    return result;
}

}  // namespace RPPToQRBMIDITrackProjection
