// A known false positive of GCC 12: the three-way comparison of two byte vectors (a map key) inlined into memcmp
// "exceeds maximum object size" for a length it cannot bound. Set before the standard headers, where it is placed.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif

#include "VantrelPTXTargetProjection/PTXSessionProjection.h"

#include "VantrelCore/Rules/QRBColorMap.h"
#include "VantrelCore/Rules/QRBFidelityNotes.h"
#include "VantrelCore/Rules/QRBTargetCapabilityNotes.h"
#include "VantrelCore/Platform/UnicodeText.h"
#include "VantrelPTXTargetProjection/PTXLaneTracks.h"
#include "VantrelPTXTargetProjection/PTXMasterBusProjection.h"
#include "VantrelPTXTargetProjection/PTXTimelineLimit.h"
#include "VantrelPTXTargetProjection/PTXTrackProjection.h"
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"
#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"
#include "VantrelPTXWrite/Spec/PTXSessionSpecOperations.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace {

using PTXProjectionNumbers::rounded;

// --- Session settings --------------------------------------------------------------------

void projectSettings(const QRBSession& session, PTXSessionSpec& spec) {
    // A session without a frame rate is treated as 24/1. The nominal rate derived here serves both
    // the start in frames and the length as timecode, so the two fields count frames alike.
    const QRBFrameRate rate = session.frameRate.value_or(QRBFrameRate{.num = 24, .den = 1});
    const double nominal = QRBFrameRate::nominalFPS(rate.num, rate.den);
    spec.sampleRate = session.sampleRate;
    spec.bitDepth = session.bitDepth.value_or(24);
    spec.frameRate = rate.compactLabel();
    // Without a pan law, -3.0 dB is the value for which the nearest Pro Tools depth is sought.
    spec.panDepth = QRBFidelityNotes::nearestPTXPanLawDB(session.panLaw ? session.panLaw->depthDB() : -3.0);
    spec.interleaved = session.interleaved;
    // The start is held in frames, not seconds or samples: at a nominal rate of 24, a start of
    // 3600 s becomes 86400. An absent start is 0.
    spec.sessionStart = session.startTcSeconds ? rounded(nominal * *session.startTcSeconds) : 0;
    try {
        // Lengths above 86,400 s, which is 24 hours, are cut to that before formatting. An absent
        // length is passed on as absent, and a length the formatter rejects ends in the catch
        // below instead of stopping the whole projection.
        std::optional<double> length = session.lengthSeconds;
        if (length && *length > 86'400.0)
            length = 86'400.0;
        spec.sessionLength = QRBTargetCapabilityNotes::timecodeString(length, nominal);
    } catch (const QRBTargetCapabilityNotes::QRBTimecodeError&) {
        spec.sessionLength = "24:00:00:00";  // a length no timecode can say is no session length at all
    }
    spec.mainTimeScale = session.mainTimeScale;
    spec.barDisplayOffset = session.barDisplayOffset.value_or(0);
}

// --- Buses and the Control Room ------------------------------------------------------------

PTXBusSpec busSpec(const QRBBus& bus) {
    PTXBusSpec spec{.name = bus.name, .format = bus.format, .subPaths = PTXWriterRecords::subPaths(bus.subPaths)};
    if (bus.color) {
        // The palette index is stored as two bytes, low byte first: index 300 becomes {44, 1}. A
        // bus without a colour leaves the record's default in place.
        const int index = QRBColorMap::ptxPaletteIndex(bus.color->red, bus.color->green, bus.color->blue);
        spec.color = {static_cast<std::uint8_t>(index & 0xFF), static_cast<std::uint8_t>((index >> 8) & 0xFF)};
    }
    return spec;
}

// The comparison ignores case, so "CR", "Cr" and "cr" all count as the Control Room bus.
bool isCR(const std::string& name) { return UnicodeText::lowercased(name) == "cr"; }

}  // namespace

