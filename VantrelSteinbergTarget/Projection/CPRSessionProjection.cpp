#include "VantrelSteinbergTarget/Projection/CPRSessionProjection.h"

#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Rules/QRBConversionNotes.h"
#include "VantrelCore/Rules/QRBMediaNameAmbiguity.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelMediaProcessing/WAVMerger.h"
#include "VantrelSteinbergTarget/Projection/CPRAlternativesProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRAudioClipProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Projection/CPRFolderProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRGroupProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRMidiProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRMixerProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRSessionPlan.h"
#include "VantrelSteinbergTarget/Projection/CPRSurroundProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRTimelineProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRTrackHeaderProjection.h"
#include "VantrelSteinbergTarget/Projection/CPRVideoProjection.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QRBToSteinbergAdapter {
namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// What the track carries that the project description does not hold yet: one warning
// naming each kind, so that nothing is lost without a word.
void noteUncarriedMixer(const QRBTrack& track, const std::string& name, const std::string& target,
                        std::vector<std::string>& warnings) {
    const std::string upperTarget = upper(target);
    if (!track.inserts.empty())
        warnings.push_back("Track '" + name + "': " + std::to_string(track.inserts.size()) +
                           " insert(s) not written to " + upperTarget + " yet — dropped");
}

// A track's pan in the writer's terms (-100...100, as the document's pan values). A
// stereo track with a left and a right list has a dual panner: the first values of both,
// and two or more points of either become the lanes "pan" and "pan2" (values / 100).
// With the left list only it has the balance panner every stereo channel Cubase saves
// holds: the first value, and two or more points the lane "pan"; so has one whose two
// positions stay at full width (-100 and 100), the centred balance. A mono track's panner
// holds its first pan value; two or more points also become the lane "pan".
void projectTrackPan(const QRBTrack& track, CPRAudioTrackSpec& spec, double rate) {
    // A value past the scale (a document not written by a reader) is held at its end.
    const auto clamped = [](std::int64_t value) { return std::clamp<std::int64_t>(value, -100, 100); };
    const auto lane = [&](const std::vector<QRBIntegerPoint>& points) {
        std::vector<CPRAutomationPoint> out;
        for (const QRBIntegerPoint& point : points)
            out.push_back({.seconds = static_cast<double>(point.position) / rate,
                           .value = static_cast<double>(clamped(point.value)) / 100.0});
        return out;
    };
    const bool hasLeft = track.pan && !track.pan->empty();
    const bool hasRight = track.panR && !track.panR->empty();
    const auto single = [](const std::vector<QRBIntegerPoint>& points, std::int64_t value) {
        return points.size() == 1 && points.front().position == 0 && points.front().value == value;
    };
    if (spec.format == "stereo" && hasLeft && hasRight && single(*track.pan, -100) && single(*track.panR, 100)) {
        spec.pan = 0.0;
    } else if (spec.format == "stereo" && hasLeft && hasRight) {
        spec.pan = static_cast<double>(clamped(track.pan->front().value));
        spec.panRight = static_cast<double>(clamped(track.panR->front().value));
        if (track.pan->size() >= 2 || track.panR->size() >= 2) {
            spec.automationLanes["pan"] = lane(*track.pan);
            spec.automationLanes["pan2"] = lane(*track.panR);
        }
    } else if ((spec.format == "stereo" || spec.format == "mono") && hasLeft) {
        // The balance (or the mono panner) holds the first position; a pan that moves is
        // also its lane.
        spec.pan = static_cast<double>(clamped(track.pan->front().value));
        if (track.pan->size() >= 2) spec.automationLanes["pan"] = lane(*track.pan);
    }
}

// The track's first surround panner as the fixed values and lanes of the bed panner of
// the channel; the output may become the main bus (a surround destination). True when
// the panner is carried, false (with the warning naming it) when it has no surround
// destination.
bool projectTrackSurroundPanner(const QRBTrack& track, CPRAudioTrackSpec& spec, double rate,
                                const QRBToSteinbergMixerAdapter::OutputPlan& outputs,
                                const QRBToSteinbergMixerAdapter::GroupPlan& groups, const std::string& name,
                                std::vector<std::string>& warnings) {
    if (track.surroundPan.empty()) return false;
    QRBToSteinbergMixerAdapter::SurroundPannerPlan plan{.output = spec.outputName};
    QRBToSteinbergMixerAdapter::projectSurroundPanner(
        track.surroundPan.front(), name, spec.format, rate,
        {.busFormats = outputs.busFormats, .defaultOutputName = outputs.defaultOutputName, .mainFormat = outputs.mainFormat},
        groups, plan);
    warnings.insert(warnings.end(), plan.warnings.begin(), plan.warnings.end());
    if (!plan.surroundStatics && plan.lanes.empty()) return false;
    spec.outputName = plan.output;
    spec.pannerParameters = std::move(plan.surroundStatics);
    for (auto& [lane, points] : plan.lanes) spec.automationLanes[lane] = std::move(points);
    return true;
}

