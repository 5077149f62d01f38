#include "VantrelCore/Rules/detail/QRBSessionComparisonDetail.h"

#include "VantrelCore/Model/QRBChannelFormats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <type_traits>

namespace QRBSessionComparison::detail {

namespace {

std::string decibels(double value) {
    if (level(value) <= kSilenceDB) return "-inf dB";
    char text[32];
    std::snprintf(text, sizeof text, "%+.2f dB", value);
    return text;
}

// ---- Lanes ----------------------------------------------------------------

double valueOf(const QRBBreakpoint& point) { return level(point.value); }
double valueOf(const QRBIntegerPoint& point) { return static_cast<double>(point.value); }
double valueOf(const QRBSwitchPoint& point) { return point.on ? 1.0 : 0.0; }

// A lane's points by position (the readers give them so; a lane out of order is sorted).
template <typename Point>
std::vector<Point> byPosition(const std::vector<Point>& lane) {
    std::vector<Point> sorted = lane;
    if (!std::is_sorted(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.position < b.position; }))
        std::stable_sort(sorted.begin(), sorted.end(), [](const Point& a, const Point& b) { return a.position < b.position; });
    return sorted;
}

// A lane's points by position where it is in order already (as the readers give
// them), else a sorted copy of them made in `sorted`: the comparison of every
// track's lanes copied each lane first.
template <typename Point>
const std::vector<Point>& inPositionOrder(const std::vector<Point>& lane, std::vector<Point>& sorted) {
    const auto before = [](const Point& a, const Point& b) { return a.position < b.position; };
    if (std::is_sorted(lane.begin(), lane.end(), before)) return lane;
    sorted = lane;
    std::stable_sort(sorted.begin(), sorted.end(), before);
    return sorted;
}

// A lane's value at ascending probes, asked one after another in one walk: linear
// between points (a switch holds until the next), the first and last values held
// beyond them; an empty lane is `fallback` everywhere.
template <typename Point, typename OnProbeAxis>
class LaneWalk {
public:
    LaneWalk(const std::vector<Point>& lane, OnProbeAxis onProbeAxis, double fallback)
        : lane_(lane), onProbeAxis_(onProbeAxis), fallback_(fallback) {}

