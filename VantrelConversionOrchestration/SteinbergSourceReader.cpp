#include "VantrelConversionOrchestration/SteinbergSourceReader.h"

#include "VantrelSteinbergReadAdapter/SteinbergQRBSourceRouter.h"

SourceReadResult SteinbergSourceReader::read(const SourceReadRequest& request) const {
    const auto progress = [&](const std::string& line) { request.progress(line); };
    auto imported = SteinbergQRBSourceRouter::routeSteinbergSource(request.file.string(), request.cancellationToken, progress);
    SourceReadResult result{.session = std::move(imported.session)};
    for (auto& warning : imported.warnings)
        result.report.push_back(ConversionReportEntry{.severity = DiagnosticSeverity::warning,
                                                      .category = "steinberg-import",
                                                      .message = std::move(warning)});
    return result;
}