// A track's volume and mute automation as the lanes "volume" (decibels) and "mute" (1 for
// muted, 0 for not). A volume of one point at the start at 0 dB is the fader's own state
// and no lane. Pan on a track neither mono nor stereo has no stereo panner to go to.
void projectTrackLanes(const QRBTrack& track, CPRAudioTrackSpec& spec, double rate, const std::string& name,
                       std::vector<std::string>& warnings) {
    if (track.volume && !track.volume->empty() &&
        !(track.volume->size() == 1 && track.volume->front().position == 0 && track.volume->front().value == 0.0)) {
        auto& lane = spec.automationLanes["volume"];
        for (const QRBBreakpoint& point : *track.volume)
            lane.push_back({.seconds = static_cast<double>(point.position) / rate, .value = point.value});
    }
    if (track.mute && !track.mute->empty()) {
        auto& lane = spec.automationLanes["mute"];
        for (const QRBSwitchPoint& point : *track.mute)
            lane.push_back({.seconds = static_cast<double>(point.position) / rate, .value = point.on ? 1.0 : 0.0});
    }
    const auto centred = [](const std::optional<std::vector<QRBIntegerPoint>>& points) {
        return !points || points->empty() ||
               (points->size() == 1 && points->front().position == 0 && points->front().value == 0);
    };
    if (spec.format != "mono" && spec.format != "stereo" && track.pan && !track.pan->empty() &&
        !(centred(track.pan) && centred(track.panR)))
        warnings.push_back("Track '" + name + "': stereo pan automation dropped — " + spec.format +
                           " tracks host the surround panner");
}

// An instrument track's channel is a stereo audio channel: its volume, mute and pan
// become its panner and lanes as an audio track's do.
void projectInstrumentLanes(const QRBTrack& track, CPRMidiTrackSpec& spec, double rate,
                            std::vector<std::string>& warnings) {
    CPRAudioTrackSpec channel{.name = spec.name, .format = "stereo"};
    projectTrackPan(track, channel, rate);
    projectTrackLanes(track, channel, rate, spec.name, warnings);
    spec.pan = channel.pan;
    spec.panRight = channel.panRight;
    spec.automationLanes = std::move(channel.automationLanes);
}

// An instrument track's channel is a stereo audio channel: its main output and sends
// are planned as an audio track's. An output the project has no place for is named (the
// track then plays through the main output).
void projectInstrumentRouting(const QRBTrack& track, CPRMidiTrackSpec& spec, double rate,
                              const QRBToSteinbergMixerAdapter::OutputPlan& outputs,
                              const QRBToSteinbergMixerAdapter::GroupPlan& groups, std::vector<std::string>& warnings) {
    auto routing = QRBToSteinbergMixerAdapter::planTrackOutput(track, spec.name, "stereo", outputs, groups);
    spec.output = std::move(routing.output);
    spec.outputOff = track.mainOutputDisconnected;
    warnings.insert(warnings.end(), routing.warnings.begin(), routing.warnings.end());
    auto sends = QRBToSteinbergMixerAdapter::projectSends(track, spec.name, "stereo", rate, outputs, groups);
    spec.sends = std::move(sends.sends);
    warnings.insert(warnings.end(), sends.warnings.begin(), sends.warnings.end());
}

// The sends of a group or FX track and a mono one's panner position, from its aux or
// routing-folder track (a group made for a send bus no track receives has neither). A pan
// the channel cannot hold (moving, or on a channel that is not mono) is named.
void projectGroupSendsAndPan(const QRBSession& session, CPRGroupTrackSpec& group, double rate,
                             const QRBToSteinbergMixerAdapter::OutputPlan& outputs,
                             const QRBToSteinbergMixerAdapter::GroupPlan& groups, std::vector<std::string>& warnings) {
    const auto source = std::find_if(session.tracks.begin(), session.tracks.end(), [&](const QRBTrack& track) {
        return track.name == group.name && (track.kind == QRBTrackKind::aux || track.kind == QRBTrackKind::routing_folder);
    });
    if (source == session.tracks.end()) return;
    auto sends = QRBToSteinbergMixerAdapter::projectSends(*source, group.name, group.format, rate, outputs, groups);
    group.sends = std::move(sends.sends);
    warnings.insert(warnings.end(), sends.warnings.begin(), sends.warnings.end());
    if (!source->pan || source->pan->empty()) return;
    const auto& pan = *source->pan;
    const bool centred = pan.size() == 1 && pan.front().value == 0;
    if (group.format == "mono") group.pan = static_cast<double>(std::clamp<std::int64_t>(pan.front().value, -100, 100));
    if (group.format == "mono" ? pan.size() > 1 : !centred)
        warnings.push_back("Track '" + group.name + "': " + (group.format == "mono" ? "pan automation" : "pan of a " + group.format + " group or FX track") +
                           " not written — dropped");
}

