#pragma once

#include "VantrelCore/Rules/QRBFadeLinker.h"
#include "VantrelCore/Rules/QRBSessionLookups.h"
#include "VantrelRPPWrite/QRBToRPPAdapter.h"
#include "VantrelRPPWrite/QRBToRPPLogicalBusPlan.h"
#include "VantrelRPPWrite/QRBToRPPMediaPreparation.h"
#include "VantrelRPPWrite/QRBToRPPPhysicalSendProjection.h"
#include "VantrelRPPWrite/QRBToRPPPhysicalTrackPlan.h"
#include "VantrelRPPWrite/QRBToRPPReceivePlan.h"
#include "VantrelRPPWrite/RPPElement.h"
#include "VantrelRPPWrite/RPPMIDISource.h"
#include "VantrelRPPWrite/RPPWriterValueTables.h"

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The tables one render builds and its steps share. Private to the renderer.
namespace RPPWriterDetail {

using QRBToRPPRoutingProjection::TrackEntry;

// A name's fades and, by clip, the ones that open and close it (views of them).
struct FadeMatches {
    std::vector<QRBReadFade> fades;
    std::map<std::int64_t, const QRBReadFade*> fadeIns;
    std::map<std::int64_t, const QRBReadFade*> fadeOuts;
};

// What linking each name's clips with their fades did, for the closing count.
struct FadeLinkTotals {
    std::int64_t extended = 0;
    std::int64_t trimmed = 0;
    std::int64_t fadeIns = 0;
    std::int64_t fadeOuts = 0;
    std::int64_t clips = 0;
    std::int64_t fades = 0;
};

// The notes of writing one track's items, which are made as the project is
// written, and where the walk came to those items among the notes.
struct ItemNotes {
    std::size_t at = 0;
    std::vector<std::string> notes;
};

// A track whose output bus has exactly one receiving track that the receive
// plan does not already feed from it: it reaches that track by a receive.
struct SingleMemberRoute {
    std::string track;
    std::string output;
    std::string destination;
};

struct RenderContext {
    QRBToRPPAdapter& adapter;
    TrackDataOptions trackData;
    // The working list, by reference: the session's tracks the skip toggles keep and
    // the bus tracks below. Walk entries index into it.
    QRBToRPPRoutingProjection::TrackList tracks;
    std::vector<QRBTrack> busTracks;       // made for this render; never grown once listed
    std::set<std::string> busTrackNames;   // tracks that stand for buses nothing receives
    std::set<std::string> droppedNames;    // tracks the skip toggles left out
    std::vector<TrackEntry> entries;
    // The track whose clips a name's items are made of (the last entry of the name with clips to write).
    std::map<std::string, const QRBTrack*, std::less<>> clipOwners;
    // A name's clips linked with their fades, and the fade matches of that
    // link: made when first needed (linkedClips) and let go once the name's
    // items are written.
    QRBToRPPMediaPreparation::ClipTable clipTable;
    std::map<std::string, FadeMatches> fadeMatches;
    std::map<std::string, std::vector<const QRBTrack*>, std::less<>> sessionTracksByName;  // for their fades
    FadeLinkTotals fadeTotals;
    std::vector<ItemNotes> itemNotes;                    // one per track whose items wait to be written
    std::map<std::string, std::int64_t> itemWritesLeft;  // name -> its tracks whose items wait
    QRBSessionLookups::MIDISourceIndex midiSources;  // of the adapter's session
    RPPWriterValueTables::QRBTempoTimeline tempoTimeline;  // of the adapter's session
    // By MIDI source, each clip's look-ups (never walked, so kept in no order).
    std::unordered_map<std::string, std::int64_t> midiUseCount;
    std::unordered_map<std::string, std::int64_t> midiWindowEnd;
    std::unordered_map<std::string, RPPMIDIFit> midiFits;  // made at the source's first clip
    std::unordered_set<std::string> writtenPools;
    double volumeOffsetDB = 0;
    std::optional<double> promotedMasterGainDB;
    std::optional<std::string> promotedMasterName;  // its inserts go to the project's master FX
    std::int64_t masterChannelCount = 2;
    RPPElementRef project;

