#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"

#include <filesystem>
#include <string>

// The "preflight" request: what a conversion to the target would lose or change,
// without writing the target.
namespace EngineProtocolDispatcher {

// Returns one "preflight" diagnostic per finding and a "succeeded" result whose
// details are the source summary and "diagnosticCount", fitted to a protocol
// line (preflightAnswer). Throws the errors of the
// options, the load and the target's preparation or plan.
Events preflight(const std::string& requestID, const VantrelEngineProtocol::Object& payload,
                 const ConversionCancellationToken* token, const ConversionServices& services);

// The preflight of a Pro Tools target; writes nothing, not even the target's folder.
EngineReadPreflight preflightProTools(const std::filesystem::path& source, const std::filesystem::path& target,
                                      const Options& options, const ConversionCancellationToken* token,
                                      const ConversionServices& services);

// The preflight of a Cubase or Nuendo target; writes nothing.
EngineReadPreflight preflightSteinberg(const std::filesystem::path& source, const std::filesystem::path& target,
                                       const Options& options, const ConversionCancellationToken* token,
                                       const ConversionServices& services);

}  // namespace EngineProtocolDispatcher
