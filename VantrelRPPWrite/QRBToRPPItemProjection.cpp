/*
 * Writes REAPER items as text chunks from values that are already converted. An item is opened,
 * gets its position lines, fades, sources and lane, and is closed, all on one RPPChunkText, so the
 * order of calls is the order of lines. Single-take and multi-take items share the helpers for
 * these parts, and the functions that return a string run the same writers on a chunk of their
 * own.
 */
#include "VantrelRPPWrite/QRBToRPPItemProjection.h"

#include "VantrelRPPWrite/RPPWriterValueTables.h"

#include <algorithm>
#include <cmath>

namespace QRBToRPPItemProjection {
namespace {

// REAPER's fade curvature runs from -3 to 3 (its own dialog's limits).
constexpr double kMaxFadeCurve = 3.0;

void writeSource(RPPChunkText& chunk, const std::string& sourceType, const std::string& file) {
    chunk.open("SOURCE", sourceType);
    chunk.line("FILE", file);
    chunk.close();
}

// Holds references to the item's optional fields, so it must not outlive the item it is built
// from.
struct ItemHead {
    double position;
    double length;
    const std::optional<double>& snapOffset;
    const std::optional<std::int64_t>& beat;
    bool muted;
    const std::optional<std::int64_t>& colorNumber;
};

// A null `sourceOffset` leaves out SOFFS: a multi-take item passes null because each of its takes
// writes its own.
void writePositionLines(RPPChunkText& chunk, const ItemHead& head, const double* sourceOffset) {
    chunk.line("POSITION", head.position);
    chunk.line("LENGTH", head.length);
    if (head.snapOffset) chunk.line("SNAPOFFS", *head.snapOffset);
    if (sourceOffset) chunk.line("SOFFS", *sourceOffset);
    chunk.line("LOOP", 0);
    if (head.beat) chunk.line("BEAT", *head.beat);
    if (head.muted) chunk.line("MUTE", 1);
    if (head.colorNumber) chunk.line("COLOR", *head.colorNumber, "R");
}

void writeFadeLine(RPPChunkText& chunk, const FadeLine& fade) {
    // appendFadeLine puts out the same fields in the same order, so a change to one has to be made
    // in both.
    chunk.line(fade.keyword, fade.shape, fade.length, 0, 1, 0, fade.curve, fade.direction);
}

void writeFades(RPPChunkText& chunk, const std::optional<FadeLine>& fadeIn, const std::optional<FadeLine>& fadeOut) {
    if (fadeIn) writeFadeLine(chunk, *fadeIn);
    if (fadeOut) writeFadeLine(chunk, *fadeOut);
}

void writeLane(RPPChunkText& chunk, const std::optional<LanePlace>& lane) {
    if (lane) chunk.line("YPOS", lane->top, lane->height, 2);
}

void writeTakeBlock(RPPChunkText& chunk, const Take& take) {
    // The first take's lines follow the item's directly, without a TAKE line; each later take is
    // opened by one, with SEL when it is selected. A selected first take leaves no mark.
    if (!take.isFirst) {
        if (take.selected) {
            chunk.line("TAKE", "SEL");
        } else {
            chunk.line("TAKE");
        }
    }
    chunk.line("NAME", take.name);
    if (take.isFirst) {
        chunk.line("VOLPAN", take.volume, take.pan, 1, -1, 1);
    } else {
        // REAPER's take line puts the pan before the volume.
        chunk.line("TAKEVOLPAN", take.pan, take.volume, -1.0);
    }
    chunk.line("SOFFS", take.sourceOffset);
    if (take.colorNumber) chunk.line("TAKECOLOR", *take.colorNumber, "R");
    chunk.line("GUID", take.guid);
    writeSource(chunk, take.sourceType, take.file);
}

}  // namespace

void appendFadeLine(const FadeLine& fade, RPPElement& element) {
    element.addLine({fade.keyword, fade.shape, fade.length, 0, 1, 0, fade.curve, fade.direction});
}

std::string singleTakeItemText(const SingleTake& item, int width, int level) {
    RPPChunkText chunk(width, level);
    writeSingleTakeItem(chunk, item);
    return chunk.take();
}

void writeSingleTakeItem(RPPChunkText& chunk, const SingleTake& item) {
    chunk.open("ITEM");
    writePositionLines(chunk, {item.position, item.length, item.snapOffset, item.beat, item.muted, item.colorNumber},
                       &item.sourceOffset);
    if (item.channelMode) chunk.line("CHANMODE", *item.channelMode);
    chunk.line("NAME", item.name);
    chunk.line("VOLPAN", item.volume, item.pan, 1, -1, 1);
    // At rate 1 and pitch 0 the line is left out, so the preserve-pitch flag alone does not bring
    // it about.
    if (item.playRate != 1.0 || item.pitchSemitones != 0.0) {
        // Rate, preserve-pitch flag, pitch in semitones, the project's pitch mode,
        // no stretch markers and REAPER's default stretch fade.
        chunk.line("PLAYRATE", item.playRate, item.preservePitch ? 1 : 0, item.pitchSemitones, -1, 0, 0.0025);
    }
    writeFades(chunk, item.fadeIn, item.fadeOut);
    writeSource(chunk, item.sourceType, item.file);
    // The callback is optional and runs while ITEM is still open, so what it writes lands inside
    // the item.
    if (item.extraChild) item.extraChild(chunk);
    writeLane(chunk, item.lane);
    chunk.close();
}

std::string multiTakeItemText(const MultiTake& item, int width, int level) {
    RPPChunkText chunk(width, level);
    writeMultiTakeItem(chunk, item);
    return chunk.take();
}

void writeMultiTakeItem(RPPChunkText& chunk, const MultiTake& item) {
    chunk.open("ITEM");
    writePositionLines(chunk, {item.position, item.length, item.snapOffset, item.beat, item.muted, item.colorNumber},
                       nullptr);
    writeFades(chunk, item.fadeIn, item.fadeOut);
    // The takes are written in list order, but TAKE lines depend on the isFirst flag and not on
    // position, so the flag has to be set on the first entry alone.
    for (const auto& take : item.takes) writeTakeBlock(chunk, take);
    writeLane(chunk, item.lane);
    chunk.close();
}

FadeLine fadeLineFor(const QRBReadFade& fade, bool isFadeIn, std::int64_t sampleRate) {
    // NaN is tested first because std::clamp would pass it through; it becomes 0. A curvature of
    // 4.5 becomes 3, and -5 becomes -3.
    const double curve = std::isnan(fade.curvature) ? 0.0 : std::clamp(fade.curvature, -kMaxFadeCurve, kMaxFadeCurve);
    return FadeLine{.keyword = isFadeIn ? "FADEIN" : "FADEOUT",
                    .shape = RPPWriterValueTables::rppFadeShapeCode(fade.curveSlope),
                    .length = RPPWriterValueTables::secondsFromSamples(fade.resolvedDuration(), sampleRate),
                    .curve = curve,
                    .direction = isFadeIn ? 1 : -1};
}

}  // namespace QRBToRPPItemProjection
