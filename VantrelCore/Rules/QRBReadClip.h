#pragma once

#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBNestedClip.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// One point of a reader-side clip gain envelope (samples, decibels).
struct ClipGainBreakpoint {
    std::int64_t positionSamples = 0;
    double db = 0.0;
};

// The flat clip record that the Pro Tools and Steinberg importers produce while
// reading, before the read-track assembler turns each into a QRBNestedClip. It
// names its track, gives its length as a duration or as an end, keeps the colour
// as three separate components and counts the source channel from 1. Built in
// code only; never read from or written to a file.
struct QRBReadClip {
    std::string track{};
    std::optional<std::string> region{};          // becomes the clip's name
    std::int64_t start = 0;
    std::optional<std::int64_t> duration{};
    std::optional<std::int64_t> end{};
    std::optional<std::int64_t> channelIndex{};   // the clip's chanTargetLane
    std::optional<std::string> sourceFile{};
    std::optional<std::int64_t> sourceIn{};       // none counts as 0
    std::optional<double> clipGainDB{};
    std::optional<std::vector<ClipGainBreakpoint>> clipGainBreakpoints{};  // none: no envelope
    std::optional<std::int64_t> sourceFileChannel{};  // one-based first source channel
    std::optional<bool> muted{};                  // none counts as not muted
    std::optional<std::uint8_t> clipColorR{};
    std::optional<std::uint8_t> clipColorG{};
    std::optional<std::uint8_t> clipColorB{};
    std::optional<QRBClipColorIntent> colorIntent{};
    std::optional<std::string> playlistName{};
    std::optional<std::string> sourcePoolID{};
    std::optional<double> exactStartSamples{};
    std::optional<double> exactEndSamples{};
    std::optional<double> exactSourceInSamples{};
    std::optional<std::int64_t> syncOffsetSamples{};
    std::optional<double> exactSyncOffsetSamples{};
    std::optional<std::int64_t> tickPosition{};
    std::optional<QRBClipAlternatives> alternatives{};
    std::optional<std::int64_t> sourceLane{};
    std::optional<std::int64_t> compFreshness{};

    // `end` when set, else start + duration (start alone when neither is set).
    std::int64_t resolvedEnd() const;
    // `duration` when set, else end - start (0 when neither is set).
    std::int64_t resolvedDuration() const;
    // The colour when all three components are set, else none.
    std::optional<QRBColor> clipColor() const;

    // The document clip by the assembler's field rules: name from `region`, end
    // resolved, sourceIn none as 0, muted only when true, chanSourceStart one less
    // than sourceFileChannel, chanTargetLane from channelIndex, gain points with
    // extra 0. Fades are left empty: they come from the reader-side fade records.
    QRBNestedClip toNestedClip() const&;
    // The same clip, its texts and alternatives moved out of the record.
    QRBNestedClip toNestedClip() &&;
};