// Turns buses that are paths of another bus into sub-paths of that parent and returns the
// remaining buses in their original order. Lookups read the untouched input while changes go to
// the copy, so positions in both lists match until the end.
std::vector<QRBBus> foldPathBuses(const std::vector<QRBBus>& buses) {
    std::vector<QRBBus> folded = buses;
    std::vector<bool> taken(buses.size(), false);
    for (std::size_t i = 0; i < buses.size(); ++i) {
        const QRBBus& path = buses[i];
        // A bus that names no parent, or has no device slots to locate within one, stays a bus of
        // its own.
        if (!path.parentBusId || path.deviceSlots.empty())
            continue;
        const auto parent = std::find_if(buses.begin(), buses.end(), [&](const QRBBus& b) { return b.id == path.parentBusId; });
        // The parent must exist, differ from the path and have no parent itself. Folding is
        // therefore one level deep, and a sub-path is never attached to a bus that is itself
        // folded away, which would lose it.
        if (parent == buses.end() || &*parent == &path || parent->parentBusId)
            continue;
        QRBSubPath sub{.name = path.name, .format = path.format};
        // A channel is the position of the path's slot in the parent's slot list: with parent
        // slots {4, 5, 6, 7}, a path on {6, 7} gets channels {2, 3}. One slot the parent lacks
        // empties the list, and the path then stays a bus instead of becoming a partial sub-path.
        for (const std::int64_t slot : path.deviceSlots) {
            const auto at = std::find(parent->deviceSlots.begin(), parent->deviceSlots.end(), slot);
            if (at == parent->deviceSlots.end()) {
                sub.channels.clear();
                break;
            }
            sub.channels.push_back(at - parent->deviceSlots.begin());
        }
        if (sub.channels.empty())
            continue;
        auto& subPaths = folded[static_cast<std::size_t>(parent - buses.begin())].subPaths;
        // If the parent already lists a sub-path of this name, that one stands and no second is
        // added. The path counts as folded in either case and is left out of the result.
        if (std::none_of(subPaths.begin(), subPaths.end(), [&](const QRBSubPath& s) { return s.name == sub.name; }))
            subPaths.push_back(std::move(sub));
        taken[i] = true;
    }
    std::vector<QRBBus> kept;
    for (std::size_t i = 0; i < folded.size(); ++i)
        if (!taken[i])
            kept.push_back(std::move(folded[i]));
    return kept;
}

