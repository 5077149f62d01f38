#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBInsert.h"
#include "VantrelCore/Rules/QRBReadPoints.h"
#include "VantrelReadAdaptersCommon/Model/PTXVolumeTransition.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The routing model of a session: buses, hardware paths, output and input
// assignments, sends, surround panners, folder nesting and the per-track mixer
// flags, keyed by track name. The Pro Tools routing reader fills it from a
// session; the Steinberg import fills the same records from a project, so that
// both imports fold routing into the document the same way. Nothing here is
// tied to the Pro Tools byte layout: identities are 16 lower-case hexadecimal
// digits, and a source without them leaves them absent.
//
// Flag maps hold only the tracks whose flag is set, each with the value true.

struct PTXBus {
    std::int64_t index = 0;  // 1-based position in the bus list; routes and sends carry it
    std::string name;        // the key by which routes and sends find the bus
    std::string format = "stereo";  // "mono", "stereo", "3.0" ... "9.1", then ".h" for h height channels
    std::int64_t channels = 2;      // including height channels
    bool isPhysicalOutput = false;
    std::optional<std::int64_t> parentIndex;           // `index` of the bus this one hangs under
    std::optional<std::string> identity;               // identity key of the bus
    std::optional<std::string> hardwarePathIdentity;   // identity of the hardware output path it is bound to
    std::optional<std::string> bindingName;            // name of its binding when no hardware path matched
    std::vector<std::int64_t> deviceSlots;             // the bus's channel slot numbers, in stored order
    friend bool operator==(const PTXBus&, const PTXBus&) = default;
};

struct PTXHardwarePath {
    std::string name;
    std::vector<std::int64_t> channels;
    std::string identity;  // unique within the list
    bool flag = false;
    friend bool operator==(const PTXHardwarePath&, const PTXHardwarePath&) = default;
};

struct PTXOutputRouting {
    std::string trackName;
    std::string destinationName;  // bus or hardware output the track feeds
    // `index` of the bus of that name; else the stored route code for a main
    // route and 0 for an additional route.
    std::int64_t busIndex = 0;
    bool isAdditional = false;
    friend bool operator==(const PTXOutputRouting&, const PTXOutputRouting&) = default;
};

struct PTXInputRouting {
    std::string trackName;
    std::string inputName;  // the input path or bus assigned to the track
    friend bool operator==(const PTXInputRouting&, const PTXInputRouting&) = default;
};

struct PTXSend {
    std::string sourceName;  // the sending track
    std::int64_t slot = 0;   // 0 to 9
    std::string destinationName;
    std::int64_t busNumber = 0;  // the destination code the source stores (never 0 from Pro Tools)
    bool isPreFader = false;
    bool isMuted = false;
    std::vector<PTXVolumeTransition> volumePoints;
    std::vector<QRBReadMutePoint> mutePoints;
    std::vector<QRBReadPanPoint> panPoints;       // left or mono side
    std::vector<QRBReadPanPoint> panRightPoints;  // right side of a stereo source
    bool panBalance = false;
    bool isActive = true;
    friend bool operator==(const PTXSend&, const PTXSend&) = default;
};

// One panner of a track feeding a multichannel output. A lane is a list of
// points; a missing lane is an empty list. The right-side fields stay empty
// unless `isStereo`.
struct PTXSurroundPan {
    using Lane = std::vector<QRBReadPanPoint>;
    std::string trackName;
    bool isStereo = false;
    std::string destinationFormat;     // format of the bus the track's main output feeds
    std::vector<Lane> leftOwnerLanes;  // the left (or mono) side's 14 raw lanes, by slot
    std::vector<Lane> rightOwnerLanes; // the right side's 14 raw lanes when stereo
    Lane frontPan;
    Lane rearPan;
    Lane frontRear;
    Lane divergenceFront;
    Lane divergenceRear;
    Lane divergenceFR;
    Lane centerPercent;
    Lane sidePercent;
    Lane heightL;
    Lane size;
    Lane frontPanR;
    Lane rearPanR;
    Lane frontRearR;
    Lane divergenceFrontR;
    Lane divergenceRearR;
    Lane divergenceFRR;
    Lane centerPercentR;
    Lane sidePercentR;
    Lane heightR;
    Lane sizeR;
    std::vector<PTXVolumeTransition> lfe;
    friend bool operator==(const PTXSurroundPan&, const PTXSurroundPan&) = default;
};

struct PTXFolderNesting {
    std::string folderName;
    std::vector<std::string> childNames;  // in stored order
    friend bool operator==(const PTXFolderNesting&, const PTXFolderNesting&) = default;
};

struct PTXRoutingData {
    std::vector<PTXBus> buses;
    std::vector<PTXOutputRouting> outputRoutes;
    std::vector<PTXInputRouting> inputRoutes;
    std::vector<PTXSend> sends;
    std::vector<PTXFolderNesting> folderNesting;
    std::set<std::string> routingFolderNames;  // tracks the caller's track table flags as routing folders
    std::map<std::string, QRBColor> trackColors;
    std::set<std::string> uncoloredTracks;  // tracks that say they have no colour of their own
    std::map<std::string, std::string> trackNotes;  // comment texts
    std::vector<PTXSurroundPan> surroundPans;
    std::map<std::string, bool> soloSafeByTrack;
    std::map<std::string, bool> soloByTrack;
    std::set<std::string> disconnectedMainOutputs;  // tracks whose main output is assigned nowhere
    // Tracks at the top of the track hierarchy and in no routing folder; filled
    // only from a source that states the hierarchy (see the Pro Tools reader).
    std::map<std::string, bool> rootTracks;
    std::map<std::string, bool> activeByTrack;  // a track without entry is active
    std::set<std::string> panBalanceTracks;     // stereo panners working as balance controls
    std::map<std::string, std::vector<QRBInsert>> insertsByTrack;
    std::map<std::string, bool> folderMuteByTrack;
    std::map<std::string, bool> folderOpenByTrack;  // a folder without entry: not stated
    std::vector<PTXHardwarePath> hardwarePaths;
    // Up to 16 slots of the default output table, each the identity key of a
    // bus or absent; empty when no slot names a bus.
    std::vector<std::optional<std::string>> defaultOutputBuses;
    friend bool operator==(const PTXRoutingData&, const PTXRoutingData&) = default;
};
