#pragma once

#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/EngineConvertJob.h"
#include "VantrelEngineRuntime/EngineProtocolDispatcher.h"
#include "VantrelEngineRuntime/EngineProtocolSession.h"

#include <memory>

// Wires the dispatcher's four job requests to the read analysis, the preflight
// answers and the convert job over one registry of services.
namespace ProductionJobServices {

// Returns the dispatcher's job services over the registry.
EngineProtocolDispatcher::JobServices make(std::shared_ptr<const ConversionServices> services,
                                           EngineProtocolDispatcher::ReceiptPublisher publishReceipt =
                                               EngineProtocolDispatcher::defaultReceiptPublisher());

// Returns the session's dispatch function over the registry.
EngineProtocolSession::Dispatch dispatch(std::shared_ptr<const ConversionServices> services);

}  // namespace ProductionJobServices
