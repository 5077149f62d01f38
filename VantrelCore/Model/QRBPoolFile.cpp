/*
 * Works out a pool file's kind and shown name from whichever facts it has, and maps availability
 * to and from text.
 */
#include "VantrelCore/Model/QRBPoolFile.h"

#include "VantrelCore/Model/QRBMediaClassifier.h"
#include "VantrelCore/Model/detail/MediaPathComponent.h"

#include <array>
#include <cstddef>

namespace {

// Indexed by the enum value, so the order must match the enumerators.
constexpr std::array<std::string_view, 3> kAvailabilityTexts{"unknown", "online", "offline"};

}  // namespace

std::string_view rawText(QRBMediaAvailability availability) {
    return kAvailabilityTexts[static_cast<std::size_t>(availability)];
}

std::optional<QRBMediaAvailability> mediaAvailabilityFromRawText(std::string_view text) {
    for (std::size_t i = 0; i < kAvailabilityTexts.size(); ++i) {
        if (kAvailabilityTexts[i] == text) {
            return static_cast<QRBMediaAvailability>(i);
        }
    }
    return std::nullopt;
}

QRBMediaKind QRBPoolFile::resolvedMediaKind() const {
    // A declared kind wins even when the lengths below suggest another.
    if (mediaKind == QRBMediaKind::audio || mediaKind == QRBMediaKind::video) {
        return mediaKind;
    }
    // Only presence counts, so a length of 0 still means audio, as does a file with both sample
    // and frame lengths.
    if (durationSamples || audioInfo) {
        return QRBMediaKind::audio;
    }
    if (durationFrames) {
        return QRBMediaKind::video;
    }
    // With both kinds passed as unknown, the extension alone decides.
    return QRBMediaClassifier::resolveMediaKind(path, QRBMediaKind::unknown, QRBMediaKind::unknown);
}

bool QRBPoolFile::isVideo() const {
    return resolvedMediaKind() == QRBMediaKind::video;
}

std::string QRBPoolFile::displayName() const {
    if (name) {
        return *name;
    }
    return detail::lastMediaPathComponent(path);
}
