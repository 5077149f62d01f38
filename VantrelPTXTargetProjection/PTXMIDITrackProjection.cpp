/*
 * Turns MIDI tracks into Instrument tracks in place, according to the containers described by
 * Targets, and appends to the caller's findings what was changed or left out. apply walks the
 * track list, looks for an instrument among the inserts through instrumentPlugin, and skips tracks
 * of other kinds. mainOutput reads only the bus list; its result fits apply's last argument, the
 * output given to converted tracks that name none.
 */
#include "VantrelPTXTargetProjection/PTXMIDITrackProjection.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace PTXMIDITrackProjection {

namespace {

using Severity = DiagnosticSeverity;

std::string quoted(const QRBInsert& insert) {
    return insert.name.empty() ? std::string("an instrument plug-in") : "the instrument '" + insert.name + "'";
}

std::string reason(const QRBInsert* instrument, const Targets& targets) {
    // An instrument explains the change only when there is an Instrument container for it.
    // Otherwise the track was converted because the MIDI container is lacking, even if it does
    // carry an instrument.
    if (instrument && targets.instrumentContainer)
        return "it plays " + quoted(*instrument) + ", and in Pro Tools a MIDI track that plays a virtual instrument is an "
                                                   "Instrument track";
    return "the template pack holds no Pro Tools MIDI track to write it from (no session it was harvested from saved "
           "one), and an Instrument track carries the same MIDI";
}

void add(std::vector<QRBTargetDiagnostic>& findings, const std::string& id, Severity severity, const QRBTrack& track,
         std::string message) {
    // The suffix is the length of the list before the push, counting findings the caller already
    // had: the first one added to a list of three ends in ".3".
    findings.push_back({.id = id + "." + std::to_string(findings.size()),
                        .severity = severity,
                        .category = "MIDI tracks",
                        .message = std::move(message),
                        .trackName = track.name});
}

}  // namespace

bool isInstrumentPlugin(const QRBInsert& insert) {
    static constexpr std::array<std::string_view, 6> kFormats = {"VSTi", "VST3i", "AUi", "CLAPi", "DXi", "LV2i"};
    return std::find(kFormats.begin(), kFormats.end(), std::string_view(insert.format)) != kFormats.end();
}

// The pointer refers into track.inserts, so it must not be used after that vector changes.
const QRBInsert* instrumentPlugin(const QRBTrack& track) {
    const auto found = std::find_if(track.inserts.begin(), track.inserts.end(), isInstrumentPlugin);
    return found == track.inserts.end() ? nullptr : &*found;
}

std::optional<std::string> mainOutput(const std::vector<QRBBus>& buses) {
    // The REAPER import names the master's bus so; the master projection makes it the main output.
    static constexpr std::string_view kMaster = "MASTER Bus";
    if (std::any_of(buses.begin(), buses.end(), [](const QRBBus& bus) { return bus.name == kMaster; }))
        return std::string(kMaster);
    std::optional<std::string> monitor;
    for (const QRBBus& bus : buses)
        if (bus.isDefaultMonitor) {
            // A second default monitor makes the choice ambiguous, so no name is returned rather
            // than the first.
            if (monitor)
                return std::nullopt;
            monitor = bus.name;
        }
    return monitor;
}

void apply(std::vector<QRBTrack>& tracks, const Targets& targets, std::vector<QRBTargetDiagnostic>& findings,
           const std::optional<std::string>& mainOutput) {
    for (QRBTrack& track : tracks) {
        if (!(track.kind == QRBTrackKind::MIDI))
            continue;
        const QRBInsert* instrument = instrumentPlugin(track);
        // With both containers present, a track with a VST3i insert is converted and one with only
        // effects stays MIDI; without a MIDI container both are converted.
        const bool toInstrument = (instrument && targets.instrumentContainer) || !targets.midiContainer;
        if (toInstrument) {
            add(findings, "ptx.midi-track-instrument", Severity::info, track,
                "MIDI track '" + track.name + "' is written as a " + targets.instrumentFormat +
                    " Instrument track: " + reason(instrument, targets) +
                    " (every note, controller and program change)." +
                    (instrument ? std::string()
                                : " It plays no instrument of its own in the written session: add one in its first "
                                  "insert."));
            track.kind = QRBTrackKind::parse("Instrument");
            track.format = targets.instrumentFormat;
            // A disconnected output stays empty. Here mainOutput is the parameter, which hides the
            // function of that name.
            if (!track.output && !track.mainOutputDisconnected)
                track.output = mainOutput;
        }
        if (track.midiChannel)
            add(findings, "ptx.midi-output-channel", Severity::warning, track,
                "The MIDI output channel " + std::to_string(*track.midiChannel) + " of track '" + track.name +
                    "' is not written: the written " + (toInstrument ? "Instrument" : "MIDI") +
                    " track's MIDI output is left as its template has it.");
    }
}

}  // namespace PTXMIDITrackProjection