    double at(std::int64_t probe) {
        while (next_ < lane_.size() && onProbeAxis_(lane_[next_].position) <= probe) ++next_;
        if (lane_.empty()) return fallback_;
        if (next_ == 0) return valueOf(lane_.front());
        if (next_ == lane_.size() || std::is_same_v<Point, QRBSwitchPoint>) return valueOf(lane_[next_ - 1]);
        const auto a = onProbeAxis_(lane_[next_ - 1].position);
        const auto b = onProbeAxis_(lane_[next_].position);
        const double t = b > a ? static_cast<double>(probe - a) / static_cast<double>(b - a) : 1.0;
        return valueOf(lane_[next_ - 1]) + (valueOf(lane_[next_]) - valueOf(lane_[next_ - 1])) * t;
    }

private:
    const std::vector<Point>& lane_;
    OnProbeAxis onProbeAxis_;
    double fallback_;
    std::size_t next_ = 0;  // the first point after the probe
};

// The lane's value at each of the ascending probes (LaneWalk).
template <typename Point, typename OnProbeAxis>
std::vector<double> valuesAt(const std::vector<Point>& lane, const std::vector<std::int64_t>& probes,
                             OnProbeAxis onProbeAxis, double fallback) {
    std::vector<double> out;
    out.reserve(probes.size());
    LaneWalk<Point, OnProbeAxis> walk(lane, onProbeAxis, fallback);
    for (const std::int64_t probe : probes) out.push_back(walk.at(probe));
    return out;
}

struct LaneDifference {
    std::int64_t position = 0;  // on the source's rate
    double want = 0.0;
    double got = 0.0;
    bool automated = false;     // either side has more than one point
};

// The first place where two lanes differ by more than the tolerance: at every
// point of either lane (the written one's on the source's rate). A missing lane
// holds `fallback`.
template <typename Point>
std::optional<LaneDifference> laneDifference(const std::optional<std::vector<Point>>& sourceLane,
                                             const std::optional<std::vector<Point>>& writtenLane, const Rates& rates,
                                             double fallback, double tolerance) {
    const std::vector<Point> none;
    std::vector<Point> sortedWant;
    std::vector<Point> sortedGot;
    const std::vector<Point>& want = sourceLane ? inPositionOrder(*sourceLane, sortedWant) : none;
    const std::vector<Point>& got = writtenLane ? inPositionOrder(*writtenLane, sortedGot) : none;
    const std::vector<std::int64_t> probes = laneProbes(want, got, rates, ProbeOrder::merged);
    const auto same = [](std::int64_t p) { return p; };
    const auto onSource = [&](std::int64_t p) { return rates.onSource(p); };
    // Both lanes are walked beside the probes, to the first place they differ.
    LaneWalk<Point, decltype(same)> a(want, same, fallback);
    LaneWalk<Point, decltype(onSource)> b(got, onSource, fallback);
    for (const std::int64_t probe : probes) {
        const double wanted = a.at(probe);
        const double held = b.at(probe);
        if (std::fabs(wanted - held) > tolerance + 1e-9)
            return LaneDifference{probe, wanted, held, want.size() > 1 || got.size() > 1};
    }
    return std::nullopt;
}

// A lane compares where the written session gives it, or everywhere when the
// format's reader gives every lane (a missing one then holds the default).
template <typename Point>
bool laneGiven(const std::optional<std::vector<Point>>& lane, const ReadBackRules& rules) {
    return rules.lanesAlwaysGiven || (lane && !lane->empty());
}

// ---- Kinds and formats ----------------------------------------------------

// What a kind is to a listener: a track that plays audio, one that plays MIDI,
// one that carries others' audio (a bus, an FX or group channel), a folder, a
// VCA, a video track. A REAPER track is a bus and a folder as much as an audio
// track, so a routing folder is of any of these three.
enum class KindClass { audio, midi, bus, folder, vca, video, master, other };

KindClass kindClass(const QRBTrackKind& kind) {
    switch (kind.value) {
        case QRBTrackKind::audio: return KindClass::audio;
        case QRBTrackKind::aux: return KindClass::bus;
        case QRBTrackKind::routing_folder: return KindClass::other;
        case QRBTrackKind::folder: return KindClass::folder;
        case QRBTrackKind::master: return KindClass::master;
        case QRBTrackKind::vca: return KindClass::vca;
        case QRBTrackKind::MIDI:
        case QRBTrackKind::Instrument:
        case QRBTrackKind::Sampler: return KindClass::midi;
        case QRBTrackKind::video: return KindClass::video;
        case QRBTrackKind::custom: return KindClass::other;
    }
    return KindClass::other;
}

bool sameKind(const QRBTrackKind& a, const QRBTrackKind& b) {
    const KindClass x = kindClass(a);
    const KindClass y = kindClass(b);
    if (x == y) return true;
    const auto routingFolderLike = [](const QRBTrackKind& k, KindClass other) {
        return k == QRBTrackKind::routing_folder &&
               (other == KindClass::audio || other == KindClass::bus || other == KindClass::folder);
    };
    // A kind only the source application knows is not compared.
    if (a == QRBTrackKind::custom || b == QRBTrackKind::custom) return true;
    return routingFolderLike(a, y) || routingFolderLike(b, x);
}

// Tracks whose audio passes a mixer channel of their own.
bool carriesAudio(const QRBTrack& track) {
    const KindClass kind = kindClass(track.kind);
    return kind == KindClass::audio || kind == KindClass::bus || kind == KindClass::other ||
           track.kind == QRBTrackKind::Instrument || track.kind == QRBTrackKind::Sampler;
}

// ---- Routing --------------------------------------------------------------

// Where a track's audio goes: the tracks it passes on its way (a bus's aux
// track, a group or FX channel, a folder) and whether it reaches an output of
// the session at the end, or nothing (its output is off, or runs in a circle).
// Outputs are not told apart by name: each format names its outputs its own
// way ("Out 1-2", "Stereo Out", "MASTER").
struct Route {
    std::vector<std::string> through;
    bool reachesOutput = true;
};

class Routing {
public:
    explicit Routing(const QRBSession& session) : session_(session) {
        for (const auto& bus : session.buses) {
            busOf_.emplace(bus.name, &bus);
            for (const auto& sub : bus.subPaths) busOf_.emplace(sub.name, &bus);
        }
        for (const auto& track : session.tracks) {
            if (track.input && !track.input->empty()) {
                const auto bus = busOf_.find(*track.input);
                takerOf_.emplace(bus != busOf_.end() ? bus->second->name : *track.input, &track);
            }
            byName_.emplace(lower(track.name), &track);
        }
    }

