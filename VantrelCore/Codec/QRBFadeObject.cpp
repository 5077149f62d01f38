#include "VantrelCore/Codec/QRBFadeObject.h"

#include "VantrelCore/Codec/QRBObjectMapping.h"

#include <nlohmann/json.hpp>

using nlohmann::json;
namespace M = QRBObjectMapping;

// The track text writer (detail/QRBTrackTextWriter.cpp) writes this object
// without a tree: a change here must be made there too.
json encodeFadeObject(const QRBFade& fade) {
    json object = json::object();
    object["direction"] = fade.direction;
    object["start"] = fade.start;
    object["duration"] = fade.duration;
    if (fade.sourceIndex != -1) {
        object["sourceIndex"] = fade.sourceIndex;
    }
    if (fade.curveSlope) {
        object["curveSlope"] = *fade.curveSlope;
    }
    // Zero (negative zero too) means "not set"; NaN is written for the encoder to refuse.
    if (fade.shape != 0.0) {
        object["shape"] = fade.shape;
    }
    if (fade.curvature != 0.0) {
        object["curvature"] = fade.curvature;
    }
    if (fade.crossfadeMid) {
        object["crossfadeMid"] = *fade.crossfadeMid;
    }
    if (fade.exactDurationSamples) {
        object["exactDurationSamples"] = *fade.exactDurationSamples;
    }
    if (fade.crossfadeForm) {
        object["crossfadeForm"] = *fade.crossfadeForm;
    }
    if (fade.presetType) {
        object["presetType"] = *fade.presetType;
    }
    if (fade.region) {
        object["region"] = *fade.region;
    }
    return object;
}

// The quick track reader (detail/QRBTrackReader.cpp) repeats this mapping for
// the fades it reads straight from the text: a change here must be made there too.
QRBFade decodeFadeObject(const json& object) {
    QRBFade fade;
    fade.direction = M::readText(object, "direction").value_or(fade.direction);
    fade.start = M::readInteger(object, "start").value_or(fade.start);
    fade.duration = M::readInteger(object, "duration").value_or(fade.duration);
    fade.sourceIndex = M::readInteger(object, "sourceIndex").value_or(fade.sourceIndex);
    fade.curveSlope = M::readText(object, "curveSlope");
    fade.shape = M::readDouble(object, "shape").value_or(fade.shape);
    fade.curvature = M::readDouble(object, "curvature").value_or(fade.curvature);
    fade.crossfadeMid = M::readDouble(object, "crossfadeMid");
    fade.exactDurationSamples = M::readDouble(object, "exactDurationSamples");
    fade.crossfadeForm = M::readInteger(object, "crossfadeForm");
    fade.presetType = M::readText(object, "presetType");
    fade.region = M::readText(object, "region");
    return fade;
}
