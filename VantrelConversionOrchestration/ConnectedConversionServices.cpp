#include "VantrelConversionOrchestration/ConversionServices.h"

// The services of the subsystems this build contains. A subsystem that lands
// connects its entry points here; until then the registry leaves them empty
// and a job that needs them fails with SubsystemUnavailableError.
ConversionServices connectedConversionServices() {
    return ConversionServices{};
}