    Route of(const QRBTrack& start) const {
        Route route;
        std::set<const QRBTrack*> visited{&start};
        const QRBTrack* current = &start;
        while (true) {
            if (isMainOutput(session_, *current)) return route;
            std::optional<std::string> output = current->output;
            // A track whose main output is off may still reach a bus by an output of its own.
            if ((!output || output->empty()) && !current->extraOutputs.empty()) output = current->extraOutputs.front();
            if (!output || output->empty()) {
                route.reachesOutput = !current->mainOutputDisconnected;
                return route;
            }
            if (*output == "CR") return route;
            const auto bus = busOf_.find(*output);
            const std::string& busName = bus != busOf_.end() ? bus->second->name : *output;
            const QRBTrack* next = taker(busName, *current);
            // A bus that no track takes leads out of the session's mixer: a
            // physical output, or a path the format maps to one ("MASTER Out").
            if (!next) return route;
            if (!visited.insert(next).second) {
                route.reachesOutput = false;
                return route;
            }
            if (isMainOutput(session_, *next)) return route;
            route.through.push_back(next->name);
            current = next;
        }
    }

private:
    // The track that takes a bus: its input is the bus, or (a format that keeps
    // buses as tracks) it is named after the bus ("Drums" for "Drums Bus").
    const QRBTrack* taker(const std::string& busName, const QRBTrack& from) const {
        if (const auto found = takerOf_.find(busName); found != takerOf_.end() && found->second != &from)
            return found->second;
        std::string key = lower(busName);
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (const auto found = byName_.find(key); found != byName_.end() && found->second != &from &&
                                                       kindClass(found->second->kind) != KindClass::audio &&
                                                       kindClass(found->second->kind) != KindClass::midi)
                return found->second;
            if (!key.ends_with(" bus")) break;
            key.resize(key.size() - 4);
        }
        return nullptr;
    }

    const QRBSession& session_;
    std::map<std::string, const QRBBus*> busOf_;       // by bus or sub-path name
    std::map<std::string, const QRBTrack*> takerOf_;   // by bus name
    std::map<std::string, const QRBTrack*> byName_;    // by lower-cased track name
};

std::string routeText(const Route& route) {
    std::string text;
    for (const auto& name : route.through) text += quoted(name) + " then ";
    return text + (route.reachesOutput ? "an output" : "no output");
}

// The first track one route passes that the other does not, on the source's
// side first: the element an output difference is about ("Drums Bus" when
// the written session leaves the group out); the track itself when the routes
// pass the same tracks.
std::string firstApart(const Route& want, const Route& got, const std::string& track) {
    for (const Route* route : {&want, &got}) {
        const Route& other = route == &want ? got : want;
        for (std::size_t i = 0; i < route->through.size(); ++i)
            if (i >= other.through.size() || !sameDestination(route->through[i], other.through[i])) return route->through[i];
    }
    return track;
}

bool sameRoute(const Route& a, const Route& b) {
    if (a.reachesOutput != b.reachesOutput || a.through.size() != b.through.size()) return false;
    for (std::size_t i = 0; i < a.through.size(); ++i)
        if (!sameDestination(a.through[i], b.through[i])) return false;
    return true;
}

// ---- Inserts --------------------------------------------------------------

// A plug-in's name as every format keeps it: lower-cased, without REAPER's
// format before a colon ("VST3: ") and without a maker in brackets at its end.
std::string pluginKey(const std::string& name) {
    std::string key = lower(name);
    if (const auto colon = key.find(": "); colon != std::string::npos && colon <= 6) key = key.substr(colon + 2);
    if (key.ends_with(")"))
        if (const auto open = key.rfind(" ("); open != std::string::npos && open > 0) key.resize(open);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    return key;
}

