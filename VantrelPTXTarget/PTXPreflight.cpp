/*
 * Turns a session spec and its pool files into one list of findings, which the checks append to in
 * turn. The folder graph comes first: child names are resolved to track indices, and the cycle
 * search then walks those indices. The later checks do not depend on one another; they read the
 * spec, gather what they object to and mostly fold it into a single finding with a shortened list.
 * The MIDI loop test, the track type list and the audio file limit are functions of their own, so
 * a caller can apply the same rule without a full run.
 */
#include "VantrelPTXTarget/PTXPreflight.h"

#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"
#include "VantrelPTXWrite/MIDI/PTXMIDIClipPipeline.h"
#include "VantrelPTXWrite/Pool/PTXClipSessionWriter.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"
#include "VantrelPTXWrite/Session/PTXBuilderTables.h"

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>

namespace {

using Severity = DiagnosticSeverity;

// Folder structure as indices into spec.tracks, which stay valid only while the track list is
// unchanged.
struct Graph {
    // Holds the first track of each name; later tracks of that name are not reachable through it.
    std::map<std::string, std::size_t> indexByName;
    // Has an entry only for tracks that list children, so a lookup may miss. Only children that
    // resolved are in the lists.
    std::map<std::size_t, std::vector<std::size_t>> children;
};

// Joins the first `shown` items with ", ", then " (N more)".
std::string limitedList(const std::vector<std::string>& items, std::size_t shown) {
    std::string text;
    for (std::size_t i = 0; i < items.size() && i < shown; ++i)
        text += (i ? ", " : "") + items[i];
    // With 7 items and `shown` 5 the text ends in " (2 more)"; with 5 items or fewer nothing is
    // added.
    if (items.size() > shown)
        text += " (" + std::to_string(items.size() - shown) + " more)";
    return text;
}

// Works in two passes, because a folder may name a track that comes later in the list: all names
// are indexed first, then children are looked up. A child that cannot be resolved becomes an error
// and is left out, so every index in the graph is a valid position in spec.tracks.
Graph folderGraph(const PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    Graph graph;
    std::set<std::string> ambiguous;
    // emplace leaves an existing entry alone and reports failure, which is how a second track of
    // the same name is noticed. A repeated name raises no finding by itself, only when a folder
    // lists it.
    for (std::size_t i = 0; i < spec.tracks.size(); ++i)
        if (!graph.indexByName.emplace(spec.tracks[i].name, i).second)
            ambiguous.insert(spec.tracks[i].name);
    for (std::size_t folder = 0; folder < spec.tracks.size(); ++folder) {
        const PTXTrackSpec& track = spec.tracks[folder];
        if (track.children.empty())
            continue;
        std::vector<std::size_t> resolved;
        for (const std::string& child : track.children) {
            // The folder's index keeps ids apart when two folders miss the same child: child
            // "Drums" of track 3 gives "ptx.folder-child-missing.3.Drums".
            const std::string suffix = std::to_string(folder) + "." + child;
            // Tested before the index lookup, because an ambiguous name is in the index as well
            // and would otherwise resolve silently to its first track.
            if (ambiguous.contains(child)) {
                findings.push_back({.id = "ptx.folder-child-ambiguous." + suffix,
                                    .severity = Severity::error,
                                    .category = "Folder graph",
                                    .message = "Routing folder '" + track.name + "' names ambiguous child '" + child +
                                               "', shared by multiple tracks \u2014 no PTX will be created."});
            } else if (const auto found = graph.indexByName.find(child); found != graph.indexByName.end()) {
                resolved.push_back(found->second);
            } else {
                findings.push_back({.id = "ptx.folder-child-missing." + suffix,
                                    .severity = Severity::error,
                                    .category = "Folder graph",
                                    .message = "Routing folder '" + track.name + "' names missing child '" + child +
                                               "' \u2014 no PTX will be created."});
            }
        }
        graph.children[folder] = std::move(resolved);
    }
    return graph;
}

// Depth-first search for cycles whose state carries over from one run to the next. A finished
// track is not entered again, so each track is expanded once in total, even when several folders
// share it. The references must outlive the search.
struct CycleSearch {
    const PTXSessionSpec& spec;
    const Graph& graph;
    // One entry per track, all 0 at the beginning: 0 is not visited, 1 is on the current path, 2
    // is finished.
    std::vector<std::uint8_t> state;
    // The tracks from the start down to the one being expanded, always in step with the frames of
    // the walk; report() reads the cycle out of it.
    std::vector<std::size_t> path;
    // Texts of the cycles found so far; the size of this set also numbers the finding ids.
    std::set<std::string> reported;
    std::vector<QRBTargetDiagnostic>& findings;

