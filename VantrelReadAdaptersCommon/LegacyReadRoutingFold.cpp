/*
 * Copies routing and mixer data from a model that is keyed by track name onto the tracks of a
 * session. For each name the matching entries are first gathered as pointers in a TrackRecords,
 * and foldRecords then writes them to the track, converting sends and surround pans on the way.
 * fold gathers the records of all names in one pass, foldByWalk searches the model anew for each
 * track; both end in foldRecords. The pointers refer into the routing model, which must stay alive
 * and unchanged until the fold is done.
 */
#include "VantrelReadAdaptersCommon/LegacyReadRoutingFold.h"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

namespace LegacyReadRoutingFold {
namespace {

// Copies the points in their order with the gain value unchanged; no unit is converted and nothing
// is clamped.
std::vector<QRBBreakpoint> levels(const std::vector<PTXVolumeTransition>& points) {
    std::vector<QRBBreakpoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .value = point.gain, .extra = 0});
    return lane;
}

// Values are passed on as they are, unlike the surround lanes, which are clamped to a range.
std::vector<QRBIntegerPoint> pans(const std::vector<QRBReadPanPoint>& points) {
    std::vector<QRBIntegerPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .value = point.value, .extra = 0});
    return lane;
}

std::vector<QRBSwitchPoint> mutes(const std::vector<QRBReadMutePoint>& points) {
    std::vector<QRBSwitchPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points) lane.push_back({.position = point.position, .on = point.muted});
    return lane;
}

// Both ends belong to the range: -100 and 100 are valid positions.
struct Range {
    std::int64_t low;
    std::int64_t high;
};
constexpr Range kPosition{-100, 100};
constexpr Range kPercent{0, 100};

// Limits the values but keeps the number, order and positions of the points, so 130 on a position
// lane becomes 100. An empty lane becomes nullopt, which keeps "no data" apart from a lane that
// rests at 0.
QRBSurroundPan::IntegerLane clamped(const PTXSurroundPan::Lane& points, Range range) {
    if (points.empty()) return std::nullopt;
    std::vector<QRBIntegerPoint> lane;
    lane.reserve(points.size());
    for (const auto& point : points)
        lane.push_back({.position = point.position, .value = std::clamp(point.value, range.low, range.high), .extra = 0});
    return lane;
}

// Owner lanes 0 to 2 are positions, 3 to 9 percentages; later lanes are not judged.
bool outOfRange(const std::vector<PTXSurroundPan::Lane>& lanes) {
    // The bound also covers lists with fewer than ten lanes. A value of -40 is fine on lane 2, a
    // position, but out of range on lane 3, a percentage.
    for (std::size_t i = 0; i < std::min<std::size_t>(lanes.size(), 10); ++i) {
        const Range range = i < 3 ? kPosition : kPercent;
        for (const auto& point : lanes[i])
            if (point.value < range.low || point.value > range.high) return true;
    }
    return false;
}

// Keeps the raw values without clamping, since they are stored for the very reason that clamping
// would change them. Empty lanes are kept too, so a lane's index still equals its place in the
// list.
QRBSurroundSourceOwner owner(QRBSurroundSourceOwner::Side side, const std::vector<PTXSurroundPan::Lane>& lanes) {
    QRBSurroundSourceOwner converted{.side = side};
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        QRBSurroundSourceLane lane{.index = static_cast<std::int64_t>(i)};
        for (const auto& point : lanes[i]) lane.points.push_back({.position = point.position, .value = point.value});
        converted.lanes.push_back(std::move(lane));
    }
    return converted;
}