// The source's plug-ins (by name) that no written plug-in stands for.
std::vector<const QRBInsert*> missingInserts(const std::vector<QRBInsert>& source, const std::vector<QRBInsert>& written) {
    std::multiset<std::string> got;
    for (const auto& insert : written)
        if (!insert.name.empty()) got.insert(pluginKey(insert.name));
    std::vector<const QRBInsert*> missing;
    for (const auto& insert : source) {
        if (insert.name.empty()) continue;
        const std::string key = pluginKey(insert.name);
        auto hit = got.find(key);
        if (hit == got.end())
            hit = std::find_if(got.begin(), got.end(), [&](const std::string& w) {
                return !w.empty() && !key.empty() && (w.find(key) != std::string::npos || key.find(w) != std::string::npos);
            });
        if (hit != got.end()) got.erase(hit);
        else missing.push_back(&insert);
    }
    return missing;
}

// ---- Tracks ---------------------------------------------------------------

struct TrackPair {
    const QRBTrack& source;
    const QRBTrack& written;
};

std::string where(const LaneDifference& d, std::int64_t rate) {
    return d.automated ? " at " + seconds(d.position, rate) : std::string();
}

// Where a track's image sits: with two panners (a stereo track's left and right
// channel) halfway between them, so a stereo track panned -100 and 100 sits at
// the centre as one panned 0 does; the width is not compared.
std::optional<std::vector<QRBIntegerPoint>> imageCentre(const QRBTrack& track) {
    if (!track.pan || !track.panR || track.panR->empty() || track.pan->empty()) return track.pan;
    const auto left = byPosition(*track.pan);
    const auto right = byPosition(*track.panR);
    std::vector<std::int64_t> positions;
    for (const auto& point : left) positions.push_back(point.position);
    for (const auto& point : right) positions.push_back(point.position);
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    const auto same = [](std::int64_t p) { return p; };
    const auto l = valuesAt(left, positions, same, 0.0);
    const auto r = valuesAt(right, positions, same, 0.0);
    std::vector<QRBIntegerPoint> centre;
    centre.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i)
        centre.push_back({.position = positions[i], .value = std::llround((l[i] + r[i]) / 2.0)});
    return centre;
}

void compareLevels(const MixerInput& in, const TrackPair& t, std::vector<Difference>& out) {
    const std::string& name = t.source.name;
    if (laneGiven(t.written.volume, in.rules))
        if (const auto d = laneDifference(t.source.volume, t.written.volume, in.rates, 0.0, in.rules.volumeDB))
            out.push_back({Element::volume, name, name,
                           "The volume of track " + quoted(name) + where(*d, in.source.sampleRate) + " is " +
                               decibels(d->got) + " in the written session, read back, instead of " + decibels(d->want) + "."});
    if (laneGiven(t.written.pan, in.rules) && carriesAudio(t.source))
        if (const auto d = laneDifference(imageCentre(t.source), imageCentre(t.written), in.rates, 0.0,
                                          static_cast<double>(in.rules.panUnits)))
            out.push_back({Element::pan, name, name,
                           "The pan of track " + quoted(name) + where(*d, in.source.sampleRate) + " is " +
                               number(d->got, 0) + " in the written session, read back, instead of " + number(d->want, 0) +
                               " (-100 left, 100 right)."});
    if (laneGiven(t.written.mute, in.rules))
        if (const auto d = laneDifference(t.source.mute, t.written.mute, in.rates, 0.0, 0.0))
            out.push_back({Element::mute, name, name,
                           "The track " + quoted(name) + where(*d, in.source.sampleRate) + " is " +
                               (d->got > 0.5 ? "muted" : "not muted") + " in the written session, read back, but " +
                               (d->want > 0.5 ? "muted" : "not muted") + " in the source."});
    if (in.rules.solo && t.source.solo != t.written.solo)
        out.push_back({Element::solo, name, name,
                       "The track " + quoted(name) + " is " + (t.written.solo ? "soloed" : "not soloed") +
                           " in the written session, read back, but " + (t.source.solo ? "soloed" : "not soloed") +
                           " in the source."});
}

