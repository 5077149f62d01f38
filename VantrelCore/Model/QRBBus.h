#pragma once

#include "VantrelCore/Model/QRBColor.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A named subset of the channels of a bus or of the Control Room. Channel
// numbers are positions among the parent's channels, counted from 0.
struct QRBSubPath {
    std::string name;
    std::string format;
    std::vector<std::int64_t> channels;
    std::vector<std::int64_t> heightChannels;
    bool isRouted = false;
    friend bool operator==(const QRBSubPath&, const QRBSubPath&) = default;
};

// One bus of the source session. Output edges and sends name their
// destination by `name`; `id` and `parentBusId` nest buses in one another.
struct QRBBus {
    std::string name;
    std::string format;  // "mono", "stereo", "5.1", "7.1.2", ...
    std::optional<QRBColor> color;
    std::vector<QRBSubPath> subPaths;
    std::optional<std::int64_t> id;
    std::optional<std::int64_t> parentBusId;
    std::int64_t channels = 0;  // 0: not given
    bool isPhysicalOutput = false;
    bool isDefaultMonitor = false;
    std::optional<std::int64_t> hwPathIndex;  // index into the session's hardwarePaths
    std::optional<std::string> hwBindingName;
    std::vector<std::int64_t> deviceSlots;
    friend bool operator==(const QRBBus&, const QRBBus&) = default;
};

// One hardware output bus of the source.
struct QRBHardwareBus {
    std::string name;
    std::string format;
    std::vector<std::int64_t> channels;
    std::string outputName;
    friend bool operator==(const QRBHardwareBus&, const QRBHardwareBus&) = default;
};

// A named group of physical channels.
struct QRBHardwarePath {
    std::string name;
    std::vector<std::int64_t> channels;
    friend bool operator==(const QRBHardwarePath&, const QRBHardwarePath&) = default;
};
