/*
 * Wires a session's folder hierarchy: which bus each folder listens to, where the tracks send
 * their output, and how the top level reaches one master. routeFolders gives folders with routed
 * children a bus named after them and points those children at it or at a sub-path of it, leaving
 * "CR" as the output of what has no parent. routeMaster then looks for that "CR" and rewrites it
 * to the master bus or a sub-path, so it depends on outputs routeFolders has set. pruneUnusedBuses
 * judges buses by the names the tracks hold, so it belongs after the routing. Tracks, buses and
 * children are tied together by name alone.
 */
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/RPPTrackNameRegister.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include "VantrelCore/Model/QRBChannelFormats.h"
#include "VantrelCore/Rules/QRBConventionalSubPathPolicy.h"
#include "VantrelCore/Platform/UnicodeText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace RPPToQRBRouting {
namespace {

// Pairs the two channel orders of a bus format. Entry k of both vectors describes REAPER channel k
// (from zero), so they must have the same length and be edited together. In 5.1, REAPER channel 1
// is R and sits at bus channel 2, because C takes bus channel 1.
struct BusLayout {
    std::string_view format;
    std::vector<std::string> labels;          // REAPER channel order
    std::vector<std::int64_t> channelOrder;   // bus channel index of each REAPER channel
};

// The table is built on the first call and not changed afterwards, so the pointers busLayout
// returns into it stay valid between calls.
const std::vector<BusLayout>& busLayouts() {
    // The LFE moves the furthest: fourth in REAPER order, it is bus channel 5 in 5.1 and 7 in
    // 7.1.2, where the two height channels follow it as 8 and 9.
    static const std::vector<BusLayout> layouts{
        {"stereo", {"L", "R"}, {0, 1}},
        {"5.0", {"L", "R", "C", "Ls", "Rs"}, {0, 2, 1, 3, 4}},
        {"5.1", {"L", "R", "C", "LFE", "Ls", "Rs"}, {0, 2, 1, 5, 3, 4}},
        {"7.1", {"L", "R", "C", "LFE", "Lss", "Rss", "Lsr", "Rsr"}, {0, 2, 1, 7, 3, 4, 5, 6}},
        {"7.1.2", {"L", "R", "C", "LFE", "Lss", "Rss", "Lsr", "Rsr", "Lts", "Rts"}, {0, 2, 1, 7, 3, 4, 5, 6, 8, 9}},
    };
    return layouts;
}

// Gives null for a format without an entry, mono among them; routeToParentChannels treats that
// like a span that doesn't fit.
const BusLayout* busLayout(std::string_view format) {
    for (const auto& layout : busLayouts()) {
        if (layout.format == format) return &layout;
    }
    return nullptr;
}

// The child formats whose channels can be laid onto consecutive channels of a
// parent bus; the immersive layouts other than 7.x.2 have no REAPER channel
// order that matches a bus sub-path.
std::optional<std::int64_t> channelCountByFormat(std::string_view format) {
    static constexpr std::array<std::string_view, 10> kSpanFormats{"mono", "stereo", "3.0", "4.0", "5.0",
                                                                   "5.1",  "7.0",    "7.1", "7.0.2", "7.1.2"};
    // A format outside the list gives no count, whatever its width, and the caller then keeps the
    // child on the full parent bus.
    if (std::find(kSpanFormats.begin(), kSpanFormats.end(), format) == kSpanFormats.end()) return std::nullopt;
    return QRBChannelFormats::channelCount(format);
}

// The map holds positions, so it is stale once a track is inserted, removed or moved. Where two
// tracks share a name the later one wins, as each assignment overwrites the one before.
std::map<std::string, std::size_t> indexByName(const std::vector<QRBTrack>& tracks) {
    std::map<std::string, std::size_t> index;
    for (std::size_t i = 0; i < tracks.size(); ++i) index[tracks[i].name] = i;
    return index;
}

bool isKind(const QRBTrack& track, std::string_view kind) { return track.kindRawValue() == kind; }

// Folders first take their buses and outputs, so that a child folder already
// knows its own bus when its parent wires it.
void wireFolderBuses(std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses, RPPRoutingState& state,
                     const std::map<std::string, std::string>& parentOf,
                     const std::map<std::string, std::size_t>& index) {
    for (auto& folder : tracks) {
        if (!isKind(folder, "routing_folder")) continue;
        // A folder whose children are all videos, or names that no track carries, gets no bus and
        // keeps its input as it was.
        const bool hasRoutedChild = std::any_of(folder.children.begin(), folder.children.end(), [&](const auto& name) {
            const auto found = index.find(name);
            return found != index.end() && !isKind(tracks[found->second], "video");
        });
        if (hasRoutedChild) {
            const std::string busName = folder.name + " Bus";
            // The insert tells whether the name was new. If it was already taken, no second bus of
            // that name is added, but the folder still listens to it.
            if (state.usedBusNames.insert(busName).second) {
                buses.push_back(QRBBus{.name = busName, .format = folder.format});
            }
            folder.input = busName;
        }
        // A folder with its main send off keeps the empty output routeFolders gave it. For the
        // others the parent's bus name is built from parentOf, so the parent needn't have been
        // visited yet: "Drums" inside "Band" feeds "Band Bus", and a top-level folder feeds "CR".
        if (!state.mainSendOffTracks.contains(folder.name)) {
            const auto parent = parentOf.find(folder.name);
            folder.output = parent != parentOf.end() ? parent->second + " Bus" : std::string("CR");
        }
    }
}

// Turns the pan and width of an offset feed into one position per side. Pan 0.5 and width 0.5 give
// left 0 and right 1; with width 1 they give -0.5 and 1.5, the latter cut to 1. A negative width
// swaps the sides.
void applyStaticPairPan(QRBTrack& child, const RPPParentChannelOffset& offset) {
    const double left = std::clamp(offset.pan - offset.width, -1.0, 1.0);
    const double right = std::clamp(offset.pan + offset.width, -1.0, 1.0);
    // A centred pair at full width (left -1, right 1, each within 0.001) leaves the child's pan
    // fields untouched.
    if (std::fabs(left + 1.0) <= 0.001 && std::fabs(right - 1.0) <= 0.001) return;
    const auto l = RPPAdapterDetail::panPercent(left);
    const auto r = RPPAdapterDetail::panPercent(right);
    child.panStaticL = l;
    child.panStaticR = r;
    // Single points are written only when neither side has pan points, and then for both sides, so
    // existing pan data isn't replaced or half filled in.
    if (!child.pan && !child.panR) {
        child.pan = std::vector<QRBIntegerPoint>{{0, l, 0}};
        child.panR = std::vector<QRBIntegerPoint>{{0, r, 0}};
    }
}

// Points a child that feeds its parent from channel offset o at the sub-path
// of the parent bus that covers its channels.
void routeToParentChannels(QRBTrack& child, const std::string& folder, const RPPParentChannelOffset& offset,
                           std::vector<QRBBus>& buses, RPPPreflightReport& report) {
    const std::string parentBus = folder + " Bus";
    const auto bus = std::find_if(buses.begin(), buses.end(), [&](const QRBBus& b) { return b.name == parentBus; });
    // Without the parent's bus there is nothing to make a sub-path on, and the child keeps the
    // output routeFolders set before the call.
    if (bus == buses.end()) return;
    const BusLayout* layout = busLayout(bus->format);
    const auto n = channelCountByFormat(child.format);
    const std::int64_t o = offset.offset;
    // Compared without a sum: the offset comes straight from the project and may be as large as an int64.
    const auto width = layout == nullptr ? 0 : static_cast<std::int64_t>(layout->labels.size());
    // Returning here leaves the child on the full parent bus. A stereo child on a 5.1 parent fits
    // at offsets 0 to 4, since 6 - 2 = 4, and is refused at 5. The test of !n has to come before
    // *n is read, as an empty optional must not be dereferenced.
    if (layout == nullptr || !n || o < 0 || *n > width || o > width - *n) {
        report.addWarning("Parent channel offset", std::nullopt, std::nullopt, std::nullopt,
                          "'" + child.name + "' feeds parent '" + folder + "' at channel " + RPPAdapterDetail::oneBasedChannelText(o) +
                              ", but the span doesn't fit the " + bus->format + " bus \u2014 routed to the full bus instead.");
        return;
    }
    // The name joins labels in REAPER order while channels collects the matching bus channels. A
    // stereo child at offset 4 of a 5.1 "Drums Bus" gives "Drums Bus.Ls+Rs" with channels 3 and 4.
    std::string name = parentBus + ".";
    std::vector<std::int64_t> channels;
    for (std::int64_t k = o; k < o + *n; ++k) {
        if (k > o) name += "+";
        name += layout->labels[static_cast<std::size_t>(k)];
        channels.push_back(layout->channelOrder[static_cast<std::size_t>(k)]);
    }
    // Siblings can feed the same span. Its name follows from the labels alone, so a second child
    // finds the sub-path by name and shares it.
    const bool exists = std::any_of(bus->subPaths.begin(), bus->subPaths.end(),
                                    [&](const QRBSubPath& s) { return s.name == name; });
    if (!exists) {
        const std::string format = *n == 1 ? "mono" : *n == 2 ? "stereo" : child.format;
        bus->subPaths.push_back(
            QRBSubPath{.name = name, .format = format, .channels = channels, .heightChannels = {}, .isRouted = true});
    }
    child.output = name;
    // Reached only once the span is accepted, so a child sent to the full bus instead doesn't get
    // this pan. A child with surround pan keeps that.
    if (*n == 2 && child.surroundPan.empty()) applyStaticPairPan(child, offset);
}

}  // namespace

