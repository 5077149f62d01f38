/*
 * Copies document records into the writer's records field by field, keeping the input's order and
 * giving one output per input in the list functions. Single-record functions do the field work,
 * and most list functions apply one of them to every element. Values pass through without
 * rounding, sorting or range checks, so what a caller hands over must already be in the order and
 * units the writer expects. The one field taken from a lookup is a MIDI source's unplaced offset.
 */
#include "VantrelPTXTargetProjection/PTXWriterRecords.h"

namespace PTXWriterRecords {

namespace {

// Out has to be named at the call because nothing in the arguments gives it, while In and Convert
// are deduced. An empty input gives an empty result.
template <typename Out, typename In, typename Convert>
std::vector<Out> each(const std::vector<In>& in, Convert convert) {
    std::vector<Out> out;
    out.reserve(in.size());
    for (const In& one : in) out.push_back(convert(one));
    return out;
}

// Designated initializers must follow the order in which the spec declares its fields. A field
// left out here takes its default without an error, so a new spec field has to be added by hand.
PTXMIDINoteSpec midiNote(const QRBMIDINote& n) {
    return {.tick = n.tick, .pitch = n.pitch, .lengthTick = n.lengthTick, .velocity = n.velocity, .channel = n.channel};
}

PTXMIDIControllerSpec midiController(const QRBMIDIController& c) {
    PTXMIDIControllerSpec out{.ctrlType = c.ctrlType, .ctrlNum = c.ctrlNum, .channel = c.channel};
    out.breakpoints.reserve(c.breakpoints.size());
    for (const auto& b : c.breakpoints) out.breakpoints.push_back({.tick = b.tick, .value = b.value});
    return out;
}

}  // namespace

// An absent colour stays absent and does not turn into black (0, 0, 0).
std::optional<PTXRGBColor> color(const std::optional<QRBColor>& color) {
    if (!color) return std::nullopt;
    return PTXRGBColor{.red = color->red, .green = color->green, .blue = color->blue};
}

// Points are not sorted or merged here, so two points on one tick both reach the writer.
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
    // The loop variable must not be called marker, since that would hide the function being
    // called. The parameter already hides markers itself in the same way.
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

// Notes, controllers and SysEx events keep their counts and order. A SysEx event is reduced to its
// tick.
PTXMIDISourceSpec midiSource(const QRBMIDISource& source) {
    PTXMIDISourceSpec out{.id = source.id,
                          .name = source.name,
                          .lengthTick = source.lengthTick,
                          .lengthSamples = source.lengthSamples,
                          .notes = each<PTXMIDINoteSpec>(source.notes, midiNote),
                          .controllers = each<PTXMIDIControllerSpec>(source.controllers, midiController),
                          .sysex = each<PTXMIDISysExSpec>(source.sysex, [](const QRBMIDISysEx& s) { return PTXMIDISysExSpec{.tick = s.tick}; })};
    // Using find leaves the source untouched when the key is missing, and the offset then keeps
    // the default the spec gives it.
    if (const auto offset = source.provenance.find("ptx.sourceOffsetTick"); offset != source.provenance.end())
        out.unplacedOffsetTick = offset->second;
    return out;
}

std::vector<PTXMIDISourceSpec> midiSources(const std::vector<QRBMIDISource>& sources) {
    // Passing the bare function name works because midiSource has a single overload; a second one
    // would leave Convert impossible to deduce.
    return each<PTXMIDISourceSpec>(sources, midiSource);
}

// Tick and sample positions are copied side by side, and neither is worked out from the other
// here.
PTXMIDIClipSpec midiClip(const QRBMIDIClip& clip) {
    return {.sourceID = clip.sourceID,
            .name = clip.name,
            .positionTick = clip.positionTick,
            .lengthTick = clip.lengthTick,
            .sourceOffsetTick = clip.sourceOffsetTick,
            .sourceOffsetSamples = clip.sourceOffsetSamples,
            .positionSamples = clip.positionSamples,
            .lengthSamples = clip.lengthSamples,
            .muted = clip.muted,
            .loop = clip.loop};
}

std::vector<PTXMIDIClipSpec> midiClips(const std::vector<QRBMIDIClip>& clips) { return each<PTXMIDIClipSpec>(clips, midiClip); }

// The results of displayName() and isVideo() are stored as plain values, so a later change to the
// pool file does not reach a record already made.
PTXPoolFileSpec poolFile(const QRBPoolFile& file) {
    return {.id = file.id,
            .path = file.path,
            .name = file.name,
            .displayName = file.displayName(),
            .isVideo = file.isVideo(),
            .durationFrames = file.durationFrames,
            .durationSamples = file.durationSamples,
            .channelsHint = file.channelsHint,
            .audioInfo = file.audioInfo};
}

std::vector<PTXPoolFileSpec> poolFiles(const std::vector<QRBPoolFile>& files) {
    return each<PTXPoolFileSpec>(files, poolFile);
}

}  // namespace PTXWriterRecords
