#pragma once

// The REAPER reader and import as the engine's conversion services. The engine
// module includes this header where it fills its service registry:
//
//     ConversionServices services;
//     RPPImportServices::connect(services);
//
// It is header-only so that this module stays free of engine types: only the
// engine, which depends on this module, compiles it.

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPToQRBAdapter.h"

#include <any>
#include <memory>
#include <optional>

namespace RPPImportServices {

// The parsed project travels between the two services behind a shared pointer,
// so that handing it on does not copy it.
using LoadedProject = std::shared_ptr<const RPPProject>;

inline std::optional<RPPConvertTarget> convertTarget(std::optional<RPPImportTarget> target) {
    if (!target) return std::nullopt;
    switch (*target) {
        case RPPImportTarget::proTools: return RPPConvertTarget::ptx;
        case RPPImportTarget::cubase: return RPPConvertTarget::cpr;
        case RPPImportTarget::nuendo: return RPPConvertTarget::npr;
    }
    return std::nullopt;
}

inline EngineDiagnosticSeverity engineSeverity(RPPPreflightReport::Entry::Severity severity) {
    switch (severity) {
        case RPPPreflightReport::Entry::Severity::info: return EngineDiagnosticSeverity::info;
        case RPPPreflightReport::Entry::Severity::warning: return EngineDiagnosticSeverity::warning;
        case RPPPreflightReport::Entry::Severity::error: return EngineDiagnosticSeverity::error;
    }
    return EngineDiagnosticSeverity::error;
}

inline RPPPreflightReport::Entry::Severity reportSeverity(EngineDiagnosticSeverity severity) {
    switch (severity) {
        case EngineDiagnosticSeverity::info: return RPPPreflightReport::Entry::Severity::info;
        case EngineDiagnosticSeverity::warning: return RPPPreflightReport::Entry::Severity::warning;
        case EngineDiagnosticSeverity::error: return RPPPreflightReport::Entry::Severity::error;
    }
    return RPPPreflightReport::Entry::Severity::error;
}

inline ConversionReportEntry engineEntry(const RPPPreflightReport::Entry& entry) {
    return ConversionReportEntry{.severity = engineSeverity(entry.severity),
                                 .category = entry.category,
                                 .trackName = entry.track,
                                 .clipName = entry.clip,
                                 .positionSeconds = entry.position,
                                 .message = entry.message};
}

inline RPPPreflightReport::Entry reportEntry(const ConversionReportEntry& entry) {
    return RPPPreflightReport::Entry{.severity = reportSeverity(entry.severity),
                                     .category = entry.category,
                                     .track = entry.trackName,
                                     .clip = entry.clipName,
                                     .position = entry.positionSeconds,
                                     .message = entry.message};
}

// The project held by the service value: the loader's shared project, or a
// project value handed in by a caller.
inline const RPPProject& loadedProject(const std::any& project) {
    if (const auto* shared = std::any_cast<LoadedProject>(&project); shared != nullptr && *shared) return **shared;
    if (const auto* value = std::any_cast<RPPProject>(&project)) return *value;
    throw VantrelError("The REAPER import was given no parsed REAPER project.");
}

inline void connect(ConversionServices& services) {
    services.loadRPPProject = [](const std::filesystem::path& file, const ConversionCancellationToken* token) {
        return std::any(LoadedProject(std::make_shared<const RPPProject>(loadRPPProject(file, token))));
    };
    services.convertRPPToQRB = [](const std::any& project, const std::string& projectFolder,
                                  const TrackDataOptions& options, std::optional<RPPImportTarget> target,
                                  ConversionReport& report) {
        RPPPreflightReport findings;
        QRBSession session = convertRPPToQRB(loadedProject(project), projectFolder, options, convertTarget(target), findings);
        for (const auto& entry : findings.entries) report.push_back(engineEntry(entry));
        return session;
    };
    services.checkRPPMIDIPoolIdentity = [](const ConversionReport& report) {
        RPPPreflightReport findings;
        for (const auto& entry : report) findings.entries.push_back(reportEntry(entry));
        findings.throwIfMIDIPoolIdentityAmbiguous();
    };
}

}  // namespace RPPImportServices
