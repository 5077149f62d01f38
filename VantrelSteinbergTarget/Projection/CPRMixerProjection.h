#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

// The mixer side of the projection of a document onto a Cubase/Nuendo session: the output
// buses (a multichannel main bus with child buses for the master's sub-paths, the
// hardware outputs), where each track's main output goes, and its sends and additional
// outputs as send slots. Plain functions over the document; none fails: what the project
// cannot carry is a warning and a fallback.
namespace QRBToSteinbergMixerAdapter {

// The output buses of the project and the tables routing looks names up in.
struct OutputPlan {
    std::vector<CPRBusSpec> buses;          // the main bus first, then the extra hardware buses
    std::optional<std::string> mainBusName;  // a multichannel main bus; none: the stereo main output
    std::optional<double> masterVolumeDb;    // none when the document has none or exactly 0
    std::optional<std::string> defaultOutputName;  // = mainBusName
    std::string mainFormat = "stereo";
    std::set<std::string> masterInputs;            // inputs of the master tracks (with a main bus)
    std::map<std::string, std::string> subPathRoutes;  // sub-path -> the bus receiving it
    std::map<std::string, std::string> busFormats;     // every output bus and child bus -> format
    std::vector<std::string> warnings;
};

// The group and FX tracks of the project and the routing table they form. Filled by the
// group projection; the sends and the track routing read `groupNames`, `groupFormats`
// and `inputToGroup`.
struct GroupPlan {
    std::vector<CPRGroupTrackSpec> groupTracks;
    std::set<std::string> groupNames;
    std::map<std::string, std::string> groupFormats;
    std::vector<std::int64_t> trackOrdinals;
    std::map<std::string, std::string> inputToGroup;  // bus or group name -> the group receiving it
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
    friend bool operator==(const GroupPlan&, const GroupPlan&) = default;
};

// A master track: kind master, or a routing folder named exactly "MASTER".
bool isMasterTrack(const QRBTrack& track);

// The speaker codes of a sub-path: its (lower-cased) format's codes, else its channel list
// when that equals a known layout; none otherwise. Mono is the single code 2.
std::optional<std::vector<std::int64_t>> speakerCodes(const std::string& format, const std::vector<std::int64_t>& channels);
// The format whose codes are exactly these ("" for none).
std::string formatName(const std::vector<std::int64_t>& codes);
// The speaker letters of codes joined (L R C Lfe Ls Rs Lss Rss Ltf Rtf, else "Ch<n>").
std::string speakerLetters(const std::vector<std::int64_t>& codes);

// The project's output buses from the document's master tracks, buses and hardware outputs.
OutputPlan planOutputs(const QRBSession& session, const std::string& extension);

// Where a track's main output goes: a group, an output bus, a sub-path's bus, the main bus,
// or none (the project's main output). A named output that resolves to nothing is a
// warning (the track plays through the main output).
struct TrackOutput {
    std::optional<std::string> output;
    std::vector<std::string> warnings;
};
TrackOutput planTrackOutput(const QRBTrack& track, const std::string& name, const std::string& format,
                            const OutputPlan& outputs, const GroupPlan& groups);

// The format a mono track's sends carry to a stereo destination: "stereo" when its
// inserts (by slot) widen it with one 1-in/2-out insert followed only by 1/1 or 2/2
// inserts; the format itself otherwise.
std::string effectiveSendSourceFormat(const std::string& format, const std::vector<QRBInsert>& inserts);

// The track's sends, then its additional outputs, as send slots 0...7.
struct SendPlan {
    std::vector<CPRSendWriteSpec> sends;
    std::vector<std::string> warnings;
};
SendPlan projectSends(const QRBTrack& track, const std::string& name, const std::string& format, double sampleRate,
                      const OutputPlan& outputs, const GroupPlan& groups);

}  // namespace QRBToSteinbergMixerAdapter
