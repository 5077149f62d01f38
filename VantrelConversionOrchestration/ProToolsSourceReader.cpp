/*
 * Runs the import adapter on the session file, then moves its session into the result and copies
 * its findings, in order, into the job's report entries. Errors thrown by the adapter pass through
 * uncaught.
 */
#include "VantrelConversionOrchestration/ProToolsSourceReader.h"

#include "VantrelPTXReadAdapter/PTXToQRBAdapter.h"

#include <cmath>

namespace {

// The report names where a damaged or skipped element sits in the session file,
// so that a user (or support) can find it again.
std::string messageWithOffset(const PTXImportReportEntry& entry) {
    // An entry with no offset, or whose text already says "at byte ", stays as it is, so no
    // position appears twice. With offset 4096, "Clip skipped" becomes "Clip skipped (at byte 4096
    // of the session)".
    if (!entry.byteOffset || entry.message.find("at byte ") != std::string::npos) return entry.message;
    return entry.message + " (at byte " + std::to_string(*entry.byteOffset) + " of the session)";
}

}  // namespace

SourceReadResult ProToolsSourceReader::read(const SourceReadRequest& request) const {
    PTXToQRBAdapter::Conversion conversion = PTXToQRBAdapter::convert(PTXToQRBAdapter::Request{
        .sessionURL = request.file, .cancellation = request.cancellationToken, .progress = request.progress});
    // Only the session member is moved from, so conversion.report is still whole for the loop
    // below.
    SourceReadResult result{.session = std::move(conversion.session)};
    result.report.reserve(conversion.report.size());
    for (const PTXImportReportEntry& entry : conversion.report)
        result.report.push_back(ConversionReportEntry{.severity = entry.severity,
                                                      .category = entry.category,
                                                      .trackName = entry.trackName,
                                                      .clipName = entry.clipName,
                                                      .message = messageWithOffset(entry)});
    return result;
}
