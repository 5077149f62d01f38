/*
 * Converts a span of REAPER tracks one by one into QRB tracks, buses and pool files, then runs the
 * routing passes over the whole set. Each track goes down one of two paths: a track with at least
 * one MIDI item becomes a MIDI track, and the others become audio, video or folder tracks. The
 * helpers share one TrackConversionState that holds the finished tracks, the used names, the open
 * folders and the routing facts gathered so far. Track order matters, because the folder stack is
 * built up as tracks pass, and the routing passes need the facts of the full loop. Losses and
 * changes are told to the user through the preflight report.
 */
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include "VantrelRPPReadAdapter/RPPToQRBAlternativeProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBItemProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBMIDITrackProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBMixerState.h"
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"
#include "VantrelRPPReadAdapter/RPPToQRBSurround.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackFormatProjection.h"
#include "VantrelRPPReadAdapter/RPPToQRBTrackKindProjection.h"
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"
#include "VantrelRPPReadAdapter/detail/RPPEnvelopePoints.h"
#include "VantrelRPPReadAdapter/detail/RPPMediaPaths.h"
#include "VantrelRPPReadAdapter/detail/RPPTrackConversionState.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelCore/Platform/PortableFilePath.h"
#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <thread>

using namespace RPPAdapterDetail;

