#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelReadAdaptersCommon/Model/PTXVolumeTransition.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The values the Pro Tools readers hand to the import: one record per track,
// audio region, clip placement, fade, volume breakpoint and clip-gain row.
// Positions and lengths are samples at the session rate unless a field says
// ticks (960,000 per quarter note); gains are decibels.

struct PTXTrack {
    std::string name;
    std::string kind = "Audio";   // "Audio", "Aux", "Master", "VCA", "Video", ...
    std::string format = "mono";  // "mono", "stereo", "5.1", ...; refined by the import
    std::int64_t index = 0;       // position among the tracks the reader accepted
    bool rowFlag = false;
};

// The timeline reader's names for these fields: lengthSamples = length,
// sourceStartSamples = sourceOffset, offsetSamples = startOffset,
// sourceLengthSamples = lengthB, placementLengthSamples = lengthC,
// audioFileIndex = fileIndex, regionOffset = recordOffset, sourceChannel = childIndex.
struct PTXRegion {
    std::string name;
    std::int64_t index = 0;  // position of the row in its region list
    std::int64_t sampleRate = 48000;
    std::int64_t length = 0;
    std::int64_t sourceOffset = 0;
    std::optional<std::int64_t> startOffset;
    std::int64_t lengthB = 0;
    std::int64_t lengthC = 0;
    std::string label;
    std::int64_t fileIndex = 0;  // index of the source file in the audio pool
    std::optional<std::int64_t> recordOffset;
    std::optional<std::int64_t> childIndex;
    std::string sourceFile;  // filled by the import from the audio pool entry at fileIndex
};

// The timeline reader's names: startSamples = start, lengthSamples = length,
// gainDB = gain, gainBreakpoints = extraPoints, color = colour, colorAssigned =
// hasColourBytes, regionOffsetSamples = regionStartOffset.
struct PTXClipPlacement {
    std::string trackName;
    std::string regionName;  // "region_" + index when the region is unknown
    std::int64_t regionIndex = 0;
    std::int64_t start = 0;
    std::optional<std::int64_t> startTicks;  // on tick-based rows only
    std::int64_t length = 0;
    double gain = 0;
    std::shared_ptr<const std::vector<std::pair<std::int64_t, double>>> extraPoints;  // clip-gain envelope of group members
    bool rowFlag = false;
    std::int64_t ordinal = 0;
    std::string regionLabel;
    std::optional<QRBColor> colour;
    bool hasColourBytes = true;  // false only for the "no colour" index FE FF
    std::optional<std::int64_t> regionStartOffset;
    bool isMuted = false;
    std::int64_t channelIndex = 0;  // ordinal of the clip's row among the rows of its track
    std::string sourceFile;
};

// One fade or crossfade. The timeline reader's names: regionName = note,
// positionSamples = position, direction = kind, durationSamples =
// settingsLength, startSamples = start, curveSlope = shapeParameter.
//
// `start` is the first sample of the fade on the timeline and the fade covers
// [start, start + settingsLength): a fade-in starts at its clip's start, a
// fade-out starts `settingsLength` before its clip's end and ends at it, and a
// crossfade starts before the cut (`position`) by its lead-in. `position` is
// the record's anchor as stored (converted to samples on tick-based tracks).
struct PTXFade {
    std::string trackName;
    std::string note;
    std::int64_t position = 0;
    std::string kind = "fade_in";    // "fade_in", "fade_out", "crossfade"
    std::string curve = "standard";  // "standard", "equal_power", "equal_gain", "custom"
    std::string shape = "standard";  // "standard", "s_curve"
    std::int64_t settingsLength = 0;  // the fade's length in samples, as stored
    std::int64_t start = 0;
    double shapeParameter = 0;
    friend bool operator==(const PTXFade&, const PTXFade&) = default;
};

// Where the fade finishes: start + settingsLength (for a fade-out, its clip's
// end); nothing when the sum does not fit 64 bits.
inline std::optional<std::int64_t> fadeEndSamples(const PTXFade& fade) {
    std::int64_t end = 0;
    if (__builtin_add_overflow(fade.start, fade.settingsLength, &end)) return std::nullopt;
    return end;
}

struct PTXFileDescriptor {
    std::int64_t fileIndex = 0;
    std::int64_t descriptorOffset = 0;
    std::int64_t closingRecordType = 0;
    std::string name;
};

struct ClipGainEntry {
    std::int64_t rowIndex = 0;
    double gain = 0;  // rounded to 0.01 dB
    bool hasEnvelope = false;
    std::vector<std::pair<std::int64_t, double>> points;
};
