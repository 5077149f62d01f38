#pragma once

#include "VantrelSteinbergReadAdapter/SteinbergToQRBAlternativesAdapter.h"
#include "VantrelSteinbergReadAdapter/SteinbergToQRBMediaAdapter.h"

#include "VantrelReadAdaptersCommon/LegacyReadTrackAssembler.h"
#include "VantrelSteinbergRead/CPRProjectModel.h"

#include "VantrelCore/Model/QRBFrameRate.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

// Video tracks as video clips, placed in samples and in frames, with their Track
// Versions as alternatives.
namespace SteinbergToQRBVideoAdapter {

struct Projection {
    std::vector<std::pair<std::string, QRBReadTrackInfo>> trackEntries;
    std::map<std::string, CPRTrackModel> tracksByName;
    std::map<std::int64_t, std::string> nameByPosition;
    std::map<std::string, std::vector<std::string>> versionNames;
    std::map<std::string, std::string> trackByVersionName;
    std::map<std::string, std::int64_t> activeVersionIndex;
    std::vector<QRBVideoClip> videoClips;
    std::vector<std::string> notes;  // what the projection decided for the user to know
};

// Throws CPRError for a value outside the document's integers.
Projection projectVideo(const CPRProjectModel& model, double sampleRate, const QRBFrameRate& frameRate,
                        std::set<std::string>& usedTrackNames, SteinbergToQRBMediaAdapter& media,
                        SteinbergToQRBAlternativesAdapter& alternatives);

}  // namespace SteinbergToQRBVideoAdapter