    // Iterative depth-first walk, so that a deep folder chain cannot exhaust the stack.
    void run(std::size_t start) {
        // A track being expanded and the position of its next child, in place of the locals a
        // recursive call would hold.
        struct Frame {
            std::size_t node;
            std::size_t next = 0;
        };
        // A run ends only when its stack is empty, so between runs every state is 0 or 2 and
        // testing for 2 is enough.
        if (state[start] == 2)
            return;
        std::vector<Frame> frames{{start}};
        state[start] = 1;
        path.push_back(start);
        while (!frames.empty()) {
            // This reference must not be used after the push_back at the end of the loop, which
            // may move the frames.
            Frame& frame = frames.back();
            const auto found = graph.children.find(frame.node);
            // A named empty list lets both branches below be lvalues of one type, so `kids` refers
            // to the stored list; a temporary here would make the conditional copy it at each
            // step.
            const std::vector<std::size_t> none;
            const auto& kids = found == graph.children.end() ? none : found->second;
            // All children are done. The path and the frames must shrink together, or report()
            // would name tracks that have already been left.
            if (frame.next >= kids.size()) {
                state[frame.node] = 2;
                path.pop_back();
                frames.pop_back();
                continue;
            }
            // The position advances before the descent, so that the parent goes on with its
            // following child once this one's frame is popped.
            const std::size_t child = kids[frame.next++];
            if (state[child] == 2)
                continue;
            // A child that is still on the path closes a cycle; a folder that lists itself ends up
            // here too. It is reported but not entered, which is what makes the walk end on a
            // cyclic graph, and the remaining children are still searched.
            if (state[child] == 1) {
                report(child);
                continue;
            }
            state[child] = 1;
            path.push_back(child);
            frames.push_back({child});
        }
    }