// The raw owner lanes survive only where clamping would lose what they hold,
// and only in the complete 14-lane form a writer of the same application reads.
std::optional<QRBSurroundSourceState> sourceState(const PTXSurroundPan& pan) {
    constexpr std::size_t kOwnerLanes = 14;
    // When no value is out of range, the clamped lanes already hold the same values and no raw
    // copy is needed.
    if (!outOfRange(pan.leftOwnerLanes) && !outOfRange(pan.rightOwnerLanes)) return std::nullopt;
    if (pan.leftOwnerLanes.size() != kOwnerLanes) return std::nullopt;
    // The right owner has to be complete only for a stereo pan; a mono pan stores the left owner
    // alone.
    if (pan.isStereo && pan.rightOwnerLanes.size() != kOwnerLanes) return std::nullopt;
    QRBSurroundSourceState state{.destinationFormat = pan.destinationFormat};
    state.owners.push_back(owner(QRBSurroundSourceOwner::Side::left, pan.leftOwnerLanes));
    if (pan.isStereo) state.owners.push_back(owner(QRBSurroundSourceOwner::Side::right, pan.rightOwnerLanes));
    return state;
}

// What the model holds for one track name: the first main route, input and
// folder entry of the name, its additional routes, panners and sends in list
// order, and its entries in the maps and sets.
struct TrackRecords {
    // The pointers are borrowed from the routing model, and null means that the model has no entry
    // for the name.
    const PTXOutputRouting* mainRoute = nullptr;
    std::vector<const std::string*> extraOutputs;
    const PTXInputRouting* input = nullptr;
    const PTXFolderNesting* folder = nullptr;
    std::vector<const PTXSurroundPan*> surroundPans;
    std::vector<const PTXSend*> sends;
    bool mainOutputDisconnected = false;
    bool routingFolder = false;
    bool panBalance = false;
    // A pointer to bool gives three states: no entry, false and true. Each field can therefore
    // have its own default in foldRecords.
    const bool* folderOpen = nullptr;
    const QRBColor* color = nullptr;
    const std::string* notes = nullptr;
    const std::vector<QRBInsert>* inserts = nullptr;
    const bool* solo = nullptr;
    const bool* soloSafe = nullptr;
    const bool* active = nullptr;
};

// Writes one set of records to a track. Most fields are overwritten even without a record, so old
// values do not linger, but the output, the input and the children keep what the track had when
// there is nothing to replace them.
void foldRecords(const TrackRecords& records, QRBTrack& track) {
    // A main route wins over a disconnected mark for the same name. With neither, both the output
    // and the flag stay as they were.
    if (records.mainRoute) {
        track.output = records.mainRoute->destinationName;
        track.mainOutputDisconnected = false;
    } else if (records.mainOutputDisconnected) {
        track.output.reset();
        track.mainOutputDisconnected = true;
    }
    track.extraOutputs.clear();
    for (const std::string* destination : records.extraOutputs) track.extraOutputs.push_back(*destination);
    if (records.input) track.input = records.input->inputName;
    track.isRoutingFolder = records.routingFolder;
    if (records.folder) track.children = records.folder->childNames;
    // Without an entry the value is reset and not set to false, so "unknown" stays distinct from
    // "closed".
    if (records.folderOpen)
        track.folderOpen = *records.folderOpen;
    else
        track.folderOpen.reset();
    if (records.color)
        track.color = *records.color;
    else
        track.color.reset();
    track.notes = records.notes ? *records.notes : std::string();
    track.inserts = records.inserts ? *records.inserts : std::vector<QRBInsert>{};
    track.solo = records.solo ? *records.solo : false;
    track.soloSafe = records.soloSafe ? *records.soloSafe : false;
    // The model holds no hidden state: the session does not store one.
    track.hidden = false;
    // The default is the reverse of solo and solo safe: a track that the model does not mention is
    // active.
    track.active = records.active ? *records.active : true;
    track.panBalance = records.panBalance;
    track.surroundPan.clear();
    for (const PTXSurroundPan* pan : records.surroundPans) track.surroundPan.push_back(convertSurroundPan(*pan));
    track.sends.clear();
    for (const PTXSend* send : records.sends) track.sends.push_back(convertSend(*send));
}

// Looks a key up without inserting it, which operator[] would do and a const map does not allow.
// The result points into the map and is null when the key is missing.
template <class Map>
auto entryOf(const Map& map, const std::string& key) -> const typename Map::mapped_type* {
    const auto found = map.find(key);
    return found == map.end() ? nullptr : &found->second;
}