    // Routing tables of the track walk (empty without routing data).
    QRBToRPPRoutingProjection::LogicalBusPlan busPlan;
    QRBToRPPPhysicalSendProjection::Projection sendProjection;
    QRBToRPPRoutingProjection::PhysicalTrackPlan physicalPlan;  // empty when none is made
    std::map<std::string, std::string> formatTable;              // bus / track name -> format
    std::map<std::string, std::string> subBusOutputFormats;      // track -> format of the sub-bus it outputs to
    std::map<std::string, std::string> walkFormats;              // walk entry name -> its format
    std::map<std::string, std::vector<std::string>> receiversByBus;  // bus -> tracks whose input it is
    std::map<std::string, std::vector<std::string>> childrenByTrack;
    std::map<std::string, std::int64_t> closingCounts;
    std::set<std::string> fedBuses;  // buses some track outputs or sends to
    std::optional<QRBToRPPRoutingProjection::ReceivePlan> receivePlan;  // with main routing on routed sessions
    std::map<std::string, std::string> receiverOfSource;  // source track -> the track the plan nests it in
    std::vector<SingleMemberRoute> singleMemberRoutes;
    std::set<std::string> singleMemberRouteTracks;
    std::set<std::string> warnedChannelOffsets;
    std::map<std::string, std::int64_t> channelCountCache;
    bool routingPassesRun = false;  // the session carries routing: receives and panners are written

    // Filled by the walk.
    std::int64_t writtenTrackCount = 0;
    std::map<std::string, std::int64_t> trackIndex;  // written position of each track
    std::map<std::string, RPPElementRef> trackElements;
    std::map<std::string, std::string> sendBusTrackByBus;  // bus -> the bus track made for sends to it
    std::map<std::string, std::vector<RPPElementRef>> pannerFXChains;  // track -> panner chains to merge
    std::vector<std::pair<std::string, std::string>> trackNotes;  // identity, notes
    std::vector<std::string> projectNotes;                        // the NOTES chunk

    const QRBTrack& trackOf(const TrackEntry& entry) const { return tracks.at(static_cast<std::size_t>(entry.index)); }
};

// The value a map holds for the key, or null.
template <typename Map>
const typename Map::mapped_type* lookup(const Map& map, const std::string& key) {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// "{" + a fresh random upper-case UUID + "}", drawn from this thread's engine.
std::string newGUID();

// Seeds this thread's GUID engine afresh from the operating system; every render starts with it.
void seedGUIDs();

// Rendering steps the renderer runs in turn, each kept in its own file.
void writeProjectHeader(RenderContext& context);
void writeMarkers(RenderContext& context);
void writeTempoEnvelope(RenderContext& context);
void promoteMasterFader(RenderContext& context);
void planRouting(RenderContext& context);
void walkTracks(RenderContext& context);
void writeReceivesAndSends(RenderContext& context);
void writeSurroundPanners(RenderContext& context);
void writeHostFXChains(RenderContext& context);
void mergeFXChains(RenderContext& context);

// True when the session or its working tracks carry any routing (buses,
// outputs, inputs, extra outputs, sends, surround panning).
bool sessionHasRoutingData(const RenderContext& context);

// Where a bus's channels start on the track that takes it: a sub-bus sits at
// its offset within its parent. A sub-bus whose channels cannot be placed as
// one run keeps its routing at offset 0, with one warning per text.
std::int64_t outputChannelOffset(RenderContext& context, const std::string& bus, const std::string& label,
                                 const std::string& trackName);

// The walk entry name's format, "stereo" when unknown: the formats receive lines use.
std::string knownFormat(const std::map<std::string, std::string>& table, const std::string& name);

// Hands `add` the ITEM chunks of one audio track's clips, each as the text of
// a finished child of the track (RPPElement::addRaw).
void writeAudioTrackItems(RenderContext& context, const QRBTrack& track, const std::string& format,
                          const std::vector<QRBNestedClip>& clips, const FadeMatches& fades,
                          const std::vector<std::string>& lanes, bool fixedLanes, const RPPElement::ChildTextSink& add);

// The name a user knows a plug-in insert by: its own name, else its Pro Tools
// codes, else its identifier, else its slot.
std::string insertDisplayName(const QRBInsert& insert);

// Appends the "FADEIN" and "FADEOUT" lines of a clip's own fades (as the
// source gave them, without linking to neighbours) when fades are carried.
void appendOwnFades(const RenderContext& context, const QRBTrack& track, const QRBNestedClip& clip, RPPElement& item);

// The name's clips linked with their fades (its fade matches in
// context.fadeMatches), made from its clip owner when first asked for; none
// for a name without one.
const std::vector<QRBNestedClip>& linkedClips(RenderContext& context, const std::string& name);

// Adds to the track a child standing for its items, which `write` makes when
// the project is written: a large project never holds all of its items. The
// notes of making them take the place they would have had in the walk, and the
// name's linked clips are let go once the last of its tracks is written.
void addItemsWhenWritten(RenderContext& context, RPPElement& track, const std::string& name,
                         std::function<void(const RPPElement::ChildTextSink& add)> write);

// Hands `add` the text of each finished child of `items` (chunks added as text).
void addTextChildren(const RPPElement& items, const RPPElement::ChildTextSink& add);

// Seconds of a document tick on the session tempo map (fixed tempo without one).
double projectSecondsAtTick(const RenderContext& context, std::int64_t tick);

}  // namespace RPPWriterDetail
