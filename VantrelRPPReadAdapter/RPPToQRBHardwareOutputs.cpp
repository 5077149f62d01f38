/*
 * Turns the direct hardware outputs of REAPER tracks, and the output of the master, into buses and
 * points the tracks at them. mapHardwareOutputs gathers the names in use, has mapTrackOutputs make
 * the hardware buses and note in FeedTables who feeds them, and then lets makeMasterOutput connect
 * the MASTER folder, which must already exist by then. applyFeeds comes last, so a hardware main
 * output replaces whatever the earlier steps left in the track. One set of used names runs through
 * all the steps and keeps new buses apart from existing ones and from each other.
 */
#include "VantrelRPPReadAdapter/RPPToQRBRouting.h"

#include "VantrelRPPReadAdapter/RPPPreflightReport.h"
#include "VantrelRPPReadAdapter/detail/RPPAdapterNumbers.h"

#include "VantrelCore/Model/QRBChannelFormats.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace RPPToQRBRouting {
namespace {

// Starts count from zero. A sourceWidth of 0 means that the project gave no usable source channels
// (a negative value).
struct DecodedChannels {
    std::int64_t destinationStart = 0;
    std::int64_t destinationWidth = 2;
    std::int64_t sourceStart = 0;
    std::int64_t sourceWidth = 0;
};

// Unpacks the two packed numbers of a hardware output. A destination below 1024 is the first
// channel of a stereo pair; from 1024 on, the rest is the first channel and the width comes from
// the source value. Destination 1026 with source 3072 gives six channels from channel 2.
DecodedChannels decodeHWOutChannels(const RPPHWOut& out, std::int64_t nchan) {
    const std::int64_t d = out.destination;
    const std::int64_t s = out.sourceChannels;
    DecodedChannels c;
    c.destinationStart = d < 1024 ? d : d - 1024;
    if (d < 1024) {
        c.destinationWidth = 2;
    } else if (s >= 2048) {
        // The bits from the eleventh up hold half the width, so a shift by 9 instead of 10 doubles
        // it: 3072 is 3 * 1024, and 3072 >> 9 is 6.
        c.destinationWidth = s >> 9;
    } else if (s >= 1024) {
        c.destinationWidth = 1;
    } else {
        // Here the source value states no width, so the track's own channel count is used, with
        // one channel as the least.
        c.destinationWidth = nchan < 2 ? 1 : nchan;
    }
    if (s >= 0) {
        // The low ten bits are the first source channel and the next ten a width code: 0 is a
        // pair, 1 a single channel, and from 2 on the width is twice the code. So 1027 is one
        // channel from channel 3, and 3072 is six from channel 0.
        c.sourceStart = s & 1023;
        const std::int64_t code = (s >> 10) & 1023;
        c.sourceWidth = code == 0 ? 2 : code == 1 ? 1 : 2 * code;
    }
    return c;
}

// A width that matches none of the four formats gives no value, and mapTrackOutputs then makes no
// bus for that output.
std::optional<std::string> widthFormat(std::int64_t width) {
    static constexpr std::array<std::string_view, 4> kOutputFormats{"mono", "stereo", "5.0", "5.1"};
    const auto format = QRBChannelFormats::withChannelCount(width, kOutputFormats);
    if (!format) return std::nullopt;
    return std::string(*format);
}

// Three outputs of a track "Bass" become "Bass", "Bass 2" and "Bass 3". The name is entered in the
// set at once, so a later call can't give it out again; the comparison is exact, case included.
std::string uniqueOutputName(const std::string& base, std::set<std::string>& used) {
    std::string candidate = base;
    for (std::int64_t n = 2; used.contains(candidate); ++n) candidate = base + " " + std::to_string(n);
    used.insert(candidate);
    return candidate;
}

// Keeps the REAPER output next to the bus made from it, because applyFeeds needs its level, pan,
// mute and send mode to report what a feed loses.
struct HardwareFeed {
    std::string bus;
    RPPHWOut entry;
};

// Both maps go by QRB track name. A track whose main send is on appears only among the parallel
// feeds; one with it off has its first hardware bus as main output and any further ones as
// parallel feeds.
struct FeedTables {
    std::map<std::string, std::string> mainHardwareOutputs;
    std::map<std::string, std::vector<HardwareFeed>> parallelHardwareFeeds;
};

// Names of aux tracks and folders are reserved along with buses and sub-paths, but those of audio
// tracks aren't. An audio track "Bass" can thus feed a hardware bus "Bass", while an aux of that
// name gets "Bass 2".
std::set<std::string> takenOutputNames(const HardwareOutputRequest& request, const std::vector<QRBTrack>& tracks,
                                       const std::vector<QRBBus>& buses) {
    std::set<std::string> used;
    for (const auto& bus : buses) {
        used.insert(bus.name);
        for (const auto& subPath : bus.subPaths) used.insert(subPath.name);
    }
    for (const auto& subPath : request.controlRoomSubPaths) used.insert(subPath.name);
    for (const auto& track : tracks) {
        const auto kind = track.kindRawValue();
        if (!track.name.empty() && (kind == "aux" || kind == "routing_folder")) used.insert(track.name);
    }
    return used;
}

void mapTrackOutputs(const RPPTrack& rppTrack, const std::string& mainName, std::vector<QRBTrack>& tracks,
                     std::set<std::string>& used, std::vector<QRBHardwareBus>& hardwareBuses, FeedTables& tables,
                     RPPPreflightReport& report) {
    std::vector<HardwareFeed> feeds;
    // If no track has this name the hardware buses are still made, only without output edges.
    const auto qrbTrack = std::find_if(tracks.begin(), tracks.end(),
                                       [&](const QRBTrack& t) { return t.name == mainName; });
    for (std::size_t k = 0; k < rppTrack.hwOuts.size(); ++k) {
        const RPPHWOut& out = rppTrack.hwOuts[k];
        const auto channels = decodeHWOutChannels(out, rppTrack.nchan);
        // An output of an unnamed track is called after its first channel, counted from one: start
        // 2 gives "HW 3".
        const std::string base = rppTrack.name.empty()
                                     ? "HW " + std::to_string(channels.destinationStart + 1)
                                     : rppTrack.name;
        const std::string name = uniqueOutputName(base, used);
        if (qrbTrack != tracks.end()) {
            // The edge is recorded before the width is checked, so the track keeps the details of
            // an output even if no bus is made for it. Send mode 1 taps ahead of the effects and
            // therefore counts as pre-fader too; mode 3 is pre-fader only.
            qrbTrack->outputEdges.push_back(QRBOutputEdge{.bus = name,
                                                          .isMain = rppTrack.mainSend.enabled == 0 && k == 0,
                                                          .gain = out.volume,
                                                          .pan = out.pan,
                                                          .muted = out.mute != 0,
                                                          .preFader = out.sendMode == 1 || out.sendMode == 3,
                                                          .preFX = out.sendMode == 1,
                                                          .destinationStart = channels.destinationStart,
                                                          .destinationWidth = channels.destinationWidth,
                                                          .sourceStart = channels.sourceStart,
                                                          .sourceWidth = channels.sourceWidth,
                                                          .polarityInverted = out.phase != 0});
        }
        const auto format = widthFormat(channels.destinationWidth);
        if (!format) {
            report.addInfo("HW output skipped", mainName, std::nullopt, std::nullopt,
                           "Direct hardware output is " + std::to_string(channels.destinationWidth) +
                               "-channel \u2014 only mono/stereo/5.0/5.1 physical buses are emitted so far.");
            continue;
        }
        std::vector<std::int64_t> physical;
        // Physical channels count from one: start 2 with width 2 gives 3 and 4.
        for (std::int64_t c = 1; c <= channels.destinationWidth; ++c) physical.push_back(channels.destinationStart + c);
        hardwareBuses.push_back(QRBHardwareBus{.name = name, .format = *format, .channels = physical, .outputName = name});
        feeds.push_back({name, out});
    }
    // If every output was skipped, the tables get no entry and applyFeeds leaves the track's
    // routing alone.
    if (feeds.empty()) return;
    // With the main send on, the track keeps its path to the master and all its hardware buses run
    // beside it. With it off, the first hardware bus becomes the main output below.
    if (rppTrack.mainSend.enabled != 0) {
        std::string names;
        for (const auto& feed : feeds) names += (names.empty() ? "" : ", ") + feed.bus;
        tables.parallelHardwareFeeds[mainName] = feeds;
        report.addInfo("Hardware + master output", mainName, std::nullopt, std::nullopt,
                       "Track feeds both the master and hardware; main output stays on the master chain, hardware "
                       "feed(s) emitted as PT send(s) \u2192 " + names + ".");
        return;
    }
    tables.mainHardwareOutputs[mainName] = feeds.front().bus;
    // The first feed is left out, as it is already the main output and would otherwise be added a
    // second time.
    if (feeds.size() > 1) {
        tables.parallelHardwareFeeds[mainName] = std::vector<HardwareFeed>(feeds.begin() + 1, feeds.end());
    }
}

void makeMasterOutput(std::int64_t masterChannelCount, std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses,
                      std::set<std::string>& used, bool& removeControlRoom, RPPPreflightReport& report) {
    const bool hasMasterFolder = std::any_of(tracks.begin(), tracks.end(), [](const QRBTrack& t) {
        return t.name == "MASTER" && t.kindRawValue() == "routing_folder";
    });
    // Without a MASTER folder no track could carry the output, so "CR" stays in use and
    // removeControlRoom is left as it was.
    if (!hasMasterFolder) return;
    const auto format = masterFormatForChannelCount(masterChannelCount);
    if (!format) {
        report.addInfo("Master output skipped", std::nullopt, std::nullopt, std::nullopt,
                       "Reaper master is " + std::to_string(masterChannelCount) +
                           "-channel \u2014 only mono/stereo/5.0/5.1/7.1.2 main buses are emitted so far; MASTER left "
                           "on CR.");
        return;
    }
    const std::string name = uniqueOutputName("MASTER Out", used);
    // Inserting at the front invalidates iterators into buses, so MASTER Bus has to be looked up
    // after this call.
    buses.insert(buses.begin(),
                 QRBBus{.name = name, .format = *format, .channels = masterChannelCount, .isDefaultMonitor = true});
    for (auto& track : tracks) {
        // A MASTER folder with its main output disconnected isn't connected again here, though the
        // bus is still made.
        if (track.name == "MASTER" && track.kindRawValue() == "routing_folder" && !track.mainOutputDisconnected) {
            track.output = name;
        }
    }
    removeControlRoom = true;
    // The caller is told to remove the control room, so tracks still on "CR" move to MASTER Bus;
    // otherwise they would name an output that is going away.
    for (auto& track : tracks) {
        if (track.output == "CR") track.output = "MASTER Bus";
    }
    report.addInfo("Master output", std::nullopt, std::nullopt, std::nullopt,
                   "Reaper master feeds logical bus `" + name + "` (" + *format +
                       "); assign that bus to your local Output in the target DAW if required.");
}

// Uses the same 0.0001 limits as the plain test in applyFeeds, so a feed that isn't plain yields
// at least one entry for the warning. A volume of 0.5 reads "level -6.0 dB".
std::string droppedFeedProperties(const RPPHWOut& out) {
    std::vector<std::string> parts;
    if (std::fabs(out.volume - 1.0) >= 0.0001) {
        // The floor keeps log10 away from zero: a volume of 0 reads as -140.0 dB instead of minus
        // infinity.
        parts.push_back(RPPAdapterDetail::format("level %+.1f dB", 20.0 * std::log10(std::max(0.0000001, out.volume))));
    }
    if (std::fabs(out.pan) >= 0.0001) parts.push_back("pan");
    if (out.mute != 0) parts.push_back("mute");
    if (out.sendMode != 0) parts.push_back("pre-fader tap");
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

void applyFeeds(const FeedTables& tables, bool steinbergTarget, std::vector<QRBTrack>& tracks,
                RPPPreflightReport& report) {
    for (auto& track : tracks) {
        const auto main = tables.mainHardwareOutputs.find(track.name);
        if (main != tables.mainHardwareOutputs.end()) {
            track.output = main->second;
            // routeFolders marks tracks with their main send off as disconnected; with a hardware
            // bus as main output that no longer holds.
            track.mainOutputDisconnected = false;
        }
    }
    for (auto& track : tracks) {
        const auto feeds = tables.parallelHardwareFeeds.find(track.name);
        if (feeds == tables.parallelHardwareFeeds.end()) continue;
        for (const auto& feed : feeds->second) {
            const auto& out = feed.entry;
            const bool plain = std::fabs(out.volume - 1.0) < 0.0001 && std::fabs(out.pan) < 0.0001 && out.mute == 0 &&
                               out.sendMode == 0;
            // This only decides about the warning. The bus joins extraOutputs in either case, and
            // a feed at unity level, centred, unmuted and with send mode 0 has nothing to lose.
            if (!plain && !steinbergTarget) {
                report.addWarning("Hardware feed level", track.name, std::nullopt, std::nullopt,
                                  "Parallel hardware feed to '" + feed.bus +
                                      "' becomes a Pro Tools multi-assign output, which has no fader \u2014 " +
                                      droppedFeedProperties(out) +
                                      " dropped. Bake the feed level or route via a dedicated bus if it must be heard.");
            }
            track.extraOutputs.push_back(feed.bus);
        }
    }
}

}  // namespace

std::vector<QRBHardwareBus> mapHardwareOutputs(const HardwareOutputRequest& request, std::vector<QRBTrack>& tracks,
                                               std::vector<QRBBus>& buses, bool& removeControlRoom,
                                               RPPPreflightReport& report) {
    // Taken before the first new bus is named; from here on the set is passed by reference and
    // grows with each name given out.
    auto used = takenOutputNames(request, tracks, buses);
    std::vector<QRBHardwareBus> hardwareBuses;
    FeedTables tables;
    for (std::size_t i = 0; i < request.rppTracks.size(); ++i) {
        const RPPTrack& rppTrack = request.rppTracks[i];
        if (rppTrack.hwOuts.empty()) continue;
        // The QRB name finds the track even when the REAPER name is empty or shared.
        const std::string& mainName = i < request.mainTrackNames.size() ? request.mainTrackNames[i] : rppTrack.name;
        mapTrackOutputs(rppTrack, mainName, tracks, used, hardwareBuses, tables, report);
    }
    makeMasterOutput(request.masterChannelCount, tracks, buses, used, removeControlRoom, report);

    const auto masterBus = std::find_if(buses.begin(), buses.end(), [](const QRBBus& b) { return b.name == "MASTER Bus"; });
    // The rotation brings MASTER Bus to the front and keeps the others in order: an order of
    // "MASTER Out", "Drums Bus", "MASTER Bus" becomes "MASTER Bus", "MASTER Out", "Drums Bus".
    if (masterBus != buses.end() && masterBus != buses.begin()) std::rotate(buses.begin(), masterBus, masterBus + 1);

    if (!request.hardwareOutputBuses) {
        if (!hardwareBuses.empty()) {
            for (std::size_t i = 0; i < hardwareBuses.size(); ++i) {
                // Inserting at position i keeps the buses in the order they were made. They keep
                // their names too, so the entries in the feed tables still match them.
                buses.insert(buses.begin() + static_cast<std::ptrdiff_t>(i),
                             QRBBus{.name = hardwareBuses[i].name, .format = hardwareBuses[i].format});
            }
            report.addInfo("Hardware outputs", std::nullopt, std::nullopt, std::nullopt,
                           "Hardware Output Buses is OFF \u2014 " + std::to_string(hardwareBuses.size()) +
                               " hardware bus(es) emitted as internal buses (no physical binding).");
            // Emptied so that the caller gets no physical buses and the closing report about them
            // isn't written.
            hardwareBuses.clear();
        }
        removeControlRoom = true;
        // Searched again because the insertions above can invalidate the earlier iterator.
        const auto master = std::find_if(buses.begin(), buses.end(), [](const QRBBus& b) { return b.name == "MASTER Bus"; });
        std::optional<std::string> replacement;
        if (master != buses.end()) {
            replacement = master->name;
        } else if (!buses.empty()) {
            replacement = buses.front().name;
        }
        // Tracks on "CR" move to MASTER Bus or, without one, to the first bus in the list. If
        // there are no buses at all, "CR" stays.
        if (replacement) {
            for (auto& track : tracks) {
                if (track.output == "CR") track.output = replacement;
            }
        }
    }
    // Works from the tables alone, so the tracks get their feeds even when the list of hardware
    // buses was emptied above.
    applyFeeds(tables, request.steinbergTarget, tracks, report);
    if (!hardwareBuses.empty()) {
        report.addInfo("Hardware outputs", std::nullopt, std::nullopt, std::nullopt,
                       "Reconstructed " + std::to_string(hardwareBuses.size()) +
                           " physical-output bus(es) from Reaper HWOUT. " +
                           (request.steinbergTarget
                                ? "written as output bus(es) \u2014 route them to your hardware in the target's Audio "
                                  "Connections."
                                : "Assign each to your hardware in Pro Tools I/O Setup \u203A Output (the Output tab is "
                                  "machine-specific and can't be carried in the session)."));
    }
    return hardwareBuses;
}

}  // namespace RPPToQRBRouting