namespace {

void projectBuses(const QRBSession& session, PTXSessionSpec& spec) {
    // Path buses are folded first, so the monitor and Control Room choices below see only the
    // buses that will be written, with their sub-paths attached.
    const std::vector<QRBBus> buses = foldPathBuses(session.buses);
    std::vector<const QRBBus*> monitors;
    for (const QRBBus& bus : buses)
        if (bus.isDefaultMonitor)
            monitors.push_back(&bus);
    // Appends to spec.buses those buses the predicate accepts, in list order. Each branch below
    // calls it once; a second call would write buses twice.
    const auto keepWhere = [&](auto keep) {
        for (const QRBBus& bus : buses)
            if (keep(bus))
                spec.buses.push_back(busSpec(bus));
    };
    // With no default monitor, or several, there is no single choice: all buses are written and
    // monitorBusName stays unset. projectPTXSession tests that field later and then takes the
    // Control Room settings from the session's hints.
    if (monitors.size() != 1) {
        keepWhere([](const QRBBus&) { return true; });
        return;
    }
    const QRBBus& monitor = *monitors.front();
    spec.monitorBusName = monitor.name;
    spec.monitorBusFormat = monitor.format;
    // The monitor is the Control Room itself. Its format and sub-paths move to the Control Room
    // fields, and it is kept out of the bus list so that it is not written twice.
    if (isCR(monitor.name)) {
        keepWhere([&](const QRBBus& bus) { return bus.name != monitor.name; });
        spec.crFormat = monitor.format;
        spec.crSubPaths = PTXWriterRecords::subPaths(monitor.subPaths);
        spec.removeControlRoom = false;
        return;
    }
    // The monitor is an ordinary bus, but another bus bears the Control Room's name. That bus
    // supplies the format and sub-paths and leaves the bus list, while the monitor stays in it and
    // is still the one named in monitorBusName.
    const auto cr = std::find_if(buses.begin(), buses.end(), [](const QRBBus& bus) { return isCR(bus.name); });
    if (cr != buses.end()) {
        keepWhere([](const QRBBus& bus) { return !isCR(bus.name); });
        spec.crFormat = cr->format;
        spec.crSubPaths = PTXWriterRecords::subPaths(cr->subPaths);
        spec.removeControlRoom = false;
        return;
    }
    // There is one monitor and no bus named as the Control Room, so all buses are written and the
    // Control Room is marked for removal.
    keepWhere([](const QRBBus&) { return true; });
    spec.removeControlRoom = true;
}

// --- Video tracks -----------------------------------------------------------------------------

std::string groupName(const QRBVideoClip& clip) { return clip.trackName.empty() ? "Video" : clip.trackName; }

// The document gives a start and a duration, the record a start and an end: a start of 48000 with
// a duration of 96000 ends at 144000. Positions are in samples and pass through unscaled.
PTXClipSpec videoClipSpec(const QRBVideoClip& clip) {
    return PTXClipSpec{.sourceFile = clip.sourceFile,
                       .sourcePoolID = clip.sourcePoolID,
                       .start = clip.timelineStartSamples,
                       .end = clip.timelineStartSamples + clip.durationSamples,
                       .sourceIn = clip.sourceInSamples};
}

// Groups the video clips by track name, adds a video track for each name that has none, then
// rebuilds the clips and playlists of the tracks that have a group. Matching is by name, so this
// must run before names are made unique. A video track without clips in the document is left as it
// was described.
void projectVideoTracks(const QRBSession& session, PTXSessionSpec& spec) {
    std::set<std::string> names;
    for (const PTXTrackSpec& track : spec.tracks)
        if (track.type == "video")
            names.insert(track.name);
    std::map<std::string, std::vector<const QRBVideoClip*>> groups;
    for (const QRBVideoClip& clip : session.videoClips) {
        const std::string name = groupName(clip);
        // insert succeeds only the first time a name is seen, so several clips of one name add one
        // track. New tracks go to the end: the positions of the earlier ones must not shift,
        // because inserts are later matched to tracks by index.
        if (names.insert(name).second)
            spec.tracks.push_back(PTXTrackSpec{.name = name, .type = "video", .format = "mono"});
        // The groups hold pointers into session.videoClips, which stays unchanged and alive for
        // the whole call.
        groups[name].push_back(&clip);
    }
    for (PTXTrackSpec& track : spec.tracks) {
        const auto group = groups.find(track.name);
        if (track.type != "video" || group == groups.end())
            continue;
        // The document's video track supplies the playlist order and the active index. A group may
        // have no such track, for example the "Video" default; the order then comes from the clips
        // alone.
        const auto source = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const QRBTrack& t) {
            return t.kind == QRBTrackKind::video && t.name == track.name;
        });
        std::vector<std::string> order;
        if (source != session.tracks.end() && source->playlistOrder)
            order = *source->playlistOrder;
        // Playlists named by clips but missing from the stored order are appended in order of
        // first appearance, so their clips are not lost. Names already in the order keep their
        // place, which the active index depends on.
        for (const QRBVideoClip* clip : group->second)
            if (clip->playlistName && !clip->playlistName->empty() &&
                std::find(order.begin(), order.end(), *clip->playlistName) == order.end())
                order.push_back(*clip->playlistName);
        std::optional<std::size_t> active;
        if (!order.empty()) {
            // The active index is clamped into the list: with three playlists, a stored 5 selects
            // index 2 and a stored -1 selects 0. Without playlists there is no active one, and the
            // clamp, whose upper bound would be -1, is not reached.
            const std::int64_t wanted =
                source != session.tracks.end() ? source->activePlaylistIndex.value_or(0) : std::int64_t{0};
            active = static_cast<std::size_t>(std::clamp<std::int64_t>(wanted, 0, static_cast<std::int64_t>(order.size()) - 1));
        }
        track.clips.clear();
        // The track itself holds the active playlist's clips. A clip without a playlist name
        // belongs to the track whichever playlist is active.
        for (const QRBVideoClip* clip : group->second)
            if (!clip->playlistName || (active && *clip->playlistName == order[*active]))
                track.clips.push_back(videoClipSpec(*clip));
        track.playlists.clear();
        // The other playlists follow in their order. The active one is skipped because its clips
        // already lie on the track; a playlist without clips is still written, so its name
        // survives.
        for (std::size_t i = 0; i < order.size(); ++i) {
            if (active && i == *active)
                continue;
            PTXPlaylistSpec playlist{.name = order[i]};
            for (const QRBVideoClip* clip : group->second)
                if (clip->playlistName == order[i])
                    playlist.clips.push_back(videoClipSpec(*clip));
            track.playlists.push_back(std::move(playlist));
        }
    }
}

// --- Plug-in inserts ---------------------------------------------------------------------------

using Blob = std::vector<std::byte>;

// Maps the bytes of a maker record or settings entry to its index in the matching list of the
// spec. gatherRecords fills both maps, and declarations reads them to write indices in place of
// the bytes.
struct InsertRecords {
    std::map<Blob, std::int64_t> makers;
    std::map<Blob, std::int64_t> settings;
};

// Stores each distinct record once. The index offered to emplace is the list's size before the
// append, so it is the position the new record takes: maker records A, B, A give indices 0, 1, 0
// and two stored entries. The append must stay tied to a successful emplace, or the indices and
// the list drift apart.
void gatherRecords(const std::vector<QRBInsert>& inserts, InsertRecords& records, PTXSessionSpec& spec) {
    for (const QRBInsert& insert : inserts) {
        if (!insert.ptSlotBody)
            continue;
        if (insert.ptMakerRecord && records.makers.emplace(*insert.ptMakerRecord, spec.pluginMakerRecords.size()).second)
            spec.pluginMakerRecords.push_back(*insert.ptMakerRecord);
        if (insert.ptSettingsEntry &&
            records.settings.emplace(*insert.ptSettingsEntry, spec.pluginSettingsEntries.size()).second)
            spec.pluginSettingsEntries.push_back(*insert.ptSettingsEntry);
    }
}

