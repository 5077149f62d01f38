/*
 * Turns a session's mixer routing into what a Steinberg project needs: output buses, a main output
 * per track, and up to eight sends per track. planOutputs comes first, because its plan of bus
 * formats, sub-path routes and master inputs is what planTrackOutput and projectSends resolve
 * names against, together with a group plan the caller supplies. Both look a name up as a group,
 * then as a bus, then as a sub-path, then as an input of the master. What cannot be resolved or
 * represented becomes a warning in the returned result rather than an error. The functions share
 * no mutable state; the static tables are constant.
 */
#include "VantrelSteinbergTarget/Projection/CPRMixerProjection.h"

#include "VantrelSteinbergTarget/Mixer/CPRRoutingRules.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace QRBToSteinbergMixerAdapter {
namespace {

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The layouts of the output plan: the routing rules' bus speakers, except that a mono
// sub-path takes the single code 2, not the mono bus code 0.
const std::vector<std::pair<std::string, std::vector<std::int64_t>>>& layoutTable() {
    // Built once, on first use. The order matters to the searches by codes, which return the first
    // layout that matches. A name added to the loop must be one busSpeakerCodes knows, since its
    // result is dereferenced directly.
    static const auto kTable = [] {
        std::vector<std::pair<std::string, std::vector<std::int64_t>>> table{{"mono", {2}}};
        for (const char* name : {"stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "5.1.2", "7.0.2", "7.1.2"}) {
            const auto codes = CPRRoutingRules::busSpeakerCodes(name);
            table.emplace_back(name, std::vector<std::int64_t>(codes->begin(), codes->end()));
        }
        return table;
    }();
    return kTable;
}

// The main bus width of a format; 0 off the ladder.
std::int64_t ladderWidth(const std::string& format) {
    // Mono and stereo are not listed, so they yield 0 and cannot beat the starting width of 2 in
    // planOutputs. 5.1.2 yields 0 too, so it does not widen the main bus.
    static const std::map<std::string, std::int64_t> kLadder = {{"3.0", 3}, {"4.0", 4}, {"5.0", 5}, {"5.1", 6},
                                                                 {"7.1", 8}, {"7.0.2", 9}, {"7.1.2", 10}};
    const auto found = kLadder.find(format);
    return found == kLadder.end() ? 0 : found->second;
}

// Expects a lower-case name. 5.1.2 has a layout, so a sub-path can use it, but it is not accepted
// here for an output bus of its own.
bool isWritableOutputFormat(const std::string& format) {
    static const std::set<std::string> kFormats = {"mono", "stereo", "3.0", "4.0", "5.0", "5.1", "7.1", "7.0.2", "7.1.2"};
    return kFormats.contains(format);
}

// Mono counts as two-channel here: planTrackOutput treats mono and stereo tracks alike when no
// destination is found.
bool twoChannel(const std::string& format) { return format == "mono" || format == "stereo"; }


// Tells automation from a static value. A single point at position 0 merely sets the starting
// value, so it is no lane; a single point at 480 is a change over time and is one. An empty vector
// is no lane.
template <typename Point>
bool lanePresent(const std::vector<Point>& points) {
    return points.size() >= 2 || (points.size() == 1 && points.front().position != 0);
}

}  // namespace

// The folder name is compared exactly, so a routing folder called "Master" is not a master track,
// though its format still counts towards the main width.
bool isMasterTrack(const QRBTrack& track) {
    return track.kind == QRBTrackKind::master || (track.kind == QRBTrackKind::routing_folder && track.name == "MASTER");
}

// The format name takes precedence over the channel list: "Stereo" gives the stereo codes whatever
// `channels` holds. Only an unknown name falls back to the channels, which must then equal a known
// layout code for code, in the same order.
std::optional<std::vector<std::int64_t>> speakerCodes(const std::string& format, const std::vector<std::int64_t>& channels) {
    const auto key = lower(format);
    for (const auto& [name, codes] : layoutTable())
        if (name == key) return codes;
    if (channels.empty()) return std::nullopt;
    for (const auto& [name, codes] : layoutTable())
        if (codes == channels) return codes;
    return std::nullopt;
}

// The inverse of speakerCodes: codes that came from there have a name. Any other list, or the same
// codes in a different order, gives an empty string.
std::string formatName(const std::vector<std::int64_t>& codes) {
    for (const auto& [name, known] : layoutTable())
        if (known == codes) return name;
    return "";
}

// Forms the suffix of a child bus name. {1, 2, 3} gives "LRC", and a code without letters is
// spelled out, so {1, 9} gives "LCh9". A mono sub-path has code 2 and therefore gets "R".
std::string speakerLetters(const std::vector<std::int64_t>& codes) {
    static const std::map<std::int64_t, std::string> kLetters = {{1, "L"},  {2, "R"},   {3, "C"},   {4, "Lfe"}, {5, "Ls"},
                                                                 {6, "Rs"}, {10, "Lss"}, {11, "Rss"}, {24, "Ltf"}, {25, "Rtf"}};
    std::string out;
    for (const auto code : codes) {
        const auto found = kLetters.find(code);
        out += found != kLetters.end() ? found->second : "Ch" + std::to_string(code);
    }
    return out;
}

// A main bus is planned only when something in the session is wider than stereo. Otherwise the
// main name, default output, master inputs and sub-path routes keep their initial values, and the
// lookups that use them find nothing.
OutputPlan planOutputs(const QRBSession& session, const std::string& extension) {
    OutputPlan plan;
    // 1. Known outputs: physical buses first, then the hardware outputs not named yet.
    std::map<std::string, std::string> known;
    // try_emplace keeps the first entry, so a physical bus decides the format when a hardware
    // output has the same name. Formats are lowered here because later comparisons are exact.
    for (const auto& bus : session.buses)
        if (bus.isPhysicalOutput) known.try_emplace(bus.name, lower(bus.format));
    for (const auto& bus : session.hardwareBuses) known.try_emplace(bus.name, lower(bus.format));
    // 2. The master's output.
    std::optional<std::string> masterOutput;
    // The first master track whose output is a known one decides; an output that is not in `known`
    // is passed over.
    for (const auto& track : session.tracks)
        if (isMasterTrack(track) && track.output && known.contains(*track.output)) {
            masterOutput = *track.output;
            break;
        }
    // 3-5. The main width: master and routing folder tracks, then the buses no track receives.
    std::string format = "stereo";
    std::int64_t width = 2;
    // Grows the width and format together and never shrinks them. The strict comparison lets the
    // first format of a given width win: after 5.1 (6), 7.1 (8) replaces it, and a later 5.1
    // changes nothing.
    const auto widen = [&](const std::string& candidate) {
        if (const auto w = ladderWidth(candidate); w > width) {
            width = w;
            format = candidate;
        }
    };
    for (const auto& track : session.tracks)
        if (track.kind == QRBTrackKind::master || track.kind == QRBTrackKind::routing_folder)
            widen(lower(track.formatRaw.value_or(track.format)));
    // A bus counts as received only if the track reading it also sends its signal on. A bus that
    // feeds a track without an output is still an end point, so its format can widen the main bus.
    std::set<std::string> received;
    for (const auto& track : session.tracks)
        if (track.input && !track.input->empty() && track.output && !track.output->empty()) received.insert(*track.input);
    for (const auto& bus : session.buses)
        if (!received.contains(bus.name)) widen(lower(bus.format));
    // 6. The main bus.
    std::vector<std::pair<std::string, std::string>> children;  // name, format
    if (width >= 3) {
        // The name is fixed before the sub-paths are walked, since child names and fallback routes
        // are built from it.
        const std::string main = masterOutput.value_or("Main Mix");
        plan.mainBusName = main;
        plan.defaultOutputName = main;
        plan.mainFormat = format;
        CPRBusSpec bus{.name = main, .format = format};
        // 7. The master's sub-paths as child buses of the main bus.
        std::set<std::string> handled;
        for (const auto& track : session.tracks) {
            if (!isMasterTrack(track) || !track.input) continue;
            // Recorded before the bus is looked up, so a track routed to this input can reach the
            // main output even when the session lists no such bus.
            plan.masterInputs.insert(*track.input);
            const auto source = std::find_if(session.buses.begin(), session.buses.end(),
                                             [&](const QRBBus& b) { return b.name == *track.input; });
            if (source == session.buses.end()) continue;
            for (const auto& path : source->subPaths) {
                // `handled` spans all master tracks, so a sub-path name met twice keeps its first
                // route and adds no second child.
                if (!handled.insert(path.name).second) continue;
                const auto codes = speakerCodes(path.format, path.channels);
                if (!codes) {
                    plan.warnings.push_back("Output sub-path '" + path.name + "': unrecognised format '" + path.format +
                                            "' — tracks routed to it fall back to " + main);
                    // The name still gets a route, so tracks and sends aimed at this sub-path
                    // resolve to the main bus instead of being treated as unknown.
                    plan.subPathRoutes[path.name] = main;
                    continue;
                }
                // For a main bus "Main Mix", a stereo sub-path becomes "Main Mix.LR" and a mono
                // one "Main Mix.R". Tracks refer to the sub-path's own name, so subPathRoutes
                // translates it to this one.
                const std::string child = main + "." + speakerLetters(*codes);
                bus.subPaths.push_back({child, *codes});
                plan.subPathRoutes[path.name] = child;
                children.emplace_back(child, formatName(*codes));
            }
        }
        // `bus` is moved from here, so every sub-path must have been added before this point.
        plan.buses.push_back(std::move(bus));
        // 8. The bus formats.
        plan.busFormats[main] = format;
        // Child buses need a format entry too: projectSends accepts a sub-path route only if its
        // destination is found in busFormats.
        for (const auto& [child, childFormat] : children) plan.busFormats.try_emplace(child, childFormat);
    }
    (void)extension;  // every child format is written from the bus's own child bus item
    // 9. The hardware outputs as buses of their own, by name.
    for (const auto& [name, busFormat] : known) {
        // When a main bus was planned it already carries this name, so a second bus for it would
        // be a duplicate.
        if (masterOutput && name == *masterOutput) continue;
        if (!isWritableOutputFormat(busFormat)) {
            plan.warnings.push_back("Hardware bus '" + name + "': format " + busFormat +
                                    " has no Cubase output-bus template — dropped");
            continue;
        }
        // "Stereo Out" gets no bus entry, but its format is recorded below, so tracks and sends
        // can still resolve to it.
        if (!plan.busFormats.contains(name) && name != "Stereo Out") plan.buses.push_back({.name = name, .format = busFormat});
        plan.busFormats[name] = busFormat;
    }
    // 10. The master level.
    if (session.masterVolumeDb && *session.masterVolumeDb != 0.0) plan.masterVolumeDb = session.masterVolumeDb;
    return plan;
}

// Tries the destinations in turn and takes the first that fits. A group, bus or master input whose
// format the track cannot be routed to does not end the search; the next kind is tried. An unset
// output in the result means that no destination was chosen.
TrackOutput planTrackOutput(const QRBTrack& track, const std::string& name, const std::string& format,
                            const OutputPlan& outputs, const GroupPlan& groups) {
    TrackOutput result;
    // A deliberately disconnected track gets neither an output nor a warning.
    if (track.mainOutputDisconnected) return result;
    const auto routable = [&](const std::string& destination) { return CPRRoutingRules::isRoutableFormat(format, destination); };
    if (track.output) {
        const std::string& output = *track.output;
        if (const auto group = groups.inputToGroup.find(output);
            group != groups.inputToGroup.end() && groups.groupNames.contains(group->second)) {
            // A group without a recorded format is taken as stereo, here and in projectSends.
            const auto groupFormat = groups.groupFormats.find(group->second);
            if (routable(groupFormat != groups.groupFormats.end() ? groupFormat->second : "stereo")) {
                result.output = group->second;
                return result;
            }
        }
        if (const auto bus = outputs.busFormats.find(output); bus != outputs.busFormats.end() && routable(bus->second)) {
            result.output = output;
            return result;
        }
        // Reached when the output is a sub-path of the master: the result is the child bus, or the
        // main bus if the sub-path's layout was not recognised.
        if (const auto route = outputs.subPathRoutes.find(output); route != outputs.subPathRoutes.end()) {
            result.output = route->second;
            return result;
        }
        if (outputs.masterInputs.contains(output) && outputs.defaultOutputName && routable(outputs.mainFormat)) {
            result.output = outputs.defaultOutputName;
            return result;
        }
    }
    // A track wider than stereo is sent to the main bus explicitly if its format can be routed
    // there. A mono or stereo track is left without an output instead.
    if (!twoChannel(format) && outputs.defaultOutputName && routable(outputs.mainFormat))
        result.output = outputs.defaultOutputName;
    // An output the project has no bus or group for is named, unless it is the master's own.
    if (track.output && !track.output->empty() && !outputs.masterInputs.contains(*track.output))
        result.warnings.push_back("Track '" + name + "': output '" + *track.output +
                                  "' is no bus or group of the project — the track plays through the main output");
    return result;
}

// Finds out whether the inserts turn a mono track into stereo before its sends. The chain may hold
// 1-to-1 inserts, then a single 1-to-2, then 1-to-1 or 2-to-2 ones: 1-1, 1-2, 2-2 gives "stereo".
// Any other combination, or no inserts, gives "mono". Formats other than mono are returned
// unchanged.
std::string effectiveSendSourceFormat(const std::string& format, const std::vector<QRBInsert>& inserts) {
    if (format != "mono") return format;
    // Pointers avoid copying the inserts and stay valid because the caller's vector is not
    // changed. Channel counts must be followed in slot order; the stable sort keeps list order for
    // equal slots.
    std::vector<const QRBInsert*> ordered;
    for (const auto& insert : inserts) ordered.push_back(&insert);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->slot < b->slot; });
    bool widened = false;
    for (const auto* insert : ordered) {
        // One insert with an undeclared width makes the whole chain unknown, so the answer is mono
        // even if an earlier insert widened the signal.
        if (!insert->declaredInputChannels || !insert->declaredOutputChannels) return "mono";
        const auto in = *insert->declaredInputChannels, out = *insert->declaredOutputChannels;
        if (!widened) {
            if (in == 1 && out == 1) continue;
            if (in == 1 && out == 2) {
                widened = true;
                continue;
            }
            return "mono";
        }
        if ((in == 1 && out == 1) || (in == 2 && out == 2)) continue;
        return "mono";
    }
    return widened ? "stereo" : "mono";
}