    // Requires `closing` to be on the path, which state 1 guarantees. The cycle runs from there to
    // the end of the path, so folders that merely lead into it are not named: path A, B, C with
    // closing B gives "B → C → B".
    void report(std::size_t closing) {
        const auto first = std::find(path.begin(), path.end(), closing);
        std::string names;
        for (auto at = first; at != path.end(); ++at)
            names += spec.tracks[*at].name + " \u2192 ";
        names += spec.tracks[closing].name;
        // A folder that lists the same child twice can close one cycle twice; the text serves as
        // the key that drops the repeat.
        if (!reported.insert(names).second)
            return;
        // The text is already in the set at this point, so the first id ends in 1.
        findings.push_back({.id = "ptx.folder-cycle." + std::to_string(reported.size()),
                            .severity = Severity::error,
                            .category = "Folder graph",
                            .message = "Routing-folder graph contains a cycle (" + names +
                                       ") \u2014 no PTX will be created because Pro Tools can recurse in its Solo manager."});
    }
};

// Collects every name a route may use and then looks up each track's destinations by exact,
// case-sensitive comparison. All misses share one warning.
void checkRouting(const PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    // "CR" counts as known even when the spec describes no bus of that name.
    std::set<std::string> known = {"CR"};
    for (const PTXBusSpec& bus : spec.buses) {
        known.insert(bus.name);
        for (const PTXSubPathSpec& sub : bus.subPaths)
            known.insert(sub.name);
    }
    for (const PTXHardwareBusSpec& bus : spec.hardwareBuses)
        known.insert(bus.name);
    for (const PTXSubPathSpec& sub : spec.crSubPaths)
        known.insert(sub.name);
    // The conventional sub-paths of the format are accepted in addition to those the spec lists,
    // so a route to one of them is not reported as unresolved.
    if (spec.crFormat)
        for (const QRBSubPath& sub : QRBConventionalSubPathPolicy::conventionalSubPaths(*spec.crFormat))
            known.insert(sub.name);
    std::vector<std::string> entries;
    for (const PTXTrackSpec& track : spec.tracks) {
        // Inputs go into the same list as outputs and sends, since they too name a bus from the
        // one set of known names.
        std::vector<std::string> destinations;
        if (track.output)
            destinations.push_back(*track.output);
        if (track.input)
            destinations.push_back(*track.input);
        destinations.insert(destinations.end(), track.extraOutputs.begin(), track.extraOutputs.end());
        for (const auto& [letter, send] : track.sends)
            destinations.push_back(send.bus);
        // An empty name means no assignment. Each use is an entry of its own: two sends of one
        // track to the same unknown bus count as two in the message.
        for (const std::string& destination : destinations)
            if (!destination.empty() && !known.contains(destination))
                entries.push_back("'" + track.name + "' \u2192 '" + destination + "'");
    }
    if (!entries.empty())
        findings.push_back({.id = "ptx.unresolved-routing",
                            .severity = Severity::warning,
                            .category = "Routing",
                            .message = std::to_string(entries.size()) +
                                       " routing assignment(s) name a bus that is not part of the session's I/O setup "
                                       "and cannot be written: " +
                                       limitedList(entries, 6) + "."});
}

// The characters of a UTF-8 text, each as its bytes (a lead byte with its continuation bytes).
std::vector<std::string> characters(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < text.size();) {
        // Starting at 1 guarantees progress even if the text begins with a stray continuation
        // byte. For "é", bytes C3 A9, the second byte masked with C0 gives 80, so both bytes form
        // one item.
        std::size_t length = 1;
        while (i + length < text.size() && (static_cast<unsigned char>(text[i + length]) & 0xC0) == 0x80)
            ++length;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Looks only at the names of the buses themselves, not at sub-paths or hardware buses.
void checkBusNames(const PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    static const std::string kPermitted = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -._";
    std::vector<std::string> entries;
    for (const PTXBusSpec& bus : spec.buses) {
        // A set lists each character once however often it occurs: "FX/A/B" yields just "/".
        std::set<std::string> offending;
        // A character of several bytes is rejected by its size alone; only single bytes are looked
        // up in the permitted list.
        for (const std::string& c : characters(bus.name))
            if (c.size() != 1 || kPermitted.find(c[0]) == std::string::npos)
                offending.insert(c);
        if (offending.empty())
            continue;
        std::string list;
        for (const std::string& c : offending)
            list += c;
        entries.push_back("'" + bus.name + "' (" + list + ")");
    }
    if (!entries.empty())
        findings.push_back({.id = "ptx.bus-name-charset",
                            .severity = Severity::warning,
                            .category = "Bus names",
                            .message = std::to_string(entries.size()) +
                                       " bus name(s) use characters no Pro Tools-saved session has been observed to use "
                                       "in a bus name: " +
                                       limitedList(entries, 5) +
                                       ". Routing is resolved by name, so rename them in the source if Pro Tools does not "
                                       "show the bus as expected."});
}

// Every bus, sub-path and hardware bus becomes a row of the session's bus
// catalogue, and routes find their row by name: a name carried twice reaches
// its first row only.
void checkRepeatedBusNames(const PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    // Buses, sub-paths and hardware buses share one count, so a sub-path named like its own bus is
    // a repeat as well.
    std::map<std::string, int> uses;
    std::vector<std::string> repeated;
    const auto count = [&](const std::string& name) {
        // Adds the name at its second use only, so a name carried three times still makes one
        // entry.
        if (++uses[name] == 2)
            repeated.push_back("'" + name + "'");
    };
    for (const PTXBusSpec& bus : spec.buses) {
        count(bus.name);
        for (const PTXSubPathSpec& sub : bus.subPaths)
            count(sub.name);
    }
    for (const PTXHardwareBusSpec& bus : spec.hardwareBuses)
        count(bus.name);
    for (const PTXSubPathSpec& sub : spec.crSubPaths)
        count(sub.name);
    if (!repeated.empty())
        findings.push_back({.id = "ptx.bus-name-repeated",
                            .severity = Severity::warning,
                            .category = "Bus names",
                            .message = std::to_string(repeated.size()) +
                                       " bus name(s) are carried by more than one bus or path: " +
                                       limitedList(repeated, 5) +
                                       ". Pro Tools routes by name, so every send, output and input naming one of them "
                                       "reaches the first bus of that name; rename the others in the source to keep "
                                       "them apart."});
}

// Copies a track's own clips and then those of its playlists, track by track, so that loops and
// shared sources found only on a playlist are not missed.
std::vector<PTXMIDIClipSpec> allMIDIClips(const PTXSessionSpec& spec) {
    std::vector<PTXMIDIClipSpec> clips;
    for (const PTXTrackSpec& track : spec.tracks) {
        clips.insert(clips.end(), track.midiClips.begin(), track.midiClips.end());
        for (const PTXMIDIPlaylist& playlist : track.midiPlaylists)
            clips.insert(clips.end(), playlist.clips.begin(), playlist.clips.end());
    }
    return clips;
}

void checkMIDI(const PTXSessionSpec& spec, std::vector<QRBTargetDiagnostic>& findings) {
    const auto clips = allMIDIClips(spec);
    if (const auto looped = loopedMIDIClips(clips, spec.midiSources).size(); looped >= 1)
        findings.push_back({.id = "ptx.midi-loops",
                            .severity = Severity::info,
                            .category = "MIDI loops",
                            .message = std::to_string(looped) +
                                       " MIDI clip(s) loop their source; Pro Tools MIDI clips do not loop, so each pass is "
                                       "written as a clip of its own."});
    // Number of clips per source over all tracks and playlists. Clips without a source id are left
    // out, as they would otherwise look like users of one common source.
    std::map<std::string, std::int64_t> placements;
    for (const PTXMIDIClipSpec& clip : clips)
        if (!clip.sourceID.empty())
            ++placements[clip.sourceID];
    const auto shared = PTXMIDIClipPipeline::sharedSourceIssues(placements);
    for (std::size_t k = 0; k < shared.size(); ++k)
        findings.push_back({.id = "ptx.midi-shared-source." + std::to_string(k),
                            .severity = Severity::warning,
                            .category = "MIDI shared-source",
                            .message = shared[k]});
    // Counted per source, not per clip: a source placed five times adds its events once, and one
    // that no clip places adds them too.
    std::int64_t sysex = 0;
    for (const PTXMIDISourceSpec& source : spec.midiSources)
        sysex += static_cast<std::int64_t>(source.sysex.size());
    if (sysex >= 1)
        findings.push_back({.id = "ptx.midi-sysex",
                            .severity = Severity::warning,
                            .category = "MIDI SysEx",
                            .message = std::to_string(sysex) +
                                       " SysEx event(s) cannot be written to PTX yet (a genuine Pro Tools 2026.4 SysEx "
                                       "REF is still required)."});
}

}  // namespace

std::vector<std::pair<std::string, std::string>> unsupportedPTXTrackTypes(const PTXSessionSpec& spec) {
    // Compared exactly, including case: "MIDI" is accepted, "midi" is not.
    static const std::set<std::string> kWritable = {"audio", "aux", "routing_folder", "video", "MIDI", "Instrument", "folder"};
    std::vector<std::pair<std::string, std::string>> out;
    for (const PTXTrackSpec& track : spec.tracks)
        if (!kWritable.contains(track.type))
            out.emplace_back(track.name, track.type);
    return out;
}

// Compares where the clip stops reading with where its source ends. For a source of 1000, a clip
// at offset 200 with length 900 ends at 1100 and loops; with length 800 it ends exactly at 1000
// and does not, even though its loop flag is set.
bool isLoopedMIDIClip(const PTXMIDIClipSpec& clip, const PTXMIDISourceSpec& source) {
    if (!clip.loop)
        return false;
    // A controller lane counts as content only if it has breakpoints; a source without content has
    // nothing to repeat.
    const bool content = !source.notes.empty() || !source.sysex.empty() ||
                         std::any_of(source.controllers.begin(), source.controllers.end(),
                                     [](const PTXMIDIControllerSpec& lane) { return !lane.breakpoints.empty(); });
    if (!content)
        return false;
    // `b` is the source's length, `a` the clip's length and `c` the clip's start within the
    // source.
    std::int64_t b = 0;
    std::int64_t a = 0;
    std::int64_t c = 0;
    // Samples are used only when all three values are present; otherwise all three come from
    // ticks, because mixing the units would make the comparison meaningless.
    if (source.lengthSamples && clip.sourceOffsetSamples && clip.lengthSamples) {
        b = *source.lengthSamples;
        a = *clip.lengthSamples;
        c = *clip.sourceOffsetSamples;
    } else {
        // Without a length in ticks the end of the source is unknown, and the clip is taken as not
        // looped.
        if (!source.lengthTick)
            return false;
        b = *source.lengthTick;
        a = clip.lengthTick;
        c = clip.sourceOffsetTick;
    }
    if (b <= 0 || a <= 0)
        return false;
    std::int64_t end = 0;
    // `a` is positive here, so an overflow can only mean an end beyond every possible source
    // length. The checked addition also avoids signed overflow, which is undefined behaviour.
    if (__builtin_add_overflow(a, c, &end))
        return true;
    return end > b;
}

std::vector<PTXMIDIClipSpec> loopedMIDIClips(const std::vector<PTXMIDIClipSpec>& clips, const std::vector<PTXMIDISourceSpec>& sources) {
    // The pointers lead into `sources`, which must not change while the map is in use. emplace
    // keeps the first source of an id.
    std::map<std::string, const PTXMIDISourceSpec*> byID;
    for (const PTXMIDISourceSpec& source : sources)
        byID.emplace(source.id, &source);
    std::vector<PTXMIDIClipSpec> looped;
    // A clip whose source id is not in the list cannot be judged and is skipped.
    for (const PTXMIDIClipSpec& clip : clips)
        if (const auto found = byID.find(clip.sourceID); found != byID.end() && isLoopedMIDIClip(clip, *found->second))
            looped.push_back(clip);
    return looped;
}

std::optional<QRBTargetDiagnostic> audioFileCountRefusal(std::span<const QRBPoolFile> poolFiles) {
    // Video files do not count towards the limit, and a pool of exactly the maximum still passes.
    const auto audioFiles = std::count_if(poolFiles.begin(), poolFiles.end(), [](const auto& f) { return !f.isVideo(); });
    if (audioFiles <= PTXPoolWriter::kMaxAudioFiles)
        return std::nullopt;
    return QRBTargetDiagnostic{.id = "ptx.pool-file-count",
                               .severity = QRBTargetDiagnostic::Severity::error,
                               .category = "Audio pool",
                               .message = PTXPoolWriter::audioFileLimitMessage(audioFiles)};
}

std::vector<QRBTargetDiagnostic> runPTXPreflight(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles) {
    std::vector<QRBTargetDiagnostic> findings;
    // Has to run before the cycle search, which walks the lists built here; its own findings
    // therefore come first.
    const Graph graph = folderGraph(spec, findings);
    if (!spec.tracks.empty()) {
        CycleSearch search{spec, graph, std::vector<std::uint8_t>(spec.tracks.size(), 0), {}, {}, findings};
        // Every track serves as a start, since a cycle may not be reachable from any track outside
        // it. Tracks finished by an earlier start return at once.
        for (std::size_t i = 0; i < spec.tracks.size(); ++i)
            search.run(i);
    }
    if (const std::size_t n = spec.conversionNotes.size(); n >= 1)
        findings.push_back({.id = "ptx.playlist-names",
                            .severity = Severity::info,
                            .category = "Playlist names",
                            .message = "Playlist/track names normalized for Pro Tools: " +
                                       limitedList(spec.conversionNotes, 3) +
                                       " \u2014 Pro Tools requires globally unique playlist names, ignoring case."});
    // One finding per divided track, all under the same id; `trackName` is what tells them apart.
    for (const PTXTrackExpansion& split : spec.trackExpansions) {
        const std::string n = std::to_string(split.laneCount);
        findings.push_back({.id = "ptx.overlap-layering",
                            .severity = Severity::info,
                            .category = "Overlapping clips",
                            .message = "track " + split.trackName + ": " + n + " overlapping layers split into " + n +
                                       " tracks \u2014 Pro Tools cannot stack clips on one playlist, so the layers ride '" +
                                       split.trackName + "_Lane02'\u2026 with the same routing, fader and pan.",
                            .trackName = split.trackName});
    }
    checkRouting(spec, findings);
    checkBusNames(spec, findings);
    checkRepeatedBusNames(spec, findings);
    if (const auto unsupported = unsupportedPTXTrackTypes(spec); !unsupported.empty()) {
        std::string list;
        // The inner parentheses build a std::string first; without them two character pointers
        // would be added, which does not compile.
        for (const auto& [name, type] : unsupported)
            list += (list.empty() ? "" : ", ") + ("'" + name + "' (" + type + ")");
        findings.push_back({.id = "ptx.unsupported-track-types",
                            .severity = Severity::error,
                            .category = "Track type",
                            .message = "PTX write refused: unsupported track type(s) " + list +
                                       ". No output will be created; converting them as Audio would corrupt track "
                                       "semantics."});
    }
    // Pro Tools sessions, and our reader, hold at most 999 folders with tracks in them.
    std::set<std::string> folders;
    // Folders without children do not count. A total of 999 passes, 1000 is refused.
    for (const auto& t : spec.tracks)
        if ((t.type == "folder" || t.type == "routing_folder") && !t.children.empty()) folders.insert(t.name);
    if (folders.size() > 999)
        findings.push_back({.id = "ptx.folder-count",
                            .severity = Severity::error,
                            .category = "Folders",
                            .message = "PTX write refused: the session holds " + std::to_string(folders.size()) +
                                       " folders with tracks in them; a Pro Tools session holds at most 999."});
    if (auto refusal = audioFileCountRefusal(poolFiles))
        findings.push_back(std::move(*refusal));
    // Counted again because the refusal above hands back only a finding; here the number is the
    // starting value of the region total.
    const auto audioFiles = std::count_if(poolFiles.begin(), poolFiles.end(), [](const auto& f) { return !f.isVideo(); });
    // Every pool file has a region row, every audio clip one per channel row it plays on.
    std::int64_t regions = audioFiles;
    for (const auto& track : spec.tracks) {
        if (track.type != "audio") continue;
        const auto channels = channelCountForFormat(track.format);
        // On a six-channel track a clip with a target lane takes 1 row, a clip with
        // `chanSourceCount` 2 takes 2, and one with `chanSourceCount` 1 takes all 6. The smaller
        // value is used so that a clip with more source channels than the track has does not count
        // rows beyond the track.
        const auto rowsOf = [&](const std::vector<PTXClipSpec>& clips) {
            std::int64_t rows = 0;
            for (const auto& clip : clips)
                rows += clip.targetLane ? 1 : clip.chanSourceCount >= 2 ? std::min(channels, clip.chanSourceCount) : channels;
            return rows;
        };
        // Clips on the track's other playlists count in full. Ten audio files and five clips
        // without a target lane on a two-channel track, each with `chanSourceCount` 2, make 10 + 5
        // * 2 = 20 regions.
        regions += rowsOf(track.clips);
        for (const auto& playlist : track.playlists) regions += rowsOf(playlist.clips);
    }
    if (regions > PTXPoolWriter::kMaxAudioRegions)
        findings.push_back({.id = "ptx.region-count",
                            .severity = Severity::error,
                            .category = "Audio pool",
                            .message = PTXPoolWriter::audioRegionLimitMessage(regions, true)});
    // A fade names its settings by a 16-bit number; fades of equal settings share one.
    if (const auto refusal = PTXClipSessionWriter::fadeSettingsRefusal(spec))
        findings.push_back({.id = "ptx.fade-settings-count",
                            .severity = Severity::error,
                            .category = "Fades",
                            .message = *refusal});
    checkMIDI(spec, findings);
    return findings;
}
