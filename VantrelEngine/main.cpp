/*
 * Connects the conversion services once and hands them, shared and read-only, to the job dispatch
 * that the engine runs with; its result becomes the exit status.
 */
#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/ProductionJobServices.h"
#include "VantrelEngineRuntime/EngineEntry.h"

#include <memory>

// The heap is chosen and set in EngineHeap.cpp.
int main(int argc, char** argv) {
    auto services = std::make_shared<const ConversionServices>(connectedConversionServices());
    return EngineEntry::runEngine({argv, static_cast<std::size_t>(argc)}, ProductionJobServices::dispatch(std::move(services)));
}