// Builds the slot records for one track or the master. gatherRecords must have seen the same
// inserts before, because at() throws for a record that has no index. Both methods skip inserts
// without a slot body, so they cover the same set.
std::vector<PTXInsertSlotBody> declarations(const std::vector<QRBInsert>& inserts, const InsertRecords& records) {
    std::vector<PTXInsertSlotBody> out;
    for (const QRBInsert& insert : inserts) {
        if (!insert.ptSlotBody)
            continue;
        PTXInsertSlotBody body{.slot = insert.slot, .body = *insert.ptSlotBody};
        if (insert.ptMakerRecord)
            body.makerRecord = records.makers.at(*insert.ptMakerRecord);
        if (insert.ptSettingsEntry)
            body.settingsEntry = records.settings.at(*insert.ptSettingsEntry);
        out.push_back(std::move(body));
    }
    return out;
}

// What the inserts of a track become when the session is written: with the
// switch, those without a Pro Tools slot (from another application) are named
// as dropped; without it, every insert is named as not written.
void reportInserts(const std::vector<QRBInsert>& inserts, const std::string& owner, bool pluginInserts,
                   std::vector<QRBTargetDiagnostic>& findings) {
    for (const QRBInsert& insert : inserts) {
        // With the switch on, an insert that has a slot body has been handled by declareInserts
        // and needs no finding here.
        if (pluginInserts && insert.ptSlotBody)
            continue;
        const std::string name = insert.name.empty() ? std::string("a plug-in") : "'" + insert.name + "'";
        const std::string where = owner == kPTXMasterInsertsKey ? std::string("the master") : "track '" + owner + "'";
        // The id takes its number from the size of the list passed in, so ids stay unique as long
        // as findings are only appended to that list. Slots count from 0 in the model and from 1
        // in the message: slot 0 is reported as slot 1.
        findings.push_back(
            {.id = "ptx.insert-not-written." + std::to_string(findings.size()),
             .severity = DiagnosticSeverity::warning,
             .category = "Plug-ins",
             .message = pluginInserts
                            ? "The insert " + name + " in slot " + std::to_string(insert.slot + 1) + " of " + where +
                                  " is not written: only inserts read from a Pro Tools session carry a Pro Tools slot."
                            : "The insert " + name + " in slot " + std::to_string(insert.slot + 1) + " of " + where +
                                  " is not written: plug-in inserts are written only with LX_ENABLE_PLUGIN_INSERTS=1.",
             .trackName = owner == kPTXMasterInsertsKey ? std::nullopt : std::optional<std::string>(owner)});
    }
}

// Inserts are keyed by the track itself (its position), and take the track's
// final name once names are unique: two tracks of one name keep their own inserts.
// The master's go under "MASTER", unless a track has that name: the track keeps
// its own, and the master's, which would land on it, are named as not written.
void declareInserts(const std::vector<QRBInsert>& masterInserts, const std::vector<QRBTrack>& projected,
                    PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    // All tracks and the master are gathered before anything is declared, into one shared set of
    // records. A plug-in used on several tracks and on the master thus refers to one stored
    // record.
    InsertRecords records;
    for (const QRBTrack& track : projected)
        gatherRecords(track.inserts, records, spec);
    gatherRecords(masterInserts, records, spec);
    // projected[i] and spec.tracks[i] must be the same track here. Video tracks added for clips
    // sit behind them and do not disturb the pairing. A track whose inserts have no slot body gets
    // no entry at all.
    for (std::size_t i = 0; i < projected.size(); ++i)
        if (auto list = declarations(projected[i].inserts, records); !list.empty())
            spec.insertsByTrack[spec.tracks[i].name] = std::move(list);
    // This list holds only the master inserts that have a slot body. The others are named by
    // reportInserts, so the findings below do not repeat them.
    auto master = declarations(masterInserts, records);
    if (master.empty())
        return;
    if (std::none_of(spec.tracks.begin(), spec.tracks.end(), [](const PTXTrackSpec& t) { return t.name == kPTXMasterInsertsKey; })) {
        spec.insertsByTrack[std::string(kPTXMasterInsertsKey)] = std::move(master);
        return;
    }
    for (const PTXInsertSlotBody& insert : master)
        findings.push_back({.id = "ptx.insert-not-written." + std::to_string(findings.size()),
                            .severity = DiagnosticSeverity::warning,
                            .category = "Plug-ins",
                            .message = "The insert in slot " + std::to_string(insert.slot + 1) +
                                       " of the master is not written: a session written here has no master fader to "
                                       "hold it, and a track of the session is named '" + std::string(kPTXMasterInsertsKey) + "'."});
}

