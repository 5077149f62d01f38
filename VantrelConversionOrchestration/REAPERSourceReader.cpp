/*
 * Turns a REAPER project into a session with report entries. The project comes from the request or
 * is loaded here, and loading and conversion both run inside withinMemory, so running out of
 * memory names the step. The conversion fills the findings as it goes, so they are copied and
 * tested only after it.
 */
#include "VantrelConversionOrchestration/REAPERSourceReader.h"

#include "VantrelConversionOrchestration/ProductionQRBSourceOrchestrator.h"

#include "VantrelCore/Platform/ConversionCancellationToken.h"
#include "VantrelRPPRead/RPPProjectReader.h"
#include "VantrelRPPReadAdapter/RPPPreflightReport.h"

namespace {

// A null token means the job cannot be cancelled.
void checkCancellation(const ConversionCancellationToken* token) {
    if (token)
        token->throwIfCancelled();
}

ConversionReport reportEntries(const RPPPreflightReport& findings) {
    ConversionReport report;
    report.reserve(findings.entries.size());
    for (const RPPPreflightReport::Entry& entry : findings.entries) {
        report.push_back(ConversionReportEntry{.severity = entry.severity,
                                               .category = entry.category,
                                               .trackName = entry.track,
                                               .clipName = entry.clip,
                                               .positionSeconds = entry.position,
                                               .message = entry.message});
    }
    return report;
}

}  // namespace

SourceReadResult REAPERSourceReader::read(const SourceReadRequest& request) const {
    const ConversionCancellationToken* token = request.cancellationToken;
    using ProductionQRBSourceOrchestrator::withinMemory;
    std::optional<RPPProject> parsed;
    if (!request.preloadedREAPERProject)
        withinMemory(request.file, "reading the REAPER project", [&] { parsed.emplace(loadRPPProject(request.file, token)); });
    // The request's pointer is dereferenced only when it is set: with a null one, the load above
    // has filled `parsed` or thrown.
    const RPPProject& project = parsed ? *parsed : *request.preloadedREAPERProject;
    checkCancellation(token);

    RPPPreflightReport findings;
    SourceReadResult result;
    result.session = withinMemory(request.file, "converting the project to the interchange document", [&] {
        const std::string folder = request.file.parent_path().string();
        // A project read here is given up to the conversion, which lets go of each track's items once converted.
        if (parsed) {
            // `project` refers to this same object, so nothing may read it after the move.
            return convertRPPToQRB(std::move(*parsed), folder, request.trackData, request.importTarget, findings, token,
                                   settings, request.media);
        }
        // A preloaded project belongs to the request; passed as const, it cannot be moved from.
        return convertRPPToQRB(project, folder, request.trackData, request.importTarget, findings, token, settings,
                               request.media);
    });
    result.report = reportEntries(findings);
    checkCancellation(token);
    // Comes after the cancellation test, so a cancelled job ends as cancelled even if its pools
    // are ambiguous. Throwing here drops the finished session and its report.
    findings.throwIfMIDIPoolIdentityAmbiguous();
    return result;
}
