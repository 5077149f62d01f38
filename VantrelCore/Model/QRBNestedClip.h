#pragma once

#include "VantrelCore/Model/QRBAlternativeIdentity.h"
#include "VantrelCore/Model/QRBAutomationPoints.h"
#include "VantrelCore/Model/QRBColor.h"
#include "VantrelCore/Model/QRBFade.h"
#include "VantrelCore/Model/QRBTimebaseMode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a clip without a colour of its own is coloured: with the default colour of
// its source session.
enum class QRBClipColorIntent { sourceDefault };

// "sourceDefault".
std::string_view rawText(QRBClipColorIntent intent);

// The intent whose raw text equals `text` exactly, else nothing.
std::optional<QRBClipColorIntent> clipColorIntentFromRawText(std::string_view text);

struct QRBTake;

// The takes of a clip; `activeTakeIndex` is the position in `takes` of the one that plays.
// `takes` has no brace initializer: QRBTake is still incomplete here, and clang
// instantiates the vector's constructor for one (the vector starts empty anyway).
struct QRBClipAlternatives {
    std::vector<QRBTake> takes;
    std::int64_t activeTakeIndex = 0;
    friend bool operator==(const QRBClipAlternatives&, const QRBClipAlternatives&) = default;
};

// One audio clip: a stretch of a source media file placed on a track, a
// playlist, a take or an audio alternative. Positions, lengths and offsets are
// samples at the session rate; ticks count 960,000 per quarter note; gains are decibels.
struct QRBNestedClip {
    std::optional<std::string> name{};
    std::optional<std::string> sourceFile{};    // path or file name, as the reader names it
    std::optional<std::string> sourcePoolID{};  // `id` of the pool file the clip plays
    std::int64_t start = 0;
    std::int64_t end = 0;       // start + length
    std::int64_t sourceIn = 0;  // offset of the clip's first sample within the source
    std::optional<double> exactStartSamples{};  // before rounding to whole samples
    std::optional<double> exactEndSamples{};
    std::optional<double> exactSourceInSamples{};
    std::optional<std::int64_t> syncOffsetSamples{};  // sync point, from the clip's start
    std::optional<double> exactSyncOffsetSamples{};
    std::optional<std::int64_t> tickPosition{};   // start in ticks, for clips in musical time
    std::optional<QRBTimebaseMode> timebaseMode{};  // none: the clip follows its track
    bool muted = false;
    bool loop = false;
    std::optional<QRBColor> color{};
    std::optional<QRBClipColorIntent> colorIntent{};  // never together with `color`
    std::optional<std::int64_t> chanTargetLane{};    // zero-based channel lane of the track
    std::optional<std::int64_t> chanSourceStart{};   // zero-based first source channel
    std::optional<std::int64_t> chanSourceCount{};
    std::optional<double> gainDB{};                  // -inf is silence
    // Positions count from the start of the source media (the axis of sourceIn).
    // None is no envelope; an empty list is an envelope without points.
    std::optional<std::vector<QRBBreakpoint>> gainBreakpoints{};
    std::vector<QRBFade> fades{};
    std::optional<std::string> playlistName{};
    double playRate = 1.0;
    bool preservePitch = false;
    double pitchSemis = 0.0;
    double clipPan = 0.0;  // -1 left ... 1 right
    // No brace initializer, as for QRBClipAlternatives::takes: the optional's
    // constructor would need QRBTake complete under clang.
    std::optional<QRBClipAlternatives> alternatives;
    std::optional<std::int64_t> sourceLane{};
    std::optional<std::int64_t> compFreshness{};  // recorded by an importer, carried unchanged

    // chanSourceStart counted from 1.
    std::optional<std::int64_t> chanSourceStartOneBased() const;
    void setChanSourceStartOneBased(std::optional<std::int64_t> channel);

    // chanSourceStart, or 0 when none. Writing 0 while chanSourceCount is none
    // clears chanSourceStart (0 is then the implicit default).
    std::int64_t chanSourceStartOrZero() const;
    void setChanSourceStartOrZero(std::int64_t channel);

    // chanSourceCount, or 0 when none; writing 0 clears it.
    std::int64_t chanSourceCountOrZero() const;
    void setChanSourceCountOrZero(std::int64_t count);
    friend bool operator==(const QRBNestedClip&, const QRBNestedClip&) = default;
};

// One take of a clip. A take's clip carries no takes of its own in a valid document.
struct QRBTake {
    std::string id{};  // unique among the takes of one clip
    std::optional<std::string> name{};
    QRBIdentityOrigin origin = QRBIdentityOrigin::native;
    std::optional<std::string> sourceToken{};  // opaque, carried unchanged
    std::optional<std::int64_t> sourceLane{};
    QRBNestedClip clip{};
    friend bool operator==(const QRBTake&, const QRBTake&) = default;
};
