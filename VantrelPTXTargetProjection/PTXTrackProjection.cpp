/*
 * Turns one document track into the writer's track description, together with a list of what could
 * not be carried over. projectPTXTrack fills a single spec step by step: identity and routing,
 * automation, sends, playlists, then the main clips. The order matters near the end, since
 * choosing the main clips reads the active playlist name that projectActivePlaylist has just
 * stored. Audio clips of the main list and of the other playlists go through the same
 * projectedClips path, so both are deduplicated and prepared alike. Losses are gathered as
 * messages and do not stop the projection.
 */
#include "VantrelPTXTargetProjection/PTXTrackProjection.h"

#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelPTXTargetProjection/PTXClipProjection.h"
#include "VantrelPTXTargetProjection/PTXSendProjection.h"
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"
#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"

#include <algorithm>

namespace {

// A disconnected main output wins even when the track still names one. A named output comes next,
// and only the kinds listed fall back to a default; others, such as MIDI and video, get none.
std::optional<std::string> outputOf(const QRBTrack& track) {
    if (track.mainOutputDisconnected)
        return std::nullopt;
    if (track.output)
        return track.output;
    switch (track.kind.value) {
    case QRBTrackKind::audio:
    case QRBTrackKind::aux:
    case QRBTrackKind::routing_folder:
    case QRBTrackKind::Instrument:
    case QRBTrackKind::Sampler: return "CR";
    default: return std::nullopt;
    }
}

std::vector<PTXClipSpec> projectedClips(const std::vector<QRBNestedClip>& clips, std::int64_t channelCount) {
    std::vector<PTXClipSpec> specs;
    // Identical clips are removed before the playlist is prepared, so the preparation does not see
    // the duplicates.
    const std::vector<QRBNestedClip> prepared = preparePTXPlaylistClips(dedupeIdenticalClips(clips, channelCount));
    specs.reserve(prepared.size());
    for (const QRBNestedClip& clip : prepared) {
        specs.push_back(projectPTXClipSpec(clip));
        if (channelCount < 2)
            specs.back().targetLane.reset();  // a track of one row plays every clip there
    }
    return specs;
}

void projectPan(const QRBTrack& track, PTXTrackSpec& spec) {
    // One balance lane is split into left and right only for a stereo track with no right lane of
    // its own. In other cases the lanes are copied as they are, and an absent one is not invented.
    if (track.panBalance && !track.panR && track.format == "stereo" && track.pan) {
        auto [left, right] = splitBalanceLane(*track.pan);
        spec.panAutomation = std::move(left);
        spec.panRAutomation = std::move(right);
    } else {
        spec.panAutomation = copyLane(track.pan);
        spec.panRAutomation = copyLane(track.panR);
    }
    // The static values are independent of the lanes and are set even when automation exists.
    if (track.panStaticL)
        spec.panStaticL = static_cast<double>(*track.panStaticL);
    if (track.panStaticR)
        spec.panStaticR = static_cast<double>(*track.panStaticR);
}

void projectSends(const QRBTrack& track, PTXTrackProjection& projection) {
    for (const QRBSend& send : track.sends) {
        // Only slots 0 to 9 have a letter: 0 becomes A, 3 becomes D and 9 becomes J. A send
        // without a usable slot is reported and skipped.
        if (!send.slot || *send.slot < 0 || *send.slot > 9) {
            projection.losses.push_back(
                {PTXTrackProjectionLoss::Kind::send, track.name,
                 "Send to '" + send.bus + "' on track '" + track.name + "' is not written: " +
                     (send.slot ? "its slot " + std::to_string(*send.slot) + " is outside the ten Pro Tools send slots A-J."
                                : "it has no send slot.")});
            continue;
        }
        const std::string letter(1, static_cast<char>('A' + *send.slot));
        // The later send wins a shared slot. The loss has to be recorded before the assignment
        // below, because it names the bus of the entry about to be replaced. Three sends on one
        // slot give two losses.
        if (const auto earlier = projection.spec.sends.find(letter); earlier != projection.spec.sends.end())
            projection.losses.push_back({PTXTrackProjectionLoss::Kind::send, track.name,
                                         "Send to '" + earlier->second.bus + "' on track '" + track.name +
                                             "' is not written: send slot " + letter + " is also used by the send to '" +
                                             send.bus + "', which is kept."});
        projection.spec.sends[letter] = projectPTXSendSpec(send);
    }
}

void projectActivePlaylist(const QRBTrack& track, PTXTrackSpec& spec) {
    if (track.kind == QRBTrackKind::video || !track.playlistOrder || track.playlistOrder->empty())
        return;
    const auto n = static_cast<std::int64_t>(track.playlistOrder->size());
    std::int64_t index = track.activePlaylistIndex.value_or(0);
    // The index is clamped into the list: with three playlists, -1 gives 0 and 7 gives 2. The
    // early return for an empty order keeps n - 1 from being negative.
    index = index < 1 ? 0 : std::min(index, n - 1);
    spec.activePlaylistName = (*track.playlistOrder)[static_cast<std::size_t>(index)];
    spec.activePlaylistIndex = index;
}

}  // namespace

