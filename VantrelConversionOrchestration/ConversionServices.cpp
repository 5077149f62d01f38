/*
 * Finds the reader registered for a source format, or fails with an error that names the absent
 * reader in words.
 */
#include "VantrelConversionOrchestration/ConversionServices.h"

SubsystemUnavailableError::SubsystemUnavailableError(std::string_view service)
    : VantrelError("This engine build cannot do that yet: the " + std::string(service) + " is not available.") {}

namespace {

std::string_view readerName(SessionFormat format) {
    switch (format) {
    case SessionFormat::rpp: return "REAPER project reader";
    case SessionFormat::ptx: return "Pro Tools session reader";
    case SessionFormat::cpr:
    case SessionFormat::npr: return "Cubase and Nuendo project reader";
    }
    // Without this, a value matching no case would run off the end.
    return "project reader";
}

}  // namespace

const SourceReader& ConversionServices::sourceReader(SessionFormat format) const {
    const auto found = sourceReaders.find(format);
    // A registered null pointer counts as absent, like a missing key.
    if (found == sourceReaders.end() || !found->second)
        throw SubsystemUnavailableError(readerName(format));
    // The caller gets no ownership, so the registry entry must outlive the reference.
    return *found->second;
}