namespace RPPToQRBAdapter {
namespace {

// Slots count from 0, so FX 0 to 15 are carried and FX 16 is the first one reported as left out.
constexpr std::int64_t kMaxInsertSlot = 15;

// Track-kind marker lines, kept out of the notes a track carries.
constexpr std::array<std::string_view, 3> kMarkerLines{RPPToQRBTrackKindProjection::videoMarker,
                                                       RPPToQRBTrackKindProjection::folderMarker,
                                                       RPPToQRBTrackKindProjection::auxMarker};

// Notes are looked up by track GUID, not by name, so renaming a duplicate track does not lose
// them. A missing map and a track without an entry both give nothing.
std::optional<std::string> notesOf(const TrackConversionInput& input, const RPPTrack& track) {
    if (input.trackNotes == nullptr) return std::nullopt;
    const auto found = input.trackNotes->find(track.guid);
    if (found == input.trackNotes->end()) return std::nullopt;
    return found->second;
}

// The name is lowercased first, so the match ignores letter case. addInserts uses this test to
// keep the panner out of the inserts, and convertTrack uses it to keep the panner out of the
// plug-in count.
bool containsReaSurround(std::string_view name) {
    return UnicodeText::lowercased(name).find("reasurround") != std::string::npos;
}

// Appends the names to the innermost open folder, or to the top level when no folder is open. Call
// it before updateFolderStack for the same track: a track that opens a folder belongs to the
// parent, and a track that closes one is still inside it.
void placeInFolderTree(TrackConversionState& state, const std::vector<std::string>& names) {
    if (state.folderStack.empty()) {
        state.routing.topLevelTrackNames.insert(state.routing.topLevelTrackNames.end(), names.begin(), names.end());
        return;
    }
    auto& children = state.routing.childrenByFolder[state.folderStack.back().first];
    children.insert(children.end(), names.begin(), names.end());
}

// One REAPER track can yield several session tracks, such as a split track or a folder with a
// sibling for its clips. All positions from firstPosition to the current end belong to it, so this
// must run right after the track's own records are pushed and before the next track adds any. For
// example, with 4 session tracks before and 6 after, the track maps to positions 4 and 5.
void recordTrackIndex(TrackConversionState& state, std::size_t trackIndex, std::size_t firstPosition) {
    auto& positions = state.routing.trackIndexMap[static_cast<std::int64_t>(trackIndex)];
    positions.clear();
    for (std::size_t p = firstPosition; p < state.sessionTracks.size(); ++p) positions.push_back(static_cast<std::int64_t>(p));
}

// --- Findings about the whole track ---------------------------------------------

void reportFreeItemOverlaps(const RPPTrack& track, const std::string& name, RPPPreflightReport& report) {
    // Only mode 1, free item positioning, is checked here; mode 2, fixed lanes, is handled by
    // reportBoundedLanes.
    if (track.freeMode != 1) return;
    std::vector<const RPPItem*> items;
    for (const auto& item : track.items) {
        if (!item.sourceFile.empty()) items.push_back(&item);
    }
    // Pointers are sorted rather than the items, so the track's own item order stays as it was.
    // The scan below needs ascending start times.
    std::stable_sort(items.begin(), items.end(), [](const RPPItem* a, const RPPItem* b) { return a->position < b->position; });
    // Starting from the lowest double means the first item can't count as overlapping, even at a
    // negative position.
    double maxEnd = std::numeric_limits<double>::lowest();
    std::int64_t overlapping = 0;
    for (const auto* item : items) {
        // Each item is compared with the furthest end so far, not just with its neighbour's. With
        // items at 0 to 10, 2 to 3 and 5 to 6, the count is 2, although the last two don't touch
        // each other. The tolerance of 1e-9 keeps items that merely meet from counting: an end at
        // 4.0 and a start at 4.0 is no overlap.
        if (maxEnd - 1e-9 > item->position) ++overlapping;
        maxEnd = std::max(maxEnd, item->position + item->length);
    }
    if (overlapping == 0) return;
    report.addWarning("Free item positioning", name, std::nullopt, std::nullopt,
                      "Track uses free item positioning with " + std::to_string(overlapping) +
                          " overlapping clip(s). Overlapping clips can't play simultaneously on one track \u2014 switch "
                          "the track to fixed item lanes (\"Explode takes/lanes\") in Reaper so the layers convert to "
                          "separate playlists/lanes.");
}

// What REAPER keeps beside a track's playing material and the conversion cannot carry.
// A fixed-lane count that the project declares but the track does not use is
// reduced (an empty lane carries nothing); lanes past the limit are not read.
void reportBoundedLanes(const RPPTrack& track, const std::string& name, RPPPreflightReport& report) {
    if (track.freeMode != 2) return;
    // The track's own lane count wins when it has one; otherwise the count is worked out from the
    // track. boundedLaneCount then gives the number that is read, which the messages below quote.
    const auto declared =
        track.itemLanes ? *track.itemLanes : RPPToQRBAlternativeProjection::resolvedLaneCount(track);
    const auto lanes = RPPToQRBAlternativeProjection::boundedLaneCount(track, declared);
    if (lanes.declaredWhenReduced) {
        report.addInfo("Fixed lanes", name, std::nullopt, std::nullopt,
                       "The track declares " + std::to_string(*lanes.declaredWhenReduced) + " fixed lanes; " +
                           std::to_string(lanes.count) + " are read (the lanes its items and lane names use, at most " +
                           std::to_string(RPPToQRBAlternativeProjection::kMaxFixedLanes) + ").");
    }
    // This is independent of the finding above: a track can have its lane count reduced, have
    // items past the limit, both or neither.
    if (lanes.itemsPastLimit > 0) {
        report.addWarning("Fixed lanes", name, std::nullopt, std::nullopt,
                          std::to_string(lanes.itemsPastLimit) + " item(s) lie on lanes past lane " +
                              std::to_string(RPPToQRBAlternativeProjection::kMaxFixedLanes) +
                              ": they are not carried as lanes, and MIDI items there are dropped.");
    }
}

// Collects findings on state that has no place in the result. It only reads the track and changes
// nothing in the conversion, so each check stands alone and a track can get several warnings.
void reportUncarriedTrackState(const RPPTrack& track, const std::string& name, RPPPreflightReport& report) {
    if (track.freezeChunkCount > 0) {
        report.addWarning("Frozen track", name, std::nullopt, std::nullopt,
                          "Track is frozen \u2014 it converts with the rendered audio it plays; the " +
                              std::to_string(track.frozenItemCount) +
                              " original item(s) and the FX kept in its freeze state are not carried. Unfreeze "
                              "the track in Reaper to convert the originals.");
    }
    // Automation items can sit on the track's envelopes and on those of its items, so both counts
    // are added into one warning per track.
    std::int64_t automationItems = track.automationItemCount;
    for (const auto& item : track.items) automationItems += item.automationItemCount;
    if (automationItems > 0) {
        report.addWarning("Automation items", name, std::nullopt, std::nullopt,
                          std::to_string(automationItems) +
                              " automation item(s) on this track's envelopes are not carried \u2014 only the "
                              "envelopes' own points convert. Glue the automation items into their envelopes in "
                              "Reaper before exporting.");
    }
    // The serialized states and the names are parallel lists by FX index. The loop stops at the
    // shorter one, so a state without a name is passed over. An empty state means there is nothing
    // to lose and gives no warning.
    for (std::size_t k = 0; k < track.fxSerializedStates.size() && k < track.fxNames.size(); ++k) {
        if (track.fxSerializedStates[k].empty()) continue;
        report.addWarning("JS plug-in state", name, std::nullopt, std::nullopt,
                          "JS plug-in '" + track.fxNames[k] +
                              "' keeps a serialized state that is not carried \u2014 its slider values convert, the "
                              "rest of its state starts from the plug-in's defaults.");
    }
}

// A MIDI track carries its MIDI clips only; say what else it held.
void reportMIDITrackLosses(const RPPTrack& track, const std::string& name, std::int64_t plugins,
                           RPPPreflightReport& report) {
    // Items without a source file, such as empty items, are not counted, since they hold no media
    // that could be lost.
    const auto other = std::count_if(track.items.begin(), track.items.end(),
                                     [](const RPPItem& item) { return !item.isMIDI && !item.sourceFile.empty(); });
    if (other > 0) {
        report.addWarning("Items on MIDI track", name, std::nullopt, std::nullopt,
                          std::to_string(other) +
                              " audio/video item(s) on this MIDI track are not carried \u2014 move them to an audio "
                              "track in Reaper before exporting.");
    }
    if (plugins > 0) {
        report.addWarning("Plug-ins not carried", name, std::nullopt, std::nullopt,
                          std::to_string(plugins) +
                              " plug-in(s) of this MIDI track (instrument and effects) are not carried; MIDI tracks "
                              "hold no inserts.");
    }
}

// --- Plug-in inserts and the surround panner ----------------------------------------

std::string insertIdentifier(std::string_view header) {
    // Splits the header at single spaces and takes the first token that holds a '{', or a '<'
    // along with other characters. From "VST a.dll 123<45 x" it takes "123<45", while a token made
    // only of '<' is skipped. A header without such a token gives an empty string. When no space
    // is left, end becomes the header's size and the next start lies past it, which ends the loop.
    std::size_t start = 0;
    while (start < header.size()) {
        const auto end = std::min(header.find(' ', start), header.size());
        const auto token = header.substr(start, end - start);
        const bool onlyAngles = !token.empty() && token.find_first_not_of('<') == std::string_view::npos;
        if (!token.empty() &&
            (token.find('{') != std::string_view::npos || (token.find('<') != std::string_view::npos && !onlyAngles))) {
            return std::string(token);
        }
        start = end + 1;
    }
    return {};
}

// Strips spaces and tabs from both ends; text made only of blanks becomes empty. The early return
// is needed because the substr below can't start at npos.
std::string trimBlanks(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return std::string(text.substr(first, text.find_last_not_of(" \t") - first + 1));
}

// Builds the insert for FX number k, which must be a valid index into fxNames. The other FX lists
// run parallel to fxNames but may be shorter, so each is checked before it is read and the field
// keeps its default when the list ends early. The slot is the raw FX index: with ReaSurroundPan at
// 0 and an equalizer at 1, the equalizer keeps slot 1 and slot 0 stays unused.
QRBInsert makeInsert(const RPPTrack& track, std::size_t k, std::int64_t sampleRate) {
    QRBInsert insert{.slot = static_cast<std::int64_t>(k)};
    const std::string& pluginName = track.fxNames[k];
    // The text before the first colon is the plug-in format and the rest is the name, so "VST:
    // ReaEQ" gives "VST" and "ReaEQ". Without a colon the whole text is the name and the format is
    // left unset.
    if (const auto colon = pluginName.find(':'); colon != std::string::npos) {
        insert.format = pluginName.substr(0, colon);
        insert.name = trimBlanks(std::string_view(pluginName).substr(colon + 1));
    } else {
        insert.name = pluginName;
    }
    if (k < track.fxHeaders.size()) {
        insert.hostLine = track.fxHeaders[k];
        insert.identifier = insertIdentifier(insert.hostLine);
    }
    if (k < track.fxStates.size()) {
        insert.hostBody = track.fxStates[k];
        // The full state text is kept in hostBody, while state gets only the largest decoded
        // block; of equally long blocks the first is taken. If no block decodes, state stays
        // empty, and addInserts does not count the insert as read with its state.
        const auto blocks = RPPToQRBSurround::decodeStateBlocks(insert.hostBody);
        const auto longest = std::max_element(blocks.begin(), blocks.end(),
                                              [](const auto& a, const auto& b) { return a.size() < b.size(); });
        if (longest != blocks.end()) insert.state = *longest;
    }
    if (k < track.fxBypass.size()) {
        insert.bypassed = track.fxBypass[k].bypassed;
        insert.offline = track.fxBypass[k].offline;
    }
    if (k < track.fxIDs.size()) insert.hostFXID = track.fxIDs[k];
    if (k < track.fxWets.size()) insert.wet = track.fxWets[k];
    if (k < track.fxPresetNames.size()) insert.presetName = track.fxPresetNames[k];
    // Parameter envelopes are keyed by FX index and then by parameter number. An FX without any is
    // finished here, with no parameters listed.
    const auto envelopes = track.fxParmEnvs.find(static_cast<std::int64_t>(k));
    if (envelopes == track.fxParmEnvs.end()) return insert;
    // Parameter names are a separate map and may be missing for the FX or for a single parameter.
    // The parameter is then still carried, with its number as id and no name.
    const auto names = track.fxParmNames.find(static_cast<std::int64_t>(k));
    for (const auto& [index, envelope] : envelopes->second) {
        QRBInsertParam param;
        param.index = index;
        param.id = std::to_string(index);
        if (names != track.fxParmNames.end()) {
            if (const auto name = names->second.find(index); name != names->second.end()) param.name = name->second;
        }
        std::vector<QRBBreakpoint> lane;
        // Points whose time has no sample position are dropped one by one. The parameter is kept
        // even if none of its points is left.
        for (const auto& point : envelope) {
            if (const auto position = envelopeSamplePosition(point.position, sampleRate)) {
                lane.push_back({*position, point.value, point.shape});
            }
        }
        param.lane = std::move(lane);
        insert.params.push_back(std::move(param));
    }
    return insert;
}

// Fills the insert list of the base track, from which the track's instances are made.
// ReaSurroundPan is skipped here because addSurroundPanner handles it.
void addInserts(const RPPTrack& track, const std::string& name, std::int64_t sampleRate, QRBTrack& base,
                RPPPreflightReport& report) {
    std::vector<std::string> beyondSlots;
    for (std::size_t k = 0; k < track.fxNames.size(); ++k) {
        if (containsReaSurround(track.fxNames[k])) continue;
        // The limit applies to the FX index, not to the number of inserts added, so a skipped
        // ReaSurroundPan still uses up a place. With it at index 0, the plug-in at index 16 is
        // left out even though only 15 inserts came before it.
        if (static_cast<std::int64_t>(k) > kMaxInsertSlot) {
            beyondSlots.push_back(track.fxNames[k]);
            continue;
        }
        base.inserts.push_back(makeInsert(track, k, sampleRate));
    }
    // Inserts without a decoded state are in the list too but not in this count, so the message
    // can name fewer plug-ins than the track has inserts.
    const auto withState = std::count_if(base.inserts.begin(), base.inserts.end(),
                                         [](const QRBInsert& insert) { return insert.state.has_value(); });
    // The reader does not know the target: whether an insert is written is the
    // target's to say (a Pro Tools session, for one, writes none of these).
    if (withState > 0) {
        report.addInfo("Plugin inserts", name, std::nullopt, std::nullopt,
                       std::to_string(withState) + " plug-in insert(s) read with their state and automation.");
    }
    if (!beyondSlots.empty()) {
        std::string list;
        for (const auto& plugin : beyondSlots) list += (list.empty() ? "'" : ", '") + plugin + "'";
        report.addWarning("Plug-ins not carried", name, std::nullopt, std::nullopt,
                          std::to_string(beyondSlots.size()) + " plug-in(s) beyond the 16th FX slot are not carried: " +
                              list + ".");
    }
}

// Names the output formats a surround panner can be made for. Any other format, "stereo" for
// instance, still gets its bus and routing in addSurroundPanner but no panner.
bool isSurroundOutput(std::string_view format) {
    static constexpr std::array<std::string_view, 13> kFormats{"3.0", "4.0", "5.0", "5.1", "5.1.2", "5.1.4", "7.0",
                                                               "7.1", "7.1.2", "7.1.4", "7.1.6", "9.1.4", "9.1.6"};
    return std::find(kFormats.begin(), kFormats.end(), format) != kFormats.end();
}

// What addSurroundPanner needs to know of the track. The track pointer is dereferenced without a
// check, so it must be set; name is used only for report entries, while audioNames are the session
// names whose output format is recorded.
struct SurroundContext {
    const RPPTrack* track = nullptr;
    std::string name;
    std::string trackFormat;
    std::vector<std::string> audioNames;
};

// Works in two stages: it first routes the track to the bus of the panner's output format, then
// tries to build the panner itself. Each early return after the routing leaves the track on that
// bus without a panner and says why in the report. k is the FX index of the ReaSurroundPan
// instance.
void addSurroundPanner(TrackConversionState& state, const SurroundContext& context, std::size_t k, QRBTrack& base) {
    const RPPTrack& track = *context.track;
    // The layout is looked up for the track as a whole, not for slot k. If no state names
    // speakers, the format is taken from the track's channel count and a warning tells the user.
    auto outputFormat = RPPToQRBSurround::outputLayoutFormat(track);
    if (!outputFormat) {
        outputFormat = RPPToQRBSurround::formatForPannerChannelCount(track.nchan);
        state.report.addWarning("ReaSurroundPan output", context.name, std::nullopt, std::nullopt,
                                "VST output format not Atmos-mappable (Auro 3D / ITU layout?) \u2014 fell back to NCHAN "
                                "heuristic = '" + *outputFormat + "'");
    }
    const std::string bus = "Master " + *outputFormat + " Bus";
    // The bus name is built from the format alone, so tracks with the same panner output share one
    // bus. The set insert succeeds only for the first of them, which keeps the bus from being
    // added twice.
    if (state.routing.usedBusNames.insert(bus).second) state.buses.push_back(QRBBus{.name = bus, .format = *outputFormat});
    base.output = bus;
    for (const auto& audioName : context.audioNames) state.routing.formatByTrackName[audioName] = *outputFormat;
    if (state.input.skipSurroundPanners) {
        state.report.addWarning("ReaSurroundPan", context.name, std::nullopt, std::nullopt,
                                "Routed to '" + bus + "' but panner skipped (LORNIVAX_SKIP_SURROUND_PAN=1)");
        return;
    }
    const bool narrowInput = context.trackFormat == "mono" || context.trackFormat == "stereo";
    // Only mono and stereo tracks get a panner, and only towards a format listed in
    // isSurroundOutput. A 5.1 track sent to 7.1.2, for example, is routed but not panned.
    if (!narrowInput || !isSurroundOutput(*outputFormat)) {
        state.report.addWarning("ReaSurroundPan", context.name, std::nullopt, std::nullopt,
                                "Routed to '" + bus + "' but panner skipped (input " + context.trackFormat +
                                    " \u2192 output " + *outputFormat + ")");
        return;
    }
    const bool stereo = context.trackFormat == "stereo";
    // The envelopes are copied because mergeStaticValues adds to them, and the track itself is
    // const here.
    RPPToQRBSurround::ParameterEnvelopes envelopes;
    if (const auto found = track.fxParmEnvs.find(static_cast<std::int64_t>(k)); found != track.fxParmEnvs.end()) {
        envelopes = found->second;
    }
    std::optional<RPPToQRBSurround::ReaSurroundPanStaticState> staticState;
    if (k < track.fxStates.size()) staticState = RPPToQRBSurround::parseStaticState(track.fxStates[k]);
    // Static settings must be merged before the panner is made. makeSurroundPan works from
    // envelopes alone, so a panner that was positioned but never automated would otherwise give
    // nothing. Automation that exists takes precedence, since the merge only fills gaps.
    if (staticState) RPPToQRBSurround::mergeStaticValues(envelopes, *staticState, stereo, *outputFormat);
    auto panner = RPPToQRBSurround::makeSurroundPan(envelopes, state.input.sampleRate, stereo, *outputFormat);
    if (!panner) {
        state.report.addWarning("ReaSurroundPan", context.name, std::nullopt, std::nullopt,
                                "Routed to '" + bus + "' but panner skipped (no automation or static values)");
        return;
    }
    panner->sourceFXSlot = static_cast<std::int64_t>(k);
    // The pan depth comes from the static state only, as it has no envelope in this path. Without
    // a readable state it is cleared.
    panner->panDepthDB = staticState ? staticState->panDepthDB : std::nullopt;
    // The list is replaced, not extended. On a track with several ReaSurroundPan instances, the
    // last one that yields a panner is the one kept.
    base.surroundPan = {*panner};
    state.report.addInfo("ReaSurroundPan", context.name, std::nullopt, std::nullopt,
                         "Mapped to " + *outputFormat + " surround panner; output \u2192 '" + bus + "'");
}


// --- One audio, video or folder track ------------------------------------------------

struct TrackNames {
    // One name per audio track to be made: several for a split track, none for a track with only
    // video.
    std::vector<std::string> audio;
    std::optional<std::string> video;
    std::string primary;
};

// Decides how many session tracks there will be and what they are called. A split track named
// "Amb" with the formats 5.1 and stereo becomes "Amb_5.1" and "Amb_stereo". Video alone keeps the
// plain name, while video made as a separate track gets the "_Video" suffix. Derived names go
// through makeUniqueTrackName again, because the user may already have a track called that.
TrackNames trackNames(TrackConversionState& state, const std::string& unique,
                      const RPPToQRBTrackFormatProjection::TrackFormatResult& format,
                      const RPPToQRBTrackKindProjection::TrackKindResult& kind) {
    TrackNames names;
    if (!kind.isVideoOnly) {
        if (format.isSplit) {
            for (const auto& f : format.formats) names.audio.push_back(makeUniqueTrackName(unique + "_" + f, state.names));
        } else {
            names.audio.push_back(unique);
        }
    }
    if (kind.isVideoOnly && !kind.hasSeparateVideo) {
        names.video = unique;
    } else if (kind.hasSeparateVideo) {
        names.video = makeUniqueTrackName(unique + "_Video", state.names);
    }
    // The primary name stands for the whole REAPER track, as the folder name on the stack and in
    // mainTrackNames. The first audio name is preferred, then the video name, then the plain
    // unique name.
    names.primary = !names.audio.empty() ? names.audio.front() : names.video.value_or(unique);
    return names;
}

// Notes where the track's audio goes, for the routing passes that run after the loop. It reads the
// folder stack as it stands before this track changes it, so it must come before
// updateFolderStack; otherwise a folder would be recorded as its own child.
void recordRouting(TrackConversionState& state, const RPPTrack& track, const std::string& unique, const TrackNames& names,
                   const RPPToQRBTrackFormatProjection::TrackFormatResult& format, const std::string& kind) {
    if (track.mainSend.enabled == 0) state.routing.mainSendOffTracks.insert(names.audio.begin(), names.audio.end());
    // Only tracks outside any folder feed the master directly. A split track adds one feed group
    // per format, since its parts differ in channel format, while an unsplit track adds a single
    // group. A top-level track of kind "video" is neither fed to the master nor listed among the
    // top-level names.
    if (state.folderStack.empty()) {
        if (kind != "video") {
            if (track.mainSend.enabled == 1) {
                if (format.isSplit) {
                    for (std::size_t i = 0; i < names.audio.size() && i < format.formats.size(); ++i) {
                        state.routing.masterFeedGroups.push_back({format.formats[i], {names.audio[i]}});
                    }
                } else if (!names.audio.empty()) {
                    state.routing.masterFeedGroups.push_back({format.format, names.audio});
                }
            }
            placeInFolderTree(state, names.audio);
        }
    } else {
        placeInFolderTree(state, names.audio);
    }
    // An offset into the parent's channels can be kept only when there is a parent folder. It is
    // stored per audio name with the track's pan, width and pan mode. A top-level track gets a
    // warning instead and uses the full main path.
    if (track.mainSend.enabled == 1 && track.mainSend.parentChannel > 0) {
        if (!state.folderStack.empty()) {
            for (const auto& name : names.audio) {
                state.routing.parentChannelOffsets[name] = {track.mainSend.parentChannel, track.pan, track.width, track.panMode};
            }
        } else {
            state.report.addWarning("Parent channel offset", std::nullopt, std::nullopt, std::nullopt,
                                    "'" + unique + "' sends to master channels " +
                                        RPPAdapterDetail::oneBasedChannelText(track.mainSend.parentChannel) +
                                        "+ \u2014 the master path carries no channel offset; track routed to the full "
                                        "main path.");
        }
    }
}

// Opens a folder for isBus 1 and closes folders for isBus 2; other values leave the stack alone.
// The folder gets an empty child list at once, so a folder without children still has an entry.
void updateFolderStack(TrackConversionState& state, const RPPTrack& track, const std::string& primary, std::size_t index) {
    if (track.isBus == 1) {
        state.folderStack.emplace_back(primary, static_cast<std::int64_t>(index));
        state.routing.childrenByFolder[primary] = {};
    } else if (track.isBus == 2) {
        // The magnitude is taken unsigned: -2^63 has no signed one.
        const std::uint64_t magnitude = track.busDepth < 0 ? 0 - static_cast<std::uint64_t>(track.busDepth)
                                                           : static_cast<std::uint64_t>(track.busDepth);
        // The sign of the depth is ignored, and a closing track closes at least one folder: depth
        // -2 closes two, depth 0 closes one. The loop stops when the stack is empty, so a depth
        // larger than the number of open folders does no harm.
        const std::uint64_t depth = std::max<std::uint64_t>(1, magnitude);
        for (std::uint64_t d = 0; d < depth && !state.folderStack.empty(); ++d) state.folderStack.pop_back();
    }
}

// A REAPER folder may hold clips; a routing folder cannot, so they move to a sibling audio track.
void moveFolderClips(TrackConversionState& state, const RPPTrack& track, std::vector<QRBTrack>& instances) {
    // Looks only at the first instance, which carries the folder's name, and does nothing if that
    // one holds no clips. It runs after applyAlternatives, so playlists and alternatives move
    // along with the clips.
    if (track.isBus != 1 || instances.empty() || instances.front().clips.empty()) return;
    QRBTrack& folder = instances.front();
    // A REAPER folder holding only video becomes a video track, which keeps its clips.
    if (folder.kindRawValue() == "video") return;
    // The sibling is a full copy taken before the folder is emptied. It therefore keeps the clips,
    // playlists, alternatives and mixer settings, while the folder loses only its material.
    QRBTrack sibling = folder;
    sibling.kind = QRBTrackKind::parse("audio");
    sibling.name = makeUniqueTrackName(folder.name + "_Audio", state.names);
    const auto moved = folder.clips.size();
    folder.clips.clear();
    folder.playlists.clear();
    folder.alternatives.reset();
    // updateFolderStack has already pushed this folder, so its parent is the entry below the top.
    // With the stack A, B and B being converted, the sibling goes into A's children; with only B
    // on the stack it goes to the top level.
    std::vector<std::string>& siblings = state.folderStack.size() >= 2
                                             ? state.routing.childrenByFolder[state.folderStack[state.folderStack.size() - 2].first]
                                             : state.routing.topLevelTrackNames;
    // The sibling goes directly before the folder in the parent's list. If the folder is not
    // listed, find gives the end and the name is appended.
    const auto at = std::find(siblings.begin(), siblings.end(), folder.name);
    siblings.insert(at, sibling.name);
    state.report.addInfo("Folder with clips", folder.name, std::nullopt, std::nullopt,
                         "Reaper folder track carries " + std::to_string(moved) +
                             " audio clip(s) \u2014 kept on a sibling audio track '" + sibling.name +
                             "' beside the folder (routing folders can't hold clips).");
    // Inserting into the vector invalidates the folder reference, so this comes last, after the
    // report has read the folder's name. At the front, the sibling also precedes the folder in the
    // session.
    instances.insert(instances.begin(), std::move(sibling));
}

// --- MIDI tracks ------------------------------------------------------------------

// A REAPER folder can be a MIDI track. A routing folder holds no clips, so its
// MIDI clips move to a sibling MIDI track before it, as an audio folder's clips do.
void convertMIDIFolder(TrackConversionState& state, const RPPTrack& track, std::size_t index, const std::string& name,
                       QRBTrack midiTrack) {
    const std::string format = RPPToQRBTrackFormatProjection::formatForTrackChannels(track.nchan, track.panMode);
    QRBTrack folder = RPPToQRBTrackRecords::makeBaseTrack(track, name, "routing_folder", format,
                                                          notesOf(state.input, track), kMarkerLines);
    midiTrack.name = makeUniqueTrackName(name + "_MIDI", state.names);
    const auto clips = midiTrack.midiClips.size();
    placeInFolderTree(state, {midiTrack.name});
    const TrackNames names{.audio = {name}, .video = std::nullopt, .primary = name};
    recordRouting(state, track, name, names, {.format = format, .formats = {format}}, "routing_folder");
    updateFolderStack(state, track, name, index);
    state.report.addInfo("Folder with clips", name, std::nullopt, std::nullopt,
                         "Reaper folder track carries " + std::to_string(clips) +
                             " MIDI clip(s) \u2014 kept on a sibling MIDI track '" + midiTrack.name +
                             "' beside the folder (routing folders can't hold clips).");
    state.sessionTracks.push_back(std::move(midiTrack));
    state.sessionTracks.push_back(std::move(folder));
}

// The folder depth counts on MIDI tracks as on any other: a MIDI track can open
// a folder and close one.
void convertMIDITrack(TrackConversionState& state, const RPPTrack& track, std::size_t index, const std::string& name,
                      std::vector<const RPPItem*> midiItems, std::int64_t plugins) {
    RPPToQRBMIDITrackProjection::Input midi{.track = &track,
                                            .name = name,
                                            .items = std::move(midiItems),
                                            .notes = notesOf(state.input, track),
                                            .ticks = &state.ticks,
                                            .sampleRate = state.input.sampleRate,
                                            .defaultTimebase = state.timeLockMode,
                                            .lanesCarried = state.input.playlistsFromLanes,
                                            .sourceIDs = state.input.midiSourceIDs};
    auto result = RPPToQRBMIDITrackProjection::project(midi);
    // A MIDI track's fader, pan and mute (and their automation) are those of any track.
    RPPToQRBMixerState::applyTrackMixerState(track, {name, result.track.format, false, state.input.sampleRate},
                                             result.track, state.report);
    for (const auto& diagnostic : result.diagnostics) {
        state.report.addWarning(diagnostic.category, name, std::nullopt, std::nullopt, diagnostic.message);
    }
    reportMIDITrackLosses(track, name, plugins, state.report);
    // The folder path does its own placing and routing, so it must leave before the lines below,
    // which would record the track a second time.
    if (track.isBus == 1) return convertMIDIFolder(state, track, index, name, std::move(result.track));
    // MAINSEND 0: the track feeds neither its parent nor the master, as an audio track with it does.
    if (track.mainSend.enabled == 0) state.routing.mainSendOffTracks.insert(name);
    placeInFolderTree(state, {name});
    // Only closing folders can still matter here, since an opening track has returned above. It
    // follows placeInFolderTree so that the track ending a folder is still listed in it.
    updateFolderStack(state, track, name, index);
    state.sessionTracks.push_back(std::move(result.track));
}

// REAPER plays a clip that lies wholly inside another over it; the document
// keeps both with their own fades, and a target that cannot layer clips on one
// track will let the inner clip cover part of the outer one.
void reportNestedClips(TrackConversionState& state, const std::vector<QRBTrack>& instances) {
    const auto rate = static_cast<double>(state.input.sampleRate);
    // nestedClips gives the indexes of the inner clips, and the clip just before each in the list
    // is named as the outer one. The time in the report is in seconds: a start of 96000 samples at
    // a rate of 48000 is shown at 2.0. The unrounded start is used when it is still there, so this
    // must run before forgetExactSpans.
    auto report = [&](const std::string& track, const std::vector<QRBNestedClip>& clips) {
        for (const std::size_t u : nestedClips(clips)) {
            const QRBNestedClip& inner = clips[u];
            const std::string outer = clips[u - 1].name.value_or("");
            const double seconds = inner.exactStartSamples.value_or(static_cast<double>(inner.start)) / rate;
            state.report.addWarning("Nested clip", track, inner.name, seconds,
                                    "Clip lies within clip '" + outer +
                                        "' \u2014 REAPER plays both; each keeps its own fades. A target that cannot "
                                        "layer clips on one track plays this clip in place of that part of '" +
                                        outer + "'.");
        }
    };
    for (const auto& instance : instances) {
        report(instance.name, instance.clips);
        for (const auto& playlist : instance.playlists) report(instance.name, playlist.clips);
    }
}

// The unrounded spans only let the crossfade linker tell real overlaps from
// rounding; the document carries whole samples.
void forgetExactSpans(std::vector<QRBTrack>& instances) {
    // Covers the clips in all three places of a track: its own list, its playlists and its
    // alternatives. Call it only when linkCrossfades and reportNestedClips are done, as the latter
    // still reads the exact starts.
    auto forget = [](std::vector<QRBNestedClip>& clips) {
        for (auto& clip : clips) {
            clip.exactStartSamples.reset();
            clip.exactEndSamples.reset();
        }
    };
    for (auto& instance : instances) {
        forget(instance.clips);
        for (auto& playlist : instance.playlists) forget(playlist.clips);
        if (instance.alternatives) {
            for (auto& payload : instance.alternatives->audio) forget(payload.clips);
        }
    }
}

// The channel format and kind of a track, with their findings reported.
struct TrackShape {
    RPPToQRBTrackFormatProjection::TrackFormatResult format;
    RPPToQRBTrackKindProjection::TrackKindResult kind;
};

// The format is found from the track and the media facts, the kind from the track and its notes.
// Format findings carry their own severity, while kind findings are entered as information only.
TrackShape decideShape(TrackConversionState& state, const RPPTrack& track, const std::string& unique,
                       const std::optional<std::string>& notes) {
    TrackShape shape{RPPToQRBTrackFormatProjection::project(track, unique, state.media),
                     RPPToQRBTrackKindProjection::project(track, notes)};
    for (const auto& diagnostic : shape.format.diagnostics) {
        state.report.addEntry(diagnostic.isWarning ? RPPPreflightReport::Entry::Severity::warning
                                                   : RPPPreflightReport::Entry::Severity::info,
                              diagnostic.category, unique, std::nullopt, std::nullopt, diagnostic.message);
    }
    for (const auto& diagnostic : shape.kind.diagnostics) {
        state.report.addInfo(diagnostic.category, unique, std::nullopt, std::nullopt, diagnostic.message);
    }
    return shape;
}

// The record every QRB track of the REAPER track starts from, with mixer state, inserts and panner.
QRBTrack baseTrack(TrackConversionState& state, const RPPTrack& track, const std::string& unique,
                   const TrackShape& shape, const TrackNames& names, const std::optional<std::string>& notes) {
    const auto& format = shape.format;
    // The record takes the primary name, while the report entries below use the unique name, which
    // is the one derived directly from the REAPER name.
    QRBTrack base = RPPToQRBTrackRecords::makeBaseTrack(track, names.primary, shape.kind.kind, format.format, notes, kMarkerLines);
    RPPToQRBMixerState::applyTrackMixerState(
        track, {unique, format.format, format.pannerChannelCount.has_value(), state.input.sampleRate}, base, state.report);
    addInserts(track, unique, state.input.sampleRate, base, state.report);
    // The panners come after the inserts and mixer state and set the output on the base record.
    // makeTrackInstances gets this record later, so the panner and its output must be in place
    // before it is called.
    for (std::size_t k = 0; k < track.fxNames.size(); ++k) {
        if (RPPToQRBSurround::isReaSurroundPan(track.fxNames[k])) {
            addSurroundPanner(state, {&track, unique, format.format, names.audio}, k, base);
        }
    }
    return base;
}

void reportInactiveTakeData(TrackConversionState& state, const RPPTrack& track,
                            const RPPToQRBAlternativeProjection::Plan& plan) {
    if (plan.inactiveTakeDataItemCount >= 1) {
        state.report.addInfo("Take automation/FX", std::nullopt, std::nullopt, std::nullopt,
                             std::to_string(plan.inactiveTakeDataItemCount) + " item(s) on '" + track.name +
                                 "' have automation or FX on an inactive take \u2014 the take content converts, but "
                                 "that non-playing take's envelopes/plugins are dropped (no equivalent on a PT "
                                 "playlist / Cubase version)");
    }
}

// Takes become further playlists named "Take 1", "Take 2", ... (the take's place in
// its item): said once per track, naming the playlists the track was given, since the
// track a user opens then plays each item's active take only.
void reportTakePlaylists(TrackConversionState& state, const std::string& unique,
                         const RPPToQRBAlternativeProjection::Plan& plan, const std::vector<QRBTrack>& finished) {
    // Without takes there is nothing to announce. The first of the plan's lane names is left out
    // of the search, so playlists with that name are not listed, and each other name is listed
    // once even when several instances have it. With usesTakes set, laneNames must hold at least
    // one name.
    if (!plan.usesTakes) return;
    std::vector<std::string> given;
    for (const QRBTrack& instance : finished)
        for (const QRBPlaylist& playlist : instance.playlists)
            if (std::find(plan.laneNames.begin() + 1, plan.laneNames.end(), playlist.name) != plan.laneNames.end() &&
                std::find(given.begin(), given.end(), playlist.name) == given.end())
                given.push_back(playlist.name);
    if (given.empty()) return;
    std::string names;
    for (const auto& name : given) names += (names.empty() ? "'" : ", '") + name + "'";
    state.report.addInfo("Takes", unique, std::nullopt, std::nullopt,
                         "The takes of its items are carried as " + std::to_string(given.size()) +
                             " alternate playlist(s) (" + names + "); each item's active take plays on the track.");
}

void reportAlternateLaneDrops(TrackConversionState& state, const std::string& unique, std::int64_t droppedOnAlternateLanes) {
    if (droppedOnAlternateLanes > 0) {
        state.report.addInfo("Playlists off", unique, std::nullopt, std::nullopt,
                             std::to_string(droppedOnAlternateLanes) +
                                 " clip(s) on alternate lanes dropped (Lanes \u2192 Playlists disabled in the filter "
                                 "\u2014 only the active lane converts)");
    }
}

// Returns the name of the track's main QRB track.
std::string convertMediaTrack(TrackConversionState& state, const RPPTrack& track, std::size_t index,
                              const std::string& unique) {
    // The steps build on each other. Shape decides the names, the names feed the routing and the
    // base record, and the base record is the pattern for the instances that receive the clips.
    // The folder stack is updated only after the routing of this track has been recorded.
    const auto notes = notesOf(state.input, track);
    const TrackShape shape = decideShape(state, track, unique, notes);
    const TrackNames names = trackNames(state, unique, shape.format, shape.kind);
    recordRouting(state, track, unique, names, shape.format, shape.kind.kind);
    updateFolderStack(state, track, names.primary, index);
    const QRBTrack base = baseTrack(state, track, unique, shape, names, notes);

    auto instances = RPPToQRBTrackRecords::makeTrackInstances(
        {.baseTrack = &base, .track = &track, .uniqueName = unique, .projectTimebaseCode = state.timeLockMode,
         .audioNames = names.audio, .formats = shape.format.formats, .videoName = names.video,
         .videoFormat = shape.format.format, .separateVideo = shape.kind.hasSeparateVideo},
        state.report);
    const auto plan = RPPToQRBAlternativeProjection::makePlan(track, state.input.playlistsFromLanes,
                                                              state.input.playlistsFromTakes, shape.kind.isVideoOnly);
    reportInactiveTakeData(state, track, plan);
    // Clips made ahead by the worker threads are fetched by track index. When there are none, the
    // pointer passed on is null. The optional must outlive the convertTrackItems call, which gets
    // a pointer into it.
    std::optional<TrackClipsAhead> made = state.ahead != nullptr ? state.ahead->take(index) : std::nullopt;
    auto items = convertTrackItems(state, {.track = &track, .uniqueName = unique, .format = shape.format, .plan = &plan,
                                           .instances = &instances, .hasAudioNames = !names.audio.empty(),
                                           .ahead = made ? &*made : nullptr});
    // Crossfades are linked before applyAlternatives takes the instances over, and while the clips
    // still have their exact spans, which forgetExactSpans clears at the end.
    for (auto& instance : instances.tracks) instance.clips = linkCrossfades(std::move(instance.clips));
    reportAlternateLaneDrops(state, unique, items.droppedOnAlternateLanes);
    auto finished = RPPToQRBAlternativeProjection::applyAlternatives(
        std::move(instances.tracks), std::move(items.alternateLaneClips), std::move(items.laneClips),
        {.plan = &plan, .playlistsFromLanes = state.input.playlistsFromLanes, .rawLaneNames = track.laneNames,
         .laneSolo = track.laneSolo, .trackGUID = track.guid,
         .videoIndex = instances.hasNoVideo ? std::nullopt : std::optional<std::int64_t>(instances.videoIndex),
         .audioCount = static_cast<std::int64_t>(names.audio.size())});
    reportTakePlaylists(state, unique, plan, finished);
    moveFolderClips(state, track, finished);
    reportNestedClips(state, finished);
    forgetExactSpans(finished);
    // Pushed in order, so a sibling made by moveFolderClips stands before its folder.
    // recordTrackIndex later counts these entries to find what belongs to the track.
    for (auto& instance : finished) state.sessionTracks.push_back(std::move(instance));
    return names.primary;
}

// Handles one REAPER track from name to session tracks. It adds exactly one entry to
// mainTrackNames per call, so that list stays parallel to the input tracks.
void convertTrack(TrackConversionState& state, const RPPTrack& track, std::size_t index) {
    const auto plugins = std::count_if(track.fxNames.begin(), track.fxNames.end(),
                                       [](const std::string& name) { return !containsReaSurround(name); });
    const std::size_t firstPosition = state.sessionTracks.size();
    // An unnamed track is named after its place, counted from 1, so index 0 becomes "Track 1". A
    // collision is reported only for names the user gave, not for these generated ones.
    const std::string candidate = track.name.empty() ? "Track " + std::to_string(index + 1) : track.name;
    const std::string unique = makeUniqueTrackName(candidate, state.names);
    if (!track.name.empty() && unique != track.name) {
        state.report.addInfo("Name collision", track.name, std::nullopt, std::nullopt,
                             "Duplicate track name \u2014 renamed to '" + unique + "' (track names must be unique)");
    }
    reportFreeItemOverlaps(track, unique, state.report);
    reportUncarriedTrackState(track, unique, state.report);
    reportBoundedLanes(track, unique, state.report);

    std::vector<const RPPItem*> midiItems;
    // The pointers refer to items inside the track, so they hold only until releaseConverted
    // empties the list, which happens after this call. A single MIDI item is enough to choose the
    // MIDI path, whatever else the track holds.
    for (const auto& item : track.items) {
        if (item.isMIDI) midiItems.push_back(&item);
    }
    if (!midiItems.empty()) {
        convertMIDITrack(state, track, index, unique, std::move(midiItems), plugins);
        state.mainTrackNames.push_back(unique);
    } else {
        state.mainTrackNames.push_back(convertMediaTrack(state, track, index, unique));
    }
    recordTrackIndex(state, index, firstPosition);
}

}  // namespace

namespace {

// Releases the items and the envelopes of a converted track (its fader, pan,
// mute and plug-in parameter automation, converted with the track). The items'
// MIDI source entries go first: an item made later at a freed address must not
// be taken for one of them. What the passes after the track loop read (the
// track's name, receives and hardware outputs) stays.
void releaseConverted(ReleasableTracks& releasable, std::size_t index) {
    // Swapping with an empty container hands back the memory, whereas clear would keep a vector's
    // capacity. Nothing may read the items or these envelopes of this track afterwards.
    RPPTrack& track = releasable.tracks[index];
    if (releasable.midiSourceIDs != nullptr) {
        for (const RPPItem& item : track.items) releasable.midiSourceIDs->erase(&item);
    }
    std::vector<RPPItem>().swap(track.items);
    for (RPPEnvelope* envelope : {&track.volumeEnvelope, &track.panEnvBalance, &track.panEnvDualL, &track.panEnvelopeR,
                                  &track.muteEnvelope}) {
        RPPEnvelope().swap(*envelope);
    }
    track.fxParmEnvs.clear();
}

}  // namespace

namespace {

// The tracks whose clips are made ahead of the one converted: enough for the
// threads to keep ahead of it, few enough that the clips held early stay small
// beside the session's.
constexpr std::size_t kItemsAheadLookahead = 8;

// How many threads make the clips ahead: none for a small session or one track.
std::size_t itemsAheadThreads(std::span<const RPPTrack> tracks, const TrackConversionInput& input) {
    // Works out the count from the size of the job. Fewer than two tracks, or fewer items than the
    // threshold, mean no threads at all, even if the input asks for a number.
    if (tracks.size() < 2) return 0;
    std::size_t items = 0;
    for (const RPPTrack& track : tracks) items += track.items.size();
    if (items < input.itemsAheadThreshold) return 0;
    if (input.itemsAheadThreads > 0) return input.itemsAheadThreads;
    // One core is left for the converting thread, and at most three threads are used: 8 cores give
    // 3, 2 cores give 1. hardware_concurrency may return 0 when the number is unknown, which gives
    // no threads, as a single core does.
    const std::size_t machine = std::thread::hardware_concurrency();
    return std::min<std::size_t>(3, machine > 1 ? machine - 1 : 0);
}

}  // namespace

// Runs the track loop and then the passes that need all tracks at once. When input.releasable is
// set, the source tracks are emptied as the loop goes, so the caller can't convert the same tracks
// again.
TrackConversionResult convertTracks(std::span<const RPPTrack> tracks, const TrackConversionInput& input,
                                    RPPPreflightReport& report) {
    // releaseConverted uses the loop's index on the releasable list, so that list must be the very
    // same tracks as the span. Otherwise it would empty tracks that are not converted yet.
    assert(input.releasable == nullptr ||
           (input.releasable->tracks.data() == tracks.data() && input.releasable->tracks.size() == tracks.size()));
    RPPMediaFacts ownMedia(input.projectFolder);
    TrackConversionState state{.input = input,
                               .report = report,
                               .ticks = RPPTickConverter::make(input.tempoList, input.tempo),
                               .media = input.media != nullptr ? *input.media : ownMedia,
                               .timeLockMode = std::max<std::int64_t>(0, input.timeLockMode)};
    // Each media file the items name becomes one pool file, so the files looked at so far are the likely count.
    state.poolFiles.reserve(state.media.fileCount());
    state.poolIndexByID.reserve(state.media.fileCount());
    state.poolNameIndex.reserve(state.media.fileCount());
    // Made after the state, whose tick converter the threads read, and gone before it.
    std::optional<ItemsAhead> ahead;
    if (const std::size_t threads = itemsAheadThreads(tracks, input); threads > 0) {
        const ItemsAheadFacts facts{.sampleRate = input.sampleRate,
                                    .timeLockMode = state.timeLockMode,
                                    .ticks = &state.ticks,
                                    .projectFolder = &input.projectFolder};
        ahead.emplace(
            tracks.size(), [tracks, facts](std::size_t index) { return makeTrackClipsAhead(tracks[index], facts); },
            threads, kItemsAheadLookahead);
        // If no thread came up, state.ahead stays null and convertMediaTrack passes no ready-made
        // clips on.
        if (ahead->threadCount() > 0) state.ahead = &*ahead;
    }
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Cancellation is checked once per track, before it is converted, and leaves by exception.
        // Tracks released before that point stay empty.
        if (input.cancellation != nullptr) input.cancellation->throwIfCancelled();
        convertTrack(state, tracks[i], i);
        // The release stands last because both the conversion and the threads that make clips
        // ahead read the items of these same track records.
        if (state.ahead != nullptr) state.ahead->passed(i);
        if (input.releasable != nullptr) releaseConverted(*input.releasable, i);
    }
    ahead.reset();
    state.ahead = nullptr;