// The records of one name, by a walk of every list and a look-up in every map.
TrackRecords recordsOf(const PTXRoutingData& routing, const std::string& name) {
    TrackRecords records;
    for (const auto& route : routing.outputRoutes) {
        if (route.trackName != name) continue;
        // Additional routes are collected in list order. Of the others the first one counts, so
        // two main routes to "A" and then "B" give "A".
        if (route.isAdditional)
            records.extraOutputs.push_back(&route.destinationName);
        else if (!records.mainRoute)
            records.mainRoute = &route;
    }
    for (const auto& input : routing.inputRoutes)
        if (!records.input && input.trackName == name) records.input = &input;
    for (const auto& folder : routing.folderNesting)
        if (!records.folder && folder.folderName == name) records.folder = &folder;
    for (const auto& pan : routing.surroundPans)
        if (pan.trackName == name) records.surroundPans.push_back(&pan);
    for (const auto& send : routing.sends)
        if (send.sourceName == name) records.sends.push_back(&send);
    records.mainOutputDisconnected = routing.disconnectedMainOutputs.contains(name);
    records.routingFolder = routing.routingFolderNames.contains(name);
    records.panBalance = routing.panBalanceTracks.contains(name);
    records.folderOpen = entryOf(routing.folderOpenByTrack, name);
    records.color = entryOf(routing.trackColors, name);
    records.notes = entryOf(routing.trackNotes, name);
    records.inserts = entryOf(routing.insertsByTrack, name);
    records.solo = entryOf(routing.soloByTrack, name);
    records.soloSafe = entryOf(routing.soloSafeByTrack, name);
    records.active = entryOf(routing.activeByTrack, name);
    return records;
}

// The records of every name the model mentions, by one walk of each list, map and set.
std::unordered_map<std::string_view, TrackRecords> recordsByName(const PTXRoutingData& routing) {
    // The keys are views of the strings inside the model, so no name is copied; they are valid
    // only as long as the model is.
    std::unordered_map<std::string_view, TrackRecords> byName;
    for (const auto& route : routing.outputRoutes) {
        // The first mention of a name creates its empty record, whichever list it comes from, and
        // later mentions add to the same one.
        TrackRecords& records = byName[route.trackName];
        if (route.isAdditional)
            records.extraOutputs.push_back(&route.destinationName);
        else if (!records.mainRoute)
            records.mainRoute = &route;
    }
    for (const auto& input : routing.inputRoutes) {
        TrackRecords& records = byName[input.trackName];
        // The first entry wins, as in recordsOf; the two gathering functions must keep the same
        // rule, or fold and foldByWalk would give different results.
        if (!records.input) records.input = &input;
    }
    for (const auto& folder : routing.folderNesting) {
        TrackRecords& records = byName[folder.folderName];
        if (!records.folder) records.folder = &folder;
    }
    // Appending in list order keeps several panners or sends of one track in the order of the
    // model.
    for (const auto& pan : routing.surroundPans) byName[pan.trackName].surroundPans.push_back(&pan);
    for (const auto& send : routing.sends) byName[send.sourceName].sends.push_back(&send);
    for (const auto& name : routing.disconnectedMainOutputs) byName[name].mainOutputDisconnected = true;
    for (const auto& name : routing.routingFolderNames) byName[name].routingFolder = true;
    for (const auto& name : routing.panBalanceTracks) byName[name].panBalance = true;
    // The bindings must be references: the address of a copy would dangle after the loop step, and
    // so would the view used as the key.
    for (const auto& [name, open] : routing.folderOpenByTrack) byName[name].folderOpen = &open;
    for (const auto& [name, color] : routing.trackColors) byName[name].color = &color;
    for (const auto& [name, notes] : routing.trackNotes) byName[name].notes = &notes;
    for (const auto& [name, inserts] : routing.insertsByTrack) byName[name].inserts = &inserts;
    for (const auto& [name, solo] : routing.soloByTrack) byName[name].solo = &solo;
    for (const auto& [name, safe] : routing.soloSafeByTrack) byName[name].soloSafe = &safe;
    for (const auto& [name, active] : routing.activeByTrack) byName[name].active = &active;
    return byName;
}

}  // namespace

