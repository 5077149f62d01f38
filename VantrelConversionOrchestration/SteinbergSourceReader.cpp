#include "VantrelConversionOrchestration/SteinbergSourceReader.h"

#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

SourceReadResult SteinbergSourceReader::read(const SourceReadRequest& request) const {
    const auto progress = [&](const std::string& line) { request.progress(line); };
    // Only the job's own just-written target is mapped; a user's project is copied, as a
    // mapped file that another program cuts short stops the process.
    const auto fileRead = request.isJobsOwnWrittenTarget ? SteinbergFileRead::mappedOwnWrite : SteinbergFileRead::copied;
    auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(request.file.string(), request.cancellationToken,
                                                                   progress, fileRead);
    SourceReadResult result{.session = std::move(imported.session)};
    for (auto& warning : imported.warnings)
        result.report.push_back(ConversionReportEntry{.severity = DiagnosticSeverity::warning,
                                                      .category = "steinberg-import",
                                                      .message = std::move(warning)});
    return result;
}