// A master track in a Cubase/Nuendo project is its main output. A session's only master
// track whose fader holds one level from the start, in a session that gives the main
// output no level of its own, gives it that level; what else it carries is named. Any
// other master track is named with the reason its level stays out.
void projectMasterTrack(const QRBSession& session, const QRBTrack& track, const std::string& upperTarget,
                        CPRSessionSpec& spec, std::vector<std::string>& warnings, std::vector<std::string>& infos) {
    const auto masters = std::count_if(session.tracks.begin(), session.tracks.end(),
                                       [](const QRBTrack& t) { return t.kind == QRBTrackKind::master; });
    const auto& volume = track.volume;
    // The main output's fader takes a finite level (silence is a fader at its end, which
    // the writer does not set).
    const bool oneLevel = volume && volume->size() == 1 && volume->front().position == 0 &&
                          std::isfinite(volume->front().value);
    std::string why;
    if (masters > 1) why = "the session has " + std::to_string(masters) + " master tracks";
    else if (session.masterVolumeDb) why = "the session gives the main output its own level";
    else if (volume && volume->size() > 1) why = "its level moves (" + std::to_string(volume->size()) + " points)";
    else if (volume && volume->size() == 1 && volume->front().position == 0 && !oneLevel) why = "its level is silence";
    else if (volume && !volume->empty() && !oneLevel) why = "its level is not one level from the start";
    const std::string named = "Track '" + track.name + "' (master)";
    if (!why.empty()) {
        warnings.push_back(named + " not written to " + upperTarget + " — the project's main output keeps its own level (" +
                           why + ")");
        return;
    }
    const double level = oneLevel ? volume->front().value : 0.0;
    if (level != 0.0) spec.masterVolumeDb = level;
    std::ostringstream decibels;
    decibels << level;
    infos.push_back(named + " is the " + upperTarget + " project's main output: its level (" + decibels.str() +
                    " dB) is the main output's");
    std::vector<std::string> parts;
    const auto add = [&](bool present, const std::string& what) {
        if (present) parts.push_back(what);
    };
    add(track.mute && std::any_of(track.mute->begin(), track.mute->end(), [](const QRBSwitchPoint& p) { return p.on; }),
        "its mute");
    add(!track.inserts.empty(), std::to_string(track.inserts.size()) + " insert(s)");
    add(!track.sends.empty(), std::to_string(track.sends.size()) + " send(s)");
    add((track.pan && !track.pan->empty()) || (track.panR && !track.panR->empty()) || !track.surroundPan.empty(),
        "its pan");
    add(track.solo || track.soloSafe || !track.active, "its solo or active state");
    add(!track.clips.empty() || !track.midiClips.empty(), "its clips");
    if (parts.empty()) return;
    std::string list;
    for (std::size_t k = 0; k < parts.size(); ++k) list += (k == 0 ? "" : k + 1 == parts.size() ? " and " : ", ") + parts[k];
    warnings.push_back(named + ": " + list + " not written to " + upperTarget +
                       " — the project's main output takes its level only");
}

// Each bus the project gets nothing of, by name, so that a reader of the answer knows
// which routing is gone.
void noteUnwrittenBuses(const QRBSession& session, const QRBToSteinbergMixerAdapter::OutputPlan& outputs,
                        const QRBToSteinbergMixerAdapter::GroupPlan& groups, const std::string& upperTarget,
                        std::vector<std::string>& warnings) {
    // The master's input and output are the project's main output: what a track sends
    // there arrives where it did.
    std::set<std::string> mainPath;
    for (const QRBTrack& track : session.tracks) {
        if (!QRBToSteinbergMixerAdapter::isMasterTrack(track)) continue;
        if (track.input) mainPath.insert(*track.input);
        if (track.output) mainPath.insert(*track.output);
    }
    std::vector<std::string> unwritten;
    for (const auto& bus : session.buses) {
        if (bus.isPhysicalOutput || outputs.busFormats.contains(bus.name) || outputs.masterInputs.contains(bus.name) ||
            outputs.subPathRoutes.contains(bus.name) || groups.inputToGroup.contains(bus.name) ||
            mainPath.contains(bus.name))
            continue;
        unwritten.push_back(bus.name);
    }
    // A bus some track feeds changes that track's routing, which the track's own line
    // names; one no track feeds takes nothing from any track.
    std::set<std::string> fed;
    for (const QRBTrack& track : session.tracks) {
        if (track.output) fed.insert(*track.output);
        for (const QRBSend& send : track.sends) fed.insert(send.bus);
        for (const QRBOutputEdge& edge : track.outputEdges) fed.insert(edge.bus);
    }
    for (const bool fedByATrack : {true, false}) {
        std::string names;
        std::size_t count = 0;
        for (const auto& name : unwritten) {
            if (fed.contains(name) != fedByATrack) continue;
            names += (names.empty() ? "'" : ", '") + name + "'";
            ++count;
        }
        if (count == 0) continue;
        warnings.push_back(std::to_string(count) + " bus(es) of the session not written to " + upperTarget + " yet (" +
                           names + ") — " +
                           (fedByATrack ? "the tracks routed to them play through the project's main output"
                                        : "no track feeds them"));
    }
}

void collectHeld(const CPRFolderPlan& folder, std::set<std::pair<CPRTrackPlace::Kind, std::int64_t>>& held) {
    for (const CPRFolderChild& child : folder.children) {
        if (child.kind == CPRFolderChild::Kind::folder) {
            for (const CPRFolderPlan& nested : child.folder)
                collectHeld(nested, held);
        } else {
            held.insert({child.kind == CPRFolderChild::Kind::audioTrack ? CPRTrackPlace::Kind::audioTrack
                                                                        : CPRTrackPlace::Kind::midiTrack,
                         child.index});
        }
    }
}