// A count that matches none of these formats gives no value: routeMaster then decides from the
// feeding tracks alone, and makeMasterOutput reports it and makes no output.
std::optional<std::string> masterFormatForChannelCount(std::int64_t count) {
    // The master formats whose REAPER channel order is known (busLayouts, plus mono).
    static constexpr std::array<std::string_view, 5> kMasterFormats{"mono", "stereo", "5.0", "5.1", "7.1.2"};
    const auto format = QRBChannelFormats::withChannelCount(count, kMasterFormats);
    if (!format) return std::nullopt;
    return std::string(*format);
}

// A format without a known channel count scores 0 and so loses to one that has a count.
std::int64_t formatWidthScore(const std::string& format) {
    // The width is the channel count, so a 9.x.4 master outranks a 7.x.4 one and
    // no track is squeezed into a bus narrower than itself.
    return QRBChannelFormats::channelCount(format).value_or(0);
}

// The steps build on each other: children lists, then main sends that are off, then folder buses,
// then the children's outputs, and last a default for tracks still without one. Moving the default
// up would give "CR" to tracks whose folder hasn't claimed them yet.
void routeFolders(std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses, RPPRoutingState& state,
                  RPPPreflightReport& report) {
    for (auto& track : tracks) {
        if (!isKind(track, "routing_folder")) continue;
        const auto found = state.childrenByFolder.find(track.name);
        // A folder without an entry gets an empty list, so children it held before the call don't
        // linger and wireFolderBuses sees the current hierarchy.
        track.children = found != state.childrenByFolder.end() ? found->second : std::vector<std::string>{};
    }
    std::map<std::string, std::string> parentOf;
    for (const auto& [folder, children] : state.childrenByFolder) {
        // A child listed under two folders belongs to the one visited last.
        for (const auto& child : children) parentOf[child] = folder;
    }
    // Good until the end of the function, since no track is added or moved below.
    const auto index = indexByName(tracks);
    for (const auto& name : state.mainSendOffTracks) {
        const auto found = index.find(name);
        if (found == index.end()) continue;
        // The output is cleared and the track marked as disconnected. The later steps skip the
        // names in mainSendOffTracks, otherwise they would fill the output in again.
        tracks[found->second].output.reset();
        tracks[found->second].mainOutputDisconnected = true;
    }
    wireFolderBuses(tracks, buses, state, parentOf, index);

    for (const auto& [folder, children] : state.childrenByFolder) {
        for (const auto& childName : children) {
            const auto found = index.find(childName);
            if (found == index.end()) continue;
            QRBTrack& child = tracks[found->second];
            const auto offset = state.parentChannelOffsets.find(childName);
            // A child folder already has its parent's bus from wireFolderBuses; it needs this pass
            // only when it feeds the parent from a channel offset.
            if (isKind(child, "routing_folder") && offset == state.parentChannelOffsets.end()) continue;
            if (isKind(child, "video") || state.mainSendOffTracks.contains(childName)) continue;
            // Set first because routeToParentChannels replaces it only when the span fits, and
            // otherwise relies on this full-bus output being there.
            child.output = folder + " Bus";
            child.mainOutputDisconnected = false;
            if (offset != state.parentChannelOffsets.end()) {
                routeToParentChannels(child, folder, offset->second, buses, report);
            }
        }
    }
    // An audio or aux track that already has an output keeps it; an empty text counts as none. The
    // "CR" written here is also one of the values routeMaster looks for when it connects tracks to
    // the master.
    for (auto& track : tracks) {
        if (!isKind(track, "audio") && !isKind(track, "aux")) continue;
        if ((track.output && !track.output->empty()) || state.mainSendOffTracks.contains(track.name)) continue;
        track.output = "CR";
    }
}