// Both passes draw from the same eight slots, 0 to 7. The track's own sends go first and can keep
// the slots they ask for; additional outputs fill what is left. `sampleRate` must not be zero, as
// it divides every automation position: 96000 at 48000 becomes 2.0 seconds.
SendPlan projectSends(const QRBTrack& track, const std::string& name, const std::string& format, double sampleRate,
                      const OutputPlan& outputs, const GroupPlan& groups) {
    SendPlan plan;
    std::set<std::int64_t> used;
    const auto seconds = [&](std::int64_t position) { return static_cast<double>(position) / sampleRate; };
    const std::string track_ = "Track '" + name + "': ";

    // Pass 1: the track's sends.
    for (const auto& send : track.sends) {
        std::optional<std::pair<std::string, std::string>> destination;  // name, format
        // Unlike planTrackOutput, the first name that matches settles the destination. If its
        // format turns out not to be routable, the send is dropped rather than tried against the
        // next kind.
        if (const auto group = groups.inputToGroup.find(send.bus);
            group != groups.inputToGroup.end() && groups.groupNames.contains(group->second)) {
            const auto groupFormat = groups.groupFormats.find(group->second);
            destination = {group->second, groupFormat != groups.groupFormats.end() ? groupFormat->second : "stereo"};
        } else if (const auto bus = outputs.busFormats.find(send.bus); bus != outputs.busFormats.end()) {
            destination = {send.bus, bus->second};
        } else if (const auto route = outputs.subPathRoutes.find(send.bus);
                   route != outputs.subPathRoutes.end() && outputs.busFormats.contains(route->second)) {
            // The contains test in the condition guarantees that at() finds the entry.
            destination = {route->second, outputs.busFormats.at(route->second)};
        } else if (outputs.masterInputs.contains(send.bus) && outputs.defaultOutputName) {
            destination = {*outputs.defaultOutputName, outputs.mainFormat};
        }
        if (!destination) {
            // Nothing of the project receives it: named, never dropped without a word.
            plan.warnings.push_back(track_ + "send to '" + send.bus + "' dropped — no bus or group of that name is written");
            continue;
        }
        const auto& [target, targetFormat] = *destination;
        // Widening by inserts is considered only for a stereo destination; towards any other
        // format the track's own format is the source.
        const std::string source = targetFormat == "stereo" ? effectiveSendSourceFormat(format, track.inserts) : format;
        if (!CPRRoutingRules::isRoutableFormat(source, targetFormat)) {
            plan.warnings.push_back(track_ + "send " + format + " \u2192 '" + target + "' (" + targetFormat +
                                    ") needs a downmixer — dropped");
            continue;
        }
        // A missing or negative slot starts at 0, and a taken one moves up to the next free one:
        // two sends both asking for slot 2 get 2 and 3.
        std::int64_t slot = std::max<std::int64_t>(send.slot.value_or(0), 0);
        while (used.contains(slot)) ++slot;
        if (slot >= 8) {
            plan.warnings.push_back(track_ + "more than 8 sends — extra dropped");
            break;
        }
        used.insert(slot);
        CPRSendWriteSpec spec{.slot = slot, .destination = target};
        // The source differs from the track's format only when a mono track was widened to stereo,
        // so the format is stored just for that case.
        if (source != format) {
            spec.sourceFormat = source;
            plan.warnings.push_back(track_ + "two send pan channels are retained, but the widening insert's audio "
                                             "processing is not represented in the target.");
        }
        // The first point gives the static level, whether or not automation follows. A value that
        // is not finite, such as minus infinity for silence, becomes -144 dB.
        if (send.volume && !send.volume->empty()) {
            const double first = send.volume->front().value;
            spec.level = std::isfinite(first) ? first : -144.0;
            if (lanePresent(*send.volume)) {
                spec.volumePoints.emplace();
                for (const auto& p : *send.volume) spec.volumePoints->push_back({seconds(p.position), p.value});
            }
        }
        // A lone mute point at position 0 writes no automation; the static state comes from
        // `active` and `muted` below.
        if (send.mute && lanePresent(*send.mute)) {
            spec.mutePoints.emplace();
            for (const auto& p : *send.mute) spec.mutePoints->push_back({seconds(p.position), p.on});
        }
        const bool hasLeft = send.pan && !send.pan->empty();
        const bool hasRight = send.panR && !send.panR->empty();
        // With one pan control, the first value is scaled from -100...100 to -1...1. Later pan
        // points are not written for such a send.
        if (source != "stereo") {
            if (hasLeft) spec.pan = static_cast<double>(send.pan->front().value) / 100.0;
        } else {
            // Both lists stay in the -100...100 scale until they are written, when they are
            // divided by 100.
            std::vector<std::pair<std::int64_t, double>> left, right;
            if (hasLeft && hasRight) {
                for (const auto& p : *send.pan) left.emplace_back(p.position, static_cast<double>(p.value));
                for (const auto& p : *send.panR) right.emplace_back(p.position, static_cast<double>(p.value));
            } else if (hasLeft) {
                // Spreads a single pan over two channels by pulling in the side it moves away
                // from. 0 gives -100 and 100, 50 gives 0 and 100, and -50 gives -100 and 0.
                for (const auto& p : *send.pan) {
                    const double v = static_cast<double>(p.value);
                    left.emplace_back(p.position, v >= 0 ? 2 * v - 100 : -100);
                    right.emplace_back(p.position, v >= 0 ? 100 : 100 + 2 * v);
                }
            }
            if (!left.empty()) spec.pan = left.front().second / 100.0;
            if (!right.empty()) spec.panR = right.front().second / 100.0;
            // One moving side is enough to write both lanes, so a side with a single point still
            // has its value next to the other's automation.
            if (left.size() >= 2 || right.size() >= 2) {
                spec.panPoints.emplace();
                spec.panRPoints.emplace();
                for (const auto& [position, value] : left) spec.panPoints->push_back({seconds(position), value / 100.0});
                for (const auto& [position, value] : right) spec.panRPoints->push_back({seconds(position), value / 100.0});
            }
        }
        spec.pre = send.preFader;
        spec.on = send.active && !send.muted;
        plan.sends.push_back(std::move(spec));
    }

    // Pass 2: the additional outputs.
    std::vector<QRBOutputEdge> edges;
    // The main edge is left out because the track's main output is planned by planTrackOutput, not
    // as a send.
    for (const auto& edge : track.outputEdges)
        if (!edge.isMain) edges.push_back(edge);
    // Compared with all edges, the main one included, so a bus already described by an edge is not
    // added again with default settings.
    for (const auto& extra : track.extraOutputs)
        if (std::none_of(track.outputEdges.begin(), track.outputEdges.end(), [&](const auto& e) { return e.bus == extra; }))
            edges.push_back({.bus = extra});
    for (const auto& edge : edges) {
        // Only output buses qualify here; groups and sub-path routes are not consulted.
        const auto bus = outputs.busFormats.find(edge.bus);
        if (bus == outputs.busFormats.end()) {
            plan.warnings.push_back(track_ + "additional output '" + edge.bus + "' is not a writable Steinberg Output bus — dropped");
            continue;
        }
        // An edge asks for no particular slot, so gaps are filled from the bottom: with 0 and 2
        // taken, the next two edges get 1 and 3.
        std::int64_t slot = 0;
        while (used.contains(slot)) ++slot;
        if (slot >= 8) {
            plan.warnings.push_back(track_ + "no free Steinberg send slot for additional output '" + edge.bus + "' — dropped");
            break;
        }
        static const std::map<std::int64_t, std::string> kWidths = {{1, "mono"}, {2, "stereo"}, {3, "3.0"}, {4, "4.0"},
                                                                    {5, "5.0"},  {6, "5.1"},    {8, "7.1"}, {10, "7.1.2"}};
        std::string source = format;
        // A source width of 0 means the whole track, so the track's format stands. Any other width
        // must appear in the table, or the edge is dropped.
        if (edge.sourceWidth != 0) {
            const auto width = kWidths.find(edge.sourceWidth);
            if (width == kWidths.end()) {
                plan.warnings.push_back(track_ + "additional output '" + edge.bus + "' has unsupported source width " +
                                        std::to_string(edge.sourceWidth) + " — dropped");
                continue;
            }
            source = width->second;
        }
        if (!CPRRoutingRules::isRoutableFormat(source, bus->second)) {
            plan.warnings.push_back(track_ + "additional output " + source + " \u2192 '" + edge.bus + "' (" + bus->second +
                                    ") is not routable — dropped");
            continue;
        }
        // The slot is claimed only after every check has passed, so a dropped edge leaves it free
        // for the next one.
        used.insert(slot);
        CPRSendWriteSpec spec{.slot = slot, .destination = edge.bus, .sourceFormat = source};
        // The edge's gain is linear while the send level is in dB: 1.0 gives 0 dB and 0.5 about
        // -6.02 dB. Zero and negative gains have no usable logarithm and become -144.
        spec.level = edge.gain > 0 ? 20.0 * std::log10(edge.gain) : -144.0;
        spec.pre = edge.preFader;
        spec.on = !edge.muted;
        if (source == "stereo") {
            // The same spreading as for a single send pan, from a -1...1 value: 0.5 gives 0 and 1,
            // and -0.5 gives -1 and 0.
            const double p = edge.pan * 100.0;
            spec.pan = p >= 0 ? (2 * p - 100) / 100.0 : -1.0;
            spec.panR = p >= 0 ? 1.0 : (100 + 2 * p) / 100.0;
        } else if (source == "mono") {
            spec.pan = edge.pan;
        } else if (std::fabs(edge.pan) > 0.0001) {
            plan.warnings.push_back(track_ + "wide additional output '" + edge.bus +
                                    "' balance is not represented by the Steinberg multipanner");
        }
        // From here on nothing drops the edge: the send is written, and each property it cannot
        // carry adds its own warning.
        if (edge.preFX)
            plan.warnings.push_back(track_ + "additional output '" + edge.bus +
                                    "' pre-FX tap becomes Steinberg pre-fader (no pre-FX send tap)");
        if (edge.polarityInverted)
            plan.warnings.push_back(track_ + "additional output '" + edge.bus + "' polarity has no Steinberg send control");
        if (edge.sourceStart != 0)
            plan.warnings.push_back(track_ + "additional output '" + edge.bus + "' source channel offset " +
                                    std::to_string(edge.sourceStart) + " has no Steinberg send map");
        plan.sends.push_back(std::move(spec));
    }
    return plan;
}

}  // namespace QRBToSteinbergMixerAdapter
