/*
 * Writes one track's routing and fixed mixer state by calling the PTXRoutingWriter steps in order,
 * and turns what the track's kind cannot hold into notes. Kinds with audio outputs get their
 * output path, input and static values written; for the others a requested output or input is only
 * reported. Solo, solo safe and active states follow for every kind, and the routing injection
 * tables are rebuilt at the very end.
 */
#include "VantrelPTXWrite/Mixer/PTXTrackRoutingWriter.h"

#include "VantrelPTXWrite/Mixer/PTXInputAssignment.h"
#include "VantrelPTXWrite/Mixer/PTXMainOutputRoutes.h"
#include "VantrelPTXWrite/Mixer/PTXRoutingInjection.h"
#include "VantrelPTXWrite/Mixer/PTXTrackAutomation.h"
#include "VantrelPTXWrite/Mixer/PTXTrackStateBytes.h"

namespace PTXTrackRoutingWriter {

namespace {

bool routesOutputs(const std::string& kind) {
    return kind == "audio" || kind == "aux" || kind == "routing_folder" || kind == "Instrument";
}

// The route writer carries the first further output, when it is a bus of the
// session and the track has a main output; every other one is reported.
void noteFurtherOutputs(const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan, std::vector<std::string>& notes) {
    const bool hasMain = row.output && !row.output->empty() && plan.routingCatalog.contains(*row.output);
    for (std::size_t i = 0; i < row.additionalOutputs.size(); ++i) {
        const auto& name = row.additionalOutputs[i];
        // With a valid main output and further outputs B and C, both buses of the session, B is
        // skipped here as carried and C is noted. Without a main output B is noted as well, with
        // its own reason.
        if (i == 0 && hasMain && plan.routingCatalog.contains(name)) continue;
        const char* why = i > 0        ? "only one further output is written"
                          : !hasMain   ? "the track has no main output to pair it with"
                                       : "it is not a bus of the session";
        notes.push_back("Track '" + row.name + "': its further output '" + name + "' is not written: " + why + ".");
    }
}

}  // namespace

void write(std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan,
           std::vector<std::string>& notes) {
    PTXRoutingWriter::writeTrackRouting(container, row);
    if (routesOutputs(row.kind)) {
        // A returned note is passed on and the remaining steps still run, so one unwritten output
        // does not stop the input or the mixer values.
        if (auto note = PTXRoutingWriter::writeMainOutputPath(container, row, plan)) notes.push_back(std::move(*note));
        noteFurtherOutputs(row, plan, notes);
        PTXRoutingWriter::writeInputAssignment(container, row, plan);
        // Settled first, so that neutral values replace whatever volume and pan the container
        // already holds.
        PTXRoutingWriter::writeStaticMixerValues(container, PTXAutomationWriter::settled(row));
    } else {
        const auto note = [&](const std::string& what, const std::string& name) {
            notes.push_back("Track '" + row.name + "': its " + what + " '" + name + "' is not written: a " + row.kind +
                            " track has no audio " + what + " here.");
        };
        if (row.output && !row.output->empty()) note("output", *row.output);
        for (const auto& o : row.additionalOutputs) note("output", o);
        if (row.input && !row.input->empty()) note("input", *row.input);
    }
    // States the kind has no owner for (a folder's solo is the folder writer's).
    const auto unwritten = [&](const char* what) {
        // Picks the article for the sentence: "an Instrument track", "a video track". An empty
        // kind is checked first because front() needs a character.
        const bool vowel = !row.kind.empty() && std::string_view("aeiouAEIOU").find(row.kind.front()) != std::string_view::npos;
        notes.push_back("Track '" + row.name + "': its " + what + " is not written: " + (vowel ? "an " : "a ") + row.kind +
                        " track has no such state here.");
    };
    // An Instrument has a solo owner but no solo safe one. These groups must match the kinds
    // writeSoloAndActiveOwners writes; if they drift apart, a state is dropped without a note or
    // noted although it was written.
    const bool soloSafeOwners = row.kind == "audio" || row.kind == "aux" || row.kind == "routing_folder";
    const bool soloOwners = soloSafeOwners || row.kind == "Instrument";
    if (!soloOwners && row.solo && row.kind != "folder") unwritten("solo state");
    if (!soloSafeOwners && row.soloSafe) unwritten("solo safe state");
    // MIDI is not listed because its active bytes are written by the call below.
    if ((row.kind == "folder" || row.kind == "video") && !row.active) unwritten("inactive state");
    PTXRoutingWriter::writeSoloAndActiveOwners(container, row);
    PTXRoutingWriter::rebuildRoutingInjectionTables(container);
}

ContainerWriter writer(std::vector<std::string>& notes) {
    return [&notes](std::vector<std::byte>& container, const PTXLayoutPlan::TrackRow& row, const PTXLayoutPlan& plan) {
        write(container, row, plan, notes);
    };
}

}  // namespace PTXTrackRoutingWriter