// --- Findings -------------------------------------------------------------------------------------

std::string hoursText(double seconds) {
    // 86,400 s and more reads "24-hour"; anything shorter is given with one decimal, so 43,200 s
    // reads "12.0-hour".
    if (seconds >= 86'400.0)
        return "24-hour";
    char text[32];
    std::snprintf(text, sizeof text, "%.1f-hour", seconds / 3600.0);
    return text;
}

void reportLimit(std::int64_t droppedClips, std::int64_t droppedMarkers, std::int64_t sampleRate,
                 std::vector<QRBTargetDiagnostic>& findings) {
    const std::string limit = hoursText(PTXTimelineLimit::limitSeconds(sampleRate));
    // Clips and markers are reported apart, each as one finding with its total, and a count of
    // zero gives none. The ids are therefore fixed strings without a running number.
    if (droppedClips >= 1) {
        findings.push_back({.id = "ptx.timeline-limit",
                            .severity = DiagnosticSeverity::warning,
                            .category = "Timeline limit",
                            .message = std::to_string(droppedClips) + " clip(s) beyond Pro Tools' " + limit +
                                       " timeline limit at " + std::to_string(sampleRate) +
                                       " Hz are not written (clips that start past it, or that are empty)."});
    }
    if (droppedMarkers >= 1)
        findings.push_back({.id = "ptx.markers-beyond-limit",
                            .severity = DiagnosticSeverity::warning,
                            .category = "Timeline limit",
                            .message = std::to_string(droppedMarkers) + " marker(s) beyond Pro Tools' " + limit +
                                       " timeline limit at " + std::to_string(sampleRate) + " Hz are not written."});
}

void reportLosses(const std::vector<PTXTrackProjectionLoss>& losses, std::vector<QRBTargetDiagnostic>& findings) {
    // Sends and panners are numbered separately: the losses send, panner, send give
    // ptx.send-dropped.0, ptx.surround-panner-dropped.0 and ptx.send-dropped.1. The order of the
    // losses is kept.
    std::int64_t sends = 0;
    std::int64_t panners = 0;
    for (const PTXTrackProjectionLoss& loss : losses) {
        const bool send = loss.kind == PTXTrackProjectionLoss::Kind::send;
        findings.push_back({.id = send ? "ptx.send-dropped." + std::to_string(sends++)
                                       : "ptx.surround-panner-dropped." + std::to_string(panners++),
                            .severity = DiagnosticSeverity::warning,
                            .category = send ? "Sends" : "Surround panning",
                            .message = loss.message,
                            .trackName = loss.trackName});
    }
}

// A clip without length in samples (a REAPER item shorter than one sample) has
// no region to be: the clip preparation leaves it out; each track's are counted
// here by item. The takes of one item lie on the track and on its further
// playlists at the same place: they are counted as one clip, and the takes beside
// it are named apart. Items of one playlist at one place (two within a sample)
// are items of their own.
void reportClipsWithoutLength(const std::vector<QRBTrack>& tracks, std::vector<QRBTargetDiagnostic>& findings) {
    std::size_t reported = 0;
    for (const QRBTrack& track : tracks) {
        if (track.kind == QRBTrackKind::video) continue;
        std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> items;  // by place: the most on one playlist
        std::int64_t all = 0;
        // Counts one playlist at a time and then keeps, for each place, the highest count found on
        // any single playlist. Two such clips at one place on the track and one there on a further
        // playlist give items = 2 and all = 3: the message says 2 clips, with 1 take on further
        // playlists. Adding the counts up would report takes as items.
        const auto tally = [&](const std::vector<QRBNestedClip>& clips) {
            std::map<std::pair<std::int64_t, std::int64_t>, std::int64_t> here;
            // An end before the start counts as no length, just as an equal one does. The place is
            // the pair of start and end, so clips with the same start but different ends are told
            // apart.
            for (const QRBNestedClip& c : clips)
                if (c.end <= c.start) {
                    ++here[{c.start, c.end}];
                    ++all;
                }
            for (const auto& [place, n] : here) items[place] = std::max(items[place], n);
        };
        tally(track.clips);
        for (const QRBPlaylist& playlist : track.playlists) tally(playlist.clips);
        // Tracks without such clips give no finding and use no number, so the ids run on without
        // gaps.
        if (all == 0) continue;
        std::int64_t clips = 0;
        for (const auto& [place, n] : items) clips += n;
        const std::string takes =
            all > clips ? " (with " + std::to_string(all - clips) + " take(s) of them on further playlists)" : "";
        findings.push_back({.id = "ptx.clip-without-length." + std::to_string(reported++),
                            .severity = DiagnosticSeverity::warning,
                            .category = "Clips",
                            .message = "Track '" + track.name + "': " + std::to_string(clips) +
                                       " clip(s) shorter than one sample at the session's rate are not written" + takes +
                                       ".",
                            .trackName = track.name});
    }
}

// A fade whose curve is none of the curves a Pro Tools fade holds (standard,
// equal power, equal gain, s-curve; e.g. a "custom" curve) is written with the
// standard curve; each is named with its clip and track.
void reportFadeCurves(const std::vector<QRBTrack>& tracks, std::vector<QRBTargetDiagnostic>& findings, std::int64_t& count) {
    for (const QRBTrack& track : tracks) {
        for (const QRBNestedClip& clip : track.clips)
            for (const QRBFade& fade : clip.fades) {
                // A fade without a stated curve is no loss and is passed over, as is one whose
                // curve fromRaw recognises. Past this line curveSlope is known to hold a value,
                // which the message relies on.
                if (!fade.curveSlope || PTXFadeCurve::fromRaw(*fade.curveSlope))
                    continue;
                // An unnamed clip is called by its source file, and by an empty string if it has
                // neither.
                const std::string clipName = clip.name.value_or(clip.sourceFile.value_or(""));
                const std::string what = fade.direction == "fade_in"    ? "fade-in"
                                         : fade.direction == "fade_out" ? "fade-out"
                                                                        : fade.direction;
                // The number comes from the caller's counter, so ids stay unique across repeated
                // calls that share the same counter.
                findings.push_back({.id = "ptx.fade-curve." + std::to_string(count++),
                                    .severity = DiagnosticSeverity::warning,
                                    .category = "Fade shapes",
                                    .message = "The " + what + " of clip '" + clipName + "' on track '" + track.name +
                                               "' has the curve '" + *fade.curveSlope +
                                               "', which a Pro Tools fade cannot hold; it is written with the standard curve.",
                                    .trackName = track.name,
                                    .clipName = clipName});
            }
    }
}

}  // namespace

