#pragma once

#include "VantrelCore/Model/QRBSession.h"
#include "VantrelCore/Model/QRBVideoClip.h"
#include "VantrelCore/Platform/VantrelError.h"
#include "VantrelSteinbergTarget/Projection/CPRColourRegistry.h"
#include "VantrelSteinbergTarget/Spec/CPRSessionSpec.h"

#include <map>
#include <string>
#include <string_view>
#include <vector>

// The video tracks of a Cubase/Nuendo project made from a document: how many the target
// holds, the clips of each, Track Versions where the target keeps them (a Nuendo
// project's second video track) and the active version elsewhere, clip geometry in
// seconds, and the video files of the pool.
// The document's video cannot be carried into the project at all.
struct QrbToCprVideoError : VantrelError {
    using VantrelError::VantrelError;
};

namespace QRBToSteinbergTrackAdapter {

struct VideoProjection {
    std::vector<CPRVideoTrackSpec> tracks;
    std::vector<std::string> videoPoolPaths;  // every video file of the pool, in pool order
    std::vector<std::string> warnings;
    std::vector<std::string> infos;
};

// The clips by their track name, each list in input order.
std::map<std::string, std::vector<QRBVideoClip>> groupVideoClipsByTrack(const std::vector<QRBVideoClip>& clips);

// Throws QrbToCprVideoError for more video tracks than the target holds ("Cubase 10 supports at most
// 1 video track(s); source has 2, refusing silent loss"), an active Track Version index
// outside the versions, or a clip of negative length or source start.
VideoProjection projectVideoTracks(const QRBSession& session, std::string_view target, double sampleRate,
                                   ColourRegistry& colours);

}  // namespace QRBToSteinbergTrackAdapter
