// MIDI of the Pro Tools import: a source and a clip per placement, a source
// per region that only the pool holds.
#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include "VantrelCore/Platform/SaturatingArithmetic.h"
#include "VantrelPTXRead/PTXTimeReader.h"

#include <algorithm>
#include <cstdio>

namespace PTXToQRBAdapter {
namespace {

using detail::saturatingAdd;
using detail::saturatingSubtract;

// Pads the number to at least six digits, so 7 becomes "000007" after the prefix; longer numbers
// are kept whole. The buffer holds the longest prefix used here, 16 characters, plus any 64-bit
// number.
std::string numbered(const char* prefix, std::int64_t number) {
    char text[48];
    std::snprintf(text, sizeof text, "%s%06lld", prefix, static_cast<long long>(number));
    return text;
}

// MIDI times inside a source may not be negative: the shift that lifts the
// earliest note, controller point and the source offset to 0 or later.
std::int64_t shiftOf(const std::vector<PTXReader::MIDINoteRecord>& notes,
                     const std::vector<PTXReader::MIDIControllerLane>& lanes, std::int64_t sourceOffset) {
    // A source offset of 0 or more needs no shift, while -240 needs 240. Each later step can only
    // raise this value, so the result is never negative. With an offset of -240, a first note at
    // -960 and a first controller point at 100, the shift is 960.
    std::int64_t shift = std::max<std::int64_t>(0, saturatingSubtract(0, sourceOffset));
    if (!notes.empty()) {
        const auto first = std::min_element(notes.begin(), notes.end(),
                                            [](const auto& a, const auto& b) { return a.positionTick < b.positionTick; });
        shift = std::max(shift, saturatingSubtract(0, first->positionTick));
    }
    // Without any controller point this stays 0, and the last line then adds nothing to the shift.
    std::int64_t earliestPoint = 0;
    bool anyPoint = false;
    for (const auto& lane : lanes)
        for (const auto& [tick, value] : lane.events) {
            earliestPoint = anyPoint ? std::min(earliestPoint, tick) : tick;
            anyPoint = true;
        }
    return std::max(shift, saturatingSubtract(0, earliestPoint));
}

// Notes and controller points move by the same shift, which keeps them aligned with each other;
// note lengths are durations and stay unchanged. The shift must come from shiftOf on these same
// lists, or ticks could still be negative.
void fillEvents(QRBMIDISource& source, const std::vector<PTXReader::MIDINoteRecord>& notes,
                const std::vector<PTXReader::MIDIControllerLane>& lanes, std::int64_t shift) {
    source.notes.reserve(notes.size());
    for (const auto& note : notes)
        source.notes.push_back(QRBMIDINote{.tick = saturatingAdd(note.positionTick, shift),
                                           .pitch = note.pitch,
                                           .lengthTick = note.lengthTick,
                                           .velocity = note.velocity});
    for (const auto& lane : lanes) {
        QRBMIDIController controller{.ctrlType = lane.controllerType, .ctrlNum = lane.controllerNumber};
        for (const auto& [tick, value] : lane.events) controller.breakpoints.push_back({saturatingAdd(tick, shift), value});
        source.controllers.push_back(std::move(controller));
    }
}

// Serves placements and pool sources alike, since both carry these four fields under the same
// names.
template <class Origin>
std::map<std::string, std::string> provenanceOf(const Origin& origin) {
    return {{"ptx.regionIdx", std::to_string(origin.regionIndex)},
            {"ptx.mdChunOrdinal", std::to_string(origin.mdChunOrdinal)},
            {"ptx.regionUUID", identityText(origin.regionUUID)},
            {"ptx.clipID", identityText(origin.clipID)}};
}

}  // namespace

// Writes two lowercase hex digits per byte, high half first, so the bytes 0A FF give "0aff". Empty
// input gives an empty string.
std::string identityText(std::span<const std::byte> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const std::byte b : bytes) {
        const auto value = std::to_integer<unsigned>(b);
        text += kDigits[value >> 4];
        text += kDigits[value & 0x0F];
    }
    return text;
}