// The given format is a fallback, not a competitor: it is returned only when no name has a known
// format. A 5.1 group whose tracks are mono and stereo therefore gives stereo. Of equal widths the
// first stays.
std::string widestFormat(const std::string& format, std::span<const std::string> names,
                         const std::map<std::string, std::string>& formatByTrackName) {
    std::optional<std::string> best;
    for (const auto& name : names) {
        const auto found = formatByTrackName.find(name);
        if (found == formatByTrackName.end()) continue;
        if (!best || formatWidthScore(found->second) > formatWidthScore(*best)) best = found->second;
    }
    return best.value_or(format);
}

std::map<std::string, QRBSubPath> subPathsByFormat(const std::vector<QRBSubPath>& subPaths,
                                                   const std::string& busFormat, RPPPreflightReport& report) {
    std::map<std::string, QRBSubPath> byFormat;
    for (const auto& subPath : subPaths) {
        // Whether or not the insert took place, found points at the entry in the map, so for a
        // duplicate it is the earlier sub-path, which the message names as the one used.
        const auto [found, inserted] = byFormat.emplace(subPath.format, subPath);
        if (inserted) continue;
        // Two layouts of one width inside the master: the first is used, so the
        // tracks of that width still reach the master.
        report.addInfo("MASTER sub-paths", std::nullopt, std::nullopt, std::nullopt,
                       "The " + busFormat + " master has two conventional " + subPath.format + " sub-paths ('" +
                           found->second.name + "' and '" + subPath.name + "') \u2014 '" + found->second.name +
                           "' is used for " + subPath.format + " tracks.");
    }
    return byFormat;
}

