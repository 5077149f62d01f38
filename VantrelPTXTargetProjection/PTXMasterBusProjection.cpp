/*
 * Folds the routing folder that stands for the master into the main output. project finds it with
 * standInFolder, removes it from the document's and the writer's track lists, and lets Retarget
 * redirect outputs and sends that fed the master bus. A copy of the folder taken before the
 * removal then supplies the inserts handed back and the elements reported as not written. The
 * session's master volume is checked last, whether or not a folder was found.
 */
#include "VantrelPTXTargetProjection/PTXMasterBusProjection.h"

#include "VantrelPTXTargetProjection/PTXWriterRecords.h"
#include "VantrelPTXTargetProjection/detail/PTXProjectionNumbers.h"

#include <algorithm>
#include <cstdio>

namespace PTXMasterBusProjection {

namespace {

const std::string kBus = kMasterBus;
// Must stay declared after kBus: objects at namespace scope in one file are initialised in order
// of declaration, and this one reads kBus.
const std::string kSubPathPrefix = kBus + ".";

// The dot in the prefix keeps a separate bus such as "MASTER Bus 2" from matching, while "MASTER
// Bus.L" does match.
bool feedsMaster(const std::string& name) { return name == kBus || name.starts_with(kSubPathPrefix); }

std::string decibels(double value) {
    char text[32];
    // The level is printed from whole tenths, the same figure the callers compare with zero; -35
    // tenths gives "-3.5 dB" and 20 gives "+2.0 dB".
    std::snprintf(text, sizeof text, "%+.1f dB", static_cast<double>(PTXProjectionNumbers::gainTenths(value)) / 10.0);
    return text;
}

std::string points(std::size_t count) { return std::to_string(count) + (count == 1 ? " point" : " points"); }

// Pans that place nothing: centre, or a stereo pair hard left and hard right.
bool neutralPan(const QRBTrack& folder) {
    std::vector<std::int64_t> left, right;
    if (folder.pan)
        for (const QRBIntegerPoint& p : *folder.pan) left.push_back(p.value);
    if (folder.panR)
        for (const QRBIntegerPoint& p : *folder.panR) right.push_back(p.value);
    if (folder.panStaticL) left.push_back(*folder.panStaticL);
    if (folder.panStaticR) right.push_back(*folder.panStaticR);
    // True for an empty list, so a folder with no pan data at all counts as neutral.
    const auto all = [](const std::vector<std::int64_t>& values, std::int64_t v) {
        return std::all_of(values.begin(), values.end(), [&](std::int64_t x) { return x == v; });
    };
    if (all(left, 0) && all(right, 0))
        return true;
    // Left at -100 and right at 100 is neutral for a stereo folder; the same values on another
    // format are reported as a pan.
    return folder.format == "stereo" && all(left, -100) && all(right, 100);
}

std::size_t laneSize(const std::optional<std::vector<QRBIntegerPoint>>& lane) { return lane ? lane->size() : 0; }

// The elements of the folder a written session has no place for, each as the words of a finding.
std::vector<std::string> uncarried(const QRBTrack& folder) {
    std::vector<std::string> elements;
    // A lane with one point is treated as a fixed setting and reported only if it differs from the
    // neutral value; two or more points are reported as automation whatever their values. Mute and
    // pan below follow the same scheme.
    if (folder.volume && folder.volume->size() > 1)
        elements.push_back("volume automation (" + points(folder.volume->size()) + ")");
    else if (folder.volume && folder.volume->size() == 1 && PTXProjectionNumbers::gainTenths(folder.volume->front().value) != 0)
        elements.push_back("volume (" + decibels(folder.volume->front().value) + ")");
    if (folder.mute && folder.mute->size() > 1)
        elements.push_back("mute automation (" + points(folder.mute->size()) + ")");
    else if (folder.mute && folder.mute->size() == 1 && folder.mute->front().on)
        elements.push_back("mute");
    if (const std::size_t n = std::max(laneSize(folder.pan), laneSize(folder.panR)); n > 1)
        elements.push_back("pan automation (" + points(n) + ")");
    else if (!neutralPan(folder))
        elements.push_back("pan");
    if (!folder.surroundPan.empty())
        elements.push_back("surround panner");
    for (const QRBSend& send : folder.sends)
        elements.push_back("send to '" + send.bus + "'");
    for (const std::string& output : folder.extraOutputs)
        elements.push_back("further output to '" + output + "'");
    std::size_t clips = folder.clips.size() + folder.midiClips.size();
    for (const QRBPlaylist& playlist : folder.playlists)
        clips += playlist.clips.size();
    for (const QRBMIDIPlaylist& playlist : folder.midiPlaylists)
        clips += playlist.clips.size();
    if (clips > 0)
        elements.push_back(std::to_string(clips) + (clips == 1 ? " clip" : " clips"));
    if (!folder.active)
        elements.push_back("inactive state");
    return elements;
}

void report(const std::string& what, const std::string& why, std::vector<QRBTargetDiagnostic>& findings) {
    findings.push_back({.id = "ptx.master-not-written." + std::to_string(findings.size()),
                        .severity = DiagnosticSeverity::warning,
                        .category = "Master",
                        .message = what + " is not written: " + why});
}

std::string mainOutputWords(const std::optional<std::string>& main) {
    return main ? "the main output '" + *main + "'" : std::string("no output (the master's output is disconnected)");
}

// Works on a spec from which the folder has already been removed. An empty main means the folder
// had no output: track outputs that fed the master are then cleared, and extra outputs that fed it
// are dropped.
struct Retarget {
    PTXSessionSpec& spec;
    std::optional<std::string> main;
    std::string masterFormat;
    std::vector<PTXSubPathSpec> masterSubPaths;