    // Folders and sends are routed after the loop because a folder's children and a send's other
    // end can come later in the project than the track itself. Both passes work from the facts
    // collected in state.routing.
    RPPToQRBRouting::routeFolders(state.sessionTracks, state.buses, state.routing, report);
    RPPToQRBRouting::routeSends(tracks, state.routing, state.sessionTracks, state.buses, input.sampleRate, report);
    // Hidden tracks are removed only after the sends are routed. The positions kept by
    // recordTrackIndex refer to the full track list and would be off once tracks are taken out.
    if (input.options.skipHiddenTracks) {
        for (const auto& name : RPPToQRBTrackRecords::removeHiddenTracks(state.sessionTracks, state.routing.topLevelTrackNames)) {
            report.addInfo("Skip hidden", name, std::nullopt, std::nullopt,
                           "Hidden Reaper track dropped (Skip Hidden Tracks is on)");
        }
    }
    // The statistics are taken once hidden tracks are gone, and before routeMaster and the pruning
    // work on the tracks and buses.
    report.applyStatistics(
        RPPPreflightProjection::statistics(state.sessionTracks, state.buses, state.poolFiles, input.sampleRate));
    RPPToQRBRouting::routeMaster(state.routing, input.masterChannelCount, state.sessionTracks, state.buses, state.names,
                                 report);
    // Pruning comes last, since the passes before it decide which buses are in use, including
    // those addSurroundPanner created.
    RPPToQRBRouting::pruneUnusedBuses(state.sessionTracks, state.buses);
    return TrackConversionResult{.tracks = std::move(state.sessionTracks),
                                 .buses = std::move(state.buses),
                                 .poolFiles = std::move(state.poolFiles),
                                 .crFormat = std::nullopt,
                                 .crSubPaths = {},
                                 .mediaNames = std::move(state.mediaNameMap),
                                 .mainTrackNames = std::move(state.mainTrackNames)};
}

}  // namespace RPPToQRBAdapter
