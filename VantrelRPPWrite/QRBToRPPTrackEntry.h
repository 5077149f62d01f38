#pragma once

#include <cstdint>
#include <string>

namespace QRBToRPPRoutingProjection {

// What the track walk knows of a track besides its name.
struct TrackDescription {
    std::string kindText{};    // "Audio", "Aux", "Folder", "Master", ...; "Aux" marks bus-like tracks
    std::string formatText{};  // channel-format name
    bool isTickBased = false;
    std::uint8_t timebase = 0;
    friend bool operator==(const TrackDescription&, const TrackDescription&) = default;
};

// One entry of the writer's track walk.
struct TrackEntry {
    std::int64_t index = 0;  // the track's index in the list the walk was built from; unique
    std::string name{};
    TrackDescription description{};
    friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

}  // namespace QRBToRPPRoutingProjection
