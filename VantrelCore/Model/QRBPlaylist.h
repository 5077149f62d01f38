#pragma once

#include "VantrelCore/Model/QRBMIDI.h"
#include "VantrelCore/Model/QRBNestedClip.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One audio playlist of a track as a complete record.
struct QRBPlaylist {
    std::string name{};
    std::vector<QRBNestedClip> clips{};             // in source order
    std::optional<QRBTimebaseMode> timebaseMode{};  // none: the playlist has none of its own
    friend bool operator==(const QRBPlaylist&, const QRBPlaylist&) = default;
};

// One MIDI playlist of a track.
struct QRBMIDIPlaylist {
    std::string name{};
    std::vector<QRBMIDIClip> clips{};
    std::optional<QRBTimebaseMode> timebaseMode{};
    friend bool operator==(const QRBMIDIPlaylist&, const QRBMIDIPlaylist&) = default;
};

// A track whose overlapping clips the Pro Tools target had to spread over layers.
struct QRBOverlapLayeringNote {
    std::string trackName{};
    std::int64_t layerCount = 0;
    friend bool operator==(const QRBOverlapLayeringNote&, const QRBOverlapLayeringNote&) = default;
};
