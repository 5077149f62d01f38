#pragma once

#include "VantrelSteinbergRead/Container/CPRParsedArchive.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"
#include "VantrelSteinbergRead/Container/FAttributes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct CPRTrackPanner {
    std::int64_t pannerType = 2;
    double x = 0.0;
    double y = 0.0;
};

// The mixer side of a project: output buses, channel records, panners and sends.
namespace CPRMixerReaders {

// outputBuses (and mainOutputVolume) from the "Devices" root. A header that does not
// match changes nothing; throws CPRError when the Devices attributes are malformed.
void readOutputArrangement(const CPRParsedFile& parsed, CPRProjectModel& model);

// The sends of a channel's "SendFolder" list.
std::vector<CPRSendModel> readSends(const std::vector<FAAttr>& sendFolder, bool plus12Scale);
// The stereo panner's type and position, or none.
std::optional<CPRTrackPanner> readTrackPanner(const std::vector<FAAttr>& channel);
// The surround panner's parameters, or the empty map.
std::map<std::string, double> readSurroundPannerParameters(const std::vector<FAAttr>& channel);

// The channel records of the three mixer-relevant track families. Never fail.
void readAudioChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track,
                              const std::map<std::int64_t, std::string>& busNameByUID, bool plus12Scale);
void readDeviceChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track, bool plus12Scale);
void readInstrumentChannelSettings(const CPRParsedFile& parsed, CPRTrackModel& track, bool plus12Scale);

}  // namespace CPRMixerReaders
