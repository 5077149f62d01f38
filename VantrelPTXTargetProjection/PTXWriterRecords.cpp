#include "VantrelPTXTargetProjection/PTXWriterRecords.h"

namespace PTXWriterRecords {

std::optional<PTXRGBColor> color(const std::optional<QRBColor>& color) {
    if (!color) return std::nullopt;
    return PTXRGBColor{.red = color->red, .green = color->green, .blue = color->blue};
}

std::vector<PTXTempoPointSpec> tempoMap(const std::vector<QRBTempoPoint>& points) {
    std::vector<PTXTempoPointSpec> out;
    out.reserve(points.size());
    for (const QRBTempoPoint& p : points) out.push_back({.tick = p.tick, .bpm = p.bpm, .linear = p.linear});
    return out;
}

std::vector<PTXMeterPointSpec> meterMap(const std::vector<QRBMeterPoint>& points) {
    std::vector<PTXMeterPointSpec> out;
    out.reserve(points.size());
    for (const QRBMeterPoint& p : points) out.push_back({.tick = p.tick, .bar = p.bar, .num = p.num, .denom = p.denom});
    return out;
}

PTXMarkerSpec marker(const QRBMarker& marker) {
    return {.name = marker.name,
            .comments = marker.comments,
            .position = marker.position,
            .color = color(marker.color),
            .number = marker.number,
            .tickPosition = marker.tickPosition,
            .endTickPosition = marker.endTickPosition,
            .kind = marker.kind,
            .end = marker.end};
}

std::vector<PTXMarkerSpec> markers(const std::vector<QRBMarker>& markers) {
    std::vector<PTXMarkerSpec> out;
    out.reserve(markers.size());
    for (const QRBMarker& m : markers) out.push_back(marker(m));
    return out;
}

std::vector<PTXSubPathSpec> subPaths(const std::vector<QRBSubPath>& subPaths) {
    std::vector<PTXSubPathSpec> out;
    out.reserve(subPaths.size());
    for (const QRBSubPath& s : subPaths)
        out.push_back({.name = s.name,
                       .format = s.format,
                       .channels = s.channels,
                       .heightChannels = s.heightChannels,
                       .isRouted = s.isRouted});
    return out;
}

std::vector<PTXHardwareBusSpec> hardwareBuses(const std::vector<QRBHardwareBus>& buses) {
    std::vector<PTXHardwareBusSpec> out;
    out.reserve(buses.size());
    for (const QRBHardwareBus& b : buses)
        out.push_back({.name = b.name, .format = b.format, .channels = b.channels, .outputName = b.outputName});
    return out;
}

}  // namespace PTXWriterRecords
