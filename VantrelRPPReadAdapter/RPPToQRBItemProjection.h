#pragma once

#include "VantrelRPPRead/RPPProject.h"

#include "VantrelCore/Model/QRBNestedClip.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One REAPER item that plays audio or video as one QRB clip.
namespace RPPToQRBItemProjection {

struct Input {
    const RPPItem* item = nullptr;
    std::string sourceFile;                 // the name under which the clip refers to its media
    std::optional<std::string> sourcePoolID;
    std::string_view fallbackName;          // builds the item key when the item has no IGUID
    std::int64_t startSamples = 0;
    std::int64_t endSamples = 0;
    std::int64_t sourceInSamples = 0;
    std::int64_t sampleRate = 48000;
    bool isVideoItem = false;
    bool useLaneIndex = false;
    std::optional<std::int64_t> tickPosition;
    const std::optional<std::string>* projectFolder = nullptr;  // the conversion's, held by the caller; none: no folder
};

struct Diagnostic {
    std::string category;
    std::string message;
    friend bool operator==(const Diagnostic&, const Diagnostic&) = default;
};

// What the projection of an item gives besides its clip.
struct Extras {
    std::map<std::string, std::string> takeMediaPaths;  // file name of each non-playing take to its path
    std::vector<Diagnostic> diagnostics;
};

struct Result {
    QRBNestedClip clip;
    std::map<std::string, std::string> takeMediaPaths;  // file name of each non-playing take to its path
    std::vector<Diagnostic> diagnostics;
};

// The clip with its name, mute, loop, sync point, timebase, lane, play rate,
// channel selection, gain, gain envelope, colour, fades and takes; the input's
// media names move into it. Never fails.
Result project(Input input);

// The same clip made in `clip`, a clip that holds its defaults (the place in a
// track's list where it stays, so that the large record is not moved there);
// returns the rest of the projection.
Extras projectInto(Input input, QRBNestedClip& clip);

// The value of an envelope (points sorted by position) at a time in seconds,
// linear between points and constant beyond the ends.
double envelopeValue(const RPPEnvelope& sortedPoints, double seconds);

// The shape family ("equal_power" or "equal_gain") and slope of a REAPER fade.
struct FadeShape {
    std::string family;
    double slope = 0.0;
};
FadeShape fadeShape(const RPPFade& fade, bool isFadeOut);

}  // namespace RPPToQRBItemProjection