namespace {

// The candidate of highest score; the first of equal score wins.
std::string highestScoring(const std::vector<std::string>& candidates) {
    // An empty list gives stereo, but routeMaster doesn't pass one, as it returns early without
    // feed groups.
    if (candidates.empty()) return "stereo";
    std::string best = candidates.front();
    for (const auto& candidate : candidates) {
        if (formatWidthScore(candidate) > formatWidthScore(best)) best = candidate;
    }
    return best;
}

// Names that differ only in case count as one. Mono and stereo feeds into a wide master both ask
// for the same stereo sub-path, which is added once.
void addSubPath(std::vector<QRBSubPath>& list, QRBSubPath subPath) {
    const auto key = UnicodeText::lowercased(subPath.name);
    const bool exists = std::any_of(list.begin(), list.end(),
                                    [&](const QRBSubPath& s) { return UnicodeText::lowercased(s.name) == key; });
    if (!exists) list.push_back(std::move(subPath));
}

// The bus or sub-path of the master that each narrower format feeds.
std::map<std::string, std::string> masterBusesByFormat(const std::string& masterFormat,
                                                       const std::vector<std::string>& otherFormats,
                                                       const std::map<std::string, QRBSubPath>& byFormat,
                                                       std::vector<QRBSubPath>& subPaths) {
    std::map<std::string, std::string> busByFormat{{masterFormat, "MASTER Bus"}};
    for (const auto& f : otherFormats) {
        std::optional<QRBSubPath> subPath;
        // Into a stereo master mono feeds the whole bus; into a wider one it shares the stereo
        // sub-path chosen below.
        if (f == "mono" && masterFormat == "stereo") {
            busByFormat[f] = "MASTER Bus";
            continue;
        }
        if (f == "mono" || f == "stereo") {
            const auto stereo = byFormat.find("stereo");
            if (stereo != byFormat.end()) {
                subPath = QRBSubPath{"MASTER Bus.stereo", "stereo", stereo->second.channels, {}, false};
            } else {
                // Without a conventional stereo sub-path the pair is bus channels 0 and 2, where
                // busLayouts has L and R in its formats wider than stereo. A 4.0 master uses 0 and
                // 1.
                subPath = QRBSubPath{"MASTER Bus.Stereo", "stereo",
                                     masterFormat == "4.0" ? std::vector<std::int64_t>{0, 1} : std::vector<std::int64_t>{0, 2},
                                     {}, false};
            }
        } else if (const auto entry = byFormat.find(f); entry != byFormat.end()) {
            subPath = QRBSubPath{"MASTER Bus." + f, f, entry->second.channels, {}, false};
        }
        // A width with no conventional sub-path feeds the full bus, so its tracks still reach the
        // master.
        if (!subPath) {
            busByFormat[f] = "MASTER Bus";
            continue;
        }
        // The name has to be copied before the next line moves the sub-path away.
        busByFormat[f] = subPath->name;
        addSubPath(subPaths, std::move(*subPath));
    }
    return busByFormat;
}

}  // namespace