// emplace keeps the first entry, so of two buses with one name the earlier one's format is used.
std::map<std::string, std::string> busFormatTable(const std::vector<QRBBus>& buses) {
    std::map<std::string, std::string> table;
    for (const QRBBus& bus : buses)
        table.emplace(bus.name, bus.format);
    return table;
}

namespace {

// The session builder writes the further playlists of audio tracks with their
// clips; a track of another kind (a MIDI or Instrument track whose document
// track held audio takes) has no audio playlist to hold them. Rather than
// refusing the whole session, those playlists are left out, each track's named
// with its clip count, and the rest of the track is written.
void leaveOutPlaylistsWithClips(PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    std::size_t reported = 0;
    for (PTXTrackSpec& track : spec.tracks) {
        // Tracks whose playlists are all empty are passed over untouched, as there are no clips to
        // lose.
        if (track.type == "video" || track.type == "audio" ||
            std::none_of(track.playlists.begin(), track.playlists.end(), [](const auto& p) { return !p.clips.empty(); }))
            continue;
        std::string names;
        std::vector<PTXPlaylistSpec> kept;
        // Splits the playlists in one pass: empty ones are moved to kept in their order, and those
        // with clips go into the message text, for example 'Take 2' (1 clip), 'Take 3' (4 clips).
        for (PTXPlaylistSpec& playlist : track.playlists) {
            if (playlist.clips.empty()) {
                kept.push_back(std::move(playlist));
                continue;
            }
            names += (names.empty() ? "'" : ", '") + playlist.name + "' (" + std::to_string(playlist.clips.size()) +
                     (playlist.clips.size() == 1 ? " clip)" : " clips)");
        }
        if (names.empty()) continue;
        // The old list now holds moved-from entries, so it is replaced as a whole. The article in
        // the message follows the first letter of the track type: "an aux track", but "a midi
        // track".
        track.playlists = std::move(kept);
        findings.push_back({.id = "ptx.playlist-clips-not-written." + std::to_string(reported++),
                            .severity = DiagnosticSeverity::warning,
                            .category = "Alternate playlists",
                            .message = "Track '" + track.name + "': its further playlists " + names +
                                       " are not written: it is written as " +
                                       (track.type.empty() || std::string("AEIOUaeiou").find(track.type.front()) == std::string::npos ? "a " : "an ") + track.type +
                                       " track, and only audio tracks hold playlists of audio clips in a Pro Tools session.",
                            .trackName = track.name});
    }
}

// A region's sync point lies within it: one before the clip's start (Cubase keeps a
// take's sync point wherever it was set) cannot be written, so such a clip keeps
// no sync point, counted by track.
void leaveOutSyncPointsBeforeTheClip(PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    std::size_t reported = 0;
    for (PTXTrackSpec& track : spec.tracks) {
        std::size_t count = 0;
        // Clears the offset itself as well as counting it; the finding depends on both happening
        // together. An offset of 0, a sync point at the clip's very start, is kept.
        const auto clear = [&](std::vector<PTXClipSpec>& clips) {
            for (PTXClipSpec& clip : clips)
                if (clip.syncOffset && *clip.syncOffset < 0) {
                    clip.syncOffset.reset();
                    ++count;
                }
        };
        // The track's clips and those of its further playlists share one count, so a track gives
        // at most one finding.
        clear(track.clips);
        for (PTXPlaylistSpec& playlist : track.playlists) clear(playlist.clips);
        if (count == 0) continue;
        findings.push_back({.id = "ptx.sync-point-before-clip." + std::to_string(reported++),
                            .severity = DiagnosticSeverity::info,
                            .category = "Sync points",
                            .message = "Track '" + track.name + "': " + std::to_string(count) +
                                       " clip(s) have their sync point before the clip's start, which a Pro Tools "
                                       "region cannot hold; they are written without a sync point.",
                            .trackName = track.name});
    }
}

}  // namespace

