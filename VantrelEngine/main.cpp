#include "VantrelConversionOrchestration/ConversionServices.h"
#include "VantrelConversionOrchestration/ProductionJobServices.h"
#include "VantrelCore/Platform/PlatformMemory.h"
#include "VantrelEngineRuntime/EngineEntry.h"
#include "VantrelEngineRuntime/EngineEnvironment.h"

#include <memory>

int main(int argc, char** argv) {
    PlatformMemory::restartWithLargePageHeap(argv);
    EngineEnvironment::configureHeapForJobs();
    auto services = std::make_shared<const ConversionServices>(connectedConversionServices());
    return EngineEntry::runEngine({argv, static_cast<std::size_t>(argc)}, ProductionJobServices::dispatch(std::move(services)));
}