// The top level of the project's track list in the document's order: each written track
// no folder holds, and each top-level folder where its folder track stands.
std::vector<CPRTrackPlace> topLevelTrackOrder(const QRBSession& session,
                                              const std::vector<std::pair<const QRBTrack*, CPRTrackPlace>>& places,
                                              const std::vector<const QRBTrack*>& folderTracks,
                                              const std::vector<CPRFolderPlan>& folders) {
    std::set<std::pair<CPRTrackPlace::Kind, std::int64_t>> held;
    for (const CPRFolderPlan& folder : folders)
        collectHeld(folder, held);
    std::map<const QRBTrack*, CPRTrackPlace> placeOf;
    for (const auto& [track, place] : places)
        if (!held.contains({place.kind, place.index}))
            placeOf.emplace(track, place);
    for (std::size_t f = 0; f < folderTracks.size(); ++f)
        placeOf.emplace(folderTracks[f], CPRTrackPlace{CPRTrackPlace::Kind::folder, static_cast<std::int64_t>(f)});
    std::vector<CPRTrackPlace> order;
    for (const QRBTrack& track : session.tracks)
        if (const auto found = placeOf.find(&track); found != placeOf.end())
            order.push_back(found->second);
    return order;
}

// A track's clips, of its own and of its playlists, with the room they took: what the
// projection of a session it may spend lets go of once the track is projected. Returns
// the bytes of the clip records let go of (not of the texts they held).
std::size_t releaseClips(QRBTrack& track) {
    std::size_t room = track.clips.capacity() * sizeof(QRBNestedClip) + track.playlists.capacity() * sizeof(QRBPlaylist);
    for (const QRBPlaylist& playlist : track.playlists) room += playlist.clips.capacity() * sizeof(QRBNestedClip);
    std::vector<QRBNestedClip>().swap(track.clips);
    std::vector<QRBPlaylist>().swap(track.playlists);
    return room;
}

// The clips a spent session lets go of give their pages back to the system every few
// megabytes: the description grows beside them in blocks of other sizes, which the heap
// does not serve from those pages, so that the session's clips stayed resident as the
// description took their place (at 100,000 clips some 100 MB by the last track, the high
// mark of the write). The threads that make clips ahead share one count: a count of
// each's own held four times as much freed before any went back.
class FreedClips {
public:
    void add(std::size_t room) {
        if (freed_.fetch_add(room, std::memory_order_relaxed) + room < kBeforeReturn) return;
        freed_.store(0, std::memory_order_relaxed);
        PlatformMemory::returnFreedHeapPages();
    }

private:
    static constexpr std::size_t kBeforeReturn = std::size_t{8} << 20;
    std::atomic<std::size_t> freed_{0};
};

// The clips of one audio track made ahead of the walk over the tracks, with the name and
// the format its header gives it there. Their colours are numbered by a registry of the
// track's own (the palette's as ever, the others from 16 in the track's order of first
// use), and numbered again in the walk, once the project's registry meets them in its order.
struct ClipsAhead {
    bool wanted = false;
    std::string name{};
    std::string format{};
    std::optional<QRBToSteinbergAudioAdapter::Result> result{};
    ColourRegistry colours{};
    std::exception_ptr error{};
};

std::size_t audioClipCount(const QRBSession& session) {
    std::size_t count = 0;
    for (const QRBTrack& track : session.tracks) {
        if (track.kind != QRBTrackKind::audio) continue;
        count += track.clips.size();
        for (const QRBPlaylist& playlist : track.playlists) count += playlist.clips.size();
    }
    return count;
}

// A slot for each track, those of the audio tracks the walk writes wanted, with the names
// the walk's headers give them: unique in the walk's order among audio and MIDI tracks
// alike (the folders take theirs after the walk).
std::vector<ClipsAhead> planClipsAhead(const QRBSession& session) {
    std::vector<ClipsAhead> slots(session.tracks.size());
    std::set<std::string> usedNames;
    for (std::size_t t = 0; t < session.tracks.size(); ++t) {
        const QRBTrack& track = session.tracks[t];
        switch (track.kind.value) {
        case QRBTrackKind::audio: {
            std::string format = QRBToSteinbergTrackAdapter::audioHeaderFormat(track);
            if (!QRBToSteinbergTrackAdapter::writableAudioFormats().contains(format)) break;
            slots[t].wanted = true;
            slots[t].name = QRBToSteinbergTrackAdapter::uniqueName(track.name, "Track", usedNames);
            slots[t].format = std::move(format);
            break;
        }
        case QRBTrackKind::MIDI:
        case QRBTrackKind::Instrument:
        case QRBTrackKind::Sampler:
            QRBToSteinbergTrackAdapter::uniqueName(track.name, "MIDI", usedNames);
            break;
        default:
            break;
        }
    }
    return slots;
}

// The wanted slots' clips, on the calling thread and up to three more: each takes the
// next track in the tracks' order, with a file-check cache of its own. A failure is kept
// in its slot and stops the taking, so that every track before it has been taken; a slot
// left untaken (after a failure, or when no thread was had) is projected in the walk.
// The tracks of a spent session let go of their clips here, distinct tracks on each thread.
void projectClipsAhead(const QRBSession& session, QRBSession* spendable,
                       const QRBToSteinbergAudioAdapter::Context& context, std::vector<ClipsAhead>& slots,
                       FreedClips& freed) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto take = [&]() noexcept {
        try {
            std::unordered_map<std::string, bool> fileChecks;
            QRBToSteinbergAudioAdapter::Context own = context;
            own.fileChecks = &fileChecks;
            while (!failed.load(std::memory_order_relaxed)) {
                const std::size_t t = next.fetch_add(1, std::memory_order_relaxed);
                if (t >= slots.size()) return;
                ClipsAhead& slot = slots[t];
                if (!slot.wanted) continue;
                try {
                    if (spendable) {
                        QRBTrack& spent = spendable->tracks[t];
                        slot.result = QRBToSteinbergAudioAdapter::projectAudioClips(std::move(spent), slot.name,
                                                                                    slot.format, own, slot.colours);
                        freed.add(releaseClips(spent));
                    } else {
                        slot.result = QRBToSteinbergAudioAdapter::projectAudioClips(session.tracks[t], slot.name,
                                                                                    slot.format, own, slot.colours);
                    }
                } catch (...) {
                    slot.result.reset();
                    slot.error = std::current_exception();
                    failed.store(true, std::memory_order_relaxed);
                }
            }
        } catch (...) {
            // This thread's own cache could not be made: the tracks it did not take are
            // taken by the others, or in the walk.
        }
    };
    const unsigned cores = std::thread::hardware_concurrency();
    const unsigned helpers = std::min(3u, cores > 1 ? cores - 1 : 0u);
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (unsigned h = 0; h < helpers; ++h) {
        try {
            threads.emplace_back(take);
        } catch (const std::system_error&) {
            break;  // fewer threads, or the calling thread alone
        }
    }
    take();
    for (std::thread& thread : threads) thread.join();
}