void routeMaster(RPPRoutingState& state, std::optional<std::int64_t> masterChannelCount,
                 std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses, RPPTrackNameRegister& names,
                 RPPPreflightReport& report) {
    // With no groups feeding the master, neither a MASTER folder nor its bus is made here.
    if (state.masterFeedGroups.empty()) return;
    // Entry g is the format of masterFeedGroups[g], and the last loop of this function relies on
    // the positions matching.
    std::vector<std::string> widest;
    for (const auto& group : state.masterFeedGroups) {
        widest.push_back(widestFormat(group.format, group.names, state.formatByTrackName));
    }
    std::vector<std::string> candidates = widest;
    // The project's channel count can widen the master but not narrow it: a count of 2 with a 5.1
    // feed still gives 5.1. On a tie the feeding tracks' format stays, as it comes earlier in the
    // list.
    if (masterChannelCount) {
        if (auto format = masterFormatForChannelCount(*masterChannelCount)) candidates.push_back(*format);
    }
    const std::string masterFormat = highestScoring(candidates);

    // A project whose single top-level track is a folder named MASTER keeps that folder instead of
    // being wrapped in another. The pointer stays valid because tracks grows below only when it is
    // null.
    QRBTrack* reused = nullptr;
    if (state.topLevelTrackNames == std::vector<std::string>{"MASTER"}) {
        const auto found = std::find_if(tracks.begin(), tracks.end(), [](const QRBTrack& t) {
            return t.name == "MASTER" && t.kindRawValue() == "routing_folder";
        });
        if (found != tracks.end()) reused = &*found;
    }
    const std::string folderName = makeUniqueTrackName("MASTER", names);

    const auto byFormat =
        subPathsByFormat(QRBConventionalSubPathPolicy::conventionalSubPaths(masterFormat), masterFormat, report);
    // Holds each other format once, then sorts from narrow to wide; that order decides the order
    // of the sub-paths on the bus.
    std::vector<std::string> others;
    for (const auto& f : widest) {
        if (f != masterFormat && std::find(others.begin(), others.end(), f) == others.end()) others.push_back(f);
    }
    std::stable_sort(others.begin(), others.end(),
                     [](const auto& a, const auto& b) { return formatWidthScore(a) < formatWidthScore(b); });
    std::vector<QRBSubPath> subPaths;
    const auto busByFormat = masterBusesByFormat(masterFormat, others, byFormat, subPaths);

    const auto bus = std::find_if(buses.begin(), buses.end(), [](const QRBBus& b) { return b.name == "MASTER Bus"; });
    // The bus can already exist, as wireFolderBuses makes one of this name for a folder called
    // MASTER. It then takes the chosen master format in place of the folder's own.
    if (bus == buses.end()) {
        buses.push_back(QRBBus{.name = "MASTER Bus", .format = masterFormat, .subPaths = subPaths});
    } else {
        bus->format = masterFormat;
        bus->subPaths = subPaths;
    }
    state.usedBusNames.insert("MASTER Bus");

    if (reused != nullptr) {
        reused->format = masterFormat;
        reused->input = "MASTER Bus";
        // The folder is the end of the chain, so an output left from wireFolderBuses is cleared;
        // makeMasterOutput can give it one later.
        reused->output.reset();
    } else {
        QRBTrack folder;
        folder.name = folderName;
        folder.kind = QRBTrackKind::parse("routing_folder");
        folder.format = masterFormat;
        folder.input = "MASTER Bus";
        folder.children = state.topLevelTrackNames;
        tracks.insert(tracks.begin(), std::move(folder));
    }

    // Has to come after the insertion above, which moves the tracks along by one.
    const auto index = indexByName(tracks);
    for (std::size_t g = 0; g < state.masterFeedGroups.size(); ++g) {
        const auto target = busByFormat.find(widest[g]);
        if (target == busByFormat.end()) continue;
        for (const auto& name : state.masterFeedGroups[g].names) {
            // The reused folder listens to MASTER Bus and must not be sent back into it.
            if (reused != nullptr && name == "MASTER") continue;
            const auto found = index.find(name);
            if (found == index.end()) continue;
            auto& output = tracks[found->second].output;
            // Only outputs that stand for the master are rewritten. A track on a folder's bus, or
            // with no output because its main send is off, stays as it is.
            if (output && (*output == "CR" || *output == "MASTER Bus" || output->starts_with("Master "))) {
                output = target->second;
            }
        }
    }
}

// Gathers the bus and sub-path names the tracks refer to, then erases the buses that none of them
// needs. A folder's input counts as well, so its bus stays even when nothing feeds it.
void pruneUnusedBuses(const std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses) {
    std::set<std::string> referenced;
    for (const auto& track : tracks) {
        if (track.output) referenced.insert(*track.output);
        if (track.input) referenced.insert(*track.input);
        for (const auto& send : track.sends) referenced.insert(send.bus);
        referenced.insert(track.extraOutputs.begin(), track.extraOutputs.end());
    }
    std::erase_if(buses, [&](const QRBBus& bus) {
        if (referenced.contains(bus.name)) return false;
        // This comes before the test for the master, so an unreferenced MASTER Bus without
        // sub-paths goes too, while one with sub-paths stays even if none of them is used.
        if (bus.subPaths.empty()) return true;
        if (bus.name == "MASTER Bus") return false;
        // One referenced sub-path is enough to keep the bus: "Drums Bus" stays while a track feeds
        // "Drums Bus.Ls+Rs".
        return std::none_of(bus.subPaths.begin(), bus.subPaths.end(),
                            [&](const QRBSubPath& s) { return referenced.contains(s.name); });
    });
}

}  // namespace RPPToQRBRouting