void compareShape(const MixerInput& in, const TrackPair& t, std::vector<Difference>& out) {
    const std::string& name = t.source.name;
    if (in.rules.kind && !sameKind(t.source.kind, t.written.kind))
        out.push_back({Element::trackKind, name, name,
                       "The track " + quoted(name) + " is of the kind " + quoted(t.written.kind.displayName()) +
                           " in the written session, read back, instead of " + quoted(t.source.kind.displayName()) + "."});
    if (!in.rules.channelFormat || !carriesAudio(t.source) || kindClass(t.source.kind) == KindClass::midi) return;
    const auto want = QRBChannelFormats::channelCount(t.source.format);
    const auto got = QRBChannelFormats::channelCount(t.written.format);
    const auto held = [&](std::int64_t count) { return std::max(count, in.rules.fewestChannels); };
    if (want && got && held(*want) != held(*got))
        out.push_back({Element::channelFormat, name, name,
                       "The track " + quoted(name) + " is " + t.written.format + " in the written session, read back, instead of " +
                           t.source.format + "."});
}

void compareInserts(const std::string& owner, const std::string& trackName, const std::vector<QRBInsert>& source,
                    const std::vector<QRBInsert>& written, std::vector<Difference>& out) {
    for (const QRBInsert* insert : missingInserts(source, written))
        out.push_back({owner.empty() ? Element::insert : Element::master, trackName, insert->name,
                       "The plug-in " + quoted(insert->name) + " in insert slot " + std::to_string(insert->slot + 1) +
                           " of " + (owner.empty() ? "track " + quoted(trackName) : owner) +
                           " is not in the written session, read back."});
}

// ---- Sends ----------------------------------------------------------------

void compareSendValues(const MixerInput& in, const std::string& track, const QRBSend& want, const QRBSend& got,
                       std::vector<Difference>& out) {
    const std::string what = "The send of track " + quoted(track) + " to " + quoted(want.bus);
    const auto bothGiven = [](const auto& a, const auto& b) { return a && !a->empty() && b && !b->empty(); };
    if (bothGiven(want.volume, got.volume))
        if (const auto d = laneDifference(want.volume, got.volume, in.rates, 0.0, in.rules.volumeDB)) {
            out.push_back({Element::send, track, want.bus,
                           what + where(*d, in.source.sampleRate) + " has the level " + decibels(d->got) +
                               " in the written session, read back, instead of " + decibels(d->want) + "."});
            return;
        }
    if (bothGiven(want.pan, got.pan))
        if (const auto d = laneDifference(want.pan, got.pan, in.rates, 0.0, static_cast<double>(in.rules.panUnits))) {
            out.push_back({Element::send, track, want.bus,
                           what + where(*d, in.source.sampleRate) + " has the pan " + number(d->got, 0) +
                               " in the written session, read back, instead of " + number(d->want, 0) + "."});
            return;
        }
    if (want.preFader != got.preFader)
        out.push_back({Element::send, track, want.bus,
                       what + " is " + (got.preFader ? "pre-fader" : "post-fader") +
                           " in the written session, read back, instead of " + (want.preFader ? "pre-fader" : "post-fader") + "."});
}

// The sends of each track pair by the name of their destination first; a target
// may rename a bus ("Reverb" kept as a track "Verb Bus"), so sends left over on
// both sides pair up by count and only the ones the written track lacks count.
void compareSends(const MixerInput& in, const QRBTrack& track, std::vector<Difference>& out) {
    if (track.sends.empty()) return;
    std::vector<const QRBSend*> got;
    for (const QRBTrack* w : in.writtenTracks.standingFor(track.name))
        for (const auto& send : w->sends) got.push_back(&send);
    std::vector<const QRBSend*> unmatched;
    for (const auto& send : track.sends) {
        const auto hit = std::find_if(got.begin(), got.end(), [&](const QRBSend* w) { return sameDestination(w->bus, send.bus); });
        if (hit == got.end()) {
            unmatched.push_back(&send);
            continue;
        }
        if (in.rules.sendValues) compareSendValues(in, track.name, send, **hit, out);
        got.erase(hit);
    }
    for (std::size_t i = got.size(); i < unmatched.size(); ++i)
        out.push_back({Element::send, track.name, unmatched[i]->bus,
                       "The send of track " + quoted(track.name) + " to " + quoted(unmatched[i]->bus) +
                           " is not in the written session, read back."});
}

