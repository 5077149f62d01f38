#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBBus.h"
#include "VantrelCore/Model/QRBSend.h"
#include "VantrelCore/Model/QRBTrack.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

struct RPPPreflightReport;
struct RPPTrackNameRegister;

// A folder child that feeds its parent from a channel other than the first.
struct RPPParentChannelOffset {
    std::int64_t offset = 0;
    double pan = 0.0;
    double width = 1.0;
    std::int64_t panMode = 0;
};

// Top-level tracks of one format that feed the master.
struct RPPMasterFeedGroup {
    std::string format;
    std::vector<std::string> names;
};

// What the track conversion collects for the routing passes that follow it.
struct RPPRoutingState {
    std::set<std::string> usedBusNames;
    std::map<std::string, std::vector<std::string>> childrenByFolder;
    std::map<std::string, RPPParentChannelOffset> parentChannelOffsets;
    std::set<std::string> mainSendOffTracks;
    std::vector<RPPMasterFeedGroup> masterFeedGroups;
    std::vector<std::string> topLevelTrackNames;
    std::map<std::string, std::string> formatByTrackName;  // surround output format of panner tracks
    std::map<std::int64_t, std::vector<std::int64_t>> trackIndexMap;  // REAPER index to QRB positions
};

// Folder, send, master and hardware-output routing of the converted tracks.
namespace RPPToQRBRouting {

// Wires routing folders to their buses and children to their parents' buses
// (sub-paths for channel offsets); tracks left without output play to "CR".
void routeFolders(std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses, RPPRoutingState& state,
                  RPPPreflightReport& report);

// Turns every AUXRECV into sends of the sending tracks to the receiver's input
// bus, at most ten per track (the rest are reported).
void routeSends(std::span<const RPPTrack> rppTracks, RPPRoutingState& state, std::vector<QRBTrack>& tracks,
                std::vector<QRBBus>& buses, std::int64_t sampleRate, RPPPreflightReport& report);

struct SendFormats {
    std::string sender;
    std::string receiver;
};

// One send with its level, pan and mute lanes.
QRBSend makeSend(const RPPAuxRecv& receive, const std::string& bus, std::int64_t slot, const SendFormats& formats,
                 std::int64_t sampleRate);

// Makes the "MASTER" routing folder fed by "MASTER Bus" (with sub-paths for
// narrower groups) and points the top-level tracks at it.
void routeMaster(RPPRoutingState& state, std::optional<std::int64_t> masterChannelCount,
                 std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses, RPPTrackNameRegister& names,
                 RPPPreflightReport& report);

// Removes the buses no track output, input, send or extra output names.
void pruneUnusedBuses(const std::vector<QRBTrack>& tracks, std::vector<QRBBus>& buses);

// The widest surround format recorded for the names, else the group's own format.
std::string widestFormat(const std::string& format, std::span<const std::string> names,
                         const std::map<std::string, std::string>& formatByTrackName);

// The conventional sub-paths of a master bus keyed by format; when two share a
// format the first is kept and the report says which one is used.
std::map<std::string, QRBSubPath> subPathsByFormat(const std::vector<QRBSubPath>& subPaths,
                                                   const std::string& busFormat, RPPPreflightReport& report);

// The width score of a format, 0 for formats outside the table.
std::int64_t formatWidthScore(const std::string& format);

// The main-bus format of a master with this many channels: mono, stereo, 5.0,
// 5.1 or 7.1.2; nothing for other counts.
std::optional<std::string> masterFormatForChannelCount(std::int64_t count);

struct HardwareOutputRequest {
    std::span<const RPPTrack> rppTracks;
    // The name of the main QRB track of each REAPER track, in the same order;
    // REAPER names may be empty or repeated, these are unique.
    std::span<const std::string> mainTrackNames;
    std::int64_t masterChannelCount = 2;
    std::vector<QRBSubPath> controlRoomSubPaths;
    bool hardwareOutputBuses = true;
    bool steinbergTarget = false;
};

// Turns HWOUT lines into hardware buses and output edges and the master's
// channel count into the master output bus; returns the hardware buses.
std::vector<QRBHardwareBus> mapHardwareOutputs(const HardwareOutputRequest& request, std::vector<QRBTrack>& tracks,
                                               std::vector<QRBBus>& buses, bool& removeControlRoom,
                                               RPPPreflightReport& report);

}  // namespace RPPToQRBRouting