// Builds the whole session description together with its findings. The steps depend on each other:
// buses before tracks, all tracks before the timeline limit, unique names before inserts are keyed
// by name, and the clean-up of playlists and sync points last. Pool files are returned beside the
// spec, not in it.
PTXSessionProjection projectPTXSession(const QRBSession& session, bool pluginInserts,
                                       const PTXMIDITrackProjection::Targets& midi) {
    PTXSessionProjection projection;
    PTXSessionSpec& spec = projection.spec;
    projectSettings(session, spec);
    projectBuses(session, spec);
    spec.hardwareBuses = PTXWriterRecords::hardwareBuses(session.hardwareBuses);
    // The loop variable is a copy because the name may change: a video file is named after the
    // last part of its path. If the path has no such part, the existing name stays.
    for (QRBPoolFile file : session.poolFiles) {
        if (file.isVideo())
            if (const std::string name = std::filesystem::path(file.path).filename().string(); !name.empty())
                file.name = name;
        projection.poolFiles.push_back(std::move(file));
    }
    spec.midiSources = PTXWriterRecords::midiSources(session.midiSources);

    // Tracks are split by lanes first, and all later steps work on the split list. The recorded
    // expansions go into the spec.
    PTXLaneSplit split = splitPTXLaneTracks(session.tracks);
    spec.trackExpansions = split.expansions;
    std::vector<QRBTrack> projected;
    // VCA tracks are not carried over. The others are moved, so split.tracks must not be read
    // after this loop.
    for (QRBTrack& track : split.tracks)
        if (!(track.kind == QRBTrackKind::vca))
            projected.push_back(std::move(track));
    // Runs before any track is described, so that whatever it settles on the track list reaches
    // projectPTXTrack.
    PTXMIDITrackProjection::apply(projected, midi, projection.findings, PTXMIDITrackProjection::mainOutput(session.buses));
    // Built from the session's unfolded buses, so a track that plays to a path folded into its
    // parent still finds that path's format.
    const auto formats = busFormatTable(session.buses);
    std::vector<PTXTrackProjectionLoss> losses;
    // Once a track is described its audio clips are read again only where it stands
    // in for the master (whose clips are counted): every other track lets go of
    // them, and their room serves the descriptions of the tracks after it (at
    // 100,000 clips some 60 MB).
    const std::optional<std::size_t> standIn = PTXMasterBusProjection::standInFolder(projected, spec);
    for (std::size_t i = 0; i < projected.size(); ++i) {
        QRBTrack& track = projected[i];
        std::optional<std::string> format;
        // The format stays absent when the track has no output or its output names no known bus.
        // projectPTXTrack receives it as an optional.
        if (track.output)
            if (const auto found = formats.find(*track.output); found != formats.end())
                format = found->second;
        // Appending one description per projected track is what makes the indices of projected and
        // spec.tracks agree.
        PTXTrackProjection one = projectPTXTrack(track, format);
        spec.tracks.push_back(std::move(one.spec));
        losses.insert(losses.end(), one.losses.begin(), one.losses.end());
        if (i != standIn) std::vector<QRBNestedClip>().swap(track.clips);
    }
    // The routing folder standing in for a REAPER master is the main output, not a track.
    PTXMasterBusProjection::Outcome master = PTXMasterBusProjection::project(session, projected, spec);
    // A copy is extended because the session is constant: the inserts of the folder standing in
    // for the master follow the master's own.
    std::vector<QRBInsert> masterInserts = session.masterInserts;
    masterInserts.insert(masterInserts.end(), master.folderInserts.begin(), master.folderInserts.end());
    // Placed after the master is settled and before the limit and the renaming: the clips of video
    // tracks must be in the spec when the limit is applied, and their names still have to match
    // the document's.
    projectVideoTracks(session, spec);
    if (!session.tempoMap.empty())
        spec.tempoMap = PTXWriterRecords::tempoMap(session.tempoMap);
    if (!session.meterMap.empty())
        spec.meterMap = PTXWriterRecords::meterMap(session.meterMap);
    // The number of clips left out is kept until reportLimit names it at the end, together with
    // the markers.
    const std::int64_t droppedClips = PTXTimelineLimit::applyToTracks(spec, session);
    // Track names are final from here on. Anything keyed by track name, such as insertsByTrack,
    // has to be filled after this call; the renames themselves are kept as conversion notes.
    const std::vector<std::string> renames = resolveNameCollisions(spec);
    spec.conversionNotes.insert(spec.conversionNotes.end(), renames.begin(), renames.end());
    {
        // A list of its own, because insert ids are numbered by the size of the list they go into:
        // starting empty, they begin at 0 whatever findings came before. declareInserts and
        // reportInserts share it, so their ids do not collide.
        std::vector<QRBTargetDiagnostic> inserts;
        if (pluginInserts)
            declareInserts(masterInserts, projected, spec, inserts);
        // Messages use the name from the spec, which may differ from the document's after
        // renaming. The loop ends at projected.size(), before the tracks that were added for video
        // clips.
        for (std::size_t i = 0; i < projected.size(); ++i)
            reportInserts(projected[i].inserts, spec.tracks[i].name, pluginInserts, inserts);
        reportInserts(masterInserts, std::string(kPTXMasterInsertsKey), pluginInserts, inserts);
        projection.findings.insert(projection.findings.end(), inserts.begin(), inserts.end());
        projection.findings.insert(projection.findings.end(), master.findings.begin(), master.findings.end());
    }

    // The limit follows from the sample rate. One counter is handed through the session's own
    // markers and then through each lane's, so it must not be read before the loop is done;
    // reportLimit does so further down.
    const std::int64_t limit = PTXTimelineLimit::sampleLimit(spec.sampleRate);
    std::int64_t droppedMarkers = 0;
    spec.markers = PTXWriterRecords::markers(PTXTimelineLimit::limitMarkersToTimeline(session.markers, limit, droppedMarkers));
    for (const QRBMarkerLane& lane : session.markerLanes)
        spec.markerLanes.push_back(PTXMarkerLaneSpec{
            .name = lane.name,
            .markers = PTXWriterRecords::markers(PTXTimelineLimit::limitMarkersToTimeline(lane.markers, limit, droppedMarkers))});

    spec.removeCRSubPaths = session.ptHints.removeCRSubPaths;
    // An unset monitor name means projectBuses made no choice about the Control Room, so the
    // session's hints decide. When it is set, these fields already hold the result and must not be
    // overwritten.
    if (!spec.monitorBusName) {
        spec.crFormat = session.ptHints.crFormat;
        spec.crSubPaths = PTXWriterRecords::subPaths(session.ptHints.crSubPaths);
        spec.removeControlRoom = session.ptHints.removeControlRoom;
    }
    spec.emitBusSubPaths = session.ptHints.emitBusSubPaths;
    spec.showComments = session.showComments;

    reportLimit(droppedClips, droppedMarkers, spec.sampleRate, projection.findings);
    reportLosses(losses, projection.findings);
    // Playlists are left out before sync points are examined, so clips that are not written do not
    // add to the sync point counts.
    leaveOutPlaylistsWithClips(spec, projection.findings);
    leaveOutSyncPointsBeforeTheClip(spec, projection.findings);
    std::int64_t curves = 0;
    // These two read the session's own tracks: those in projected have mostly given up their clips
    // by now, and the clips without length are to be counted as the document holds them. Track
    // names in their messages are therefore the document's, from before any renaming.
    reportFadeCurves(session.tracks, projection.findings, curves);
    reportClipsWithoutLength(session.tracks, projection.findings);
    return projection;
}

// Produces the description alone: the findings are not handed to the caller. Only the exact text
// "1" in the environment variable turns plug-in inserts on; unset, empty, "0" or "true" leave them
// off.
PTXSessionSpec projectPTXSessionSpec(const QRBSession& session) {
    const char* flag = std::getenv("LX_ENABLE_PLUGIN_INSERTS");
    PTXSessionProjection projection = projectPTXSession(session, flag != nullptr && std::string_view(flag) == "1");
    // projectPTXSession leaves the pool files outside the spec, so they are converted and put in
    // here. Code that calls it directly has to do this step itself.
    projection.spec.poolFiles = PTXWriterRecords::poolFiles(projection.poolFiles);
    // The explicit move is needed because a member of a local object is not moved on return by
    // itself; without it the whole description would be copied.
    return std::move(projection.spec);
}