// The clips' colour indexes of a track's own registry as the project's registry numbers
// them, meeting the track's colours in the order the track first used them.
void renumberColours(const ColourRegistry& own, ColourRegistry& colours, QRBToSteinbergAudioAdapter::Result& clips) {
    const std::vector<CPREventColor>& extras = own.extraColours();
    std::vector<std::int64_t> renumbered;
    renumbered.reserve(extras.size());
    bool moved = false;
    for (const CPREventColor& colour : extras) {
        const std::int64_t index =
            colours.colourIndex(static_cast<std::uint8_t>(colour.red), static_cast<std::uint8_t>(colour.green),
                                static_cast<std::uint8_t>(colour.blue));
        moved = moved || index != ColourRegistry::kPaletteSize + static_cast<std::int64_t>(renumbered.size());
        renumbered.push_back(index);
    }
    if (!moved) return;
    const auto renumber = [&](std::vector<CPRClipSpec>& list) {
        for (CPRClipSpec& clip : list)
            if (clip.attributes && clip.attributes->colorIndex && *clip.attributes->colorIndex >= ColourRegistry::kPaletteSize)
                clip.attributes->colorIndex =
                    renumbered[static_cast<std::size_t>(*clip.attributes->colorIndex - ColourRegistry::kPaletteSize)];
    };
    renumber(clips.clips);
    for (CPRVersionSpec& version : clips.versions) renumber(version.clips);
}

