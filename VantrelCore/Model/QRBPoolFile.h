#pragma once

#include "VantrelCore/Model/AudioFileInfo.h"
#include "VantrelCore/Model/QRBMediaKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Whether a pool file was found.
enum class QRBMediaAvailability { unknown, online, offline };

// Returns "unknown", "online" or "offline".
std::string_view rawText(QRBMediaAvailability availability);

// Returns the case whose raw text equals the text exactly (case-sensitive), or nothing.
std::optional<QRBMediaAvailability> mediaAvailabilityFromRawText(std::string_view text);

// A named region inside a pool file.
struct QRBPoolFileRegion {
    std::string name;
    double startSamples = 0;
    double lengthSamples = 0;
    double originSeconds = 0;
    friend bool operator==(const QRBPoolFileRegion&, const QRBPoolFileRegion&) = default;
};

// One media file of the session's pool. Clips and video clips name it by `id`
// in their sourcePoolID. The source's hints and the probed audioInfo are kept
// side by side, never merged.
struct QRBPoolFile {
    std::optional<std::string> id;
    std::string path;  // as the document carries it; after relinking, the relinked path
    std::optional<std::string> originalPath;  // as the source project stored it
    std::optional<std::string> name;
    std::vector<QRBPoolFileRegion> regions;
    std::optional<double> originSeconds;
    std::optional<std::int64_t> durationFrames;   // video frames
    std::optional<std::int64_t> durationSamples;
    std::optional<std::int64_t> channelsHint;
    std::optional<std::int64_t> sampleRateHint;
    std::optional<std::int64_t> bitDepthHint;
    QRBMediaKind mediaKind = QRBMediaKind::unknown;  // as the import adapter declared it
    QRBMediaAvailability availability = QRBMediaAvailability::unknown;
    std::optional<AudioFileInfo> audioInfo;

    // The effective kind: a declared audio or video kind, else audio when a
    // sample length or probed audio facts exist, else video when a frame length
    // exists, else the kind of the path's extension.
    QRBMediaKind resolvedMediaKind() const;

    // True exactly when resolvedMediaKind() is video.
    bool isVideo() const;

    // `name` when present (even empty), else the last component of `path`.
    std::string displayName() const;

    friend bool operator==(const QRBPoolFile&, const QRBPoolFile&) = default;
};