// Carries over both the fixed mute flag and the mute automation, as separate fields. Empty point
// lists become empty lanes here, not absent ones as in clamped.
QRBSend convertSend(const PTXSend& send) {
    return QRBSend{.slot = send.slot,
                   .bus = send.destinationName,
                   .preFader = send.isPreFader,
                   .active = send.isActive,
                   .muted = send.isMuted,
                   .mute = mutes(send.mutePoints),
                   .volume = levels(send.volumePoints),
                   .pan = pans(send.panPoints),
                   .panR = pans(send.panRightPoints),
                   .panBalance = send.panBalance};
}

// Clamps each pan lane by its meaning: positions to -100 to 100, divergence, centre, side, height
// and size to 0 to 100. The lanes with the suffix R are converted whether or not the pan is
// stereo; an empty one simply stays absent.
QRBSurroundPan convertSurroundPan(const PTXSurroundPan& pan) {
    QRBSurroundPan converted{.isStereo = pan.isStereo};
    converted.frontPan = clamped(pan.frontPan, kPosition);
    converted.rearPan = clamped(pan.rearPan, kPosition);
    converted.frontRear = clamped(pan.frontRear, kPosition);
    converted.divergenceFront = clamped(pan.divergenceFront, kPercent);
    converted.divergenceRear = clamped(pan.divergenceRear, kPercent);
    converted.divergenceFR = clamped(pan.divergenceFR, kPercent);
    converted.centerPercent = clamped(pan.centerPercent, kPercent);
    converted.sidePercent = clamped(pan.sidePercent, kPercent);
    converted.heightL = clamped(pan.heightL, kPercent);
    converted.size = clamped(pan.size, kPercent);
    converted.frontPanR = clamped(pan.frontPanR, kPosition);
    converted.rearPanR = clamped(pan.rearPanR, kPosition);
    converted.frontRearR = clamped(pan.frontRearR, kPosition);
    converted.divergenceFrontR = clamped(pan.divergenceFrontR, kPercent);
    converted.divergenceRearR = clamped(pan.divergenceRearR, kPercent);
    converted.divergenceFRR = clamped(pan.divergenceFRR, kPercent);
    converted.centerPercentR = clamped(pan.centerPercentR, kPercent);
    converted.sidePercentR = clamped(pan.sidePercentR, kPercent);
    converted.heightR = clamped(pan.heightR, kPercent);
    converted.sizeR = clamped(pan.sizeR, kPercent);
    // The LFE lane holds levels and not percentages, so it is copied without clamping; an empty
    // one leaves the field unset.
    if (!pan.lfe.empty()) converted.lfe = levels(pan.lfe);
    // Built from the raw owner lanes and not from the clamped ones above, so what clamping cut off
    // can still be recovered.
    converted.sourceState = sourceState(pan);
    return converted;
}

// The model is indexed by name once, so that its lists are not walked and its
// maps not searched once per track.
void fold(const std::optional<PTXRoutingData>& routing, std::vector<QRBTrack>& tracks) {
    // Without routing data the tracks are left untouched. An empty model is different: it passes
    // this check, and the tracks get the defaults of foldRecords.
    if (!routing || tracks.empty()) return;
    const auto byName = recordsByName(*routing);
    // Stands in for names that the model does not mention, so their tracks are reset by the same
    // rules as in foldByWalk. Two tracks of the same name receive the same records.
    const TrackRecords none;
    for (QRBTrack& track : tracks) {
        const auto found = byName.find(track.name);
        foldRecords(found == byName.end() ? none : found->second, track);
    }
}

// Does the same work without an index: each track walks the whole model, so the cost grows with
// the number of tracks times the number of entries. The result should match fold, since both use
// the same selection rules and the same foldRecords.
void foldByWalk(const std::optional<PTXRoutingData>& routing, std::vector<QRBTrack>& tracks) {
    if (!routing || tracks.empty()) return;
    for (QRBTrack& track : tracks) foldRecords(recordsOf(*routing, track.name), track);
}

}  // namespace LegacyReadRoutingFold
