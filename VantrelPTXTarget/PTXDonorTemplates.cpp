#include "VantrelPTXTarget/PTXDonorTemplates.h"

#include "VantrelPTXWrite/Mixer/PTXSurroundPanner.h"
#include "VantrelPTXWrite/Pool/PTXPoolWriter.h"
#include "VantrelPTXWrite/Session/PTXMarkerWriter.h"
#include "VantrelPTXWrite/Session/PTXSessionBuilder.h"
#include "VantrelPTXWrite/Templates/PTXTemplateCatalog.h"
#include "VantrelPTXWrite/Templates/PTXTemplatePack.h"
#include "VantrelPTXWrite/Tracks/PTXTrackPhase.h"

#include <algorithm>

namespace PTXDonorTemplates {

std::vector<std::string> requiredTemplateIDs(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles) {
    std::vector<std::string> ids = {std::string(PTXTemplateCatalog::kSessionEmpty)};
    // The tracks' containers come first: a track whose container is missing is the
    // most common reason a pack cannot write a session.
    for (auto& id : PTXTrackPhase::requiredTemplateIDs(spec)) ids.push_back(std::move(id));
    // The pool's first file is built from the pool blocks of a one-file session;
    // video files go to the video file owner instead.
    if (std::any_of(poolFiles.begin(), poolFiles.end(), [](const auto& f) { return !f.isVideo(); }))
        for (auto& id : PTXPoolWriter::requiredTemplateIDs()) ids.push_back(std::move(id));
    // Marker rows are built from a marker row of a session of the pack's version.
    if (!spec.markers.empty() || !spec.markerLanes.empty()) ids.emplace_back(PTXTemplateCatalog::kMarkerRow);
    return ids;
}

std::vector<Missing> missingTemplates(const std::vector<std::string>& required, const TemplatePack& pack) {
    std::vector<Missing> missing;
    for (const std::string& id : required) {
        const auto entry = std::find_if(pack.templates.begin(), pack.templates.end(),
                                        [&](const TemplatePackEntry& e) { return e.id == id; });
        if (entry == pack.templates.end())
            missing.push_back({id, "not in the pack"});
        else if (entry->unavailableReason)
            missing.push_back({id, "unavailable: " + *entry->unavailableReason});
        else if (id == PTXTemplateCatalog::kSessionEmpty) {
            // The builder's own checks of the empty session, which its shape check does not cover.
            if (auto fault = PTXSessionBuilder::emptyTemplateFault(pack)) missing.push_back({id, "unusable: " + *fault});
        } else if (id == PTXTemplateCatalog::kMarkerRow) {
            // The marker writer's checks of the session's marker layout and of the row.
            if (auto fault = PTXMarkerWriter::markerFault(pack)) missing.push_back({id, "unusable: " + *fault});
        }
    }
    return missing;
}

std::optional<QRBTargetDiagnostic> diagnostic(const std::vector<Missing>& missing, const std::string& packName) {
    if (missing.empty())
        return std::nullopt;
    std::string list;
    for (const Missing& m : missing)
        list += (list.empty() ? "" : ", ") + ("'" + m.id + "' (" + m.reason + ")");
    return QRBTargetDiagnostic{
        .id = "ptx.donor-templates",
        .severity = DiagnosticSeverity::error,
        .category = "Donor templates",
        .message = "Missing donor templates (ptx.donor-templates): this Pro Tools session needs " +
                   std::to_string(missing.size()) +
                   " donor template(s) that the loaded template pack (" + packName + ") lacks or cannot use: " + list +
                   ". Pro Tools sessions are spliced from templates that Pro Tools itself saved: save an empty session, "
                   "one with one track and one with two in your Pro Tools, harvest them with \"Vantrel.TemplatePack "
                   "harvest --format ptx --out pack.json Empty.ptx One.ptx Two.ptx\" and set " +
                   std::string(PTXTemplatePack::kEnvironmentVariable) + " to the pack file before converting."};
}

std::optional<QRBTargetDiagnostic> check(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles,
                                         const TemplatePack& pack) {
    auto missing = missingTemplates(requiredTemplateIDs(spec, poolFiles), pack);
    // The default panner is needed only where a send's carrier in this pack is compact.
    if (const auto need = PTXSurroundPanWriter::sendPannerNeed(spec, pack); need && !PTXSurroundPanWriter::fullPannerTemplate(pack)) {
        const std::string id(PTXSurroundPanWriter::kDefaultPannerID);
        missing.push_back({id, std::string(TemplatePacks::find(pack, id) ? "unusable" : "not in the pack") + ": " + *need});
    }
    return diagnostic(missing, pack.name);
}

std::optional<QRBTargetDiagnostic> check(const PTXSessionSpec& spec, std::span<const QRBPoolFile> poolFiles) {
    const auto required = requiredTemplateIDs(spec, poolFiles);
    try {
        return check(spec, poolFiles, PTXTemplatePack::shared());
    } catch (const TemplatePackError& error) {
        std::vector<Missing> missing;
        for (const std::string& id : required)
            missing.push_back({id, std::string("the pack does not load: ") + error.what()});
        return diagnostic(missing, "named by " + std::string(PTXTemplatePack::kEnvironmentVariable));
    }
}

PTXMIDITrackProjection::Targets midiTrackTargets(const TemplatePack& pack) {
    return {.midiContainer = TemplatePacks::findAvailable(pack, "ptx.midi.container") != nullptr,
            .instrumentContainer = TemplatePacks::findAvailable(pack, "ptx.instrument.container") != nullptr,
            .instrumentFormat = TemplatePacks::textFact(pack, "track.instrument.format").value_or("stereo")};
}

PTXMIDITrackProjection::Targets midiTrackTargets() {
    try {
        return midiTrackTargets(PTXTemplatePack::shared());
    } catch (const TemplatePackError&) {
        return {.midiContainer = false, .instrumentContainer = false};
    }
}

}  // namespace PTXDonorTemplates