// No points give a lane that is present but empty, which differs from the missing lane returned
// for a lone off point on a track that is not MIDI.
PTXAutomationLane projectPTXMuteAutomation(const std::vector<QRBSwitchPoint>& points, const QRBTrackKind& kind) {
    std::vector<PTXAutomationPoint> lane;
    if (points.empty())
        return lane;
    const bool midi = kind == QRBTrackKind::MIDI;
    // A lone point on a track that is not MIDI has its own path: on yields one point of value 1,
    // off yields no lane.
    if (!midi && points.size() == 1) {
        if (!points.front().on)
            return std::nullopt;
        lane.push_back({.position = points.front().position, .value = 1, .auxiliary = 0});
        return lane;
    }
    for (const QRBSwitchPoint& point : points) {
        // MIDI writes 1 for on. Other kinds write the inverse here, so on, off, on becomes 0, 1,
        // 0.
        const bool one = midi ? point.on : !point.on;
        lane.push_back({.position = point.position, .value = one ? 1 : 0, .auxiliary = 0});
    }
    return lane;
}

PTXTrackProjection projectPTXTrack(const QRBTrack& track, const std::optional<std::string>& outputBusFormat) {
    PTXTrackProjection projection{.spec = PTXTrackSpec{.name = track.name}};
    // This refers to the spec inside the projection, so projectSends, which takes the whole
    // projection, and the helpers that take only the spec fill the same object.
    PTXTrackSpec& spec = projection.spec;
    // A sampler is written under the Instrument type; other kinds keep their raw name.
    spec.type = track.kind == QRBTrackKind::Sampler ? "Instrument" : track.kindRawValue();
    spec.format = track.format;
    spec.output = outputOf(track);
    spec.extraOutputs = track.extraOutputs;
    spec.input = track.input;
    if (track.color) {
        const int index = QRBColorMap::nearestPTXPaletteIndex(track.color->red, track.color->green, track.color->blue);
        // The palette index is split into two bytes, low byte first: an index of 300 would give 44
        // and 1.
        spec.color = std::pair{static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF)};
    }
    spec.active = track.active;
    spec.hidden = track.hidden;
    spec.solo = track.solo;
    spec.soloSafe = track.soloSafe;
    spec.isTickBased = track.isTickBased;
    // An absent volume leaves the lane unset, while a volume without points gives an empty lane.
    // Each value is converted by gainTenths, and the point's extra value travels as the auxiliary
    // one.
    if (track.volume) {
        std::vector<PTXAutomationPoint> points;
        for (const QRBBreakpoint& point : *track.volume)
            points.push_back({.position = point.position,
                              .value = PTXProjectionNumbers::gainTenths(point.value),
                              .auxiliary = point.extra});
        spec.volumeAutomation = std::move(points);
    }
    if (track.mute)
        spec.muteAutomation = projectPTXMuteAutomation(*track.mute, track.kind);
    projectPan(track, spec);
    if (!track.surroundPan.empty()) {
        spec.surroundPan = projectPTXSurroundPanSpec(track.surroundPan.front(), outputBusFormat);
        if (track.surroundPan.size() > 1)
            projection.losses.push_back({PTXTrackProjectionLoss::Kind::surroundPanner, track.name,
                                         "Track '" + track.name + "' has " + std::to_string(track.surroundPan.size()) +
                                             " surround panners; Pro Tools carries one, so only the first is written."});
    }
    projectSends(track, projection);

    // The channel count decides how duplicates are compared and whether clips keep a target lane,
    // so the main list and the playlists must use the same one.
    const std::int64_t channels = QRBChannelFormats::channelCountOrOne(track.format);
    // A MIDI track's further playlists are its MIDI playlists: the names of its
    // playlist order make no audio playlists beside them.
    const bool midiKind = track.kind == QRBTrackKind::MIDI || track.kind == QRBTrackKind::Instrument ||
                          track.kind == QRBTrackKind::Sampler;
    // Explicit playlists take precedence; without them the inactive ones are derived, except for
    // the MIDI kinds. The conditional yields a temporary vector, which the loop keeps alive until
    // it ends.
    for (const QRBPlaylist& playlist : track.playlists.empty() ? (midiKind ? std::vector<QRBPlaylist>{} : track.inactivePlaylists())
                                                               : track.playlists)
        spec.playlists.push_back(PTXPlaylistSpec{
            .name = playlist.name, .clips = projectedClips(playlist.clips, channels), .isTickBased = track.isTickBased});
    // The main playlist holds the clips that name no playlist and, in the flat
    // form, those that name the active one (they would belong to no list else).
    projectActivePlaylist(track, spec);
    std::vector<QRBNestedClip> main;
    main.reserve(track.clips.size());
    // In the flat form with "Lead" active, clips naming no playlist or "Lead" are kept and one
    // naming "Alt" is not. Once explicit playlists exist, only unnamed clips remain in the main
    // list.
    std::copy_if(track.clips.begin(), track.clips.end(), std::back_inserter(main), [&](const QRBNestedClip& clip) {
        return !clip.playlistName || (track.playlists.empty() && spec.activePlaylistName &&
                                      track.kind != QRBTrackKind::video && clip.playlistName == spec.activePlaylistName);
    });
    spec.clips = projectedClips(main, channels);
    spec.midiClips = PTXWriterRecords::midiClips(track.midiClips);
    for (const QRBMIDIPlaylist& playlist : track.midiPlaylists)
        spec.midiPlaylists.push_back(
            PTXMIDIPlaylist{.name = playlist.name, .clips = PTXWriterRecords::midiClips(playlist.clips), .isTickBased = track.isTickBased});
    spec.notes = track.notes;
    spec.children = track.children;
    // A track that does not say whether its folder is open counts as open.
    spec.folderOpen = track.folderOpen.value_or(true);
    return projection;
}

// The losses are discarded here, so a caller that has to report them needs projectPTXTrack
// instead.
PTXTrackSpec projectPTXTrackSpec(const QRBTrack& track, const std::optional<std::string>& outputBusFormat) {
    return projectPTXTrack(track, outputBusFormat).spec;
}
