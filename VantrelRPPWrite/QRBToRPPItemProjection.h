#pragma once

#include "VantrelRPPWrite/RPPElement.h"

#include "VantrelCore/Rules/QRBReadFade.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// The ITEM element of one REAPER item from flat values the item emission has
// worked out: which lines the item has, in which order, with which fixed
// values. Nothing here fails.
namespace QRBToRPPItemProjection {

// One "FADEIN" or "FADEOUT" line.
struct FadeLine {
    std::string keyword{};   // "FADEIN" or "FADEOUT"
    std::int64_t shape = 0;  // REAPER fade shape code
    double length = 0.0;     // seconds
    double curve = 0.0;
    std::int64_t direction = 1;  // 1 fade-in, -1 fade-out
    friend bool operator==(const FadeLine&, const FadeLine&) = default;
};

// The item's place among a track's fixed lanes: "YPOS top height 2", its last line.
struct LanePlace {
    double top = 0.0;
    double height = 1.0;
    friend bool operator==(const LanePlace&, const LanePlace&) = default;
};

struct SingleTake {
    double position = 0.0;  // seconds
    double length = 0.0;
    double sourceOffset = 0.0;
    std::optional<double> snapOffset{};
    std::optional<std::int64_t> beat{};  // the item's timebase code
    bool muted = false;
    std::optional<std::int64_t> colorNumber{};
    std::optional<std::int64_t> channelMode{};
    std::string name{};
    double volume = 1.0;  // linear
    double pan = 0.0;
    std::optional<FadeLine> fadeIn{};
    std::optional<FadeLine> fadeOut{};
    std::string sourceType = "WAVE";  // "_OFFLINE_WAVE" for media marked offline
    std::string file{};
    // A rate or pitch other than the default writes a "PLAYRATE" line.
    double playRate = 1.0;
    bool preservePitch = false;
    double pitchSemitones = 0.0;
    // Writes a chunk after SOURCE when set (the take's VOLENV).
    std::function<void(RPPChunkText& chunk)> extraChild{};
    std::optional<LanePlace> lane{};
};

struct Take {
    bool isFirst = false;
    bool selected = false;
    std::string name{};
    double volume = 1.0;
    double pan = 0.0;
    double sourceOffset = 0.0;  // seconds
    std::optional<std::int64_t> colorNumber{};
    std::string guid{};  // in braces
    std::string sourceType = "WAVE";
    std::string file{};
};

struct MultiTake {
    double position = 0.0;
    double length = 0.0;
    std::optional<double> snapOffset{};
    std::optional<std::int64_t> beat{};
    bool muted = false;
    std::optional<std::int64_t> colorNumber{};
    std::optional<FadeLine> fadeIn{};
    std::optional<FadeLine> fadeOut{};
    std::vector<Take> takes{};
    std::optional<LanePlace> lane{};
};

// The text of an ITEM chunk that plays one take, written at `level` with
// indentation `width` in the form of a finished child (RPPChunkText).
std::string singleTakeItemText(const SingleTake& item, int width, int level);
// The same chunk written into `chunk`.
void writeSingleTakeItem(RPPChunkText& chunk, const SingleTake& item);

// The text of an ITEM chunk with one take block per take; the first take's
// lines are the item's own.
std::string multiTakeItemText(const MultiTake& item, int width, int level);
// The same chunk written into `chunk`.
void writeMultiTakeItem(RPPChunkText& chunk, const MultiTake& item);

// Appends the eight values of a fade line.
void appendFadeLine(const FadeLine& fade, RPPElement& element);


// The fade line of a linked fade: the shape's REAPER code ("standard" when it
// has none, 0 for a name REAPER has no code for), its length in seconds, its
// curvature limited to -3...3, direction 1 for a fade-in and -1 for a fade-out.
FadeLine fadeLineFor(const QRBReadFade& fade, bool isFadeIn, std::int64_t sampleRate);

}  // namespace QRBToRPPItemProjection
