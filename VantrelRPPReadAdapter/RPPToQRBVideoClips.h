#pragma once

#include "VantrelCore/Model/QRBFrameRate.h"
#include "VantrelCore/Model/QRBPoolFile.h"
#include "VantrelCore/Model/QRBTrack.h"
#include "VantrelCore/Model/QRBVideoClip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The clips of the video tracks listed once more as the session's video clips.
namespace RPPToQRBVideoClips {

// Video clips of every video track: its own clips, then those of each playlist.
std::vector<QRBVideoClip> projectVideoClips(std::span<const QRBTrack> tracks, std::span<const QRBPoolFile> poolFiles,
                                            std::int64_t sampleRate, const std::optional<QRBFrameRate>& frameRate);

struct ListContext {
    const std::map<std::string, std::string>* videoPathIndex = nullptr;
    std::int64_t sampleRate = 48000;
    double fps = 24.0;
};

// The video clips of one clip list, with positions in frames and samples.
std::vector<QRBVideoClip> videoClipsOfList(std::span<const QRBNestedClip> clips, const QRBTrack& track,
                                           const std::optional<std::string>& playlistName, const ListContext& context);

}  // namespace RPPToQRBVideoClips