    // The sub-paths of the main output and its format, when the session describes them.
    std::pair<std::vector<PTXSubPathSpec>*, std::optional<std::string>> mainSubPaths() {
        if (!main)
            return {nullptr, std::nullopt};
        // "CR" is looked up first because its sub-paths and format sit in the spec itself, not in
        // an entry of spec.buses. The returned pointer leads into the spec so that destination can
        // append to the list; it would dangle if spec.buses were resized while in use.
        if (*main == "CR")
            return {&spec.crSubPaths, spec.crFormat};
        for (PTXBusSpec& bus : spec.buses)
            if (bus.name == *main)
                return {&bus.subPaths, bus.format};
        return {nullptr, std::nullopt};
    }

    std::optional<std::string> destination(const std::string& name) {
        if (!main || name == kBus)
            return main;
        const auto [list, format] = mainSubPaths();
        // Sub-paths are matched only between equal formats. A differing or unset format, or a main
        // output that is not described, sends the track to the whole main output.
        if (list == nullptr || format != masterFormat)
            return main;
        // Swaps the bus name and keeps the rest, dot included: with main "Mix", "MASTER Bus.L"
        // becomes "Mix.L".
        const std::string wanted = *main + name.substr(kBus.size());
        if (std::any_of(list->begin(), list->end(), [&](const PTXSubPathSpec& s) { return s.name == wanted; }))
            return wanted;
        const auto source = std::find_if(masterSubPaths.begin(), masterSubPaths.end(),
                                         [&](const PTXSubPathSpec& s) { return s.name == name; });
        if (source == masterSubPaths.end())
            return main;
        // The main output lacks this sub-path, so the master's own is copied under the new name.
        // Later tracks asking for it find the copy in the lookup above, so it is added once.
        PTXSubPathSpec moved = *source;
        moved.name = wanted;
        list->push_back(std::move(moved));
        return wanted;
    }