// The outcome of `input`. With `spendable` (the input itself, which the caller gives
// up), the session is let go of as it is projected: each audio track's clips once the
// track's own are made, which nothing after reads (the pool files no clip plays are
// found before the tracks), so that the document and its description are never both
// whole (at 100,000 clips the clips are some 130 MB, the description some 100 MB).
Outcome projectSession(const QRBSession& input, QRBSession* spendable, const Request& request) {
    assert(!spendable || spendable == &input);
    const std::string& target = request.target;
    // What the steps before let go of (the media steps' tables, a projection before) gives
    // its pages back before the tables below are made beside the session.
    PlatformMemory::returnFreedHeapPages();
    QRBMediaNameAmbiguity::requireUnambiguousMediaNames(input, target);
    const std::string upperTarget = upper(target);
    Outcome outcome;
    // Track alternatives become playlists first: the projections below see playlists only.
    // The document is copied only when a track has alternatives; a session spent goes then,
    // and its copy is spent instead.
    std::optional<QRBToSteinbergAlternativesAdapter::Prepared> prepared;
    if (std::any_of(input.tracks.begin(), input.tracks.end(),
                    [](const QRBTrack& track) { return track.alternatives && !track.alternatives->identities.empty(); })) {
        prepared = QRBToSteinbergAlternativesAdapter::prepareAlternatives(input, target == "npr" ? "Nuendo" : "Cubase");
        outcome.warnings.insert(outcome.warnings.end(), prepared->notes.begin(), prepared->notes.end());
        if (spendable) {
            *spendable = QRBSession{};
            spendable = &prepared->session;
        }
    }
    const QRBSession& session = prepared ? prepared->session : input;
    CPRSessionSpec& spec = outcome.spec;
    spec.sampleRate = static_cast<double>(session.sampleRate);
    ColourRegistry colours;

    const auto plan = QRBToSteinbergSessionAdapter::planSteinbergSession(session, target);
    if (plan.bitDepth)
        spec.bitDepth = *plan.bitDepth;
    spec.timebase = plan.timebase;
    spec.frameRateCode = plan.frameRateCode;
    spec.displayFormatCode = plan.timeDisplayCode;
    spec.timeScalePerspective = plan.mainTimeScale;
    spec.barDisplayOffset = plan.barDisplayOffset;
    spec.panLawCode = plan.panLawCode;
    spec.startTimeSeconds = plan.startSeconds;
    spec.lengthSeconds = plan.lengthSeconds;
    outcome.warnings.insert(outcome.warnings.end(), plan.warnings.begin(), plan.warnings.end());
    outcome.mediaWarnings.insert(outcome.mediaWarnings.end(), plan.mediaWarnings.begin(), plan.mediaWarnings.end());
    outcome.infos.insert(outcome.infos.end(), plan.infos.begin(), plan.infos.end());

    const auto timeline = QRBToSteinbergTimelineAdapter::projectTimeline(session, target, spec.sampleRate, colours);
    if (timeline.projectTempo)
        spec.tempoBpm = *timeline.projectTempo;
    spec.markerLanes = timeline.markerLanes;
    spec.tempoPoints = timeline.tempoPoints;
    spec.signatures = timeline.signatures;
    outcome.warnings.insert(outcome.warnings.end(), timeline.warnings.begin(), timeline.warnings.end());

    const auto outputs = QRBToSteinbergMixerAdapter::planOutputs(session, target);
    spec.outputBuses = outputs.buses;
    spec.mainMixBusName = outputs.mainBusName;
    spec.masterVolumeDb = outputs.masterVolumeDb;
    outcome.warnings.insert(outcome.warnings.end(), outputs.warnings.begin(), outputs.warnings.end());
    // Aux and routing-folder tracks become group and FX tracks, which tracks and sends may name.
    const auto groups = QRBToSteinbergMixerAdapter::planGroups(
        session, spec.sampleRate,
        {.busFormats = outputs.busFormats, .defaultOutputName = outputs.defaultOutputName, .mainFormat = outputs.mainFormat},
        colours);
    spec.groupTracks = groups.groupTracks;
    outcome.warnings.insert(outcome.warnings.end(), groups.warnings.begin(), groups.warnings.end());
    outcome.infos.insert(outcome.infos.end(), groups.infos.begin(), groups.infos.end());
    for (CPRGroupTrackSpec& group : spec.groupTracks)
        projectGroupSendsAndPan(session, group, spec.sampleRate, outputs, groups, outcome.warnings);
    noteUnwrittenBuses(session, outputs, groups, upperTarget, outcome.warnings);
    auto video = QRBToSteinbergTrackAdapter::projectVideoTracks(session, target, spec.sampleRate, colours);
    spec.videoTracks = std::move(video.tracks);
    spec.poolOnlyVideoPaths = std::move(video.videoPoolPaths);
    outcome.warnings.insert(outcome.warnings.end(), video.warnings.begin(), video.warnings.end());
    outcome.infos.insert(outcome.infos.end(), video.infos.begin(), video.infos.end());

    const auto sharedSources = QRBToSteinbergMIDIAdapter::sharedLinearSourceNotes(session, timeline);
    outcome.warnings.insert(outcome.warnings.end(), sharedSources.begin(), sharedSources.end());

    std::set<std::string> usedNames;
    QRBToSteinbergMIDIAdapter::LoopExpansion expandedLoops;
    std::map<std::string, QRBToSteinbergFolderAdapter::ChildTarget> childTargets;  // a later track of a name wins
    std::vector<std::pair<const QRBTrack*, CPRTrackPlace>> placesInDocument;        // written tracks, document order
    const QRBToSteinbergAudioAdapter::PoolIndex pool = QRBToSteinbergAudioAdapter::indexPool(session);
    const QRBToSteinbergAudioAdapter::PoolFilesByName recordedPool =
        QRBToSteinbergAudioAdapter::indexRecordedPoolFiles(session);
    const QRBSessionLookups::MIDISourceIndex midiSources = QRBSessionLookups::indexMIDISources(session);
    std::set<const QRBPoolFile*> recordedFiles;  // pool files whose regions reach a written clip
    std::unordered_map<std::string, bool> fileChecks;
    // Each missing file by its path as the clips give it, with its placeholder and whether
    // a clip that plays names it (it is then offline): a file many clips play is
    // normalised once, and each clip's file is looked up once. The paths are viewed in
    // the description's clips, whose lists keep their place as the tracks are added.
    struct MissingFile {
        CPRWavMeta* placeholder = nullptr;
        bool offline = false;
    };
    std::unordered_map<std::string_view, MissingFile> missingFiles;
    std::size_t offlineFiles = 0;
    const QRBToSteinbergAudioAdapter::Context clipContext{.sampleRate = spec.sampleRate,
                                                          .audioFolder = request.sourceAudioDirectory,
                                                          .timeline = &timeline,
                                                          .session = &session,
                                                          .pool = &pool,
                                                          .recordedByFileName = &recordedPool,
                                                          .fileChecks = &fileChecks,
                                                          .separatedOverrideNames =
                                                              QRBToSteinbergAudioAdapter::overridesNameSeparatedPaths(session)};
    // Found before the tracks, whose clips tell which files they play.
    const std::vector<QRBPoolFile> poolOnlyAudio = QRBConversionNotes::poolOnlyAudioFiles(session);
    // The look-ups of the names and the plans above let go of their tables (at 100,000 files
    // some 20 MB): their pages go back before the tracks' descriptions are made.
    PlatformMemory::returnFreedHeapPages();
    // A large session's audio clips are made ahead, on threads, of the walk, which takes
    // each track's from its slot in its order.
    FreedClips freedClips;
    std::vector<ClipsAhead> ahead;
    if (audioClipCount(session) >= request.clipsOnThreadsFrom) {
        ahead = planClipsAhead(session);
        projectClipsAhead(session, spendable, clipContext, ahead, freedClips);
    }
    for (const QRBTrack& track : session.tracks) {
        switch (track.kind.value) {
        case QRBTrackKind::audio: {
            auto header = QRBToSteinbergTrackAdapter::projectAudioHeader(track, target, usedNames, colours);
            outcome.warnings.insert(outcome.warnings.end(), header.warnings.begin(), header.warnings.end());
            if (!header.plan)
                break;
            CPRAudioTrackSpec trackSpec = std::move(header.plan->spec);
            const double rate = spec.sampleRate;
            projectTrackLanes(track, trackSpec, rate, header.plan->name, outcome.warnings);
            trackSpec.mainOutputDisconnected = track.mainOutputDisconnected;
            auto routing = QRBToSteinbergMixerAdapter::planTrackOutput(track, header.plan->name, trackSpec.format, outputs, groups);
            trackSpec.outputName = routing.output;
            outcome.warnings.insert(outcome.warnings.end(), routing.warnings.begin(), routing.warnings.end());
            // A surround panner the destination carries replaces the stereo panner; one
            // that finds no surround destination is named, and the stereo pan stays.
            if (!projectTrackSurroundPanner(track, trackSpec, rate, outputs, groups, header.plan->name, outcome.warnings))
                projectTrackPan(track, trackSpec, rate);
            auto sends = QRBToSteinbergMixerAdapter::projectSends(track, header.plan->name, trackSpec.format, rate, outputs, groups);
            trackSpec.sends = std::move(sends.sends);
            outcome.warnings.insert(outcome.warnings.end(), sends.warnings.begin(), sends.warnings.end());
            noteUncarriedMixer(track, header.plan->name, target, outcome.warnings);
            if (track.alternatives && track.alternatives->identities.size() > 1 &&
                (!track.playlistOrder || track.playlistOrder->size() < 2) && track.playlists.empty())
                outcome.warnings.push_back("Track '" + header.plan->name + "': " +
                                           std::to_string(track.alternatives->identities.size()) +
                                           " alternatives — only the track's main timeline is written to " +
                                           upperTarget + " yet");
            const auto at = static_cast<std::size_t>(&track - session.tracks.data());
            ClipsAhead* early = at < ahead.size() && ahead[at].wanted ? &ahead[at] : nullptr;
            if (early && early->error) std::rethrow_exception(early->error);
            QRBToSteinbergAudioAdapter::Result clips;
            if (early && early->result) {
                // The name and format its clips were made under ahead are the header's, as both
                // come from one rule; were they ever not, the clips would be wrong, not the job.
                if (early->name != header.plan->name || early->format != header.plan->format)
                    throw std::logic_error("the clips of track '" + header.plan->name +
                                           "' were projected ahead under another name or format");
                clips = std::move(*early->result);
                early->result.reset();
                renumberColours(early->colours, colours, clips);
            } else if (spendable) {
                QRBTrack& spent = spendable->tracks[at];
                clips = QRBToSteinbergAudioAdapter::projectAudioClips(std::move(spent), header.plan->name,
                                                                      header.plan->format, clipContext, colours);
                freedClips.add(releaseClips(spent));
            } else {
                clips = QRBToSteinbergAudioAdapter::projectAudioClips(track, header.plan->name, header.plan->format,
                                                                      clipContext, colours);
            }
            trackSpec.clips = std::move(clips.clips);
            trackSpec.versions = std::move(clips.versions);
            for (const auto& [key, regions] : clips.takeRegions)
                for (const CPRTakeRegionSpec& region : regions)
                    CPRSessionSpecs::registerTakeRegion(spec.takeRegionsByMediaKey, key, region);
            for (const auto& [key, time] : clips.recordingTimes)
                spec.poolMediaValues.try_emplace(key, time);
            recordedFiles.insert(clips.recordedFiles.begin(), clips.recordedFiles.end());
            outcome.warnings.insert(outcome.warnings.end(), clips.notes.begin(), clips.notes.end());
            for (const auto& missing : clips.missingMedia) {
                const auto& ofClip = trackSpec.versions.empty() ? trackSpec.clips : trackSpec.versions[missing.version].clips;
                auto [known, first] = missingFiles.try_emplace(std::string_view(ofClip[missing.clip].mediaPath));
                MissingFile& file = known->second;
                if (first)
                    file.placeholder =
                        &spec.wavMetaByPath.try_emplace(PortableFilePath::normalize(known->first), missing.placeholder)
                             .first->second;
                // The first clip's placeholder, long enough for every clip of the file.
                file.placeholder->sampleCount = std::max(file.placeholder->sampleCount, missing.placeholder.sampleCount);
                if (missing.activeSequence && !file.offline) {
                    file.offline = true;
                    ++offlineFiles;
                }
            }
            childTargets[track.name] = {.kind = QRBToSteinbergFolderAdapter::ChildTarget::Kind::audio,
                                        .index = static_cast<std::int64_t>(spec.audioTracks.size())};
            placesInDocument.push_back({&track, {CPRTrackPlace::Kind::audioTrack,
                                                 static_cast<std::int64_t>(spec.audioTracks.size())}});
            spec.audioTracks.push_back(std::move(trackSpec));
            break;
        }
        case QRBTrackKind::aux:
        case QRBTrackKind::routing_folder:
            if (track.kind == QRBTrackKind::routing_folder && track.name == "MASTER")
                break;  // the session's master path: its level is the project's master volume
            if (groups.groupNames.contains(track.name))
                break;  // a group or FX track (spec.groupTracks)
            outcome.warnings.push_back("Track '" + track.name + "' (" + track.kindRawValue() + ") skipped — it " +
                                       "becomes no group or FX track of the " + upperTarget + " project");
            break;
        case QRBTrackKind::MIDI:
        case QRBTrackKind::Instrument:
        case QRBTrackKind::Sampler: {
            auto midi = QRBToSteinbergMIDIAdapter::projectMidiTrack(track, midiSources, spec.sampleRate, timeline, target,
                                                                    colours, usedNames, expandedLoops);
            outcome.warnings.insert(outcome.warnings.end(), midi.notes.begin(), midi.notes.end());
            if (midi.spec.kind == "instr") {
                projectInstrumentLanes(track, midi.spec, spec.sampleRate, outcome.warnings);
                projectInstrumentRouting(track, midi.spec, spec.sampleRate, outputs, groups, outcome.warnings);
            }
            expandedLoops.parts += midi.extraLoopParts;
            expandedLoops.events += midi.extraLoopEvents;
            childTargets[track.name] = {.kind = QRBToSteinbergFolderAdapter::ChildTarget::Kind::midi,
                                        .index = static_cast<std::int64_t>(spec.midiTracks.size())};
            placesInDocument.push_back({&track, {CPRTrackPlace::Kind::midiTrack,
                                                 static_cast<std::int64_t>(spec.midiTracks.size())}});
            spec.midiTracks.push_back(std::move(midi.spec));
            break;
        }
        case QRBTrackKind::folder:
            break;  // the folder projection below places it
        case QRBTrackKind::master:
            projectMasterTrack(session, track, upperTarget, spec, outcome.warnings, outcome.infos);
            break;
        case QRBTrackKind::video:
            break;  // the video projection above places it
        default:
            outcome.warnings.push_back("Track '" + track.name + "' (" + track.kindRawValue() + ") skipped — " +
                                       upperTarget + " write for this track type is pending");
            break;
        }
    }

    if (!request.planning && offlineFiles > 0)
        outcome.warnings.push_back(std::to_string(offlineFiles) +
                                   " audio file(s) offline — they stay linked by their recorded absolute paths; relink "
                                   "before converting or locate them in the target DAW");

    if (expandedLoops.parts > 0)
        outcome.infos.push_back("Expanded " + std::to_string(expandedLoops.parts) + " MIDI loop repetition(s) into " +
                                "linked Cubase/Nuendo parts so playback is preserved.");

    auto folders = QRBToSteinbergFolderAdapter::projectFolders(session, childTargets, usedNames, colours);
    spec.folders = std::move(folders.folders);
    spec.trackOrder = topLevelTrackOrder(session, placesInDocument, folders.folderTracks, spec.folders);
    outcome.warnings.insert(outcome.warnings.end(), folders.warnings.begin(), folders.warnings.end());

    for (const QRBPoolFile& pool : poolOnlyAudio) {
        try {
            const WAVMerger::WAVInfo header = WAVMerger::readWAVInfo(pool.path);
            spec.poolOnlyAudio.push_back({.filePath = pool.path,
                                          .poolIdentity = pool.originalPath,
                                          .name = pool.displayName(),
                                          .wavMeta = {.channels = header.channels,
                                                      .sampleRate = static_cast<double>(header.sampleRate),
                                                      .bitDepth = header.bitsPerSample,
                                                      .sampleCount = header.frameCount}});
        } catch (const std::exception&) {
            outcome.warnings.push_back("Pool file '" + pool.displayName() +
                                       "' is used by no clip and its WAV header cannot be read — not added to the " +
                                       upperTarget + " Media Pool");
        }
    }
    // Regions reach the project with the clips of their file; a file no written clip
    // plays keeps its regions out of the project.
    std::size_t regions = 0;
    for (const QRBPoolFile& pool : session.poolFiles)
        if (!recordedFiles.contains(&pool))
            regions += pool.regions.size();
    if (regions > 0)
        outcome.warnings.push_back(std::to_string(regions) + " region(s) of the media pool not written to " +
                                   upperTarget + " (no written clip plays their file) — dropped");

    spec.eventColors = colours.extraColours();
    // A document that gives no length (a REAPER project) ends where its content does;
    // one without content keeps the base's length.
    if (!spec.lengthSeconds) {
        if (const double end = CPRSessionSpecs::contentEndSeconds(spec); end > 0.0) spec.lengthSeconds = end;
    }
    return outcome;
}

}  // namespace

Outcome projectSteinbergSession(const QRBSession& session, const Request& request) {
    return projectSession(session, nullptr, request);
}

Outcome projectSteinbergSession(QRBSession&& session, const Request& request) {
    return projectSession(session, &session, request);
}

Counts countTracksAndClips(const CPRSessionSpec& spec) {
    Counts counts;
    counts.trackCount = static_cast<std::int64_t>(spec.audioTracks.size() + spec.midiTracks.size());
    for (const CPRAudioTrackSpec& track : spec.audioTracks) {
        if (track.versions.empty()) {
            counts.clipCount += static_cast<std::int64_t>(track.clips.size());
        } else {
            for (const CPRVersionSpec& version : track.versions)
                counts.clipCount += static_cast<std::int64_t>(version.clips.size());
        }
    }
    for (const CPRMidiTrackSpec& track : spec.midiTracks) {
        if (track.versions.empty()) {
            counts.clipCount += static_cast<std::int64_t>(track.clips.size());
        } else {
            for (const CPRMidiVersionSpec& version : track.versions)
                counts.clipCount += static_cast<std::int64_t>(version.clips.size());
        }
    }
    return counts;
}

}  // namespace QRBToSteinbergAdapter