// Placements and pool sources both end up in result.sources, but only placements get clips. The
// clips are grouped by track, then split into active ones and those of a named playlist. The
// origin is subtracted from clip ticks only; sample positions are stored as converted.
MIDIImport convertMIDI(const PTXReader::MIDIReadGraph& graph, const PTXReader& reader,
                       const std::map<std::string, std::string>& playlistOwners, std::int64_t origin,
                       PTXImportReport& report) {
    MIDIImport result;
    for (std::size_t i = 0; i < graph.placements.size(); ++i) {
        const auto& placement = graph.placements[i];
        std::int64_t startSamples = 0;
        std::int64_t endSamples = 0;
        // Start and end are converted as two positions and the sample length is their difference.
        // If either conversion fails, this placement alone is reported and skipped, before
        // anything was added to the result.
        try {
            startSamples = PTXTimeReader::samplesFromTicks(reader, placement.positionTick);
            endSamples = PTXTimeReader::samplesFromTicks(reader, saturatingAdd(placement.positionTick, placement.lengthTick));
        } catch (const PTXPositionConversionError& fault) {
            report.push_back({.category = "MIDI",
                              .trackName = placement.trackName,
                              .clipName = placement.regionName,
                              .message = "MIDI clip \"" + placement.regionName + "\" on \"" + placement.trackName +
                                         "\" is skipped: its position cannot be converted to samples (" + fault.what() + ")."});
            continue;
        }
        // The same shift goes into the events and into the clip's source offset, so the clip still
        // begins at the same point of its material. With an offset of -240 and a shift of 960, the
        // clip starts at 720 in the source, and a note that was at -240 is at 720 too.
        const std::int64_t shift = shiftOf(placement.notes, placement.controllerLanes, placement.sourceOffsetTick);
        // Numbered by position in graph.placements, starting at 1, so a skipped placement leaves a
        // gap and the ids of the others do not change.
        QRBMIDISource source{.id = numbered("ptx-placement-", static_cast<std::int64_t>(i) + 1), .name = placement.regionName};
        fillEvents(source, placement.notes, placement.controllerLanes, shift);
        source.provenance = provenanceOf(placement);
        source.provenance["ptx.copyOnWrite"] = "placement-independent";

        // An end at or before the start gives a sample length of 0, never a negative one;
        // lengthTick keeps the recorded value.
        const std::int64_t length = saturatingSubtract(endSamples, startSamples);
        QRBMIDIClip clip{.sourceID = source.id,
                         .name = placement.regionName,
                         .positionTick = saturatingSubtract(placement.positionTick, origin),
                         .lengthTick = placement.lengthTick,
                         .sourceOffsetTick = saturatingAdd(placement.sourceOffsetTick, shift),
                         .positionSamples = startSamples,
                         .lengthSamples = length >= 1 ? length : 0,
                         .muted = placement.isMuted};
        // The clip must be built before this move, because it copies source.id.
        result.sources.push_back(std::move(source));

        // Clips are filed under the owner that playlistOwners names for the track, or under the
        // track's own name when it has no entry.
        const auto owner = playlistOwners.find(placement.trackName);
        const std::string& track = owner == playlistOwners.end() ? placement.trackName : owner->second;
        if (!placement.playlistName) {
            result.activeClips[track].push_back(std::move(clip));
            continue;
        }
        auto& byPlaylist = result.playlistClips[track];
        // The order list takes a playlist name the first time it appears on the track. This test
        // has to come before the next line, whose operator[] creates the entry and would make
        // every name look known.
        if (!byPlaylist.contains(*placement.playlistName)) result.playlistOrder[track].push_back(*placement.playlistName);
        byPlaylist[*placement.playlistName].push_back(std::move(clip));
    }
    // Regions found only in the pool have no timeline position, so no tick is converted to samples
    // and none is skipped here. With no clip to hold the shifted source offset, it is written into
    // the provenance instead.
    for (const auto& pooled : graph.poolSources) {
        const std::int64_t shift = shiftOf(pooled.notes, pooled.controllerLanes, pooled.sourceOffsetTick);
        QRBMIDISource source{.id = numbered("ptx-pool-region-", pooled.regionIndex),
                             .name = pooled.name,
                             .lengthTick = pooled.lengthTick};
        fillEvents(source, pooled.notes, pooled.controllerLanes, shift);
        source.provenance = provenanceOf(pooled);
        source.provenance["ptx.regionLengthTick"] = std::to_string(pooled.lengthTick);
        source.provenance["ptx.sourceOffsetTick"] = std::to_string(saturatingAdd(pooled.sourceOffsetTick, shift));
        source.provenance["ptx.poolOnly"] = "true";
        result.sources.push_back(std::move(source));
    }
    return result;
}

// Ids come from the position in the list: the second playlist of "Bass" is "Bass/pl1" with the
// token "1". Passing the names in another order therefore gives the same playlist another id.
std::vector<QRBAlternativeIdentity> playlistIdentities(const std::string& trackName,
                                                       std::span<const std::string> playlistNames) {
    std::vector<QRBAlternativeIdentity> identities;
    for (std::size_t k = 0; k < playlistNames.size(); ++k)
        identities.push_back({.id = trackName + "/pl" + std::to_string(k),
                              .name = playlistNames[k],
                              .origin = QRBIdentityOrigin::synthesized,
                              .sourceToken = std::to_string(k)});
    return identities;
}

}  // namespace PTXToQRBAdapter