    void apply() {
        for (PTXTrackSpec& track : spec.tracks) {
            if (track.output && feedsMaster(*track.output))
                track.output = destination(*track.output);
            std::vector<std::string> extra;
            for (const std::string& output : track.extraOutputs) {
                const auto to = feedsMaster(output) ? destination(output) : std::optional<std::string>(output);
                // Compared with the output already redirected above, so the order matters. With
                // main "Mix", a track playing to "MASTER Bus" with extras "MASTER Bus" and "Cue"
                // ends with output "Mix" and the single extra "Cue".
                if (to && *to != track.output && std::find(extra.begin(), extra.end(), *to) == extra.end())
                    extra.push_back(*to);
            }
            track.extraOutputs = std::move(extra);
            // With main set, destination returns a name on every path, so the dereference below
            // holds. Without it the sends keep naming the master bus.
            if (main)
                for (auto& [letter, send] : track.sends)
                    if (feedsMaster(send.bus))
                        send.bus = *destination(send.bus);
        }
        // Inputs are not redirected, and sends may have been left alone, so the bus is dropped
        // only once no track refers to it. Removing it earlier would leave those references
        // without their bus.
        const bool named = std::any_of(spec.tracks.begin(), spec.tracks.end(), [](const PTXTrackSpec& t) {
            const auto sends = std::any_of(t.sends.begin(), t.sends.end(), [](const auto& s) { return feedsMaster(s.second.bus); });
            const auto extra = std::any_of(t.extraOutputs.begin(), t.extraOutputs.end(), feedsMaster);
            return (t.output && feedsMaster(*t.output)) || (t.input && feedsMaster(*t.input)) || sends || extra;
        });
        if (!named)
            std::erase_if(spec.buses, [](const PTXBusSpec& bus) { return bus.name == kBus; });
    }
};

}  // namespace

std::optional<std::size_t> standInFolder(const std::vector<QRBTrack>& tracks, const PTXSessionSpec& spec) {
    std::optional<std::size_t> found;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const QRBTrack& track = tracks[i];
        if (!(track.kind == QRBTrackKind::routing_folder) || track.input != kBus)
            continue;
        // A folder that plays to some bus other than the main output is an ordinary group. If the
        // spec names no monitor bus, only a folder without an output qualifies.
        if (track.output && !(spec.monitorBusName && track.output == spec.monitorBusName))
            continue;
        if (found)
            return std::nullopt;
        found = i;
    }
    return found;
}

Outcome project(const QRBSession& session, std::vector<QRBTrack>& tracks, PTXSessionSpec& spec) {
    Outcome outcome;
    std::optional<std::string> main;
    if (const auto index = standInFolder(tracks, spec)) {
        // A copy, because the erase below destroys the element while its name, format, inserts and
        // settings are still needed.
        const QRBTrack folder = tracks[*index];
        main = spec.tracks[*index].output;
        tracks.erase(tracks.begin() + static_cast<std::ptrdiff_t>(*index));
        // Both lists lose the same index, which keeps tracks[i] and spec.tracks[i] describing the
        // same track.
        spec.tracks.erase(spec.tracks.begin() + static_cast<std::ptrdiff_t>(*index));
        // Children are listed by name, so the name is kept when another remaining track bears it
        // too.
        if (std::none_of(spec.tracks.begin(), spec.tracks.end(), [&](const PTXTrackSpec& t) { return t.name == folder.name; }))
            for (PTXTrackSpec& track : spec.tracks)
                std::erase(track.children, folder.name);

        const auto bus = std::find_if(session.buses.begin(), session.buses.end(), [](const QRBBus& b) { return b.name == kBus; });
        Retarget retarget{.spec = spec,
                          .main = main,
                          .masterFormat = bus != session.buses.end() ? bus->format : folder.format,
                          .masterSubPaths = bus != session.buses.end() ? PTXWriterRecords::subPaths(bus->subPaths)
                                                                          : std::vector<PTXSubPathSpec>{}};
        // Has to follow the removal from spec.tracks: the folder's own input is the master bus and
        // would otherwise keep that bus in the list.
        retarget.apply();
        outcome.folderInserts = folder.inserts;
        for (const std::string& element : uncarried(folder))
            report("The master's " + element,
                   "the tracks of the master play to " + mainOutputWords(main) +
                       ", and a session written here has no master fader to carry it.",
                   outcome.findings);
    }
    // A volume that comes to zero tenths of a decibel changes nothing and is not reported.
    if (session.masterVolumeDb && PTXProjectionNumbers::gainTenths(*session.masterVolumeDb) != 0)
        report("The master volume (" + decibels(*session.masterVolumeDb) + ")",
               "a session written here has no master fader to carry it; the tracks play to " +
                   (main ? mainOutputWords(main) : std::string("their outputs")) + " at the level of their own faders.",
               outcome.findings);
    return outcome;
}

}  // namespace PTXMasterBusProjection
