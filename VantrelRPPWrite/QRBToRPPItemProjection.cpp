#include "VantrelRPPWrite/QRBToRPPItemProjection.h"

#include "VantrelRPPWrite/RPPWriterValueTables.h"

#include <algorithm>
#include <cmath>

namespace QRBToRPPItemProjection {
namespace {

// REAPER's fade curvature runs from -3 to 3 (its own dialog's limits).
constexpr double kMaxFadeCurve = 3.0;

RPPElementRef sourceElement(const std::string& sourceType, const std::string& file) {
    auto source = RPPElement::create("SOURCE", {sourceType});
    source->addLine({"FILE", file});
    return source;
}

struct ItemHead {
    double position;
    double length;
    const std::optional<double>& snapOffset;
    const std::optional<std::int64_t>& beat;
    bool muted;
    const std::optional<std::int64_t>& colorNumber;
};

void appendPositionLines(RPPElement& item, const ItemHead& head, const double* sourceOffset) {
    item.addLine({"POSITION", head.position});
    item.addLine({"LENGTH", head.length});
    if (head.snapOffset) item.addLine({"SNAPOFFS", *head.snapOffset});
    if (sourceOffset) item.addLine({"SOFFS", *sourceOffset});
    item.addLine({"LOOP", 0});
    if (head.beat) item.addLine({"BEAT", *head.beat});
    if (head.muted) item.addLine({"MUTE", 1});
    if (head.colorNumber) item.addLine({"COLOR", *head.colorNumber, "R"});
}

void appendFades(RPPElement& item, const std::optional<FadeLine>& fadeIn, const std::optional<FadeLine>& fadeOut) {
    if (fadeIn) appendFadeLine(*fadeIn, item);
    if (fadeOut) appendFadeLine(*fadeOut, item);
}

}  // namespace

void appendFadeLine(const FadeLine& fade, RPPElement& element) {
    element.addLine({fade.keyword, fade.shape, fade.length, 0, 1, 0, fade.curve, fade.direction});
}

RPPElementRef singleTakeItemElement(const SingleTake& item) {
    auto element = RPPElement::create("ITEM");
    appendPositionLines(*element, {item.position, item.length, item.snapOffset, item.beat, item.muted, item.colorNumber},
                        &item.sourceOffset);
    if (item.channelMode) element->addLine({"CHANMODE", *item.channelMode});
    element->addLine({"NAME", item.name});
    element->addLine({"VOLPAN", item.volume, item.pan, 1, -1, 1});
    if (item.playRate != 1.0 || item.pitchSemitones != 0.0) {
        // Rate, preserve-pitch flag, pitch in semitones, the project's pitch mode,
        // no stretch markers and REAPER's default stretch fade.
        element->addLine({"PLAYRATE", item.playRate, item.preservePitch ? 1 : 0, item.pitchSemitones, -1, 0, 0.0025});
    }
    appendFades(*element, item.fadeIn, item.fadeOut);
    element->addChild(sourceElement(item.sourceType, item.file));
    if (item.extraChild) element->addChild(item.extraChild);
    return element;
}

RPPElementRef multiTakeItemElement(const MultiTake& item) {
    auto element = RPPElement::create("ITEM");
    appendPositionLines(*element, {item.position, item.length, item.snapOffset, item.beat, item.muted, item.colorNumber},
                        nullptr);
    appendFades(*element, item.fadeIn, item.fadeOut);
    for (const auto& take : item.takes) appendTakeBlock(take, *element);
    return element;
}

void appendTakeBlock(const Take& take, RPPElement& element) {
    if (!take.isFirst) {
        if (take.selected) {
            element.addLine({"TAKE", "SEL"});
        } else {
            element.addLine({"TAKE"});
        }
    }
    element.addLine({"NAME", take.name});
    if (take.isFirst) {
        element.addLine({"VOLPAN", take.volume, take.pan, 1, -1, 1});
    } else {
        // REAPER's take line puts the pan before the volume.
        element.addLine({"TAKEVOLPAN", take.pan, take.volume, -1.0});
    }
    element.addLine({"SOFFS", take.sourceOffset});
    if (take.colorNumber) element.addLine({"TAKECOLOR", *take.colorNumber, "R"});
    element.addLine({"GUID", take.guid});
    element.addChild(sourceElement(take.sourceType, take.file));
}

FadeLine fadeLineFor(const QRBReadFade& fade, bool isFadeIn, std::int64_t sampleRate) {
    const double curve = std::isnan(fade.curvature) ? 0.0 : std::clamp(fade.curvature, -kMaxFadeCurve, kMaxFadeCurve);
    return FadeLine{.keyword = isFadeIn ? "FADEIN" : "FADEOUT",
                    .shape = RPPWriterValueTables::rppFadeShapeCode(fade.curveSlope),
                    .length = RPPWriterValueTables::secondsFromSamples(fade.resolvedDuration(), sampleRate),
                    .curve = curve,
                    .direction = isFadeIn ? 1 : -1};
}

}  // namespace QRBToRPPItemProjection