// ---- The session's own mixer ----------------------------------------------

void compareMaster(const MixerInput& in, std::vector<Difference>& out) {
    if (in.rules.masterLevel && in.source.masterVolumeDb && (in.written.masterVolumeDb || in.rules.lanesAlwaysGiven)) {
        const double want = level(*in.source.masterVolumeDb);
        const double got = level(in.written.masterVolumeDb.value_or(0.0));
        if (std::fabs(want - got) > in.rules.masterDB + 1e-9)
            out.push_back({Element::master, "", "master",
                           "The master level is " + decibels(got) + " in the written session, read back, instead of " +
                               decibels(want) + "."});
    }
    if (in.rules.masterInserts) compareInserts("the master", "", in.source.masterInserts, in.written.masterInserts, out);
    const auto heldPanLaw = [&](double depth) { return in.rules.heldPanLawDB ? in.rules.heldPanLawDB(depth) : depth; };
    if (in.rules.panLaw && in.source.panLaw && in.written.panLaw &&
        std::fabs(heldPanLaw(in.source.panLaw->depthDB()) - in.written.panLaw->depthDB()) > 0.01)
        out.push_back({Element::master, "", "pan law",
                       "The pan law is " + number(in.written.panLaw->depthDB(), 2) +
                           " dB at centre in the written session, read back, instead of " +
                           number(in.source.panLaw->depthDB(), 2) + " dB."});
}

}  // namespace

// The source's track with its lanes, which the tracks of an expectation hold apart.
QRBTrack withLanes(const MixerInput& in, std::size_t track) {
    QRBTrack full = in.source.tracks[track];
    unpackLanes(in.packedLanes, in.lanesAt[track], full);
    return full;
}

void compareMixer(const MixerInput& in, std::vector<Difference>& out) {
    const Routing sourceRouting(in.source);
    const Routing writtenRouting(in.written);
    std::vector<Difference> shapes, levels, routes, inserts, sends;
    std::map<std::string, std::size_t> seen;  // source tracks so far of each lower-cased name
    const bool lanesApart = !in.lanesAt.empty();
    for (std::size_t i = 0; i < in.source.tracks.size(); ++i) {
        const QRBTrack& track = in.source.tracks[i];
        const std::size_t occurrence = seen[lower(track.name)]++;
        // A video track's sound is not the mixer's to compare.
        if (isMainOutput(in.source, track) || track.kind == QRBTrackKind::video) continue;
        const QRBTrack* written = in.writtenTracks.best(track.name, occurrence);
        if (!written) continue;  // the track's own loss is told
        const std::optional<QRBTrack> full = lanesApart ? std::optional(withLanes(in, i)) : std::nullopt;
        const TrackPair pair{full ? *full : track, *written};
        compareShape(in, pair, shapes);
        compareLevels(in, pair, levels);
        if (in.rules.output && carriesAudio(track) && track.kind != QRBTrackKind::MIDI && written->kind != QRBTrackKind::MIDI) {
            const Route want = sourceRouting.of(track);
            const Route got = writtenRouting.of(*written);
            if (!sameRoute(want, got))
                routes.push_back({Element::output, track.name, firstApart(want, got, track.name),
                                  "The audio of track " + quoted(track.name) + " reaches " + routeText(got) +
                                      " in the written session, read back, instead of " + routeText(want) + "."});
        }
        if (in.rules.inserts) compareInserts("", track.name, track.inserts, written->inserts, inserts);
    }
    // Every track's sends, a lost track's too: the loss of the track explains them.
    for (std::size_t i = 0; i < in.source.tracks.size(); ++i) {
        const QRBTrack& track = in.source.tracks[i];
        if (track.sends.empty()) continue;
        if (lanesApart) compareSends(in, withLanes(in, i), sends);
        else compareSends(in, track, sends);
    }
    for (auto* part : {&shapes, &levels, &routes, &inserts, &sends}) out.insert(out.end(), part->begin(), part->end());
    compareMaster(in, out);
}

}  // namespace QRBSessionComparison::detail
